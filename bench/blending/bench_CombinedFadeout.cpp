#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/CombinedFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/geometry/ParallelFor.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr int kFadeWidth = 3840;
constexpr int kFadeHeight = 2160;

// The peer: the product as it reads when every evaluation holds its own counted reference to each
// shape, which is what the blend workers would pay per pixel.
class ReferencingCombinedFadeout : public CombinedFadeout
{
public:
    double fadeAt(const amath::Avec2<double>& p) const override
    {
        double value = 1.0;
        for (const std::shared_ptr<Fadeout>& factor : factors) {
            const std::shared_ptr<Fadeout> held = factor;
            value *= held->fadeAt(p);
        }
        return value;
    }
};

// A projector's usual product: uniformity grid, edge fade on all four sides, blanking.
std::vector<std::shared_ptr<Fadeout>> projectorShapes()
{
    auto grid = std::make_shared<BrightAdjustGrid>();
    grid->setResolution(8, 8, false);
    for (size_t i = 0; i < grid->fadeValues.size(); ++i)
        grid->fadeValues[i] = 0.6 + 0.4 * double((i * 37) % 64) / 63.0;
    auto edges = std::make_shared<RectangularFadeout>();
    edges->leftStop = 0.0f;
    edges->leftStart = 0.15f;
    edges->rightStart = 0.85f;
    edges->rightStop = 1.0f;
    edges->topStop = 0.0f;
    edges->topStart = 0.1f;
    edges->bottomStart = 0.9f;
    edges->bottomStop = 1.0f;
    auto blanking = std::make_shared<DistanceMeasureFadeout>();
    blanking->left = 0.01;
    blanking->right = 0.99;
    return { grid, edges, blanking };
}

// Threads 0 means one per ideal thread count. The calling thread takes rows alongside threads - 1
// tasks of the global pool, each taking the next free row until none is left; Qt's blockingMap would
// leave the caller idle.
void runRows(benchmark::State& state, const Fadeout& shape)
{
    const int threads = state.range(0) > 0 ? int(state.range(0)) : math::usableCores();
    std::vector<float> mask(size_t(kFadeWidth) * kFadeHeight);
    std::atomic<int> nextRow { 0 };
    const auto work = [&] {
        for (int j = nextRow.fetch_add(1); j < kFadeHeight; j = nextRow.fetch_add(1)) {
            float* out = mask.data() + size_t(j) * kFadeWidth;
            const double y = (j + 0.5) / kFadeHeight;
            for (int i = 0; i < kFadeWidth; ++i)
                out[i] = float(shape.fadeAt({ (i + 0.5) / kFadeWidth, y }));
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const int poolThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(std::max(1, threads - 1));
    for (auto _ : state) {
        nextRow = 0;
        std::vector<QFuture<void>> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.push_back(QtConcurrent::run(pool, work));
        work();
        for (QFuture<void>& helper : helpers)
            helper.waitForFinished();
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
    pool->setMaxThreadCount(poolThreads);
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * int64_t(kFadeWidth) * kFadeHeight);
}

void BM_CombinedFadeout(benchmark::State& state)
{
    CombinedFadeout shape;
    shape.factors = projectorShapes();
    runRows(state, shape);
}

void BM_CombinedFadeoutReferencePerPoint(benchmark::State& state)
{
    ReferencingCombinedFadeout shape;
    shape.factors = projectorShapes();
    runRows(state, shape);
}

// Argument: threads, 0 = all.
void threadCounts(benchmark::internal::Benchmark* family)
{
    family->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}
BENCHMARK(BM_CombinedFadeout)->Apply(threadCounts);
BENCHMARK(BM_CombinedFadeoutReferencePerPoint)->Apply(threadCounts);

} // namespace
