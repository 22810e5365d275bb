/*
 * Times the dot detector in its modes and thread counts beside OpenCV's SimpleBlobDetector, and a
 * local threshold beside adaptiveThreshold. One rendered scene, built at first use, is shared by
 * the benchmarks, so they work on identical images. Its exact dot centres serve as truth for an
 * RMS error, which puts accuracy beside each detector's speed. Thread counts are process-wide
 * settings that outlast the benchmark that makes them.
 */
#include "core/geometry/MathConstants.h"
#include "core/structuredlight/Cgraycode.h"
#include "core/structuredlight/findPoints.h"
#include "tests/common/StripeScene.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// 375 dots of radius 14 in a 5472 × 3648 camera (blur 1, noise 2): the 25 × 15 grid of a 1920 × 1080
// projector (radius 20) seen at scale 0.7.
struct BigDotScene
{
    detectionImages images;
    std::vector<cv::Vec2d> truth;

    BigDotScene()
    {
        Cgraycode grid;
        // Only the cell centres of this grid are used; the discs are drawn below with their own
        // radius.
        grid.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
        StripeCamera camera;
        camera.size = cv::Size(5472, 3648);
        // Dots of projector radius 8 seen at 1.75 camera pixels per projector pixel: radius 14.
        const double scale = 1.75, a = math::degToRadPiFirst(3.0);
        const int radius = 8;
        // A turn by 3 degrees with scale 1.75 and an offset: projector (0, 0) lands on camera
        // (600, 500). The last row 0 0 1 keeps the third coordinate at 1, so the truth needs no
        // division.
        camera.projectorToCamera = cv::Matx33d(scale * std::cos(a), -scale * std::sin(a), 600,
            scale * std::sin(a), scale * std::cos(a), 500, 0, 0, 1);
        camera.supersample = 2;
        camera.blurSigma = 1.0;
        camera.noiseSigma = 2.0;
        // The clone gives the rings their own pixels; a plain cv::Mat assignment would share them,
        // and the holes would be cut into the discs too.
        cv::Mat discs = cv::Mat::zeros(1080, 1920, CV_8UC1), rings = discs.clone();
        for (int i = 0; i < 15; ++i)
            for (int j = 0; j < 25; ++j) {
                const DotCell c = (*grid.grid)(i, j);
                cv::circle(discs, { c.x, c.y }, radius, cv::Scalar(255), cv::FILLED);
                cv::circle(rings, { c.x, c.y }, radius, cv::Scalar(255), cv::FILLED);
                // The integer division gives (2 * 8) / 3 = 5, so the hole has a radius of about
                // 8.75 camera pixels inside the dot's 14.
                cv::circle(rings, { c.x, c.y }, (2 * radius) / 3, cv::Scalar(0), cv::FILLED);
                const cv::Vec3d p = camera.projectorToCamera * cv::Vec3d(c.x, c.y, 1);
                truth.emplace_back(p[0], p[1]);
            }
        images.black = renderFrame(cv::Mat::zeros(1080, 1920, CV_8UC1), camera, 1);
        images.points = renderFrame(discs, camera, 2);
        images.rings = renderFrame(rings, camera, 3);
    }
};

BigDotScene& bigScene()
{
    // Rendered on the first call only; the benchmarks call this ahead of their loops, which keeps
    // the rendering out of the times.
    static BigDotScene scene;
    return scene;
}

// Root mean square distance from each true centre to its nearest found one; errors of 3 and 4
// pixels give sqrt(25 / 2) = 3.54. A missed dot counts with the distance to some other detection,
// while surplus detections cost nothing. The order of the two lists does not matter, but truth
// must not be empty.
double rmsError(const std::vector<cv::Vec2d>& found, const std::vector<cv::Vec2d>& truth)
{
    double squares = 0;
    for (const cv::Vec2d& t : truth) {
        // Stays at this value when nothing was found, so an empty result shows up as a huge error.
        double best = 1e9;
        for (const cv::Vec2d& p : found)
            best = std::min(best, cv::norm(p - t));
        squares += best * best;
    }
    return std::sqrt(squares / double(truth.size()));
}

