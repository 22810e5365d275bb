/*
 * Checks how calOcam recovers a camera pose from markers and their image positions, and checks the
 * residuals of OcamPoseFunctor at a known solution. A scene supplies a pose and places markers
 * that the given lens can see from it; affinePixels and toImage turn them into the input of
 * calcPos, whose result is compared with the scene's pose. One test repeats the solve with
 * OpenCV's fisheye undistortion and solvePnP as an independent reference. Another makes calcPos
 * fail and expects the outputs to stay untouched.
 */
#include "CameraTestUtil.h"
#include "core/camera/OcamPoseFunctor.h"
#include "core/camera/calOcam.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <functional>

namespace {

std::vector<cv::Vec2d> toImage(const CameraCalibration& model, std::vector<cv::Vec2d> pixels)
{
    for (cv::Vec2d& p : pixels)
        model.pixel2Image(p[0], p[1]);
    return pixels;
}

// Copies the parameters into a new lens, so the lens passed in keeps its own. The terms stretch
// and skew the pixel axes slightly, so a solve that ignored them would miss the tight tolerances
// below.
std::shared_ptr<calOcam> withAffine(std::shared_ptr<calOcam> lens)
{
    calOcam::TcalParam param = lens->calParam;
    param.c = 1.0004;
    param.d = 0.0003;
    param.e = -0.0002;
    return std::make_shared<calOcam>("cam", "lens", lens->camParam, param, "", "", "");
}

// The markers come from a function and not a fixed list, because which points are visible depends
// on the lens and on the orientation it is given.
struct Scene
{
    const char* name;
    cv::Vec3d orientation;
    cv::Vec3d position;
    // The markers for a lens seen from the camera transform.
    std::function<std::vector<cv::Vec3d>(const calOcam&, const amath::Ctransform3D&)> markers;
};

// Up to 50 points where rays into the field (within 70° of the axis) meet the plane n·X = offset.
std::vector<cv::Vec3d> onPlane(
    const calOcam& lens, const amath::Ctransform3D& camera, const cv::Vec3d& n, double offset)
{
    const cv::Vec3d c(camera.getPos().x, camera.getPos().y, camera.getPos().z);
    std::vector<cv::Vec3d> points;
    for (const cv::Vec3d& p : pointsInField(lens, camera, 400, 70, 1, 2, 9)) {
        const cv::Vec3d d = p - c;
        // Solves n·(c + along·d) = offset. With the camera at z = 3, the floor at z = 0 and a d
        // that falls by 0.5, along is −3 / −0.5 = 6.
        const double along = (offset - n.dot(c)) / n.dot(d);
        // A negative value means the plane lies behind the camera on this ray, and a ray almost
        // parallel to the plane gives a huge one; both are dropped.
        if (along > 0 && along < 10 && points.size() < 50)
            points.push_back(c + d * along);
    }
    return points;
}

std::vector<Scene> scenes()
{
    // Coplanar markers leave a linear estimate of the pose short of equations: on z = 0 one column
    // of the rotation is multiplied by zero throughout. The wall and the ceiling are planes that
    // miss the origin, and the zenith scene tests angles that are not unique.
    return {
        { "dome markers", cv::Vec3d(40, 15, -8), cv::Vec3d(1.5, -2, 1.2),
            [](const calOcam& lens, const amath::Ctransform3D& camera) {
                return pointsInField(lens, camera, 50, 70, 2, 8, 5);
            } },
        { "markers on the floor z = 0", cv::Vec3d(-20, -50, 5), cv::Vec3d(0.5, -3, 3),
            [](const calOcam& lens, const amath::Ctransform3D& camera) {
                return onPlane(lens, camera, cv::Vec3d(0, 0, 1), 0.0);
            } },
        { "markers on a wall x = 6", cv::Vec3d(80, 10, -5), cv::Vec3d(2, 1, 1.5),
            [](const calOcam& lens, const amath::Ctransform3D& camera) {
                return onPlane(lens, camera, cv::Vec3d(1, 0, 0), 6.0);
            } },
        { "markers on a ceiling z = 50, far from the origin", cv::Vec3d(160, 50, 5), cv::Vec3d(20, -30, 47),
            [](const calOcam& lens, const amath::Ctransform3D& camera) {
                return onPlane(lens, camera, cv::Vec3d(0, 0, 1), 50.0);
            } },
        { "camera at the zenith", cv::Vec3d(0, 90, 25), cv::Vec3d(0, 0, -3),
            [](const calOcam& lens, const amath::Ctransform3D& camera) {
                return pointsInField(lens, camera, 30, 60, 3, 6, 21);
            } },
    };
}

// The pose of the lens's own projection frame, which the orientation and position fix completely.
void expectSamePose(const cv::Vec3d& orientation, const cv::Vec3d& position, const cv::Vec3d& wantOrientation,
    const cv::Vec3d& wantPosition, double tolerance, const std::string& what)
{
    // Different angle triples can describe the same attitude, notably at the zenith, so the
    // resulting poses are compared and not the angles.
    const cv::Mat got = calOcam::projectionPose(orientation, position);
    const cv::Mat want = calOcam::projectionPose(wantOrientation, wantPosition);
    EXPECT_LT(cv::norm(got, want, cv::NORM_INF), tolerance) << what;
    EXPECT_LT(cv::norm(position - wantPosition, cv::NORM_INF), tolerance) << what;
}

cv::Matx33d rotationOf(const cv::Vec3d& v)
{
    cv::Matx33d r;
    cv::Rodrigues(v, r);
    return r;
}

} // namespace

