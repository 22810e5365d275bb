/*
 * Checks the calCV camera model against cv::projectPoints and against poses known beforehand. The
 * helpers build a camera record and a pose, scatter world points inside that pose's view and
 * project them to pixels with the model's own matrix and coefficients. toImage turns those pixels
 * into the image coordinates that calcPos takes, so a pose test runs pose, target, project,
 * toImage and calcPos in that order and compares the result with the starting pose. The random
 * points come from fixed seeds, so a failure can be repeated.
 */
#include "CameraTestUtil.h"
#include "core/camera/calCV.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <limits>
#include <random>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One pitch serves both axes, so the pixels are square. It also links pixels to image units: a
// focal length of 1000 px at a pitch of 0.005 is the 5.0 expected from getFocalLength.
CameraCalibration::TcamParam camera(double w, double h, double pitch)
{
    CameraCalibration::TcamParam param;
    param.xp_max = w;
    param.yp_max = h;
    param.dxp = param.dyp = pitch;
    return param;
}

cv::Vec3d toCv(const amath::Avec3<double>& v)
{
    return cv::Vec3d(v.x, v.y, v.z);
}

cv::Matx33d rotationOf(const cv::Vec3d& v)
{
    cv::Matx33d r;
    cv::Rodrigues(v, r);
    return r;
}

// A camera pose in both forms: the transform's angles and the OpenCV rotation vector beside it.
struct Pose
{
    // rotation and tvec are derived from orientation and position, so that a world point X has the
    // camera coordinates R·X + tvec. The four belong together: the tests pass one form to the
    // model and the other to OpenCV.
    cv::Vec3d orientation, position, rotation, tvec;
};

Pose pose(const cv::Vec3d& orientation, const cv::Vec3d& position)
{
    const amath::Ctransform3D t = cameraTransform(orientation, position);
    Pose p { orientation, position, toCv(t.getPhiThetaCappa()), {} };
    // The camera centre has to map to the origin of the camera frame, R·position + tvec = 0, hence
    // the minus sign.
    p.tvec = -(rotationOf(p.rotation) * position);
    return p;
}

// count points 2–8 units in front of the camera, inside the view of focal length f on a w × h image;
// on the plane 5 units ahead (in the camera's frame) when planar.
std::vector<cv::Vec3d> target(
    const Pose& p, double f, double w, double h, int count, bool planar, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const cv::Matx33d r = rotationOf(p.rotation);
    std::vector<cv::Vec3d> points;
    for (int i = 0; i < count; ++i) {
        // A spread target draws three numbers per point and a planar one two, so the same seed
        // gives different x and y in the two modes.
        const double z = planar ? 5.0 : 2.0 + 6.0 * unit(rng);
        // The factor z / f cancels the projection, so the undistorted pixel lies within 0.45 · w
        // of the principal point at every depth. With w = 1920 and f = 1400 that is at most 864 px
        // to either side.
        const double x = (unit(rng) - 0.5) * 0.9 * w / f * z;
        const double y = (unit(rng) - 0.5) * 0.9 * h / f * z;
        // Inverts c = R·X + tvec; the transpose of a rotation is its inverse.
        points.push_back(r.t() * (cv::Vec3d(x, y, z) - p.tvec));
    }
    return points;
}

// Uses cameraMatrix and distCoeffs as they stand at the call, so reference pixels have to be made
// before anything changes the model. No point is dropped: pixel i belongs to point i.
std::vector<cv::Vec2d> project(const calCV& model, const Pose& p, const std::vector<cv::Vec3d>& points)
{
    std::vector<cv::Vec2d> pixels;
    cv::projectPoints(points, p.rotation, p.tvec, model.cameraMatrix, model.distCoeffs, pixels);
    return pixels;
}

// pixel2Image overwrites its arguments. The list is taken by value so that the caller's pixels
// remain for comparing reprojections.
std::vector<cv::Vec2d> toImage(const CameraCalibration& model, std::vector<cv::Vec2d> pixels)
{
    for (cv::Vec2d& q : pixels)
        model.pixel2Image(q[0], q[1]);
    return pixels;
}

} // namespace

