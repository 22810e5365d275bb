/*
 * Times several ways of computing a 3840 x 2160 blend mask, with an OpenCV remap and an image warp
 * of the same output size beside them. The mask benchmarks share one synthetic pair of overlapping
 * projectors, fitted once and then only read, so their times refer to the same geometry. Each
 * benchmark prepares its input before the timed loop and passes its result to DoNotOptimize, so
 * that the work cannot be dropped as unused.
 */
#include "core/blending/BlendKernel.h"
#include "core/blending/BlendMasks.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/ImageWarp.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/PolynomInterpolationBuilder.h"

#include "bench/common/PoolSize.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

using amath::Avec2;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Two projectors side by side with 15 % overlap, each seen through a gently curved screen and fitted
// with the project's degree-5 polynomials in both directions.
struct SideBySide
{
    SideBySide()
    {
        math::PolynomInterpolationBuilder builder(5);
        // Two unit widths overlapping by 0.15 span 1.85, so one projector covers 1 / 1.85 = 0.54
        // of the image. Projector 0 takes u from 0 to 0.54 and projector 1 from 0.46 to 1.
        const double share = 1.0 / (2.0 - 0.15);
        for (int k = 0; k < 2; ++k) {
            std::vector<Avec2<double>> projector, image;
            for (int r = 0; r <= 20; ++r)
                for (int c = 0; c <= 20; ++c) {
                    const double x = c / 20.0, y = r / 20.0;
                    projector.emplace_back(x, y);
                    const double u = (k * (1.0 - 0.15) + x) * share;
                    // The bend in u vanishes at u = 0 and u = 1, so the outer edges stay straight;
                    // the bend in v vanishes at x = 0, x = 1 and y = 0.5.
                    image.emplace_back(
                        u + 0.01 * std::sin(3 * y) * u * (1 - u), y + 0.02 * x * (1 - x) * (y - 0.5));
                }
            toImage[k] = builder.getPtr(projector, image);
            fromImage[k] = builder.getPtr(image, projector);
            // These maps hold plain pointers; toImage and fromImage own the warps and must live as
            // long as the maps are used. Camera and image space share the same warps here.
            projToImg[k] = toImage[k].get();
            imgToProj[k] = fromImage[k].get();
            projToCam[k] = toImage[k].get();
            camToProj[k] = fromImage[k].get();
            fades[k] = std::make_shared<DistanceMeasureFadeout>();
            std::vector<Avec2<double>> images;
            // Taken from the fitted warp, not from the measured points, so the record agrees
            // exactly with the polynomial it carries. The points run row by row, matching the 21 x
            // 21 grid passed below.
            for (const Avec2<double>& p : projector)
                images.push_back(toImage[k]->perform_ptn(p));
            mappings[k] = MappingData(
                k, projector, images, toImage[k], fromImage[k], 21, 21, kWidth, kHeight, 1.0f, 0);
        }
    }
    std::shared_ptr<math::Interpolation> toImage[2], fromImage[2];
    Blending::WarpMap projToImg, imgToProj, projToCam, camToProj;
    Blending::FadeMap fades;
    std::map<int, MappingData> mappings;
};

// Built on the first call, which the benchmarks make before their timed loop, so fitting is not
// measured.
const SideBySide& scene()
{
    static const SideBySide s;
    return s;
}

void BM_PeerRemap4K(benchmark::State& state)
{
    cv::Mat source(kHeight, kWidth, CV_8UC4, cv::Scalar(10, 200, 30, 255));
    cv::randu(source, 0, 255);
    cv::Mat map(kHeight, kWidth, CV_32FC2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(x * 0.97f + 3.3f, y * 0.96f + 2.1f);
    // Declared outside the loop, so remap allocates it once and later passes reuse it.
    cv::Mat out;
    for (auto _ : state) {
        cv::remap(source, out, map, cv::Mat(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

// range 0: edge taper; range 1: pool threads, 0 for the pool as it is.
void BM_Tiled4K(benchmark::State& state)
{
    const SideBySide& s = scene();
    const bool taper = state.range(0) != 0;
    // Lives until the function returns, so the chosen size covers the whole timed loop.
    std::unique_ptr<PoolSize> pool;
    if (state.range(1) > 0)
        pool = std::make_unique<PoolSize>(int(state.range(1)));
    for (auto _ : state) {
        cv::Mat_<float> mask = Blending::generateBlendingProjector4(0, s.mappings,
            taper ? s.projToCam : Blending::WarpMap(), taper ? s.camToProj : Blending::WarpMap(), s.projToImg,
            s.imgToProj, s.fades, kWidth, kHeight, 2.2, nullptr, 0.001, taper, false);
        benchmark::DoNotOptimize(mask.data);
    }
}

// Uses the same warps, fades and settings as BM_Tiled4K with taper 1, so the two times can be
// compared.
void BM_Rows4K(benchmark::State& state)
{
    const SideBySide& s = scene();
    for (auto _ : state) {
        cv::Mat_<float> mask = Blending::generateBlendingProjector(0, s.projToCam, s.camToProj, s.projToImg,
            s.imgToProj, s.fades, kWidth, kHeight, 2.2, nullptr, 0.001, true, false);
        benchmark::DoNotOptimize(mask.data);
    }
}

// Every pixel's weight on the calling thread through the kernel's row form (range 1) or point by
// point (range 0): what the row driver's workers compute, without the driver.
void BM_KernelEveryPixel4K(benchmark::State& state)
{
    const SideBySide& s = scene();
    const Blending::BlendKernel3d kernel(
        0, 0, s.projToCam, s.camToProj, s.projToImg, s.imgToProj, s.fades, 2.2, nullptr, 0.001, true, false);
    std::vector<double> xs, weights(kWidth);
    // Samples lie at pixel centres: column 0 at 0.5 / 3840 = 0.00013, the last just as far below
    // 1.
    for (int c = 0; c < kWidth; ++c)
        xs.push_back((c + 0.5) / kWidth);
    for (auto _ : state)
        for (int r = 0; r < kHeight; ++r) {
            const double y = (r + 0.5) / kHeight;
            if (state.range(0))
                kernel.weightRow(xs.data(), y, kWidth, weights.data());
            else
                for (int c = 0; c < kWidth; ++c)
                    weights[size_t(c)] = kernel.weight(Avec2<double>(xs[size_t(c)], y));
            benchmark::DoNotOptimize(weights.data());
        }
    // The rate counts pixels over all iterations and is then inverted to time per pixel: 0.83 s
    // for the 8,294,400 pixels gives about 100 ns.
    state.counters["ns per pixel"] = benchmark::Counter(double(kWidth) * kHeight,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WarpImage4K(benchmark::State& state)
{
    QImage clip(1000, 1000, QImage::Format_ARGB32);
    clip.fill(qRgba(255, 200, 100, 255));
    // An identity warp keeps polynomial evaluation out of this measurement.
    const math::IdentityInterpolation identity;
    for (auto _ : state) {
        QImage warped = Blending::warpImage(&identity, clip, kWidth, kHeight, 1, 3);
        benchmark::DoNotOptimize(warped.constBits());
    }
}

} // namespace

BENCHMARK(BM_PeerRemap4K)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The last two rows differ only in threads, so their ratio shows what the pool gains.
BENCHMARK(BM_Tiled4K)
    ->ArgNames({ "taper", "threads" })
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Iterations(1) fixes a single pass; otherwise the library would choose the number of passes
// itself.
BENCHMARK(BM_Rows4K)->Unit(benchmark::kMillisecond)->Repetitions(1)->Iterations(1);
BENCHMARK(BM_KernelEveryPixel4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WarpImage4K)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