TEST(calOcamPose, RecoversThePoseOfExactCorrespondences)
{
    const std::pair<const char*, std::shared_ptr<calOcam>> lenses[] = {
        { "pseudo 540/90", pseudoLens(540, 90) },
        { "a0 < 0", negativeLens() },
        { "pseudo with affine terms", withAffine(pseudoLens(540, 90)) },
    };
    for (const auto& [lensName, lens] : lenses)
        for (const Scene& scene : scenes()) {
            const std::string what = std::string(lensName) + ", " + scene.name;
            // A lens with a0 < 0 looks along local −y: turned so that its axis points where the scene wants.
            const cv::Vec3d sceneOrientation = lens->calParam.a0 > 0
                ? scene.orientation
                : cv::Vec3d(scene.orientation[0] + 180, -scene.orientation[1], scene.orientation[2]);
            // For a0 < 0 the dome scene's (40, 15, −8) has become (220, −15, −8). Everything below
            // has to use this turned orientation, since the markers are placed with it.
            const amath::Ctransform3D camera = cameraTransform(sceneOrientation, scene.position);
            const std::vector<cv::Vec3d> world = scene.markers(*lens, camera);
            // onPlane returns fewer points when rays miss the plane, so this makes sure that the
            // scene still gives a well-determined pose.
            ASSERT_GE(world.size(), 20u) << what;
            const std::vector<cv::Vec2d> image
                = toImage(*lens, affinePixels(*lens, sceneOrientation, scene.position, world));

            cv::Vec3d rotation, orientation, position;
            // calOcam appends to this list, whereas calCV replaces its contents. The two entries
            // have to stay in front, and marker i is then found at i + 2.
            std::vector<cv::Vec2d> reprojected { cv::Vec2d(-1, -1), cv::Vec2d(-2, -2) };
            ASSERT_TRUE(lens->calcPos(image, world, rotation, orientation, position, reprojected, false))
                << what;
            expectSamePose(orientation, position, sceneOrientation, scene.position, 1e-6, what);
            // The rotation is the camera-convention vector of the orientation.
            const cv::Vec3d want(
                camera.getPhiThetaCappa().x, camera.getPhiThetaCappa().y, camera.getPhiThetaCappa().z);
            EXPECT_LT(cv::norm(rotationOf(rotation) - rotationOf(want), cv::NORM_INF), 1e-6) << what;

            // Appended, without the affine step: the model's own projection of the markers.
            std::vector<cv::Vec2d> model;
            // The comparison is with the model's projection and not with the input pixels, because
            // the two differ for the lens with affine terms.
            std::vector<unsigned long> ids;
            lens->projectPoints2Camera(world, std::vector<unsigned long>(world.size()), rotation,
                sceneOrientation, scene.position, model, ids);
            ASSERT_EQ(reprojected.size(), world.size() + 2) << what;
            EXPECT_EQ(reprojected[1], cv::Vec2d(-2, -2));
            for (std::size_t i = 0; i < world.size(); ++i)
                EXPECT_LT(cv::norm(reprojected[i + 2] - model[i]), 1e-5) << what << " marker " << i;

            // The refined solve gets the same exact input, so it has to meet the same tolerance.
            cv::Vec3d again, againOrientation, againPosition;
            std::vector<cv::Vec2d> unused;
            ASSERT_TRUE(lens->calcPos(image, world, again, againOrientation, againPosition, unused, true));
            expectSamePose(
                againOrientation, againPosition, sceneOrientation, scene.position, 1e-6, what + ", refine");
        }
}

