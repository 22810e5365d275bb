/*
 * Checks how 3D points are placed from image sightings at several camera positions, first point by
 * point with a chosen mode, then for the stored dots of a projector. Known world points are
 * projected through a camera model, the resulting image points are handed to the project, and the
 * answer is compared with the known point or with a value worked out here. A lone sighting is
 * traced onto the screen plane; several are intersected as rays, blended from their screen hits,
 * or treated according to how close the positions are. The projector tests go through the
 * database, which rounds image points, so their tolerances are wider.
 */
#include "TriangulationScene.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/NoCameraCalibration.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"
#include "core/database/DbSqlite3.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"

#include <opencv2/calib3d.hpp>

#include <gtest/gtest.h>

#include <cmath>

using amath::Avec2;
using amath::Avec3;

namespace {

const ScenePose& kLeft = TriangulationScene::kLeft;
const ScenePose& kRight = TriangulationScene::kRight;
// Within the 250 mm merge distance of kLeft.
const ScenePose kBesideLeft { { -800.0, -600.0, 150.0 }, { 7.0, 1.0, 0.5 } };

// The first three points lie on the screen plane at y 3000. The fourth is 400 behind it, so a
// screen hit cannot give it and rays have to meet there.
const std::vector<Avec3<double>> kWorldPoints { { 0.0, 3000.0, 0.0 }, { -1300.0, 3000.0, 700.0 },
    { 1100.0, 3000.0, -650.0 }, { 300.0, 3400.0, 250.0 } };

double distance(const Avec3<double>& a, const Avec3<double>& b)
{
    return (a - b).length();
}

// Gives image coordinates measured from the image centre, not pixels, as the placing call expects.
// The cast is unchecked, so the scene's camera must hold a calCV at the time of the call.
Avec2<double> image(const TriangulationScene& scene, const ScenePose& pose, const Avec3<double>& world)
{
    const cv::Vec2d p = TriangulationScene::imagePointOf(
        static_cast<const calCV&>(*scene.camera->calibration), pose, world);
    return Avec2<double>(p[0], p[1]);
}

// OpenCV's own answer: both views undistorted and triangulated linearly.
Avec3<double> openCvPoint(
    const calCV& model, const ScenePose& a, const ScenePose& b, const Avec3<double>& world)
{
    const calCV::TcalParam& p = model.calParam;
    const cv::Matx33d k(p.fx, 0.0, p.cx, 0.0, p.fy, p.cy, 0.0, 0.0, 1.0);
    // OpenCV expects the order k1, k2, p1, p2, k3, so the third radial term comes last.
    const cv::Matx<double, 1, 5> dist(p.K1, p.K2, p.P1, p.P2, p.K3);
    cv::Mat projections[2];
    std::vector<cv::Point2d> normalised[2];
    const ScenePose* poses[2] = { &a, &b };
    for (int i = 0; i < 2; ++i) {
        const cv::Vec2d pixel = TriangulationScene::pixelOf(model, *poses[i], world);
        // Without a new camera matrix, undistortPoints returns normalised coordinates. That is why
        // the projection matrices below hold only rotation and translation and leave out k.
        cv::undistortPoints(
            std::vector<cv::Point2d> { cv::Point2d(pixel[0], pixel[1]) }, normalised[i], k, dist);
        const cv::Matx33d rc = TriangulationScene::worldToCamera(*poses[i]);
        const cv::Vec3d c(poses[i]->position.x, poses[i]->position.y, poses[i]->position.z);
        // The pose stores the camera's centre, while a projection needs the translation, which is
        // the negated, rotated centre.
        const cv::Vec3d tvec = -(rc * c);
        projections[i] = (cv::Mat_<double>(3, 4) << rc(0, 0), rc(0, 1), rc(0, 2), tvec[0], rc(1, 0), rc(1, 1),
            rc(1, 2), tvec[1], rc(2, 0), rc(2, 1), rc(2, 2), tvec[2]);
    }
    cv::Mat homogeneous;
    cv::triangulatePoints(projections[0], projections[1], normalised[0], normalised[1], homogeneous);
    // The result is homogeneous, so the first three entries must be divided by the fourth.
    const double w = homogeneous.at<double>(3, 0);
    return Avec3<double>(
        homogeneous.at<double>(0, 0) / w, homogeneous.at<double>(1, 0) / w, homogeneous.at<double>(2, 0) / w);
}

class TriangulationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.ready());
        scene.addTwoViews(-0.05);
        // Position 0 is the left view, 1 the right one and 2 the one beside the left. The tests
        // refer to them by these numbers.
        scene.storePose(2, kBesideLeft);
    }
    const calCV& lens() const { return scene.lens(); }
    // Runs the project's call with the merge distance fixed at 250. The two lists run in parallel:
    // a sighting belongs to the position at the same index.
    bool place(const std::vector<int>& positions, const std::vector<Avec2<double>>& points, Avec3<double>& p,
        double& residual, int mode = 0)
    {
        return scene.project.generateCoordBundleTriangulation(positions, points, p, residual, mode, 250.0);
    }

    TriangulationScene scene { { 0 } };
};

