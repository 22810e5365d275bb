/*
 * Times Blending::warpImageRegion against cv::remap on the same picture and the same sampling
 * positions, once with linear and once with nearest sampling. A fixture built on first use holds
 * the picture, an OpenCV view of its bytes and the precomputed maps, and the four benchmarks share
 * it. Each benchmark first sets the thread count through a scoped object, then runs its loop, and
 * the old count returns when that object goes out of scope.
 */
#include "bench/common/BenchFittedWarp.h"
#include "bench/common/PoolSize.h"
#include "core/blending/ImageWarp.h"
#include "core/geometry/ParallelFor.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

using amath::Avec2;

namespace {

constexpr int kRegionWidth = 3840;
constexpr int kRegionHeight = 2160;

// A 3840 x 2160 picture warped to 3840 x 2160 through the fitted degree-5 polynomial, black outside;
// the peer's maps are the same positions p (w - 1), computed once.
struct Fixture
{
    Fixture()
        : warp(benchFittedWarp())
        , source(kRegionWidth, kRegionHeight, QImage::Format_ARGB32)
    {
        // A repeatable pattern in which the masks wrap the channels at 256: x = 100, y = 100 gives
        // 188, 44, 200. qRgb sets alpha to 255.
        for (int y = 0; y < kRegionHeight; ++y) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < kRegionWidth; ++x)
                line[x] = qRgb((x * 7) & 255, (y * 3) & 255, (x + y) & 255);
        }
        // A view without a copy: the matrix points into the image's buffer and takes its row step
        // from bytesPerLine. The image must stay alive and keep that buffer as long as the matrix
        // is used.
        bytes = cv::Mat(kRegionHeight, kRegionWidth, CV_8UC4, source.bits(), size_t(source.bytesPerLine()));
        mapX.create(kRegionHeight, kRegionWidth, CV_32FC1);
        mapY.create(kRegionHeight, kRegionWidth, CV_32FC1);
        for (int y = 0; y < kRegionHeight; ++y)
            for (int x = 0; x < kRegionWidth; ++x) {
                // The warp is asked at pixel centres in 0 .. 1, and its answer is scaled by w - 1.
                // A result of 0.5 therefore becomes 1919.5, the middle of columns 0 .. 3839.
                const Avec2<double> q
                    = warp->perform_ptn(Avec2<double>((x + 0.5) / kRegionWidth, (y + 0.5) / kRegionHeight));
                mapX.at<float>(y, x) = float(q.x * (kRegionWidth - 1));
                mapY.at<float>(y, x) = float(q.y * (kRegionHeight - 1));
            }
        // Decodes a byte to linear light with gamma 2.2; 128 becomes about 0.22.
        for (int i = 0; i < 256; ++i)
            table[i] = float(std::pow(i / 255.0, 2.2));
    }
    std::shared_ptr<math::Interpolation> warp;
    QImage source;
    cv::Mat bytes, mapX, mapY;
    float table[256];
};

// The static is built by the first benchmark that calls this, ahead of its timed loop, so the
// setup cost stays out of the results.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Argument: threads, 0 for all (the ideal thread count). Ours through the global pool's size, the
// peer through cv::setNumThreads; both are put back afterwards.
int threadsOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? math::usableCores() : int(state.range(0));
}

// Holds OpenCV's thread count for one scope. The old count is read in the initialiser, before the
// body changes it, and the destructor puts it back.
struct CvThreads
{
    explicit CvThreads(int threads)
        : previous(cv::getNumThreads())
    {
        cv::setNumThreads(threads);
    }
    ~CvThreads() { cv::setNumThreads(previous); }
    int previous;
};

void BM_WarpImageRegionLinear(benchmark::State& state)
{
    Fixture& f = fixture();
    const PoolSize pool(threadsOf(state));
    for (auto _ : state) {
        // The call differs from the nearest benchmark's just in the second to last argument, 2
        // here and 0 there.
        QImage result = Blending::warpImageRegion(
            f.warp.get(), f.source, 0, 0, kRegionWidth, kRegionHeight, kRegionWidth, kRegionHeight, 2, 1);
        benchmark::DoNotOptimize(result.constBits());
    }
    state.counters["threads"] = threadsOf(state);
}

// The peer: a 256-entry decode to CV_32FC4, cv::remap bilinear on the precomputed maps, cv::pow 1/2.2
// and the conversion to 8 bits.
void BM_PeerRemapLinear(benchmark::State& state)
{
    Fixture& f = fixture();
    const CvThreads threads(threadsOf(state));
    for (auto _ : state) {
        cv::Mat linear(f.bytes.rows, f.bytes.cols, CV_32FC4);
        // This decode is a plain loop on the calling thread, whatever count was given to OpenCV.
        // Alpha goes through the table too, where 255 becomes 1.
        for (int y = 0; y < f.bytes.rows; ++y) {
            const uchar* in = f.bytes.ptr<uchar>(y);
            float* out = linear.ptr<float>(y);
            for (int x = 0; x < f.bytes.cols * 4; ++x)
                out[x] = f.table[in[x]];
        }
        cv::Mat warped, encoded, result;
        // The border value is in the decoded 0 .. 1 scale, so alpha 1 ends as 255: opaque black
        // outside the picture.
        cv::remap(
            linear, warped, f.mapX, f.mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 1));
        // Undoes the decode: 0.22 goes back to about 0.502, which the conversion scales by 255 to
        // 128.
        cv::pow(warped, 1.0 / 2.2, encoded);
        encoded.convertTo(result, CV_8UC4, 255.0);
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["threads"] = threadsOf(state);
}

void BM_WarpImageRegionNearest(benchmark::State& state)
{
    Fixture& f = fixture();
    const PoolSize pool(threadsOf(state));
    for (auto _ : state) {
        QImage result = Blending::warpImageRegion(
            f.warp.get(), f.source, 0, 0, kRegionWidth, kRegionHeight, kRegionWidth, kRegionHeight, 0, 1);
        benchmark::DoNotOptimize(result.constBits());
    }
    state.counters["threads"] = threadsOf(state);
}

void BM_PeerRemapNearest(benchmark::State& state)
{
    Fixture& f = fixture();
    const CvThreads threads(threadsOf(state));
    for (auto _ : state) {
        cv::Mat result;
        // Nearest sampling mixes no pixels, so the bytes are remapped without decoding, and the
        // border's alpha is 255 in byte scale.
        cv::remap(f.bytes, result, f.mapX, f.mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT,
            cv::Scalar(0, 0, 0, 255));
        benchmark::DoNotOptimize(result.data);
    }
    state.counters["threads"] = threadsOf(state);
}

// Wall time is measured because part of the work runs on other threads, which the main thread's
// CPU time would miss. Argument 1 is the single-threaded run, 0 the one on all usable cores.
#define WARP_REGION_BENCHMARK(name)                                                                          \
    BENCHMARK(name)                                                                                          \
        ->Arg(1)                                                                                             \
        ->Arg(0)                                                                                             \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)                                                                         \
        ->UseRealTime()

WARP_REGION_BENCHMARK(BM_WarpImageRegionLinear);
WARP_REGION_BENCHMARK(BM_PeerRemapLinear);
WARP_REGION_BENCHMARK(BM_WarpImageRegionNearest);
WARP_REGION_BENCHMARK(BM_PeerRemapNearest);

} // namespace