TEST(calOcamPose, AgreesWithFisheyeUndistortionAndSolvePnP)
{
    const auto lens = pseudoLens(540, 90);
    const Scene scene = scenes()[0];
    const amath::Ctransform3D camera = cameraTransform(scene.orientation, scene.position);
    const std::vector<cv::Vec3d> world = scene.markers(*lens, camera);
    std::vector<cv::Vec2d> pixels;
    std::vector<unsigned long> ids;
    lens->projectPoints2Camera(
        world, std::vector<unsigned long>(world.size()), {}, scene.orientation, scene.position, pixels, ids);

    cv::Vec3d rotation, orientation, position;
    std::vector<cv::Vec2d> reprojected;
    ASSERT_TRUE(
        lens->calcPos(toImage(*lens, pixels), world, rotation, orientation, position, reprojected, false));

    // The equidistant model r = f·θ reaches 540 px at 90°, so f = 540 / (π/2), about 343.8.
    const double f = 2.0 * 540 / 3.141592653589793;
    const cv::Matx33d k(f, 0, lens->calParam.cx, 0, f, lens->calParam.cy, 0, 0, 1);
    std::vector<cv::Vec2d> normalised;
    // The results are tangents of the angle off the axis, which grow without limit toward 90°; the
    // markers stay within 70°. They are already normalised, so solvePnP gets the identity as its
    // camera matrix.
    cv::fisheye::undistortPoints(pixels, normalised, k, cv::Vec4d(0, 0, 0, 0));
    cv::Vec3d rvec, tvec;
    ASSERT_TRUE(cv::solvePnP(world, normalised, cv::Matx33d::eye(), cv::noArray(), rvec, tvec));
    // The fisheye frame is the lens's projection frame: turn it into the OpenCV camera frame.
    const cv::Matx33d rOmni = rotationOf(rvec);
    // The camera centre is the point that R·X + t maps to zero.
    const cv::Vec3d peerPosition = -(rOmni.t() * tvec);
    const cv::Matx33d peerRotation = cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1) * rOmni;
    // The bounds are wide because the pseudo lens only approximates an equidistant one: near the
    // axis, 1.5 px at f = 343.8 is already about 0.25°.
    EXPECT_LT(cv::norm(peerPosition - position), 0.05);
    cv::Vec3d difference;
    // The product is the rotation left between the two results, and the length of its vector is
    // the angle in radians.
    cv::Rodrigues(rotationOf(rotation).t() * peerRotation, difference);
    EXPECT_LT(cv::norm(difference) * 180 / 3.141592653589793, 0.25);
}