TEST_F(TriangulationTest, TwoRaysMeetAtTheirPointLikeOpenCv)
{
    // Automatic mode 0 must act like mode 2 here, because left and right are too far apart to be
    // merged. The point off the screen shows that rays are really intersected.
    for (const int mode : { 0, 2 })
        for (const Avec3<double>& world : kWorldPoints) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << world.x << ", " << world.z);
            Avec3<double> p;
            double residual = -1.0;
            ASSERT_TRUE(place(
                { 0, 1 }, { image(scene, kLeft, world), image(scene, kRight, world) }, p, residual, mode));
            const Avec3<double> opencv = openCvPoint(lens(), kLeft, kRight, world);
            // Agreement with OpenCV is held to a thousandth of the tolerance for the true point.
            // Both answers start from undistorted image points and so share that step's error; the
            // next test, without distortion, holds the true point to 1e-6 as well.
            EXPECT_LT(distance(p, opencv), 1e-6);
            EXPECT_LT(distance(p, world), 1e-3);
            EXPECT_LT(residual, 1e-3);
        }
}

TEST_F(TriangulationTest, UndistortedTwoRaysMeetWithinAMicrometreOfTheirPoint)
{
    // Replaced before any image point is computed, so projecting and placing use the same lens.
    scene.camera->setCalibration(std::shared_ptr<CameraCalibration>(pinholeLens(1400.0, 959.5, 539.5)));
    for (const Avec3<double>& world : kWorldPoints) {
        Avec3<double> p;
        double residual = -1.0;
        ASSERT_TRUE(
            place({ 0, 1 }, { image(scene, kLeft, world), image(scene, kRight, world) }, p, residual));
        EXPECT_LT(distance(p, world), 1e-6);
        EXPECT_LT(residual, 1e-6);
    }
}

TEST_F(TriangulationTest, OneSightingLandsOnItsScreenPoint)
{
    // Only points on the plane: a lone sighting is traced onto the screen.
    for (const int mode : { 0, 1, 5 })
        for (size_t i = 0; i < 3; ++i) {
            Avec3<double> p;
            double residual = -1.0;
            ASSERT_TRUE(place({ 1 }, { image(scene, kRight, kWorldPoints[i]) }, p, residual, mode));
            EXPECT_LT(distance(p, kWorldPoints[i]), 1e-3);
            // One ray has nothing to disagree with, so its residual is exactly zero.
            EXPECT_EQ(residual, 0.0);
        }
    // The odd starting values show that a failed call leaves both outputs untouched. Mode 2 needs
    // rays to intersect and refuses a lone sighting.
    Avec3<double> p(7.0, 7.0, 7.0);
    double residual = 5.0;
    EXPECT_FALSE(place({ 1 }, { image(scene, kRight, kWorldPoints[0]) }, p, residual, 2));
    EXPECT_EQ(p, Avec3<double>(7.0, 7.0, 7.0));
    EXPECT_EQ(residual, 5.0);
}

