/*
 * Times the two main steps of stripe processing and measures the memory of the whole chain.
 * Black-corrected stripe images are decoded into a row and a column index map, and evaluating
 * these maps yields the correspondences. Each step has a peer: OpenCV's per-pixel decoder and a
 * literal evaluation. The decode benchmark sets the size of the global thread pool, which later
 * benchmarks in the same process inherit.
 */
#include "core/structuredlight/GraycodeStripes.h"
#include "tests/common/StripeScene.h"

#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/structured_light.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>

namespace {

const cv::Size kProjector(1920, 1080);

// Large blocks straight from and back to the system for the whole program, so buffers freed by earlier
// benchmarks or by rendering neither stay resident nor hide the processing's own allocations.
const bool kLargeBlocksMapped = mallopt(M_MMAP_THRESHOLD, 1 << 20) && mallopt(M_TRIM_THRESHOLD, 1 << 20);

// OpenCV's 44 patterns of a 1920 × 1080 projector at line width 2 in a 1600 × 1280 camera, handed to the
// scanner and kept for the peer.
struct DecodeScene
{
    // In OpenCV's order: each pattern is followed by its inverse, the column patterns come first
    // and the row patterns after them.
    std::vector<cv::Mat> frames;
    cv::Ptr<cv::structured_light::GrayCodePattern> peer;
    GraycodeStripes stripes;