// Arguments: mode, threads (pool and OpenCV).
void BM_FindPoints(benchmark::State& state)
{
    BigDotScene& scene = bigScene();
    const int threads = int(state.range(1));
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    // Zero makes OpenCV run its functions sequentially, without its thread pool.
    cv::setNumThreads(threads == 1 ? 0 : threads);
    detectionParameter p;
    p.mode = unsigned(state.range(0));
    // Working on a copy lets the ring image be dropped below without taking it from the shared
    // scene.
    detectionImages in = scene.images;
    if (p.mode != 2)
        in.rings = cv::Mat();
    // Declared outside the loop so that the counters can describe the last run's result.
    detectionResult r;
    for (auto _ : state)
        r = findPoints(QString(), in, p, 375, false);
    state.counters["threads"] = threads;
    state.counters["found"] = double(r.points.size());
    state.counters["rms_px"] = rmsError(r.points, scene.truth);
}
// Each pair is mode, then threads; mode 3 alone is repeated with 2, 4 and 8 threads. Wall-clock
// time is used because the CPU time of the calling thread would miss work done in the pool.
BENCHMARK(BM_FindPoints)
    ->Args({ 0, 1 })
    ->Args({ 1, 1 })
    ->Args({ 2, 1 })
    ->Args({ 3, 1 })
    ->Args({ 3, 2 })
    ->Args({ 3, 4 })
    ->Args({ 3, 8 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_SimpleBlobDetector(benchmark::State& state)
{
    BigDotScene& scene = bigScene();
    cv::setNumThreads(0);
    cv::SimpleBlobDetector::Params params;
    // The image is binarised at 40, 50 and so on up to 150, and the blobs of these twelve levels
    // are merged into key points.
    params.minThreshold = 40;
    params.maxThreshold = 160;
    params.thresholdStep = 10;
    params.filterByArea = true;
    // A dot of radius 14 covers about 616 pixels, well inside these limits.
    params.minArea = 100;
    params.maxArea = 5000;
    params.filterByColor = true;
    // Selects bright blobs; the detector's default is dark ones.
    params.blobColor = 255;
    params.filterByCircularity = false;
    params.filterByInertia = false;
    params.filterByConvexity = false;
    const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(params);
    std::vector<cv::KeyPoint> keys;
    for (auto _ : state)
        detector->detect(scene.images.points, keys);
    std::vector<cv::Vec2d> found;
    for (const cv::KeyPoint& k : keys)
        found.emplace_back(k.pt.x, k.pt.y);
    state.counters["threads"] = 1;
    state.counters["found"] = double(found.size());
    state.counters["rms_px"] = rmsError(found, scene.truth);
}
BENCHMARK(BM_SimpleBlobDetector)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The ring detector's local threshold against OpenCV's mean adaptive threshold of the same window.
void BM_LocalThreshold(benchmark::State& state)
{
    const cv::Mat& w = bigScene().images.rings;
    for (auto _ : state)
        benchmark::DoNotOptimize(dotdetection::localThreshold(w, 50, 25).data);
    state.counters["threads"] = 1;
}
BENCHMARK(BM_LocalThreshold)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AdaptiveThresholdMean(benchmark::State& state)
{
    const cv::Mat& w = bigScene().images.rings;
    cv::setNumThreads(0);
    // Kept across iterations, so its buffer is allocated once and then reused.
    cv::Mat out;
    for (auto _ : state) {
        // The block size must be odd: a half width of 50 on both sides of the centre pixel gives
        // 101. The final 0 compares with the mean itself.
        cv::adaptiveThreshold(w, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 2 * 50 + 1, 0);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["threads"] = 1;
}
BENCHMARK(BM_AdaptiveThresholdMean)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
