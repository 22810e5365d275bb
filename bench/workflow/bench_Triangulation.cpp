/*
 * Times the triangulation of dots seen from two camera positions, once through the project's own
 * generateCoordsBundleTriangulation and once through OpenCV's undistortPoints and
 * triangulatePoints. A shared scene, built on first use, projects known points on a plane through
 * a distorted lens and stores the results in the project's database. It also keeps the same
 * observations as pixels in memory. The project's side is called once per projector and takes its
 * input from the project, while OpenCV's side handles all dots in one batch from those arrays.
 */
#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QDir>

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kProjectors = 8;
constexpr int kGrid = 48; // 2304 dots per projector

// One camera position in both conventions: position and angles for the project, rotation, rvec and
// tvec for OpenCV.
struct View
{
    amath::Avec3<double> position;
    amath::Avec3<double> angles;
    cv::Matx33d rotation; // world to OpenCV camera
    cv::Vec3d rvec, tvec;
};

View makeView(amath::Avec3<double> position, amath::Avec3<double> angles)
{
    View v { position, angles, {}, {}, {} };
    amath::Ctransform3D t;
    t.setHeading(angles.x);
    t.setPitch(angles.y);
    t.setBank(angles.z);
    const Eigen::Matrix3d r = t.getRotation();
    // The rows are the OpenCV camera's axes in world coordinates: x is minus column 0 of r, y is
    // column 2, and the viewing axis z is column 1. With r the identity the camera looks along
    // world +y, and the determinant is +1, so this stays a proper rotation that Rodrigues can
    // express.
    v.rotation
        = cv::Matx33d(-r(0, 0), -r(1, 0), -r(2, 0), r(0, 2), r(1, 2), r(2, 2), r(0, 1), r(1, 1), r(2, 1));
    cv::Rodrigues(cv::Mat(v.rotation), v.rvec);
    // From x = R(X - C) follows t = -RC, with C the camera position.
    v.tvec = -(v.rotation * cv::Vec3d(position.x, position.y, position.z));
    return v;
}

// Eight projectors' dot grids on a plane 3000 mm away, seen from two positions by one distorted pinhole,
// stored in an open project database; the same pixels kept for OpenCV.
struct Scene
{
    // The project's clip scenes need the application first.
    bool application = (benchApplication(), true);
    // Members are initialised in declaration order, so this must stay below application.
    SorelProjectKestrel project;
    std::shared_ptr<calCV> model;
    cv::Matx33d k;
    cv::Matx<double, 1, 5> dist;
    View views[2] { makeView({ -900.0, -600.0, 150.0 }, { 8.0, 1.0, 0.5 }),
        makeView({ 900.0, -600.0, -150.0 }, { -8.0, -2.0, 0.0 }) };
    // Both lists are filled in the same order, projector, row, column, so index i is the same dot
    // in either view; triangulatePoints relies on that pairing.
    std::vector<cv::Point2d> pixels[2];

    Scene()
    {
        const QString parent = benchFolder().path();
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("tri"));
        project.SorelProjectBase::create(QDir(parent).filePath(QStringLiteral("tri")), QStringLiteral("tri"));
        for (int i = 0; i < kProjectors; ++i)
            project.addChannel(1920, 1080);
        auto* plane = new Mapping(&project);
        plane->setMappingType(Mapping::Orthographic);
        plane->plane.distance = 3000.0;
        plane->plane.width = { -4000.0, 4000.0 };
        plane->plane.height = { -3000.0, 3000.0 };
        project.mappings.push_back(plane);