TEST(calCV, ConstructionAndEdgeCases)
{
    calCV model(
        "cs", "ls", camera(1920, 1080, 0.005), pinholeParams(1000, 959.5, 539.5), "d", "calibrated", "me");
    EXPECT_EQ(model.type, "ocv");
    EXPECT_TRUE(model.valid);
    EXPECT_EQ(model.serialCamera, "cs");
    EXPECT_EQ(model.serialLens, "ls");
    EXPECT_NEAR(model.getFocalLength(), 5.0, 1e-12);

    // The ideal camera sits on the pixel centre: no distortion moves nothing.
    for (const cv::Vec2d& p : { cv::Vec2d(0, 0), cv::Vec2d(1.3, -2.2) }) {
        double x = p[0], y = p[1];
        model.dist2undist(x, y);
        EXPECT_NEAR(x, p[0], 1e-12);
        EXPECT_NEAR(y, p[1], 1e-12);
    }
    // A principal point half a pixel off the centre moves points half a pixel.
    calCV off("c", "l", camera(1920, 1080, 0.005), pinholeParams(1000, 960, 540), "", "", "");
    // The image origin is pixel (959.5, 539.5), half a pixel short of this principal point on both
    // axes, and 0.5 · 0.005 = 0.0025. The signs differ because image y grows upward while pixel y
    // grows downward.
    double x = 0, y = 0;
    off.dist2undist(x, y);
    EXPECT_NEAR(x, -0.0025, 1e-12);
    EXPECT_NEAR(y, 0.0025, 1e-12);
    // undist2dist works in pixels, unlike dist2undist above, so without distortion the values come
    // back with no half-pixel shift.
    x = 1234, y = 567;
    off.undist2dist(x, y);
    EXPECT_NEAR(x, 1234, 1e-9);
    EXPECT_NEAR(y, 567, 1e-9);

    calCV radial("c", "l", camera(1920, 1080, 0.005), pinholeParams(1000, 960, 540, 0.1), "", "", "");
    // Pixel 1960 is (1960 − 960) / 1000 = 1 in normalised units, so r² = 1 and the radial factor
    // is 1 + 0.1. That gives 960 + 1000 · 1.1 = 2060, while y lies on the principal point and
    // stays.
    x = 1960, y = 540;
    radial.undist2dist(x, y);
    EXPECT_NEAR(x, 2060, 1e-9);
    EXPECT_NEAR(y, 540, 1e-9);
}

