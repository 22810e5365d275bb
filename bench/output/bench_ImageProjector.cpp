#include "core/output/ImageProjector.h"

#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Arguments: width, height, threads (0: the whole global pool or OpenCV's default).
void setThreads(int threads)
{
    QThreadPool::globalInstance()->setMaxThreadCount(threads > 0 ? threads : QThread::idealThreadCount());
    cv::setNumThreads(threads > 0 ? threads : -1);
}

// The virtual-camera checkerboard redrawn for a turning camera.
void BM_Checkerboard(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    setThreads(static_cast<int>(state.range(2)));
    ImageProjector output(w, h);
    float heading = 0.0f;
    for (auto _ : state) {
        output.setCamera(0.2f, -0.1f, 0.3f, heading, 8.0f, -3.0f, -40.0f, 40.0f, -22.5f, 22.5f);
        heading += 0.25f;
    }
    benchmark::DoNotOptimize(output.getPicture().constBits());
    setThreads(0);
}

// The peer: one bilinear remap of a picture of the same size through a float map, the cheapest
// whole-picture per-pixel warp the outputs could be compared with.
void BM_Remap(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    setThreads(static_cast<int>(state.range(2)));
    cv::Mat source(h, w, CV_8UC4);
    cv::randu(source, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::Mat map(h, w, CV_32FC2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(x + 3.0 * std::sin(y * 0.01)),
                static_cast<float>(y + 2.0 * std::cos(x * 0.01)));
    cv::Mat target;
    for (auto _ : state) {
        cv::remap(source, target, map, cv::noArray(), cv::INTER_LINEAR);
        benchmark::DoNotOptimize(target.data);
    }
    setThreads(0);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int threads : { 1, 0 }) {
        b->Args({ 1920, 1080, threads });
        b->Args({ 3840, 2160, threads });
    }
    b->ArgNames({ "w", "h", "threads" })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_Checkerboard)->Apply(sizes);
BENCHMARK(BM_Remap)->Apply(sizes);