TEST_F(TriangulationTest, OneSightingOfAnOmnidirectionalLensLandsOnItsScreenPoint)
{
    const std::shared_ptr<calOcam> model = TriangulationScene::fisheyeLens(1.0);
    ASSERT_TRUE(model);
    scene.addCamera("fish", model);
    scene.storePose(5, kLeft, "fish");
    cv::Vec3d rotation, t, angles;
    std::string id;
    // Reads the pose back in the form that projectPoint2Camera takes.
    scene.project.database->getCal(5, t, rotation, angles, id, false);
    for (size_t i = 0; i < 3; ++i) {
        cv::Vec2d pixel;
        ASSERT_TRUE(model->projectPoint2Camera(
            cv::Vec3d(kWorldPoints[i].x, kWorldPoints[i].y, kWorldPoints[i].z), rotation, angles, t, pixel));
        // Converts the pixel to image coordinates in place, since the placing call does not take
        // pixels.
        model->pixel2Image(pixel[0], pixel[1]);
        Avec3<double> p;
        double residual = -1.0;
        ASSERT_TRUE(place({ 5 }, { Avec2<double>(pixel[0], pixel[1]) }, p, residual));
        EXPECT_LT(distance(p, kWorldPoints[i]), 1e-5);
    }
}

TEST_F(TriangulationTest, AutomaticModeDropsTheLaterOfTwoClosePositions)
{
    const Avec3<double> world = kWorldPoints[1];
    // The sighting from beside the left position is off by a few pixels' worth.
    Avec2<double> wrong = image(scene, kBesideLeft, world);
    // At 0.004 per pixel, the pitch used further down, this shift is 12.5 pixels.
    wrong.x += 0.05;
    const Avec2<double> left = image(scene, kLeft, world);
    const Avec2<double> right = image(scene, kRight, world);

    Avec3<double> first, second, all;
    double r1 = -1, r2 = -1, r3 = -1;
    // Of two positions within the merge distance, the one listed first stays. Here 0 comes before
    // 2, so the wrong sighting is dropped. In the second call 2 comes first, the good left
    // sighting is dropped and the point ends up more than 1 away.
    ASSERT_TRUE(place({ 0, 2, 1 }, { left, wrong, right }, first, r1, 0));
    ASSERT_TRUE(place({ 2, 0, 1 }, { wrong, left, right }, second, r2, 0));
    ASSERT_TRUE(place({ 0, 2, 1 }, { left, wrong, right }, all, r3, 2));
    EXPECT_LT(distance(first, world), 1e-3);
    EXPECT_GT(distance(second, world), 1.0);
    // Mode 2 keeps every ray: the wrong one pulls the point away and shows in the residual.
    EXPECT_GT(r3, 1.0);
}

TEST_F(TriangulationTest, AutomaticModeBlendsWhenOnlyClosePositionsSawThePoint)
{
    const Avec3<double> world = kWorldPoints[2];
    Avec3<double> p;
    double residual = -1.0;
    // Positions 0 and 2 are within the merge distance and no third one is given, so there is no
    // usable pair of rays and the screen hits are averaged instead.
    ASSERT_TRUE(
        place({ 0, 2 }, { image(scene, kLeft, world), image(scene, kBesideLeft, world) }, p, residual, 0));
    // Both screen hits are the point itself.
    EXPECT_LT(distance(p, world), 1e-3);
    EXPECT_LT(residual, 1e-3);
}

