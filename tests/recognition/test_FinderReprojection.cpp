/*
 * Checks how world points are turned into marker pixels for a camera pose entered in the editor.
 * Points are placed in the camera's own frame, moved into the world by a separately built
 * transform, and the result is compared with OpenCV's projection of the same pose. For the pinhole
 * model a field test on the editor values comes before the projection, and an ocam model decides
 * by its own projection. A point that is not seen yields the pixel (0, 0), and the last test
 * follows this through to whole markers.
 */
#include "core/camera/calOcam.h"
#include "core/geometry/Ctransform3D.h"
#include "tests/common/PinholeLens.h"
#include "tests/workflow/TriangulationScene.h"
#include "ui/recognition/FinderReprojection.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>

namespace {

// The components differ and none is zero, so a swapped axis or a lost sign changes the resulting
// pixel.
const cv::Vec3d kPosition(1000.0, -3000.0, 1500.0);
const cv::Vec3d kAngles(20.0, -10.0, 5.0); // heading, pitch, bank
constexpr double kFocal = 1000.0; // pixels; 1920 × 1080, principal point (960, 540)

// Built from the plain angles and not through finder::poseFromEditor, so a wrong convention in the
// pose cannot cancel itself out in the comparison.
amath::Ctransform3D cameraFrame()
{
    amath::Ctransform3D frame;
    frame.setPos(kPosition[0], kPosition[1], kPosition[2]);
    frame.setHeading(kAngles[0]);
    frame.setPitch(kAngles[1]);
    frame.setBank(kAngles[2]);
    return frame;
}

// A point given in the camera's own frame (x right, y along the view, z up), in world coordinates.
cv::Vec3d inFrontOfCamera(double x, double y, double z)
{
    // A negative y places the point behind the camera, despite the function's name.
    const amath::Avec3<double> world = cameraFrame().apply(amath::Avec3<double>(x, y, z));
    return cv::Vec3d(world.x, world.y, world.z);
}

// OpenCV's own projection of the pose: rotation vector, t = -R·C, the model's intrinsics.
cv::Vec2d opencvPixel(const calCV& model, const finder::Pose& pose, const cv::Vec3d& point)
{
    cv::Matx33d r;
    cv::Rodrigues(pose.rotationVector, r);
    // The pose holds the camera's centre C in the world, while OpenCV computes R·X + t; with t =
    // -R·C the centre itself maps to zero.
    const cv::Vec3d t = -(r * pose.translation);
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(std::vector<cv::Point3d> { cv::Point3d(point) }, pose.rotationVector, t,
        model.cameraMatrix, model.distCoeffs, pixels);
    return cv::Vec2d(pixels[0].x, pixels[0].y);
}

bool insideImage(const cv::Vec2d& p)
{
    return p[0] >= 0.0 && p[0] <= 1920.0 && p[1] >= 0.0 && p[1] <= 1080.0;
}

TEST(FinderReprojection, AStraightAheadPointLandsOnThePrincipalPoint)
{
    const auto model = pinholeLens(kFocal, 960.0, 540.0);
    const finder::Pose pose = finder::poseFromEditor(kPosition, kAngles);
    EXPECT_EQ(pose.translation, kPosition);
    EXPECT_EQ(pose.yawPitchRoll, kAngles);
    cv::Vec2d pixel;
    // On the viewing axis the sideways parts are 0, so neither focal length nor depth affects the
    // result and any offset comes from the pose.
    ASSERT_TRUE(finder::reprojectPoint(*model, pose, kPosition, kAngles, inFrontOfCamera(0, 4000, 0), pixel));
    EXPECT_NEAR(pixel[0], 960.0, 1e-6);
    EXPECT_NEAR(pixel[1], 540.0, 1e-6);
}

// Strong barrel distortion folds points far outside the field back into the image; only the field test
// keeps them out, as it keeps out points behind the camera, which the pinhole mirrors into the image.
TEST(FinderReprojection, EqualsOpenCvWithinTheFieldAndIsNoneBehindOrBeyondIt)
{
    const auto model = pinholeLens(kFocal, 960.0, 540.0, -0.3, 0.0, 0.001, -0.002);
    const finder::Pose pose = finder::poseFromEditor(kPosition, kAngles);
    // Half field: 1.2 × (1920 px · pitch) / (2 f · pitch) = 1.152 across, 0.648 up.
    struct Case
    {
        const char* name;
        cv::Vec3d local; // x, y (depth), z in the camera frame
        bool seen;
    };
    // For 1.6 across, the distortion factor is about 1 - 0.3 · 1.6² = 0.232, and 1.6 · 0.232 =
    // 0.371 lands near pixel 960 + 371 = 1331, inside the image although 1.6 exceeds 1.152. For
    // the first point behind, 800 / -4000 = -0.2 lands near pixel 760.
    const Case cases[] = {
        { "right", { 2000, 4000, 300 }, true },
        { "upper left", { -2400, 5000, -1400 }, true },
        { "near the lower edge", { 300, 3000, 1500 }, true },
        { "behind", { 800, -4000, 400 }, false },
        { "behind, near the axis", { 10, -4000, -10 }, false },
        { "beyond 1.2 x across", { 1.6 * 4000, 4000, 0 }, false },
        { "beyond 1.2 x up", { 0, 4000, 1.5 * 4000 }, false },
        { "beside the camera", { 4000, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Vec3d point = inFrontOfCamera(c.local[0], c.local[1], c.local[2]);
        const cv::Vec2d expected = opencvPixel(*model, pose, point);
        // Starts at a value that no case expects, so the zeros checked for unseen points must have
        // been written by the call.
        cv::Vec2d pixel(-1.0, -1.0);
        const bool projected = finder::reprojectPoint(*model, pose, kPosition, kAngles, point, pixel);
        EXPECT_EQ(projected, c.seen);
        if (c.seen) {
            ASSERT_TRUE(insideImage(expected));
            EXPECT_NEAR(pixel[0], expected[0], 1e-6);
            EXPECT_NEAR(pixel[1], expected[1], 1e-6);
        } else {
            EXPECT_EQ(pixel, cv::Vec2d(0.0, 0.0));
            // At zero depth the point lies in the camera's own plane, where a pinhole has no
            // meaningful image, so OpenCV's pixel is not examined.
            if (c.local[1] != 0.0) {
                EXPECT_TRUE(insideImage(expected)) << "OpenCV alone would have drawn it";
            }
        }
    }
}

TEST(FinderReprojection, TheFieldTestTakesTheEditorValuesAndTheProjectionThePose)
{
    const auto model = pinholeLens(kFocal, 960.0, 540.0);
    const finder::Pose pose = finder::poseFromEditor(kPosition, kAngles);
    const cv::Vec3d point = inFrontOfCamera(100, 4000, 50);
    cv::Vec2d pixel;
    // An editor turned round sees the point behind itself.
    const cv::Vec3d turned(kAngles[0] + 180.0, -kAngles[1], kAngles[2]);
    EXPECT_FALSE(finder::reprojectPoint(*model, pose, kPosition, turned, point, pixel));
    EXPECT_EQ(pixel, cv::Vec2d(0.0, 0.0));
    // An editor that agrees lets the pose's projection through.
    ASSERT_TRUE(finder::reprojectPoint(*model, pose, kPosition, kAngles, point, pixel));
    const cv::Vec2d expected = opencvPixel(*model, pose, point);
    EXPECT_NEAR(pixel[0], expected[0], 1e-6);
    EXPECT_NEAR(pixel[1], expected[1], 1e-6);
}

// A fisheye sees far beyond the pinhole field the base model's focal length would give; its own
// projection decides.
TEST(FinderReprojection, AnOcamModelDecidesItselfWhatItSees)
{
    const auto fisheye = TriangulationScene::fisheyeLens(0.0);
    ASSERT_TRUE(fisheye);
    ASSERT_EQ(fisheye->type, "ocam");
    const finder::Pose pose = finder::poseFromEditor(kPosition, kAngles);
    const double wide = 80.0 * M_PI / 180.0;
    const cv::Vec3d aside = inFrontOfCamera(4000 * std::sin(wide), 4000 * std::cos(wide), 0);
    // At 80 degrees off the axis the point lies tan 80° = 5.67 times its depth to the side. The
    // pinhole field test refuses it, so success below shows that this test does not decide for an
    // ocam model.
    ASSERT_FALSE(finder::withinField(*fisheye, kPosition, kAngles, aside));
    cv::Vec2d direct(0.0, 0.0);
    ASSERT_TRUE(fisheye->projectPoint2Camera(
        aside, pose.rotationVector, pose.yawPitchRoll, pose.translation, direct));
    ASSERT_TRUE(insideImage(direct));
    cv::Vec2d pixel;
    ASSERT_TRUE(finder::reprojectPoint(*fisheye, pose, kPosition, kAngles, aside, pixel));
    // Compared exactly, without a tolerance: the pixel has to be the model's own result.
    EXPECT_EQ(pixel, direct);
    // Straight behind, the lens sees nothing.
    EXPECT_FALSE(
        finder::reprojectPoint(*fisheye, pose, kPosition, kAngles, inFrontOfCamera(0, -4000, 0), pixel));
    // The variable still held the pixel of the previous point, so the failed call must have reset
    // it.
    EXPECT_EQ(pixel, cv::Vec2d(0.0, 0.0));
}

TEST(FinderReprojection, AModelWithoutSizeOrPitchSeesNothing)
{
    // Straight ahead is the easiest point to see, so a refusal below is due to the missing camera
    // parameter and not to the point.
    const cv::Vec3d ahead = inFrontOfCamera(0, 4000, 0);
    for (const char* missing : { "width", "pitch" }) {
        SCOPED_TRACE(missing);
        // Each pass starts from a fresh model, so exactly one parameter is missing at a time.
        const auto model = pinholeLens(kFocal, 960.0, 540.0);
        if (std::string(missing) == "width")
            model->camParam.xp_max = 0.0;
        else
            model->camParam.dxp = 0.0;
        EXPECT_FALSE(finder::withinField(*model, kPosition, kAngles, ahead));
    }
}

TEST(FinderReprojection, EveryMarkerGetsItsControlPointsPixelOrNone)
{
    const auto model = pinholeLens(kFocal, 960.0, 540.0, -0.05);
    const finder::Pose pose = finder::poseFromEditor(kPosition, kAngles);
    std::map<int, TcontrolPoint> controlPoints;
    const auto place = [&controlPoints](int code, const cv::Vec3d& p) {
        TcontrolPoint point;
        point.code = code;
        point.x = p[0];
        point.y = p[1];
        point.z = p[2];
        controlPoints[code] = point;
    };
    place(12, inFrontOfCamera(500, 4000, -200));
    place(13, inFrontOfCamera(500, -4000, -200));
    std::map<int, Marker> markers;
    // Marker 12 has a control point in view, 13 has one behind the camera and 14 has none. The
    // last two take different ways to the same result, a pixel of (0, 0) in place of the old 5.0.
    for (int id : { 12, 13, 14 }) {
        markers[id].code = id;
        markers[id].reprojectedX = markers[id].reprojectedY = 5.0; // from an earlier pose
    }
    finder::updateReprojections(markers, controlPoints, *model, pose, kPosition, kAngles);
    const cv::Vec2d expected
        = opencvPixel(*model, pose, cv::Vec3d(controlPoints[12].x, controlPoints[12].y, controlPoints[12].z));
    EXPECT_NEAR(markers[12].reprojectedX, expected[0], 1e-6);
    EXPECT_NEAR(markers[12].reprojectedY, expected[1], 1e-6);
    for (int none : { 13, 14 }) {
        SCOPED_TRACE(none);
        EXPECT_EQ(markers[none].reprojectedX, 0.0);
        EXPECT_EQ(markers[none].reprojectedY, 0.0);
    }
}

} // namespace
