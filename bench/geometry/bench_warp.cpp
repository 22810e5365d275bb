#include "core/geometry/CombineInterpolation.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/ParallelFor.h"
#include "core/geometry/PolynomInterpolation.h"
#include "core/geometry/SplineInterpolation.h"
#include "core/geometry/WarpingGenerator.h"

#include "bench/common/PoolSize.h"

#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <opencv2/shape.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1200;

// Where a projector's normalised pixel lands in texture space: a gentle, non-polynomial bend.
V2 projectorToTexture(const V2& p)
{
    return V2(0.1 + 0.8 * p.x + 0.03 * std::sin(3.0 * p.y) + 0.02 * p.x * p.y,
        0.15 + 0.7 * p.y + 0.025 * std::cos(2.5 * p.x));
}

// A detected dot grid: columns × rows dots, jittered, in normalised projector coordinates.
void dotGrid(int columns, int rows, std::vector<V2>& src, std::vector<V2>& dst)
{
    std::mt19937 rng(unsigned(columns * 1000 + rows));
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    src.clear();
    dst.clear();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const V2 p((c + 0.5 + jitter(rng)) / columns, (r + 0.5 + jitter(rng)) / rows);
            src.push_back(p);
            dst.push_back(projectorToTexture(p));
        }
}

Avec2<int> gridFor(int dots)
{
    switch (dots) {
    case 500:
        return { 25, 20 };
    case 1000:
        return { 40, 25 };
    case 2000:
        return { 50, 40 };
    default:
        return { 80, 50 };
    }
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<math::Interpolation> makeWarp(int type)
{
    std::vector<V2> src, dst;
    dotGrid(40, 25, src, dst);
    switch (type) {
    case math::Interpolation::POLYNOM: {
        auto f = std::make_unique<math::PolynomInterpolation>();
        f->calc_ptn(src, dst, 5);
        return f;
    }
    case math::Interpolation::SPLINE: {
        auto f = std::make_unique<math::SplineInterpolation>();
        f->calc_ptn(src, dst);
        return f;
    }
    case math::Interpolation::COMBINE: {
        auto f = std::make_unique<math::CombineInterpolation>();
        f->calc_ptn(src, dst, Avec2<int>(30, 30));
        return f;
    }
    default:
        return std::make_unique<math::IdentityInterpolation>();
    }
}

// One sample per projector pixel, as the project samples a projector's mapping record.
void BM_GridSampling(benchmark::State& state)
{
    const std::unique_ptr<math::Interpolation> f = makeWarp(int(state.range(0)));
    // Buffers are reused: a fresh 2 × 37 MB is first-touch page faulting, not sampling.
    std::vector<V2> positions(size_t(kWidth) * kHeight), images(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        positions.clear();
        images.clear();
        WarpingGenerator::generateUVWarpingBasic(
            kWidth, kHeight, 0, f.get(), positions, images, V2(0, 0), V2(1, 1));
        benchmark::DoNotOptimize(images.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The record from a full-resolution sampled grid: its bounding rectangle (mode 1: hull and
// minimum-area rectangle over every sample).
void BM_MappingData(benchmark::State& state)
{
    std::shared_ptr<const math::Interpolation> f = makeWarp(math::Interpolation::POLYNOM);
    std::vector<V2> positions, images;
    WarpingGenerator::generateUVWarpingBasic(
        kWidth, kHeight, 0, f.get(), positions, images, V2(0, 0), V2(1, 1));
    const int mode = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<V2> p = positions, i = images; // the project hands over lists it sampled for the record
        state.ResumeTiming();
        MappingData d(0, std::move(p), std::move(i), f, f, kWidth, kHeight, kWidth, kHeight, 1.1f, mode);
        benchmark::DoNotOptimize(d.corners.data());
        state.PauseTiming();
        d = MappingData();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The 1920 × 1200 pixel grid in normalised coordinates, row after row, as the grid sampler lays it.
std::vector<V2> pixelGrid()
{
    std::vector<V2> grid;
    grid.reserve(size_t(kWidth) * kHeight);
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            grid.emplace_back(double(c) / (kWidth - 1), double(r) / (kHeight - 1));
    return grid;
}

// Seconds of fitting and of evaluating, averaged over the iterations.
void reportPhases(benchmark::State& state, double fit, double eval, int threads)
{
    state.counters["fit_s"] = benchmark::Counter(fit, benchmark::Counter::kAvgIterations);
    state.counters["eval_s"] = benchmark::Counter(eval, benchmark::Counter::kAvgIterations);
    state.counters["threads"] = threads;
}

// Thin-plate fit to N dots, then one evaluation per pixel of a 1920 × 1200 projector; both timed,
// nothing else (node accuracy is checked by the tests).
void BM_ThinPlate_Sorel(benchmark::State& state)
{
    const int dots = int(state.range(0));
    const int threads = int(state.range(1));
    std::vector<V2> src, dst;
    const Avec2<int> g = gridFor(dots);
    dotGrid(g.x, g.y, src, dst);
    const std::vector<V2> grid = pixelGrid();
    std::vector<V2> images(grid.size());
    const PoolSize pool(threads);
    double fit = 0.0, eval = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        math::SplineInterpolation f;
        f.calc_ptn(src, dst);
        const auto t1 = std::chrono::steady_clock::now();
        std::copy(grid.begin(), grid.end(), images.begin());
        WarpingGenerator::evaluateParallel(&f, images, 0, images.size());
        benchmark::DoNotOptimize(images.data());
        eval += seconds(t1);
        fit += std::chrono::duration<double>(t1 - t0).count();
    }
    reportPhases(state, fit, eval, threads);
}

// OpenCV's thin-plate transformer on the same dots: estimate, then apply to the same pixel grid,
// split into one contiguous part per thread.
void BM_ThinPlate_OpenCV(benchmark::State& state)
{
    const int dots = int(state.range(0));
    const int threads = int(state.range(1));
    std::vector<V2> src, dst;
    const Avec2<int> g = gridFor(dots);
    dotGrid(g.x, g.y, src, dst);
    std::vector<cv::Point2f> a, b;
    std::vector<cv::DMatch> matches;
    for (size_t i = 0; i < src.size(); ++i) {
        a.emplace_back(float(src[i].x), float(src[i].y));
        b.emplace_back(float(dst[i].x), float(dst[i].y));
        matches.emplace_back(int(i), int(i), 0.f);
    }
    std::vector<cv::Point2f> grid;
    for (const V2& p : pixelGrid())
        grid.emplace_back(float(p.x), float(p.y));
    std::vector<cv::Point2f> out(grid.size());
    const PoolSize pool(threads);
    const size_t part = (grid.size() + size_t(threads) - 1) / size_t(threads);
    double fit = 0.0, eval = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto tps = cv::createThinPlateSplineShapeTransformer(0.0);
        tps->estimateTransformation(a, b, matches);
        const auto t1 = std::chrono::steady_clock::now();
        // Applying only reads the fitted transformer, so the parts may run at once.
        math::ParallelFor::run(size_t(threads), [&](size_t k) {
            const size_t first = k * part, count = std::min(grid.size(), first + part) - first;
            cv::Mat in(1, int(count), CV_32FC2, grid.data() + first);
            cv::Mat mapped(1, int(count), CV_32FC2, out.data() + first);
            tps->applyTransformation(in, mapped);
        });
        benchmark::DoNotOptimize(out.data());
        eval += seconds(t1);
        fit += std::chrono::duration<double>(t1 - t0).count();
    }
    // Ours on the same single-precision dots and pixels, on every 101st pixel: OpenCV solves and
    // maps in single precision, about 1e-6 apart.
    std::vector<V2> fa, fb;
    for (size_t i = 0; i < a.size(); ++i) {
        fa.emplace_back(a[i].x, a[i].y);
        fb.emplace_back(b[i].x, b[i].y);
    }
    math::SplineInterpolation ours;
    ours.calc_ptn(fa, fb);
    for (size_t i = 0; i < grid.size(); i += 101) {
        const V2 p = ours.perform_ptn(V2(grid[i].x, grid[i].y));
        if (std::fabs(p.x - out[i].x) > 1e-4 || std::fabs(p.y - out[i].y) > 1e-4) {
            state.SkipWithError("OpenCV's image of a pixel differs from ours");
            return;
        }
    }
    reportPhases(state, fit, eval, threads);
}

} // namespace

BENCHMARK(BM_GridSampling)
    ->ArgName("type")
    ->Arg(math::Interpolation::IDENTITY)
    ->Arg(math::Interpolation::POLYNOM)
    ->Arg(math::Interpolation::SPLINE)
    ->Arg(math::Interpolation::COMBINE)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MappingData)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Both thin-plate variants run over the same dot counts and thread counts, so their ratio is read
// off one run; the median of five repetitions is the figure.
void thinPlateRuns(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "dots", "threads" });
    for (int dots : { 500, 1000 })
        for (int threads : { 1, 2, 4, 8 })
            b->Args({ dots, threads });
    b->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
BENCHMARK(BM_ThinPlate_Sorel)->Apply(thinPlateRuns);
BENCHMARK(BM_ThinPlate_OpenCV)->Apply(thinPlateRuns);
