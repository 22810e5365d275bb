/*
 * Times the fisheye lens model against OpenCV's fisheye functions, for projecting points and for
 * finding the camera's pose from them. A scene object builds the lens, a pose and random points in
 * view, and derives a peer camera that should see the same pixels. The pose benchmarks first
 * project such a scene once and then recover the pose from the result. Scenes are constant
 * statics, built before the timed loop and then only read.
 */
#include "core/camera/calOcam.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MathConstants.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <memory>
#include <random>

namespace {

using math::kPi;

// The pseudo calibration of a 180° fisheye on a 1920 × 1080 camera, with the pose and points of one
// scene and the equidistant peer camera that sees the same pixels.
struct Scene
{
    std::shared_ptr<calOcam> lens;
    cv::Vec3d orientation { 35, -25, 8 };
    cv::Vec3d position { 1.5, -2, 1.2 };
    cv::Vec3d rotation;
    cv::Vec3d peerRvec, peerTvec;
    cv::Matx33d peerK;
    std::vector<cv::Vec3d> points;
    std::vector<unsigned long> ids;

    // Fills the scene with count points at most maxAngle degrees off the viewing axis and between
    // near and far from the camera. The fixed seed makes scenes with equal arguments identical, so
    // both projection benchmarks get the same points.
    Scene(int count, double maxAngle, double near, double far)
    {
        CameraCalibration::TcamParam camera;
        camera.xp_max = 1920;
        camera.yp_max = 1080;
        camera.dxp = camera.dyp = 0.003;
        calOcam::TcalParam param;
        param.cx = 959.5;
        param.cy = 539.5;
        calOcam::makePseudoCalibration(540, 90, param);
        lens = std::make_shared<calOcam>("c", "l", camera, param, "", "", "");

        amath::Ctransform3D t;
        t.setPos(position[0], position[1], position[2]);
        t.setHeading(orientation[0]);
        t.setPitch(orientation[1]);
        t.setBank(orientation[2]);
        const amath::Avec3<double> r = t.getPhiThetaCappa();
        rotation = cv::Vec3d(r.x, r.y, r.z);
        cv::Matx33d rCv;
        cv::Rodrigues(rotation, rCv);
        // Turns the camera axes by half a turn about z, negating x and y, to reach the peer's
        // axes.
        const cv::Matx33d rOmni = cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1) * rCv;
        cv::Rodrigues(rOmni, peerRvec);
        // OpenCV adds the translation after rotating, so the camera position has to be rotated and
        // negated; a point at that position then lands on the origin.
        peerTvec = -(rOmni * position);
        // An equidistant lens has radius f * angle. With f = 2 * 540 / pi = 343.8, 90 degrees
        // falls at 540 pixels and 85 degrees at 510, still within the 1080 rows.
        const double f = 2.0 * 540 / kPi;
        peerK = cv::Matx33d(f, 0, param.cx, 0, f, param.cy, 0, 0, 1);

        std::mt19937 rng(42);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double cosMax = std::cos(math::degToRadPiFirst(maxAngle));
        for (int i = 0; i < count; ++i) {
            // Drawing the cosine evenly, not the angle, spreads the directions evenly over the
            // spherical cap. A draw of 0 gives the axis, a draw near 1 the rim at maxAngle.
            const double c = 1.0 - unit(rng) * (1.0 - cosMax), s = std::sqrt(1 - c * c);
            const double phi = 2 * kPi * unit(rng), d = near + (far - near) * unit(rng);
            // The viewing axis is +y before the pose is applied. Since s and c are sine and cosine
            // of one angle, d is the distance from the camera.
            const amath::Avec3<double> w
                = t.apply(amath::Avec3<double>(s * std::cos(phi) * d, c * d, s * std::sin(phi) * d));
            points.emplace_back(w.x, w.y, w.z);
            ids.push_back(unsigned(i));
        }
    }
};

void BM_projectPoints2Camera(benchmark::State& state)
{
    static const Scene scene(100000, 85, 1, 20);
    std::vector<cv::Vec2d> pixels;
    std::vector<unsigned long> ids;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later iterations can reuse the memory.
        pixels.clear();
        ids.clear();
        scene.lens->projectPoints2Camera(
            scene.points, scene.ids, scene.rotation, scene.orientation, scene.position, pixels, ids);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.points.size()));
}

