#include "apps/plover/CubeMaps.h"
#include "bench/common/PoolSize.h"
#include "core/geometry/ParallelFor.h"

#include <QImage>
#include <QThread>

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int kTarget = 4000;
constexpr int kFace = 1024;

int threadsOf(const benchmark::State& state)
{
    return state.range(0) > 0 ? int(state.range(0)) : math::usableCores();
}

// Six 1024² faces, each a different gradient, as a renderer's cube capture would give them.
const std::array<QImage, 6>& faces()
{
    static const std::array<QImage, 6> set = [] {
        std::array<QImage, 6> made;
        for (int k = 0; k < 6; ++k) {
            made[k] = QImage(kFace, kFace, QImage::Format_ARGB32);
            for (int y = 0; y < kFace; ++y) {
                auto* row = reinterpret_cast<QRgb*>(made[k].scanLine(y));
                for (int x = 0; x < kFace; ++x)
                    row[x] = qRgb(x / 4, y / 4, (k * 40 + x + y) % 256);
            }
        }
        return made;
    }();
    return set;
}

// Transform Image at its default size, 4000² (16 million pixels, nearest). Argument = pool threads
// (0 = all).
void BM_TransformImage4000(benchmark::State& state)
{
    const std::array<QImage, 6>& f = faces();
    PoolSize pool(threadsOf(state));
    for (auto _ : state) {
        QImage picture = Blending::transformImage(0, 0, kTarget, kTarget, f[0], f[1], f[2], f[3], f[4], f[5]);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["threads"] = threadsOf(state);
}

// One projector's bilinear piece, 1920 x 1080, of a turned rectangle. Argument = pool threads (0 = all).
void BM_CutCubePolar1080p(benchmark::State& state)
{
    const std::array<QImage, 6>& f = faces();
    PoolSize pool(threadsOf(state));
    for (auto _ : state) {
        QImage picture = Blending::cutCubePolar(
            f[0], f[1], f[2], f[3], f[4], f[5], 0.4, 0.6, 25, 0.5, 0.3, -0.7853981633974483, 1920, 1080, 1);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["threads"] = threadsOf(state);
}

} // namespace

BENCHMARK(BM_TransformImage4000)
    ->Arg(1)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CutCubePolar1080p)
    ->Arg(1)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