TEST(calCV, ProjectionsMatchOpenCV)
{
    calCV model("c", "l", camera(1920, 1080, 0.004),
        pinholeParams(1400, 951.2, 548.9, 0.04, -0.03, 0.01, 0.001, -0.0015), "", "", "");
    const Pose p = pose(cv::Vec3d(25, -10, 4), cv::Vec3d(1, -2, 0.5));
    // A 2200 × 1300 window allows undistorted offsets up to 990 px and 585 px, more than the 1920
    // × 1080 image holds, so both outcomes of the inside test occur.
    std::vector<cv::Vec3d> points = target(p, 1400, 2200, 1300, 300, false, 3); // some beyond the image
    const std::vector<cv::Vec2d> want = project(model, p, points);

    // The batch call appends, so the entry already present has to survive and the new results
    // start at k = 1.
    std::vector<cv::Vec2d> pixels { cv::Vec2d(-1, -1) };
    std::vector<unsigned long> ids { 99 };
    std::vector<unsigned long> pointIds;
    for (std::size_t i = 0; i < points.size(); ++i)
        pointIds.push_back(1000 + i);
    model.projectPoints2Camera(points, pointIds, p.rotation, p.orientation, p.position, pixels, ids);
    std::size_t k = 1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Both bounds count as inside. The batch call leaves out the other points, so k advances
        // only for visible ones and ids[k] is what ties a pixel to its point.
        const bool inside = want[i][0] >= 0 && want[i][0] <= 1920 && want[i][1] >= 0 && want[i][1] <= 1080;
        cv::Vec2d one(-5, -5);
        EXPECT_EQ(model.projectPoint2Camera(points[i], p.rotation, p.orientation, p.position, one), inside);
        if (!inside) {
            EXPECT_EQ(one, cv::Vec2d(-5, -5));
            continue;
        }
        EXPECT_LT(cv::norm(one - want[i]), 1e-9);
        ASSERT_LT(k, pixels.size());
        EXPECT_LT(cv::norm(pixels[k] - want[i]), 1e-9);
        EXPECT_EQ(ids[k], 1000 + i);
        ++k;
    }
    EXPECT_EQ(k, pixels.size());
    EXPECT_LT(k, points.size()); // the target reached beyond the image

    // The distortion of the normalised point is OpenCV's.
    const cv::Matx33d r = rotationOf(p.rotation);
    for (std::size_t i = 0; i < 20; ++i) {
        const cv::Vec3d c = r * points[i] + p.tvec;
        // The input of undist2dist is the ideal pinhole pixel, here computed by hand from the
        // camera coordinates.
        double u = 1400 * c[0] / c[2] + 951.2, v = 1400 * c[1] / c[2] + 548.9;
        model.undist2dist(u, v);
        EXPECT_LT(cv::norm(cv::Vec2d(u, v) - want[i]), 1e-9);
    }

    // The ray of a point's pixel passes through the point (the base ray lies behind the centre).
    const amath::Ctransform3D t = cameraTransform(p.orientation, p.position);
    for (std::size_t i = 0; i < 20; ++i) {
        amath::Avec3<double> ray;
        model.pixel2LocalCam(want[i][0], want[i][1], ray);
        // Brought to unit length, so that the cross product below, divided by the distance, is the
        // sine of the angle.
        const cv::Vec3d direction = toCv(t.applyToDirection(ray)) * (1.0 / cv::norm(toCv(ray)));
        const cv::Vec3d toPoint = points[i] - p.position;
        // The cross product also vanishes for opposite vectors, so this compares lines and not
        // their sense. Times the focal length of 1400, the small angle becomes roughly an error in
        // pixels.
        const double angle = cv::norm(toPoint.cross(direction)) / cv::norm(toPoint);
        EXPECT_LT(angle * 1400, 1e-3) << i;
    }
}

TEST(calCV, ImageEdgeIsInside)
{
    calCV model("c", "l", camera(1920, 1080, 0.004), pinholeParams(1000, 960, 540), "", "", "");
    // Straight ahead at depth 1000: the pixel is (960 + x, 540 + y) for the camera frame point (x, y, 1000).
    const Pose p = pose(cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0));
    // Its transpose turns camera-frame points into world points; the position is zero, so no
    // translation is needed.
    const cv::Matx33d r = rotationOf(p.rotation);
    cv::Vec2d pixel;
    // With focal length and depth both 1000, x = 960 lands at 960 + 960 = 1920, equal to the image
    // width and still inside. The 960.001 further down lands 0.001 px past it. The empty braces
    // are zero vectors, the orientation and position the pose was built from.
    EXPECT_TRUE(model.projectPoint2Camera(r.t() * cv::Vec3d(960, 0, 1000), p.rotation, {}, {}, pixel));
    EXPECT_NEAR(pixel[0], 1920, 1e-9);
    EXPECT_FALSE(model.projectPoint2Camera(r.t() * cv::Vec3d(960.001, 0, 1000), p.rotation, {}, {}, pixel));
}