    DecodeScene()
    {
        cv::structured_light::GrayCodePattern::Params params;
        // Both 1920 and 1080 need 11 bits, so there are 11 planes per direction, each with its
        // inverse: 44 patterns.
        params.width = kProjector.width;
        params.height = kProjector.height;
        peer = cv::structured_light::GrayCodePattern::create(params);
        // The same threshold as the one passed to decode, so both sides reject weak pixels at a
        // like level.
        peer->setWhiteThreshold(25);
        std::vector<cv::Mat> patterns;
        peer->generate(patterns);
        StripeCamera camera;
        camera.size = cv::Size(1600, 1280);
        camera.projectorToCamera = tiltedView(kProjector, camera.size);
        for (size_t i = 0; i < patterns.size(); ++i)
            frames.push_back(renderFrame(patterns[i], camera, unsigned(i)));
        const cv::Mat black = renderFrame(cv::Mat::zeros(kProjector, CV_8UC1), camera, 100);
        const cv::Mat white = renderFrame(cv::Mat(kProjector, CV_8UC1, cv::Scalar(255)), camera, 101);
        stripes.setParameter({ kProjector.height, kProjector.width }, 2, 0);
        // The black frame is taken off the white one here and off every stripe below; values that
        // would fall under zero stay at zero.
        cv::subtract(white, black, stripes.whiteImage);
        for (int k = 0; k < 11; ++k)
            for (int d = 0; d < 2; ++d) {
                // Direction 0 holds the rows, whose patterns start at 22. For k = 3 it takes
                // frames 28 and 29, while direction 1 takes 6 and 7.
                const size_t first = size_t(d == 0 ? 22 + 2 * k : 2 * k);
                // Fresh in every pass: a Mat declared outside would reuse its buffer, and all
                // stored images would share the last one's pixels.
                cv::Mat stripe, inverse;
                cv::subtract(frames[first], black, stripe);
                cv::subtract(frames[first + 1], black, inverse);
                stripes.stripeImages[d].push_back(stripe);
                stripes.inverseImages[d].push_back(inverse);
            }
    }
};

// Rendering happens once, on the first call, which both decode benchmarks make before their timed
// loops.
DecodeScene& decodeScene()
{
    static DecodeScene scene;
    return scene;
}

// Argument: pool threads.
void BM_Decode(benchmark::State& state)
{
    DecodeScene& scene = decodeScene();
    QThreadPool::globalInstance()->setMaxThreadCount(int(state.range(0)));
    cv::Mat noMask;
    for (auto _ : state) {
        scene.stripes.decode(25, noMask);
        benchmark::DoNotOptimize(scene.stripes.indexMaps[0].data);
    }
    state.counters["threads"] = double(state.range(0));
    // The inverted rate is seconds per camera pixel: 10 ms for the 2,048,000 pixels would show as
    // about 4.9 ns.
    state.counters["time_per_px"] = benchmark::Counter(double(scene.frames[0].total()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Wall time is used because the calling thread's CPU time would miss work done in pool threads.
BENCHMARK(BM_Decode)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_DecodeOpenCVGetProjPixel(benchmark::State& state)
{
    DecodeScene& scene = decodeScene();
    for (auto _ : state) {
        // getProjPixel returns true when a pixel cannot be decoded, so the negated results add up
        // to the decoded pixels.
        int decoded = 0;
        cv::Point p;
        for (int y = 0; y < scene.frames[0].rows; ++y)
            for (int x = 0; x < scene.frames[0].cols; ++x)
                decoded += !scene.peer->getProjPixel(scene.frames, x, y, p);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["threads"] = 1;
}
BENCHMARK(BM_DecodeOpenCVGetProjPixel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Index maps of a 4000 × 3000 camera looking at the 1920 × 1080 projector, as decoding leaves them.
std::pair<cv::Mat, cv::Mat> indexMapsFor(int lineWidth)
{
    const cv::Size camera(4000, 3000);
    // The inverse leads from each camera pixel back to the projector, so every camera pixel is
    // visited exactly once.
    const cv::Matx33d back = tiltedView(kProjector, camera).inv();
    cv::Mat rows = cv::Mat::zeros(camera, CV_16UC1), columns = cv::Mat::zeros(camera, CV_16UC1);
    // One index covers half a line width, so the line width must be at least 2 or the divisions
    // below would be by zero.
    const int band = lineWidth / 2;
    for (int v = 0; v < camera.height; ++v)
        for (int u = 0; u < camera.width; ++u) {
            const cv::Vec3d p = back * cv::Vec3d(u, v, 1);
            // Rounds to the nearest pixel. The floor matters left of the picture: -0.7 becomes -1
            // and is skipped, where a bare cast would give 0.
            const int px = int(std::floor(p[0] / p[2] + 0.5)), py = int(std::floor(p[1] / p[2] + 0.5));
            if (px < 0 || py < 0 || px >= kProjector.width || py >= kProjector.height)
                continue;
            // Indices start at 1 because 0 marks pixels that see no projector. With line width 4,
            // column 101 gets index 51 and the last column 960.
            columns.at<uint16_t>(v, u) = uint16_t(px / band + 1);
            rows.at<uint16_t>(v, u) = uint16_t(py / band + 1);
        }
    return { rows, columns };
}

void BM_EvaluateIndexMaps(benchmark::State& state)
{
    const int lineWidth = int(state.range(0));
    const auto maps = indexMapsFor(lineWidth);
    GraycodeStripes s;
    // The line width must be the one the maps were made with, since it sets how many projector
    // pixels an index stands for.
    s.setParameter({ kProjector.height, kProjector.width }, lineWidth, 0);
    s.indexMaps = { maps.first, maps.second };
    for (auto _ : state) {
        s.evaluateIndexMaps();
        benchmark::DoNotOptimize(s.correspondences->points.data());
    }
    state.counters["threads"] = 1;
}
BENCHMARK(BM_EvaluateIndexMaps)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_EvaluateIndexMapsLiteral(benchmark::State& state)
{
    const int lineWidth = int(state.range(0));
    const auto maps = indexMapsFor(lineWidth);
    for (auto _ : state) {
        // The two counts equal the largest indices in the maps: 960 columns and 540 rows at line
        // width 4.
        const auto cloud = literalEvaluate(maps.first, maps.second,
            uint32_t(2 * kProjector.width / lineWidth), uint32_t(2 * kProjector.height / lineWidth));
        benchmark::DoNotOptimize(cloud.data());
    }
    state.counters["threads"] = 1;
}
BENCHMARK(BM_EvaluateIndexMapsLiteral)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Finds the line that starts with the key and reads the number after it; stol skips the blanks and
// stops before the unit. The key must include the colon. Returns -1 when no line matches.
long statusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// A 4000 × 3000 scan at line width 4 with 20 planes and captured inverses: 42 frames held (504 MB). The
// figure is the peak resident memory of decode, median and evaluation above what the frames take; run it
// alone (--benchmark_filter=PeakMemory), as other benchmarks leave memory of their own resident.
void BM_PeakMemoryOfProcessing(benchmark::State& state)
{
    StripeCamera camera;
    camera.size = cv::Size(4000, 3000);
    camera.projectorToCamera = tiltedView(kProjector, camera.size);
    GraycodeStripes s;
    {
        // The inner block drops the scan's own handles to the frames before the baseline is read.
        const StripeScan scan = renderStripeScan(kProjector, 4, 0, true, camera);
        loadScan(s, scan, kProjector, 4, 0);
    }
    for (auto _ : state) {
        // The temporary stream closes at the end of this statement, so the reset has reached the
        // kernel before the size is read.
        std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak from the current resident size
        const long before = statusKilobytes("VmRSS:");
        cv::Mat noMask;
        // The order is fixed: the median works on the index maps that decode leaves, and the
        // evaluation on the filtered ones.
        s.decode(25, noMask);
        s.medianFilterIndexMaps();
        s.evaluateIndexMaps();
        // The high-water mark since the reset, so buffers already freed by an earlier step still
        // count.
        const long peak = statusKilobytes("VmHWM:");
        state.counters["held_MB"] = double(before) / 1024.0;
        state.counters["above_frames_MB"] = double(peak - before) / 1024.0;
        state.counters["large_blocks_mapped"] = kLargeBlocksMapped;
    }
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
}
// A single iteration, because in a second one the first one's results would already be part of the
// baseline.
BENCHMARK(BM_PeakMemoryOfProcessing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
