#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Ctransform3D.h"
#include "core/structuredlight/Marker.h"
#include "tests/common/PinholeLens.h"
#include "tests/workflow/TriangulationScene.h"
#include "ui/mainwindow/PoseGuess.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <map>
#include <random>

using amath::Avec3;

namespace {

constexpr double kK1 = -0.12;
constexpr double kP1 = 0.002;

// The first position unrotated at the origin, the second 1.2 m off to the left, turned 20 degrees
// towards the first's view and pitched 5 degrees.
const ScenePose kFirst { { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } };
const ScenePose kSecond { { -1100.0, 300.0, 374.1657 }, { 20.0, 5.0, 0.0 } };

bool inImage(const cv::Vec2d& pixel)
{
    return pixel[0] > 20.0 && pixel[0] < 1900.0 && pixel[1] > 20.0 && pixel[1] < 1060.0;
}

// Two positions (cameras "7031" and "7032", the same distorted pinhole) that saw 30 reference points
// spread in depth; a third position shares some points with the first only.
class PoseGuessScene : public TriangulationScene
{
public:
    PoseGuessScene()
        : TriangulationScene({ 0 })
    {
        addPinhole(kK1, "7031");
        firstLens = std::static_pointer_cast<calCV>(camera->calibration);
        secondLens = pinholeLens(1400.0, 959.5, 539.5, kK1, 0.0, kP1);
        addFileCamera("7032", secondLens);
        storePose(0, kFirst, "7031");
        storePose(1, kSecond, "7032");
        storePose(2, { { 900.0, -400.0, 0.0 }, { -10.0, 0.0, 0.0 } }, "7031");
    }

    const calCV& lensAt(int position) const { return position == 1 ? *secondLens : *firstLens; }
    const ScenePose& poseAt(int position) const
    {
        static const ScenePose third { { 900.0, -400.0, 0.0 }, { -10.0, 0.0, 0.0 } };
        return position == 0 ? kFirst : position == 1 ? kSecond : third;
    }

    // A marker of the code measured at the position where the point projects.
    void see(int code, int position, const Avec3<double>& world)
    {
        const cv::Vec2d pixel = pixelOf(lensAt(position), poseAt(position), world);
        Marker m;
        m.code = code;
        m.pos = position;
        m.camera_id = position == 1 ? "7032" : "7031";
        m.flag = true;
        m.mx = pixel[0];
        m.my = pixel[1];
        m.x = int(pixel[0]);
        m.y = int(pixel[1]);
        project.database->updateMarkers({ { code, m } }, false);
    }

    // Random points in front of both views, each inside both images.
    std::vector<Avec3<double>> visiblePoints(int count, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> x(-1400.0, 1400.0), y(2500.0, 6500.0), z(-900.0, 900.0);
        std::vector<Avec3<double>> points;
        while (int(points.size()) < count) {
            const Avec3<double> p(x(random), y(random), z(random));
            if (inImage(pixelOf(lensAt(0), poseAt(0), p)) && inImage(pixelOf(lensAt(1), poseAt(1), p)))
                points.push_back(p);
        }
        return points;
    }

    std::shared_ptr<calCV> firstLens;
    std::shared_ptr<calCV> secondLens;
};

std::vector<TcontrolPoint> referencePoints(
    const std::vector<Avec3<double>>& points, int firstCode, bool newPoint)
{
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < points.size(); ++i) {
        TcontrolPoint p;
        p.code = firstCode + int(i);
        p.x = points[i].x;
        p.y = points[i].y;
        p.z = points[i].z;
        p.newPoint = newPoint;
        list.push_back(p);
    }
    return list;
}

double angleBetween(double a, double b)
{
    return std::abs(std::remainder(a - b, 360.0));
}

} // namespace