        CameraCalibration::TcamParam sensor;
        sensor.xp_max = 1920;
        sensor.yp_max = 1080;
        sensor.dxp = sensor.dyp = 0.004;
        calCV::TcalParam lens;
        lens.fx = lens.fy = 1400.0;
        lens.cx = 959.5;
        lens.cy = 539.5;
        lens.K1 = -0.08;
        lens.K2 = 0.01;
        model = std::make_shared<calCV>("bench", "lens", sensor, lens, "", "", "");
        k = cv::Matx33d(lens.fx, 0, lens.cx, 0, lens.fy, lens.cy, 0, 0, 1);
        // OpenCV's order is K1, K2, P1, P2, K3; the last three are zero, as the lens sets no
        // others.
        dist = cv::Matx<double, 1, 5>(lens.K1, lens.K2, 0, 0, 0);
        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("Lbench"));
        camera->serialNumber = QStringLiteral("bench");
        camera->setCalibration(model);
        project.cameras.push_back(camera);
        // The same text as the camera's serial number and the name given to setCal below; keep the
        // three alike.
        project.selectedCamera = QStringLiteral("bench");
        for (int p = 0; p < 2; ++p)
            project.database->setCal(p,
                cv::Vec3d(views[p].position.x, views[p].position.y, views[p].position.z), views[p].rvec,
                cv::Vec3d(views[p].angles.x, views[p].angles.y, views[p].angles.z), "bench", false);

        for (int n = 0; n < kProjectors; ++n) {
            std::vector<unsigned long> codes;
            std::vector<cv::Vec2i> grid;
            // All points have y = 3000, the plane's distance, and z runs from 1000 down to 1000 -
            // 47 * 40 = -880.
            std::vector<cv::Point3d> world;
            for (int r = 0; r < kGrid; ++r)
                for (int c = 0; c < kGrid; ++c) {
                    // The code joins projector, row and column with double zeros: n = 2, r = 7, c
                    // = 31 gives 30070031. The largest, 800470047, still fits a 32-bit unsigned
                    // long.
                    codes.push_back(std::stoul(
                        std::to_string(n + 1) + "00" + std::to_string(r) + "00" + std::to_string(c)));
                    // The last dot is at (1900, 1054), inside the 1920 × 1080 channel.
                    grid.emplace_back(20 + c * 40, 20 + r * 22);
                    // Each projector its own strip of the plane.
                    world.emplace_back(-2000.0 + n * 500.0 + c * 12.0, 3000.0, 1000.0 - r * 40.0);
                }
            project.database->setGray(n, codes, grid, false);
            for (int p = 0; p < 2; ++p) {
                std::vector<cv::Point2d> projected;
                // The projection applies the distortion, so these are pixels as the lens would
                // image them, and both methods have to undo it.
                cv::projectPoints(world, views[p].rvec, views[p].tvec, k, dist, projected);
                std::vector<cv::Vec2d> image;
                for (const cv::Point2d& px : projected) {
                    double x = px.x, y = px.y;
                    // Converts x and y in place to the model's image coordinates, the form handed
                    // to setPoints.
                    model->pixel2Image(x, y);
                    image.emplace_back(x, y);
                }
                project.database->setPoints(n, p, codes, image);
                // The pixels as the table keeps them, for OpenCV.
                for (const cv::Vec2d& v : image) {
                    double x = v[0], y = v[1];
                    model->image2Pixel(x, y);
                    pixels[p].emplace_back(x, y);
                }
            }
        }
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_GenerateCoordsBundleTriangulation(benchmark::State& state)
{
    Scene& s = scene();
    size_t placed = 0;
    for (auto _ : state) {
        // Reset in every iteration, so the counter reports the dots of one pass, not the sum over
        // all iterations. It is 18432 (8 * 2304) when every dot is placed.
        placed = 0;
        for (int n = 0; n < kProjectors; ++n) {
            std::vector<unsigned long> codes;
            std::vector<amath::Avec3<double>> points;
            std::vector<double> residuals;
            s.project.generateCoordsBundleTriangulation(n, codes, points, residuals);
            placed += codes.size();
            benchmark::DoNotOptimize(points.data());
        }
    }
    state.counters["dots"] = double(placed);
}
BENCHMARK(BM_GenerateCoordsBundleTriangulation)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_OpenCvUndistortTriangulate(benchmark::State& state)
{
    Scene& s = scene();
    // The matrix is [R | t] without the camera matrix, because undistortPoints, given no new
    // projection, returns normalised coordinates. Putting k in here would apply the focal length
    // on one side only.
    const cv::Matx34d p0(s.views[0].rotation(0, 0), s.views[0].rotation(0, 1), s.views[0].rotation(0, 2),
        s.views[0].tvec[0], s.views[0].rotation(1, 0), s.views[0].rotation(1, 1), s.views[0].rotation(1, 2),
        s.views[0].tvec[1], s.views[0].rotation(2, 0), s.views[0].rotation(2, 1), s.views[0].rotation(2, 2),
        s.views[0].tvec[2]);
    const cv::Matx34d p1(s.views[1].rotation(0, 0), s.views[1].rotation(0, 1), s.views[1].rotation(0, 2),
        s.views[1].tvec[0], s.views[1].rotation(1, 0), s.views[1].rotation(1, 1), s.views[1].rotation(1, 2),
        s.views[1].tvec[1], s.views[1].rotation(2, 0), s.views[1].rotation(2, 1), s.views[1].rotation(2, 2),
        s.views[1].tvec[2]);
    for (auto _ : state) {
        std::vector<cv::Point2d> n0, n1;
        cv::undistortPoints(s.pixels[0], n0, s.k, s.dist);
        cv::undistortPoints(s.pixels[1], n1, s.k, s.dist);
        cv::Mat points;
        // The result is 4 × N homogeneous; the division by the fourth coordinate is not part of
        // the measured work.
        cv::triangulatePoints(p0, p1, n0, n1, points);
        benchmark::DoNotOptimize(points.data);
    }
    state.counters["dots"] = double(s.pixels[0].size());
}
BENCHMARK(BM_OpenCvUndistortTriangulate)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