TEST_F(TriangulationTest, BlendWeighsAPointOutsideTheImageAtOneThousandth)
{
    const Avec3<double> inside = kWorldPoints[0];
    // Beyond the right camera's image, still on the screen.
    const Avec3<double> outside(3900.0, 3000.0, 0.0);
    const Avec2<double> beyond = image(scene, kRight, outside);
    // Makes sure the point really falls outside, beyond half the image width from the centre.
    ASSERT_GT(std::abs(beyond.x), lens().camParam.xp_max * lens().camParam.dxp / 2.0);
    const Avec2<double> centre = image(scene, kLeft, inside);

    Avec3<double> p;
    double residual = -1.0;
    ASSERT_TRUE(place({ 0, 1 }, { centre, beyond }, p, residual, 1));
    // The weight of the left sighting, from its uncorrected image point.
    const double w = 1920 * 0.004, h = 1080 * 0.004;
    // Shifts the image point from a centred origin to fractions of width and height, so 0 and 1
    // are the edges and 0.5 is the centre.
    const double s = (centre.x + w / 2) / w, t = (centre.y + h / 2) / h;
    // The factor 16 scales the weight to 1 at the centre, where it is 16 * 0.25 * 0.25. It falls
    // to 0 at the edges.
    const double weight = 16.0 * s * (1 - s) * t * (1 - t);
    // The hit outside the image still counts, with 0.001. Against a weight of 1 that moves the
    // point about 3.9 along x, far more than the tolerance, so ignoring the hit would fail.
    const Avec3<double> expected = (inside * weight + outside * 0.001) / (weight + 0.001);
    EXPECT_LT(distance(p, expected), 1e-3);
    // For a blend the residual is the root mean square distance of the screen hits from the
    // blended point.
    const double rms
        = std::sqrt(((inside - expected).lengthSquared() + (outside - expected).lengthSquared()) / 2.0);
    // The hit beyond the image carries the undistortion's own error there.
    EXPECT_NEAR(residual, rms, 0.01);
}

