/*
 * Times the rectification of a whole twelve-frame capture, lens undistortion and perspective warp
 * together, in three ways: through FrameRectifier, through one OpenCV undistortion map shared by
 * the frames, and through cv::undistort on every frame. All three take their lens, frames,
 * perspective and output size from one lazily built capture. Each sets OpenCV's process-wide
 * thread count before its loop and puts the default back afterwards.
 */
#include "core/camera/calCV.h"
#include "core/workflow/FrameRectifier.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <vector>

namespace {

// The frames of one blend-mask capture of a 3648 × 2736 camera: black, all dots, mask and nine code
// bits, rectified into 2900 × 2120 through a pinhole lens with radial and tangential distortion.
struct Capture
{
    std::shared_ptr<calCV> model;
    std::vector<cv::Mat> frames;
    cv::Mat perspective;
    cv::Size rectified { 2900, 2120 };

    Capture()
    {
        CameraCalibration::TcamParam sensor;
        sensor.xp_max = 3648;
        sensor.yp_max = 2736;
        sensor.dxp = sensor.dyp = 0.0024;
        calCV::TcalParam lens;
        lens.fx = lens.fy = 3200.0;
        lens.cx = 1823.5;
        lens.cy = 1367.5;
        lens.K1 = -0.12;
        lens.K2 = 0.03;
        lens.P1 = 0.0005;
        lens.P2 = -0.0003;
        model = std::make_shared<calCV>("bench", "lens", sensor, lens, "", "", "");
        // The fixed seed repeats the frames from run to run; the blur turns the pixel noise into
        // smooth grey structure.
        cv::RNG rng(7);
        for (int i = 0; i < 12; ++i) {
            cv::Mat frame(2736, 3648, CV_8UC1);
            rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
            cv::GaussianBlur(frame, frame, cv::Size(0, 0), 2.0);
            frames.push_back(frame);
        }
        // The two lists are paired by index: top left, bottom left, bottom right, top right.
        // Reordering one alone would twist the warp. The targets are the last pixel indices of the
        // rectified size, 2900 - 1 = 2899 and 2120 - 1 = 2119, so they must follow any change to
        // it.
        const std::vector<cv::Point2f> corners { { 300, 280 }, { 320, 2460 }, { 3350, 2430 }, { 3330, 300 } };
        const std::vector<cv::Point2f> target { { 0, 0 }, { 0, 2119 }, { 2899, 2119 }, { 2899, 0 } };
        perspective = cv::getPerspectiveTransform(corners, target);
    }
};

Capture& capture()
{
    static Capture c;
    return c;
}

// OpenCV counts 0 as "no threads of its own".
void useThreads(int threads)
{
    cv::setNumThreads(threads == 1 ? 0 : threads);
}

void BM_FrameRectifier(benchmark::State& state)
{
    Capture& c = capture();
    useThreads(int(state.range(0)));
    for (auto _ : state) {
        // The rectifier is made anew in every iteration, so its setup is timed once per twelve
        // frames, like the peer's map.
        FrameRectifier rectifier(*c.model, c.frames.front().size());
        rectifier.setTransform(c.perspective, c.rectified);
        for (const cv::Mat& frame : c.frames)
            benchmark::DoNotOptimize(rectifier.rectify(frame).data);
    }
    cv::setNumThreads(-1);
}
// Wall time is what counts here: the CPU time of the calling thread would miss work done on
// OpenCV's other threads.
BENCHMARK(BM_FrameRectifier)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The peer: one undistortion map, then remap and warp per frame.
void BM_OpenCVMapOncePeer(benchmark::State& state)
{
    Capture& c = capture();
    useThreads(int(state.range(0)));
    for (auto _ : state) {
        cv::Mat map1, map2;
        // Passing the camera matrix again as the new one keeps focal length and centre, so the
        // perspective's source corners hold for the undistorted frame. CV_16SC2 asks for the
        // fixed-point map, with the interpolation fractions in map2.
        cv::initUndistortRectifyMap(c.model->cameraMatrix, c.model->distCoeffs, cv::noArray(),
            c.model->cameraMatrix, c.frames.front().size(), CV_16SC2, map1, map2);
        for (const cv::Mat& frame : c.frames) {
            cv::Mat undistorted, out;
            cv::remap(frame, undistorted, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            // The perspective maps source to target; without WARP_INVERSE_MAP OpenCV inverts it
            // itself. This is the second interpolation of the frame, after the remap.
            cv::warpPerspective(
                undistorted, out, c.perspective, c.rectified, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
            benchmark::DoNotOptimize(out.data);
        }
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVMapOncePeer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// cv::undistort per frame, as the model's own undistortion does.
void BM_OpenCVUndistortPerFrame(benchmark::State& state)
{
    Capture& c = capture();
    useThreads(int(state.range(0)));
    for (auto _ : state)
        for (const cv::Mat& frame : c.frames) {
            cv::Mat undistorted, out;
            // The undistortion map is worked out again inside this call, twelve times per
            // iteration instead of once.
            cv::undistort(frame, undistorted, c.model->cameraMatrix, c.model->distCoeffs);
            cv::warpPerspective(
                undistorted, out, c.perspective, c.rectified, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
            benchmark::DoNotOptimize(out.data);
        }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_OpenCVUndistortPerFrame)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

} // namespace