TEST(calOcamPose, FailuresLeaveEveryOutputUnchanged)
{
    // A lens that sees only within about 61° of its axis.
    calOcam::TcalParam param = negativeLens()->calParam;
    // With these terms w/ρ = −300/ρ + 0.0005ρ − 1e-6ρ² peaks at about −0.56 near ρ = 629. No pixel
    // looks further off the axis than atan(1 / 0.56), about 61°.
    param.a2 = 0.0005;
    param.a3 = -1e-6;
    calOcam narrow("c", "l", negativeLens()->camParam, param, "", "", "");
    const cv::Vec3d orientation(10, 5, 0), position(0, 0, 0);
    const amath::Ctransform3D camera = cameraTransform(orientation, position);
    const std::vector<cv::Vec3d> world = pointsInField(narrow, camera, 20, 50, 2, 6, 3);
    std::vector<cv::Vec2d> image = toImage(narrow, affinePixels(narrow, orientation, position, world));

    struct Case
    {
        const char* name;
        std::vector<cv::Vec2d> image;
        std::vector<cv::Vec3d> world;
        const char* message; // nullptr for none
    };
    std::vector<Case> cases;
    cases.push_back({ "three points", { image.begin(), image.begin() + 3 },
        { world.begin(), world.begin() + 3 }, nullptr });
    cases.push_back({ "unequal lists", image, { world.begin(), world.end() - 1 },
        "calcPos: 20 image points but 19 world points" });
    Case outside { "a marker outside the field", image, world, "calcPos: no finite pose from 20 points" };
    const amath::Avec3<double> behind = camera.apply(amath::Avec3<double>(3, 1, 0)); // 108° off the axis
    // Only one of the twenty markers moves and its image point stays, so a single unreachable
    // marker has to fail the whole solve.
    outside.world.back() = cv::Vec3d(behind.x, behind.y, behind.z);
    cases.push_back(outside);

    for (const Case& c : cases) {
        // Each case has its own catcher around a single call, hence the count of 1 below.
        MessageCatcher catcher;
        // Distinct starting values make any write visible. A failed calCV solve zeroes rotation
        // and position, but here they have to stay.
        cv::Vec3d rotation(1, 2, 3), result(4, 5, 6), where(7, 8, 9);
        std::vector<cv::Vec2d> reprojected { cv::Vec2d(1, 1) };
        EXPECT_FALSE(narrow.calcPos(c.image, c.world, rotation, result, where, reprojected, false)) << c.name;
        EXPECT_EQ(rotation, cv::Vec3d(1, 2, 3)) << c.name;
        EXPECT_EQ(result, cv::Vec3d(4, 5, 6)) << c.name;
        EXPECT_EQ(where, cv::Vec3d(7, 8, 9)) << c.name;
        EXPECT_EQ(reprojected.size(), 1u) << c.name;
        if (c.message) {
            EXPECT_EQ(catcher.count(c.message), 1) << c.name;
        }
    }
    // The lists match in length and the markers lie inside the field, yet this overload is
    // expected to return false for calOcam and leave r empty.
    cv::Mat r;
    cv::Vec3d t(1, 1, 1);
    EXPECT_FALSE(narrow.calcPos(image, world, r, t));
    EXPECT_TRUE(r.empty());
}

TEST(OcamPoseFunctor, AppliesTheAffineCorrection)
{
    // A point whose projection frame coordinates give the offset (100, 50) on a0 = −300, a2 = 0.001.
    OcamPoseFunctor functor;
    // The sizes are set by hand: six pose parameters, and two residuals for the single marker.
    functor.inputs_ = 6;
    functor.values_ = 2;
    functor.affine = { 1, 0, 0.01, 640, 480 };
    functor.coefficients = { -300, 0, 0.001, 0, 0 };
    const double rho = std::hypot(100.0, 50.0);
    // ρ² = 100² + 50² = 12500, so w = −300 + 12.5 = −287.5 and the point lies exactly on the ray
    // of the offset (100, 50).
    const double w = -300 + 0.001 * rho * rho;
    functor.worldPoints = (cv::Mat_<double>(3, 1) << 100, 50, w);
    functor.pixelX = (cv::Mat_<double>(1, 1) << 740);
    // The corrected row is 480 + 50 + 0.01 · 100 = 531. Without the affine term it would be 530,
    // and the residual would be one pixel in size.
    functor.pixelY = (cv::Mat_<double>(1, 1) << 531);
    Eigen::VectorXd residuals(2);
    // Zero parameters mean the identity pose, so the world coordinates serve directly as
    // projection-frame coordinates.
    EXPECT_EQ(functor(Eigen::VectorXd::Zero(6), residuals), 0);
    EXPECT_NEAR(residuals(0), 0, 1e-9);
    EXPECT_NEAR(residuals(1), 0, 1e-9);
    EXPECT_EQ(functor.inputs(), 6);
    EXPECT_EQ(functor.values(), 2);
}