TEST_F(TriangulationTest, BlendWeighsOmnidirectionalSightingsTowardsTheCentre)
{
    const double w = 1920 * 0.004, h = 1080 * 0.004;
    // Near the centre of the left view and well off the centre of the right one, on different screen points.
    const Avec2<double> nearCentre(0.05 * w / 2, 0.05 * h / 2);
    // As fractions of the image the two points are (0.525, 0.525) and (0.675, 0.375), which gives
    // edge weights of about 0.995 and 0.823 before any falloff.
    const Avec2<double> offCentre(0.35 * w / 2, -0.25 * h / 2);
    struct Case
    {
        const char* serial;
        double confidence;
        int left, right; // positions
    } cases[] = { { "whole image", 0.0, 5, 6 }, { "confidence 1", 1.0, 7, 8 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        // Each case has its own serial and positions, so the poses of one do not replace those of
        // the other.
        scene.addCamera(c.serial, TriangulationScene::fisheyeLens(c.confidence));
        scene.storePose(c.left, kLeft, c.serial);
        scene.storePose(c.right, kRight, c.serial);
        Avec3<double> a, b, p;
        double residual = -1.0;
        // Lone sightings give the two screen hits, which then serve as inputs for the expected
        // blend.
        ASSERT_TRUE(place({ c.left }, { nearCentre }, a, residual));
        ASSERT_TRUE(place({ c.right }, { offCentre }, b, residual));
        ASSERT_TRUE(place({ c.left, c.right }, { nearCentre, offCentre }, p, residual, 1));
        const auto weight = [&](const Avec2<double>& q) {
            const double s = (q.x + w / 2) / w, t = (q.y + h / 2) / h;
            // With a confidence set, the weight also drops linearly from the centre to zero at
            // that share of the half diagonal. Zero means no limit and has to be handled apart, as
            // it would be a divisor.
            const double falloff = c.confidence == 0.0
                ? 1.0
                : 1.0 - std::hypot(q.x, q.y) / (std::hypot(w / 2, h / 2) * c.confidence);
            return 16.0 * s * (1 - s) * t * (1 - t) * falloff;
        };
        const double wa = weight(nearCentre), wb = weight(offCentre);
        EXPECT_LT(distance(p, (a * wa + b * wb) / (wa + wb)), 1e-6);
        // The plain average must be clearly different, or the test would pass without any
        // weighting.
        EXPECT_GT(distance(p, (a + b) / 2.0), 50.0);
    }
}

TEST_F(TriangulationTest, UnknownModesAndBadListsFail)
{
    const Avec2<double> a = image(scene, kLeft, kWorldPoints[0]);
    const Avec2<double> b = image(scene, kRight, kWorldPoints[0]);
    Avec3<double> p;
    double residual = 0;
    // An unknown mode fails only once there are two sightings to combine.
    EXPECT_FALSE(place({ 0, 1 }, { a, b }, p, residual, 3));
    EXPECT_FALSE(place({}, {}, p, residual));
    // The lists must have equal length, because they are matched by index.
    EXPECT_FALSE(place({ 0 }, { a, b }, p, residual));
    // Another mode still traces a lone sighting.
    EXPECT_TRUE(place({ 0 }, { a }, p, residual, 3));
}

TEST_F(TriangulationTest, SightingsWithoutCameraModelAreSkippedWithOneWarningEach)
{
    scene.addCamera("none", std::make_shared<NoCameraCalibration>());
    scene.storePose(3, kRight, "none");
    scene.storePose(4, kRight, "nobody");
    const Avec3<double> world = kWorldPoints[1];
    const Avec2<double> left = image(scene, kLeft, world);
    const Avec2<double> right = image(scene, kRight, world);
    struct Case
    {
        const char* name;
        int position;
    } cases[] = { { "a model of another type", 3 }, { "a camera the project lacks", 4 }, { "no pose", 9 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCatcher messages;
        Avec3<double> p, reference;
        double residual = -1, referenceResidual = -1;
        // The bad position appears twice, between and after the good ones. Skipping it must keep
        // the remaining positions paired with their own sightings, and must warn once and not once
        // per sighting.
        ASSERT_TRUE(place({ 0, c.position, 1, c.position }, { left, right, right, left }, p, residual, 2));
        ASSERT_TRUE(place({ 0, 1 }, { left, right }, reference, referenceResidual, 2));
        // Exact equality is intended: a skipped sighting must not influence the result at all.
        EXPECT_EQ(p, reference);
        EXPECT_EQ(messages.count(QStringLiteral("Position %1 has no camera model").arg(c.position)), 1);
        // Alone, such a sighting places nothing.
        EXPECT_FALSE(place({ c.position }, { left }, p, residual, 0));
    }
}

// The per-projector call over stored dots: two projectors on the plane, both cameras.
class ProjectorTriangulationTest : public TriangulationTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since it creates the camera and the poses that the
        // dots are seen from.
        TriangulationTest::SetUp();
        // Stores the dots of a projector as both views see them and keeps their true places by
        // code, which the tests use as reference.
        truth = scene.storeDots(projector, 8, 5, { { 0, kLeft }, { 1, kRight } }, lens());
    }
    struct Placed
    {
        std::vector<unsigned long> codes;
        std::vector<Avec3<double>> points;
        std::vector<double> residuals;
    };
    // Places projector 0 from whatever the database holds at that moment, so tests change the
    // stored points first. The three output lists must stay equally long, as an index ties code,
    // point and residual together.
    Placed run()
    {
        Placed placed;
        scene.project.generateCoordsBundleTriangulation(0, placed.codes, placed.points, placed.residuals);
        EXPECT_EQ(placed.points.size(), placed.codes.size());
        EXPECT_EQ(placed.residuals.size(), placed.codes.size());
        return placed;
    }
    SceneProjector projector { 0, { { -400.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } } };
    std::map<unsigned long, Avec3<double>> truth;
};

TEST_F(ProjectorTriangulationTest, EveryDotSeenTwiceLandsOnItsPoint)
{
    auto [codes, points, residuals] = run();
    // Equal counts, together with the lookup by at, which throws for an unknown code, tie the
    // result to the stored dots.
    EXPECT_EQ(codes.size(), truth.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        // The points table keeps six significant digits of an image point.
        EXPECT_LT(distance(points[i], truth.at(codes[i])), 0.05) << codes[i];
        EXPECT_LT(residuals[i], 0.05);
    }
}