TEST(calCV, PoseFromExactProjections)
{
    struct Case
    {
        const char* name;
        CameraCalibration::TcamParam camera;
        calCV::TcalParam lens;
        cv::Vec3d orientation, position;
        // Coplanar points need a case of their own, because they do not determine a full
        // projection matrix linearly.
        bool planar;
    };
    const Case cases[] = {
        { "spread, distortion", camera(1920, 1080, 0.004),
            pinholeParams(1400, 951.2, 548.9, 0.04, -0.03, 0.01, 0.001, -0.0015), cv::Vec3d(25, -10, 4),
            cv::Vec3d(1, -2, 0.5), false },
        { "planar, barrel", camera(1920, 1080, 0.004),
            pinholeParams(1100, 962, 530, -0.05, 0.02, 0, -0.0008, 0.0005), cv::Vec3d(-130, 20, -7),
            cv::Vec3d(-3, 4, 2), true },
        { "looking along +x", camera(2448, 2048, 0.00345), pinholeParams(2000, 1224, 1024, 0.01),
            cv::Vec3d(90, 0, 0), cv::Vec3d(0, 0, 0), false },
    };
    for (const Case& c : cases) {
        calCV model("c", "l", c.camera, c.lens, "", "", "");
        const Pose p = pose(c.orientation, c.position);
        const std::vector<cv::Vec3d> world
            = target(p, c.lens.fx, c.camera.xp_max, c.camera.yp_max, 40, c.planar, 17);
        const std::vector<cv::Vec2d> pixels = project(model, p, world);
        cv::Vec3d rotation, orientation, position;
        // Entries left from an earlier pose are replaced, not kept in front of the new ones.
        std::vector<cv::Vec2d> reprojected { cv::Vec2d(0, 0), cv::Vec2d(7, 9), cv::Vec2d(-1, 4) };
        ASSERT_TRUE(
            model.calcPos(toImage(model, pixels), world, rotation, orientation, position, reprojected, false))
            << c.name;
        EXPECT_LT(cv::norm(rotation - p.rotation), 1e-6) << c.name;
        EXPECT_LT(cv::norm(position - c.position), 1e-6) << c.name;
        ASSERT_EQ(reprojected.size(), world.size()) << c.name;
        for (std::size_t i = 0; i < world.size(); ++i)
            EXPECT_LT(cv::norm(reprojected[i] - pixels[i]), 1e-6) << c.name;
        // The orientation's camera-convention rotation is the rotation.
        const cv::Vec3d back = toCv(cameraTransform(orientation, position).getPhiThetaCappa());
        // Matrices are compared because different rotation vectors can describe the same rotation.
        EXPECT_LT(cv::norm(rotationOf(back) - rotationOf(rotation), cv::NORM_INF), 1e-9) << c.name;
        // The other cases check the angles only through the rotation they produce; here the angles
        // themselves have to come back.
        if (c.orientation == cv::Vec3d(90, 0, 0)) {
            EXPECT_NEAR(orientation[0], 90, 1e-6);
            EXPECT_NEAR(orientation[1], 0, 1e-6);
            EXPECT_NEAR(orientation[2], 0, 1e-6);
        }

        // This overload returns the translation of R·X + t, not the camera centre, so it is
        // compared with tvec.
        cv::Mat r;
        cv::Vec3d tvec;
        ASSERT_TRUE(model.calcPos(toImage(model, pixels), world, r, tvec)) << c.name;
        EXPECT_LT(cv::norm(tvec - p.tvec), 1e-6) << c.name;
    }
}

TEST(calCV, RefinementUsesTheCameraImageSize)
{
    // A principal point beyond 2560 × 1920 made OpenCV refuse the refinement.
    calCV model(
        "c", "l", camera(5472, 3648, 0.0024), pinholeParams(4200, 2736, 1824, 0.02, -0.01), "", "", "");
    const Pose p = pose(cv::Vec3d(200, 15, 3), cv::Vec3d(2, 1, 1.7));
    const std::vector<cv::Vec3d> world = target(p, 4200, 5472, 3648, 60, false, 5);
    // Projected before the solve, because the refinement is expected to leave a longer coefficient
    // vector in the model.
    const std::vector<cv::Vec2d> pixels = project(model, p, world);
    cv::Vec3d rotation, orientation, position;
    std::vector<cv::Vec2d> reprojected;
    ASSERT_TRUE(
        model.calcPos(toImage(model, pixels), world, rotation, orientation, position, reprojected, true));
    EXPECT_LT(cv::norm(position - p.position), 1e-4);
    EXPECT_LT(cv::norm(rotation - p.rotation), 1e-5);
    // OpenCV's rational model adds k4, k5 and k6, which takes at least eight coefficients where
    // the plain model has five.
    EXPECT_GE(model.distCoeffs.total(), 8u); // the rational model
    ASSERT_EQ(reprojected.size(), world.size());
    for (std::size_t i = 0; i < world.size(); ++i)
        EXPECT_LT(cv::norm(reprojected[i] - pixels[i]), 1e-3);
}