TEST(PoseGuessTest, TwoViewsOfThirtyPointsGiveTheSecondPoseAtAUnitBaselineOfAThousand)
{
    PoseGuessScene scene;
    ASSERT_TRUE(scene.ready());
    const std::vector<Avec3<double>> truth = scene.visiblePoints(30, 17);
    std::vector<TcontrolPoint> list = referencePoints(truth, 100, false);
    for (size_t i = 0; i < truth.size(); ++i) {
        scene.see(100 + int(i), 0, truth[i]);
        scene.see(100 + int(i), 1, truth[i]);
    }
    // Seen from both but flagged as new, with sightings that do not belong together.
    const std::vector<Avec3<double>> others = scene.visiblePoints(8, 5);
    for (const TcontrolPoint& p : referencePoints(others, 500, true)) {
        list.push_back(p);
        scene.see(p.code, 0, others[size_t(p.code - 500)]);
        scene.see(p.code, 1, others[size_t(7 - (p.code - 500))]);
    }
    // Seen from the first and the third position only.
    for (const TcontrolPoint& p : referencePoints(others, 600, false)) {
        list.push_back(p);
        scene.see(p.code, 0, others[size_t(p.code - 600)]);
        scene.see(p.code, 2, others[size_t(p.code - 600)]);
    }
    // A sighting of a code no reference point has.
    scene.see(900, 0, truth[0]);
    scene.see(900, 1, truth[1]);
    ASSERT_TRUE(scene.project.database->setControlPoints(list));

    const PoseMatches matches = matchReferenceObservations(scene.project);
    ASSERT_TRUE(matches.twoPositions);
    EXPECT_EQ(matches.first, 0);
    EXPECT_EQ(matches.second, 1);
    ASSERT_EQ(matches.firstPoints.size(), truth.size());
    ASSERT_EQ(matches.secondPoints.size(), truth.size());
    // In ascending code order, the undistorted ray of the first (unrotated) view scaled to 1000,
    // x turned to the left.
    for (size_t i = 0; i < truth.size(); ++i) {
        const Avec3<double>& p = truth[i];
        EXPECT_NEAR(matches.firstPoints[i].x, 1000.0 * p.x / p.y, 2e-3) << i;
        EXPECT_NEAR(matches.firstPoints[i].y, -1000.0 * p.z / p.y, 2e-3) << i;
    }

    RelativePose pose;
    ASSERT_TRUE(solveRelativePose(matches.secondPoints, matches.firstPoints, pose));
    EXPECT_EQ(pose.inliers, 30);
    storeGuessedPoses(*scene.project.database, matches.first, matches.second, pose, false);

    Avec3<double> t, r, angles;
    std::string camera;
    ASSERT_TRUE(scene.project.database->getCal(1, t, r, angles, camera, false));
    const Avec3<double> baseline = kSecond.position.normalized() * 1000.0;
    EXPECT_NEAR((t - baseline).length(), 0.0, 0.5);
    EXPECT_NEAR(angleBetween(angles.x, kSecond.angles.x), 0.0, 0.05);
    EXPECT_NEAR(angleBetween(angles.y, kSecond.angles.y), 0.0, 0.05);
    EXPECT_NEAR(angleBetween(angles.z, kSecond.angles.z), 0.0, 0.05);
    // The stored rotation vector is OpenCV's world-to-camera rotation of those angles.
    cv::Vec3d expectedRotation;
    cv::Rodrigues(cv::Mat(TriangulationScene::worldToCamera(kSecond)), expectedRotation);
    EXPECT_NEAR(cv::norm(cv::Vec3d(r.x, r.y, r.z) - expectedRotation), 0.0, 0.05 * M_PI / 180.0 * 2.0);
    EXPECT_EQ(camera, "7032");

    ASSERT_TRUE(scene.project.database->getCal(0, t, r, angles, camera, false));
    EXPECT_EQ(t, Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(angles, Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_NEAR((r - amath::Ctransform3D().getPhiThetaCappa()).length(), 0.0, 1e-6);
    EXPECT_EQ(camera, "7031");
}

TEST(PoseGuessTest, FewerThanTwoPositionsOrFiveMatchesStopTheGuess)
{
    // One position: nothing to match.
    {
        TriangulationScene scene({ 0 });
        ASSERT_TRUE(scene.ready());
        scene.addPinhole(0.0, "7031");
        scene.storePose(4, kFirst, "7031");
        const PoseMatches matches = matchReferenceObservations(scene.project);
        EXPECT_FALSE(matches.twoPositions);
        EXPECT_TRUE(matches.firstPoints.empty());
    }
    // Four matches: the five-point solver has nothing to work on.
    PoseGuessScene scene;
    ASSERT_TRUE(scene.ready());
    const std::vector<Avec3<double>> truth = scene.visiblePoints(4, 3);
    for (size_t i = 0; i < truth.size(); ++i) {
        scene.see(10 + int(i), 0, truth[i]);
        scene.see(10 + int(i), 1, truth[i]);
    }
    ASSERT_TRUE(scene.project.database->setControlPoints(referencePoints(truth, 10, false)));
    const PoseMatches matches = matchReferenceObservations(scene.project);
    ASSERT_EQ(matches.firstPoints.size(), 4u);
    RelativePose pose;
    pose.inliers = -7;
    EXPECT_FALSE(solveRelativePose(matches.secondPoints, matches.firstPoints, pose));
    EXPECT_EQ(pose.inliers, -7);
}