TEST_F(ProjectorTriangulationTest, SightingsOfAPositionWithoutCameraAreSkippedWithOneWarning)
{
    // Taken before position 4 exists, so the comparison shows whether its sightings changed
    // anything.
    const Placed reference = run();
    // Position 4 saw every dot, but its pose names a camera the project does not have.
    scene.storePose(4, kBesideLeft, "nobody");
    std::vector<unsigned long> all;
    std::vector<cv::Vec2d> seen;
    for (const auto& [c, world] : truth) {
        all.push_back(c);
        const Avec2<double> p = image(scene, kBesideLeft, world);
        seen.emplace_back(p.x, p.y);
    }
    // The sightings themselves are complete and correct, so the unknown camera is the only reason
    // to skip them.
    scene.project.database->setPoints(0, 4, all, seen);
    MessageCatcher messages;
    const Placed placed = run();
    EXPECT_EQ(placed.codes, reference.codes);
    EXPECT_EQ(placed.points, reference.points);
    // One message covers the whole call, although position 4 has a sighting for every dot.
    EXPECT_EQ(messages.count(QStringLiteral("Position 4 has no camera model")), 1);
}

TEST_F(ProjectorTriangulationTest, AccuracyDropsResidualsNotBelowIt)
{
    // One dot is seen through two skew rays: the left one as stored, the right one moved upwards.
    const unsigned long code = TriangulationScene::code(0, 2, 3);
    std::vector<unsigned long> codes { code };
    Avec3<double> p;
    // Replaces the right view's sighting of the chosen dot by that of a point dz higher, then
    // returns the residual this causes.
    const auto residualWithShift = [&](double dz) {
        const Avec2<double> r = image(scene, kRight, truth.at(code) + Avec3<double>(0.0, 0.0, dz));
        std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>> sightings;
        // The points of position 1 are deleted and written again as a whole, so the other dots
        // have to be collected beforehand.
        scene.project.database->getAllProjectorPoints(0, sightings);
        std::vector<unsigned long> others;
        std::vector<cv::Vec2d> otherPoints;
        for (const auto& [c, seen] : sightings)
            for (const auto& [position, point] : seen)
                if (position == 1 && c != code) {
                    others.push_back(c);
                    otherPoints.push_back(point);
                }
        others.push_back(code);
        otherPoints.emplace_back(r.x, r.y);
        scene.project.database->deletePoints(0, 1);
        scene.project.database->setPoints(0, 1, others, otherPoints);
        // The residual of the point as stored (the table keeps six digits).
        sightings.clear();
        // Read back so that the residual comes from the rounded values the projector call will
        // use. Unrounded ones could give a slightly different number and spoil the exact limit
        // tested below.
        scene.project.database->getAllProjectorPoints(0, sightings);
        std::vector<int> positions;
        std::vector<Avec2<double>> stored;
        for (const auto& [position, point] : sightings.at(code)) {
            positions.push_back(position);
            stored.emplace_back(point[0], point[1]);
        }
        double residual = -1.0;
        place(positions, stored, p, residual, 0);
        return residual;
    };
    // Tells whether the chosen dot survives a run with this accuracy.
    const auto kept = [&](double accuracy) {
        scene.project.Accuracy = accuracy;
        const std::vector<unsigned long> found = run().codes;
        return std::find(found.begin(), found.end(), code) != found.end();
    };
    const double large = residualWithShift(300.0);
    ASSERT_GT(large, 50.0);
    // The limit itself is excluded: a residual equal to the accuracy is dropped, and the next
    // larger double keeps it. An accuracy of 0 turns the filter off.
    EXPECT_FALSE(kept(large));
    EXPECT_TRUE(kept(std::nextafter(large, 1e9)));
    EXPECT_TRUE(kept(0.0));
    EXPECT_FALSE(kept(large / 2.0));
}