void BM_fisheyeProjectPoints(benchmark::State& state)
{
    static const Scene scene(100000, 85, 1, 20);
    std::vector<cv::Vec2d> pixels;
    for (auto _ : state) {
        // Zero distortion coefficients leave the pure equidistant model.
        cv::fisheye::projectPoints(
            scene.points, pixels, scene.peerRvec, scene.peerTvec, scene.peerK, cv::Vec4d::all(0));
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.points.size()));
}

// The root finding the projection used before, on the same scene's first points, for scale.
void BM_solvePolyRoot(benchmark::State& state)
{
    static const Scene scene(1000, 85, 1, 20);
    const cv::Mat pose = calOcam::projectionPose(scene.orientation, scene.position);
    const std::vector<double> c = scene.lens->coefficients();
    std::size_t i = 0;
    for (auto _ : state) {
        const cv::Vec3d& p = scene.points[i++ % scene.points.size()];
        cv::Mat q = pose * cv::Mat(cv::Vec4d(p[0], p[1], p[2], 1.0));
        const double m = q.at<double>(2) / std::hypot(q.at<double>(0), q.at<double>(1));
        // Looks for the radius where the lens polynomial equals m times the radius. Moving that
        // term across puts -m in the linear place, so c[1] is not used; solvePoly expects the
        // lowest power first.
        cv::Mat coefficients = (cv::Mat_<double>(1, 5) << c[0], -m, c[2], c[3], c[4]);
        cv::Mat roots;
        cv::solvePoly(coefficients, roots, 3000);
        benchmark::DoNotOptimize(roots.data);
    }
    state.SetItemsProcessed(state.iterations());
}

// Fifty points within 70 degrees, projected without noise. The same observations are kept twice:
// as pixels for the OpenCV peer, and converted in place by pixel2Image for calcPos.
struct PoseScene
{
    Scene scene { 50, 70, 2, 8 };
    std::vector<cv::Vec2d> pixels;
    std::vector<cv::Vec2d> image;

    PoseScene()
    {
        std::vector<unsigned long> ids;
        scene.lens->projectPoints2Camera(
            scene.points, scene.ids, scene.rotation, scene.orientation, scene.position, pixels, ids);
        image = pixels;
        for (cv::Vec2d& p : image)
            scene.lens->pixel2Image(p[0], p[1]);
    }
};

void BM_calcPos(benchmark::State& state)
{
    static const PoseScene s;
    std::vector<cv::Vec2d> reprojected;
    cv::Vec3d rotation, orientation, position;
    for (auto _ : state) {
        reprojected.clear();
        const bool ok = s.scene.lens->calcPos(
            s.image, s.scene.points, rotation, orientation, position, reprojected, false);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_fisheyeUndistortSolvePnP(benchmark::State& state)
{
    static const PoseScene s;
    std::vector<cv::Vec2d> normalised;
    cv::Vec3d rvec, tvec;
    for (auto _ : state) {
        // The undistorted points are already normalised by peerK, so solvePnP gets an identity
        // camera matrix and no distortion. Both steps are timed, as together they answer the same
        // question as calcPos.
        cv::fisheye::undistortPoints(s.pixels, normalised, s.scene.peerK, cv::Vec4d::all(0));
        const bool ok
            = cv::solvePnP(s.scene.points, normalised, cv::Matx33d::eye(), cv::noArray(), rvec, tvec);
        benchmark::DoNotOptimize(ok);
    }
}

} // namespace

// The models are not shared between threads; several threads each run their own calls, the
// throughput of a machine that projects on every core.
BENCHMARK(BM_projectPoints2Camera)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Threads(1)
    ->ThreadPerCpu()
    ->UseRealTime();
// Uses the same thread settings as BM_projectPoints2Camera, so the two can be compared at one
// thread and at one per CPU.
BENCHMARK(BM_fisheyeProjectPoints)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Threads(1)
    ->ThreadPerCpu()
    ->UseRealTime();
BENCHMARK(BM_solvePolyRoot)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The pose reseeds the process-wide random generator: one thread only.
BENCHMARK(BM_calcPos)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_fisheyeUndistortSolvePnP)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
