/*
 * Times ScanTriangulation on a synthetic scan and, as a yardstick, OpenCV's undistortion followed
 * by its two-view triangulation. A known wall is projected through the distortion of every camera,
 * and the resulting pixels are kept twice: as float clouds inside the views, and as doubles for
 * OpenCV. Both benchmarks build their scene before the timed loop and report rays per second, so
 * runs with different camera counts can be compared.
 */
#include "core/camera/calCV.h"
#include "core/structuredlight/ScanTriangulation.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <memory>

namespace {

// 960 × 540 band cells on a gently curved wall, seen from `count` distorted cameras.
struct ScanScene
{
    static constexpr int W = 960, H = 540;
    std::vector<ScanTriangulation::View> views;
    std::vector<std::vector<cv::Point2d>> pixels;

    explicit ScanScene(int count)
    {
        std::vector<cv::Point3d> surface;
        surface.reserve(size_t(W) * H);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                // x runs from -2.88 to 2.874 and y from -1.62 to 1.614, so the depth grows from
                // 8.0 in the middle to about 8.41 at the left edge.
                const double x = (c - W / 2.0) * 0.006, y = (r - H / 2.0) * 0.006;
                surface.emplace_back(x, y, 8.0 + 0.05 * x * x);
            }
        for (int k = 0; k < count; ++k) {
            CameraCalibration::TcamParam camera;
            camera.xp_max = 1920;
            camera.yp_max = 1080;
            camera.dxp = camera.dyp = 0.004;
            calCV::TcalParam p;
            p.fx = p.fy = 1500;
            p.cx = 955.5;
            p.cy = 541.25;
            // The first distortion coefficient differs per camera (0.02, 0.03, 0.04 and so on), so
            // no two views share a model.
            p.K1 = 0.02 + 0.01 * k;
            p.K2 = -0.01;
            ScanTriangulation::View v;
            v.position = k;
            v.model = std::make_shared<calCV>("c", "l", camera, p, "", "", "");
            v.translation = cv::Vec3d(-1.0 + 0.5 * k, 0.1 * k, 0.0);
            v.rotation = cv::Vec3d(0.01 * k, 0.1 - 0.05 * k, 0.0);
            cv::Matx33d rm;
            cv::Rodrigues(v.rotation, rm);
            // The unchecked cast holds because the model was made as a calCV just above.
            const auto* model = static_cast<calCV*>(v.model.get());
            std::vector<cv::Point2d> px;
            // OpenCV wants t in R * X + t, while the view stores the camera's place C in the
            // world, hence t = -R * C.
            cv::projectPoints(
                surface, v.rotation, -(rm * v.translation), model->cameraMatrix, model->distCoeffs, px);
            // Points keep the row-by-row order of the surface, so index r * 960 + c is the same
            // wall point in every view.
            auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXY>>(W, H);
            for (size_t i = 0; i < px.size(); ++i) {
                (*cloud)[i].x = float(px[i].x);
                (*cloud)[i].y = float(px[i].y);
            }
            v.cloud = cloud;
            views.push_back(v);
            pixels.push_back(px);
        }
    }
};

void BM_ScanTriangulation(benchmark::State& state)
{
    const ScanScene scene(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ScanTriangulation::triangulate(scene.views, 0.0));
    // kIsRate divides by the elapsed time; three cameras give 960 * 540 * 3 = 1555200 rays per
    // iteration.
    state.counters["rays/s"] = benchmark::Counter(
        double(state.iterations()) * ScanScene::W * ScanScene::H * double(state.range(0)),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanTriangulation)
    ->Arg(3)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// The peer: two clouds undistorted by OpenCV and triangulated linearly.
void BM_OpenCVTwoViewTriangulation(benchmark::State& state)
{
    const ScanScene scene(2);
    for (auto _ : state) {
        std::vector<cv::Mat> projections;
        std::vector<std::vector<cv::Point2d>> normalised(2);
        for (int k = 0; k < 2; ++k) {
            const auto* model = static_cast<calCV*>(scene.views[size_t(k)].model.get());
            // Without a new camera matrix the results are normalised image coordinates, so the
            // projections below are plain [R | t].
            cv::undistortPoints(
                scene.pixels[size_t(k)], normalised[size_t(k)], model->cameraMatrix, model->distCoeffs);
            cv::Matx33d rm;
            cv::Rodrigues(scene.views[size_t(k)].rotation, rm);
            const cv::Vec3d t = -(rm * scene.views[size_t(k)].translation);
            // Columns 0 to 2 take the rotation and column 3 the translation; cv::Rect counts x, y,
            // width, height.
            cv::Mat p(3, 4, CV_64F);
            cv::Mat(rm).copyTo(p(cv::Rect(0, 0, 3, 3)));
            cv::Mat(t).copyTo(p(cv::Rect(3, 0, 1, 3)));
            projections.push_back(p);
        }
        cv::Mat points;
        // The result is 4 x N homogeneous; the division by the fourth coordinate is not part of
        // the timing.
        cv::triangulatePoints(projections[0], projections[1], normalised[0], normalised[1], points);
        benchmark::DoNotOptimize(points);
    }
    state.counters["rays/s"] = benchmark::Counter(
        double(state.iterations()) * ScanScene::W * ScanScene::H * 2.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenCVTwoViewTriangulation)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

} // namespace
