/*
 * Times three ways of filling a whole picture, in full HD and in 3840 x 2160, on one thread and on
 * all usable cores: the projector's own checkerboard redraw, the same board computed with angles
 * per pixel, and an OpenCV remap. All three take the same argument list, so their results compare
 * line by line. Each sets the thread counts first, prepares its buffers outside the timed loop and
 * restores the defaults at the end, because those counts are shared by the whole process.
 */
#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"
#include "core/output/ImageProjector.h"

#include <QThread>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QtConcurrent>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Arguments: width, height, threads (0: the whole global pool or OpenCV's default).
void setThreads(int threads)
{
    // The Qt pool needs a real number, so 0 becomes the core count. OpenCV takes a negative number
    // as its default, whereas 0 would switch its threading off.
    QThreadPool::globalInstance()->setMaxThreadCount(threads > 0 ? threads : math::usableCores());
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
        // The heading moves a quarter degree each pass, so successive passes ask for different
        // pictures.
        output.setCamera(0.2f, -0.1f, 0.3f, heading, 8.0f, -3.0f, -40.0f, 40.0f, -22.5f, 22.5f);
        heading += 0.25f;
    }
    benchmark::DoNotOptimize(output.getPicture().constBits());
    setThreads(0);
}

// A second peer: the same board with an atan2 and an asin per pixel, rows on the same pool.
void BM_CheckerboardByAngles(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    setThreads(static_cast<int>(state.range(2)));
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    uchar* const bits = picture.bits();
    const qptrdiff stride = picture.bytesPerLine();
    std::vector<int> rows(static_cast<size_t>(h));
    std::iota(rows.begin(), rows.end(), 0);
    const double t = std::tan(math::degToRadPiFirst(40.0)), s = std::tan(math::degToRadPiFirst(22.5));
    double heading = 0.0;
    for (auto _ : state) {
        const Eigen::Matrix3d rotation
            = (Eigen::AngleAxisd(math::degToRadPiFirst(-heading), Eigen::Vector3d::UnitZ())
                * Eigen::AngleAxisd(math::degToRadPiFirst(8.0), Eigen::Vector3d::UnitX())
                * Eigen::AngleAxisd(math::degToRadPiFirst(-3.0), Eigen::Vector3d::UnitY()))
                  .toRotationMatrix();
        // Each task writes only its own row, so no lock is needed, and the call returns when all
        // rows are done.
        QtConcurrent::blockingMap(rows, [&](int row) {
            auto* line = reinterpret_cast<uint32_t*>(bits + stride * row);
            const double lz = s - (row + 0.5) / h * 2.0 * s;
            for (int c = 0; c < w; ++c) {
                const Eigen::Vector3d d
                    = (rotation * Eigen::Vector3d((c + 0.5) / w * 2.0 * t - t, 1.0, lz)).normalized();
                // Adding 1000, which is 200 whole squares, keeps the value positive before the
                // cast cuts towards zero. So -2 degrees gives 199 and 2 gives 200; without it both
                // would give 0 and merge two squares.
                const int i
                    = static_cast<int>((math::radToDegFactor(std::atan2(d.x(), d.y())) + 1000.0) / 5.0);
                // Rounding can push z just past 1, where asin has no result.
                const int j = static_cast<int>(
                    (math::radToDegFactor(std::asin(std::clamp(d.z(), -1.0, 1.0))) + 1000.0) / 5.0);
                line[c] = ((i ^ j) & 1) ? 0xffffffffu : 0xff000000u;
            }
        });
        heading += 0.25;
    }
    benchmark::DoNotOptimize(picture.constBits());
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
    // The shifts of up to 3 and 2 pixels are mostly fractional, so the remap really has to
    // interpolate.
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
BENCHMARK(BM_CheckerboardByAngles)->Apply(sizes);
BENCHMARK(BM_Remap)->Apply(sizes);