TEST(calCV, PointSelection)
{
    calCV model("c", "l", camera(1920, 1080, 0.004), pinholeParams(1200, 955, 541, 0.02), "", "", "");
    const Pose p = pose(cv::Vec3d(-40, 5, 0), cv::Vec3d(0, -3, 1));
    const std::vector<cv::Vec3d> world = target(p, 1200, 1920, 1080, 80, false, 23);
    const std::vector<cv::Vec2d> pixels = project(model, p, world);
    std::vector<cv::Vec2d> image = toImage(model, pixels);
    // One point lacks x and the other y, so testing a single coordinate would let one of them
    // through.
    image[3][0] = kNaN;
    image[7][1] = kNaN;

    // Only the points outside the pixel circle drop; image coordinates against it would drop them all.
    model.useConfidence = true;
    // The confidence changes after construction, so _calc() has to run before confidenceRadiusPx
    // is read below.
    model.calParam.confidence = 0.6;
    model._calc();
    std::vector<cv::Vec2d> kept;
    // Builds the expected selection in pixels around the principal point (955, 541). It keeps the
    // input order, since the reprojected list is compared entry by entry.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (i != 3 && i != 7
            && std::hypot(pixels[i][0] - 955, pixels[i][1] - 541) <= model.confidenceRadiusPx)
            kept.push_back(pixels[i]);
    // These two checks guard the test itself: enough points must remain for a pose, and more than
    // ten must drop. Two of the dropped ones are the NaN entries, so the circle accounts for at
    // least nine.
    ASSERT_GT(kept.size(), 20u);
    ASSERT_LT(kept.size(), pixels.size() - 10);
    cv::Vec3d rotation, orientation, position;
    std::vector<cv::Vec2d> reprojected;
    ASSERT_TRUE(model.calcPos(image, world, rotation, orientation, position, reprojected, false));
    ASSERT_EQ(reprojected.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_LT(cv::norm(reprojected[i] - kept[i]), 1e-6);
    EXPECT_LT(cv::norm(position - p.position), 1e-6);
}

TEST(calCV, PoseFailures)
{
    calCV model("c", "l", camera(1920, 1080, 0.004), pinholeParams(1200, 960, 540), "", "", "");
    const Pose p = pose(cv::Vec3d(10, 0, 0), cv::Vec3d(0, 0, 0));
    const std::vector<cv::Vec3d> world = target(p, 1200, 1920, 1080, 10, false, 1);
    const std::vector<cv::Vec2d> image = toImage(model, project(model, p, world));
    struct Case
    {
        const char* name;
        std::vector<cv::Vec2d> image;
        std::vector<cv::Vec3d> world;
        // nullptr means that no message is checked, not that none may appear.
        const char* message;
    };
    const Case cases[] = {
        { "three points", { image.begin(), image.begin() + 3 }, { world.begin(), world.begin() + 3 },
            nullptr },
        { "unequal lists", image, { world.begin(), world.end() - 2 },
            "calcPos: 10 image points but 8 world points" },
    };
    for (const Case& c : cases) {
        // A new catcher for each case spans the calls of both overloads, hence the count of 2
        // below.
        MessageCatcher catcher;
        // Nonzero starting values reveal what a failed call writes: the first overload zeroes
        // rotation and position but keeps the reprojected list, and the second leaves the
        // translation as it was.
        cv::Vec3d rotation(1, 1, 1), orientation(2, 2, 2), position(3, 3, 3);
        const std::vector<cv::Vec2d> earlier { cv::Vec2d(4, 2) };
        std::vector<cv::Vec2d> reprojected = earlier;
        EXPECT_FALSE(model.calcPos(c.image, c.world, rotation, orientation, position, reprojected, false))
            << c.name;
        EXPECT_EQ(position, cv::Vec3d(0, 0, 0)) << c.name;
        EXPECT_EQ(rotation, cv::Vec3d(0, 0, 0)) << c.name;
        EXPECT_EQ(reprojected, earlier) << c.name;
        cv::Mat r;
        cv::Vec3d t(5, 5, 5);
        EXPECT_FALSE(model.calcPos(c.image, c.world, r, t)) << c.name;
        EXPECT_EQ(t, cv::Vec3d(5, 5, 5)) << c.name;
        if (c.message) {
            EXPECT_EQ(catcher.count(c.message), 2) << c.name;
        }
    }
}