TEST_F(ProjectorTriangulationTest, ConfidenceIsTestedOnThePixel)
{
    // Radius: a fifth of the half diagonal around the principal point.
    auto strict = std::make_shared<calCV>(
        "c", "l", lens().camParam, pinholeParams(1400.0, 959.5, 539.5, -0.05, 0, 0, 0, 0, 0.2), "", "", "");
    // The confidence radius stored in the calibration is meant to apply here, so the switch is set
    // before the camera takes the model.
    strict->useConfidence = true;
    scene.camera->setCalibration(strict);
    auto [codes, points, residuals] = run();
    ASSERT_FALSE(codes.empty());
    // Some dots must pass and some must fail, otherwise the radius would not be put to the test.
    EXPECT_LT(codes.size(), truth.size());
    // The radius is about 220 pixels: the diagonal of 2202.9, times 0.2, halved.
    const double radius = std::hypot(1920.0, 1080.0) * 0.2 / 2.0;
    size_t expected = 0;
    for (const auto& [c, world] : truth) {
        const cv::Vec2d a = TriangulationScene::pixelOf(lens(), kLeft, world);
        const cv::Vec2d b = TriangulationScene::pixelOf(lens(), kRight, world);
        const bool inA = std::hypot(a[0] - 959.5, a[1] - 539.5) <= radius;
        const bool inB = std::hypot(b[0] - 959.5, b[1] - 539.5) <= radius;
        // One view within the radius is enough, because a single remaining sighting is still
        // placed on the screen.
        expected += (inA || inB) ? 1 : 0;
    }
    EXPECT_EQ(codes.size(), expected);
}

TEST_F(ProjectorTriangulationTest, ExtrapolationPlacesUnseenDotsWithResidualOne)
{
    // Only the left half of the grid was seen, by both cameras.
    std::vector<unsigned long> seenCodes;
    std::vector<cv::Vec2d> left, right;
    for (const auto& [c, world] : truth)
        if (world.x < projector.pose.position.x) {
            seenCodes.push_back(c);
            const Avec2<double> a = image(scene, kLeft, world), b = image(scene, kRight, world);
            left.emplace_back(a.x, a.y);
            right.emplace_back(b.x, b.y);
        }
    // Both views are cleared first, so no sighting of the right half of the grid remains.
    scene.project.database->deletePoints(0, 0);
    scene.project.database->deletePoints(0, 1);
    scene.project.database->setPoints(0, 0, seenCodes, left);
    scene.project.database->setPoints(0, 1, seenCodes, right);
    scene.project.ExtrapolateProjectors = true;
    auto [codes, points, residuals] = run();
    // With extrapolation on, the unseen dots are returned as well, so the count is that of the
    // full grid.
    ASSERT_EQ(codes.size(), truth.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        const bool seen = std::find(seenCodes.begin(), seenCodes.end(), codes[i]) != seenCodes.end();
        // Dots placed from sightings come first and the extrapolated ones follow.
        EXPECT_EQ(i < seenCodes.size(), seen);
        // A residual of exactly 1.0 marks an extrapolated dot and is not a measured distance.
        EXPECT_EQ(residuals[i] == 1.0, !seen);
        // Unseen dots lie on the screen where the pose solved from one half of the grid puts them.
        EXPECT_LT(distance(points[i], truth.at(codes[i])), seen ? 0.05 : 50.0);
        if (!seen) {
            // An extrapolated dot may be off sideways, but it must lie on the screen plane.
            EXPECT_NEAR(points[i].y, TriangulationScene::kPlaneY, 1e-9);
        }
    }

    // Three placed dots do not solve the projector.
    seenCodes.resize(3);
    // The views are shortened along with the codes, since the three lists are matched by index.
    left.resize(3);
    right.resize(3);
    scene.project.database->deletePoints(0, 0);
    scene.project.database->deletePoints(0, 1);
    scene.project.database->setPoints(0, 0, seenCodes, left);
    scene.project.database->setPoints(0, 1, seenCodes, right);
    // Extrapolation is still switched on, yet only the three seen dots come back. The projector's
    // pose cannot be solved from them, and that must not cost the placed dots.
    EXPECT_EQ(run().codes.size(), 3u);
}

} // namespace
