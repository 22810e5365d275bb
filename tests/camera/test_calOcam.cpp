/*
 * Checks the omnidirectional camera model calOcam, in which a polynomial of a pixel's distance ρ
 * from the centre gives the axis component of its ray. pixel2LocalCam evaluates that polynomial,
 * while projection has to solve it for ρ, so the tests check each way against hand-computed values
 * and then one against the other. The optical axis is local y, and the sign of a0 decides whether
 * the lens looks along +y or −y. The pseudo lenses, made from a radius and an angle, are also
 * compared with OpenCV's equidistant fisheye.
 */
#include "CameraTestUtil.h"
#include "core/camera/calOcam.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <limits>

namespace {

const double kOcamNaN = std::numeric_limits<double>::quiet_NaN();

cv::Vec3d toCvVec(const amath::Avec3<double>& v)
{
    return cv::Vec3d(v.x, v.y, v.z);
}

} // namespace

TEST(calOcam, RaysAndInverseProjection)
{
    const auto lens = negativeLens();
    EXPECT_EQ(lens->type, "ocam");
    EXPECT_TRUE(lens->valid);
    EXPECT_EQ(lens->serialCamera, "cam");
    // calOcam has a serialCamera of its own that hides the base member. Code that reads the member
    // through a CameraCalibration reference gets the empty one.
    EXPECT_EQ(lens->CameraCalibration::serialCamera, "");
    EXPECT_EQ(lens->level, "calibrated");
    EXPECT_EQ(lens->getFocalLength(), 1.0);

    amath::Avec3<double> ray;
    lens->pixel2LocalCam(640, 480, ray);
    // At the centre ρ = 0, so only a0 = −300 is left of the polynomial.
    EXPECT_EQ(ray, amath::Avec3<double>(0, -300, 0));
    // At ρ = 100 the axis component is −300 + 0.001 · 100² = −290. The ray is not normalised: its
    // x is the pixel offset itself.
    lens->pixel2LocalCam(740, 480, ray);
    EXPECT_NEAR(ray.x, 100, 1e-12);
    EXPECT_NEAR(ray.y, -290, 1e-12);
    EXPECT_NEAR(ray.z, 0, 1e-12);

    cv::Vec2d pixel;
    // The point is twice the ray of pixel (740, 480), so it has to land there: only the direction
    // matters, not the distance.
    ASSERT_TRUE(lens->projectPoint2Camera(
        cv::Vec3d(200, -580, 0), {}, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), pixel));
    EXPECT_NEAR(pixel[0], 740, 1e-9);
    EXPECT_NEAR(pixel[1], 480, 1e-9);

    double x = 3, y = 4;
    lens->dist2undist(x, y);
    lens->undist2dist(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

TEST(calOcam, PointOnTheAxisLandsOnTheCentreOnTheSideTheLensSees)
{
    // The axis guard used to square 1e-308 to zero: the centre pixel's own ray gave NaN.
    const cv::Vec3d origin(0, 0, 0), level(0, 0, 0);
    struct Case
    {
        std::shared_ptr<calOcam> lens;
        cv::Vec3d point;
        bool seen;
        const char* name;
    };
    const Case cases[] = {
        { negativeLens(), cv::Vec3d(0, -5, 0), true, "a0 < 0, in front" },
        { negativeLens(), cv::Vec3d(0, 5, 0), false, "a0 < 0, behind" },
        { pseudoLens(540, 90), cv::Vec3d(0, 5, 0), true, "a0 > 0, in front" },
        { pseudoLens(540, 90), cv::Vec3d(0, -5, 0), false, "a0 > 0, behind" },
        { pseudoLens(540, 90), cv::Vec3d(0, 0, 0), false, "at the centre of projection" },
        { pseudoLens(540, 90), cv::Vec3d(1e-300, 5, -1e-300), true, "next to the axis" },
    };
    for (const Case& c : cases) {
        std::vector<cv::Vec2d> pixels;
        std::vector<unsigned long> ids;
        // The batch call keeps one entry per point, so an unseen point shows up as NaN. The single
        // call below reports it by returning false and leaves the pixel alone.
        c.lens->projectPoints2Camera({ c.point }, { 3 }, {}, level, origin, pixels, ids);
        ASSERT_EQ(pixels.size(), 1u) << c.name;
        if (c.seen) {
            EXPECT_NEAR(pixels[0][0], c.lens->calParam.cx, 1e-9) << c.name;
            EXPECT_NEAR(pixels[0][1], c.lens->calParam.cy, 1e-9) << c.name;
        } else {
            EXPECT_TRUE(std::isnan(pixels[0][0]) && std::isnan(pixels[0][1])) << c.name;
        }
        cv::Vec2d pixel(-7, -7);
        EXPECT_EQ(c.lens->projectPoint2Camera(c.point, {}, level, origin, pixel), c.seen) << c.name;
        if (!c.seen) {
            EXPECT_EQ(pixel, cv::Vec2d(-7, -7)) << c.name;
        }
    }
    // The guard is written into the caller's matrix.
    cv::Mat points = (cv::Mat_<double>(3, 1) << 0, 0, 1);
    cv::Mat u, v;
    localCam2PixelOffset({ 300, 0, -0.001, 0, 0 }, points, u, v);
    // min() is the smallest positive normal double, about 2.2e-308, so the distance from the axis
    // is no longer zero. With a0 = 300 and an axis component of 1, the offset is about 300 ·
    // 2.2e-308 = 6.7e-306, well within the tolerance of the next check.
    EXPECT_EQ(points.at<double>(0), std::numeric_limits<double>::min());
    EXPECT_NEAR(u.at<double>(0), 0, 1e-300);
}

TEST(calOcam, UnreachableDirectionsGiveNaNAndKeepTheirIds)
{
    // w/ρ = −300/ρ − 0.001ρ never exceeds −2·√0.3: only directions near local −y are seen.
    calOcam::TcalParam param;
    param.a0 = -300;
    param.a2 = -0.001;
    param.cx = 640;
    param.cy = 480;
    calOcam lens("c", "l", negativeLens()->camParam, param, "", "", "");
    // The ratio w/ρ has to stay below about −1.095. The first point has −10 and is seen; the
    // second has 0.05 and is not. The third has −1.1, just below the limit: 0.001ρ² − 1.1ρ + 300 =
    // 0 has the roots 500 and 600, and either one puts the pixel past row 960.
    const std::vector<cv::Vec3d> points { cv::Vec3d(1, -10, 0), cv::Vec3d(10, 0.5, 0),
        cv::Vec3d(0, -1.1, -1) };
    std::vector<cv::Vec2d> pixels { cv::Vec2d(1, 1) };
    std::vector<unsigned long> ids { 1 };
    // No image bounds are applied, unlike in calCV, so each point adds one pixel and one id and
    // the two lists stay in step.
    lens.projectPoints2Camera(points, { 7, 8, 9 }, {}, {}, {}, pixels, ids);
    ASSERT_EQ(pixels.size(), 4u);
    EXPECT_EQ(ids, (std::vector<unsigned long> { 1, 7, 8, 9 }));
    EXPECT_TRUE(std::isfinite(pixels[1][0]));
    EXPECT_TRUE(std::isnan(pixels[2][0]) && std::isnan(pixels[2][1]));
    EXPECT_GT(pixels[3][1], 960); // off the image, kept

    cv::Vec2d pixel(5, 5);
    EXPECT_FALSE(lens.projectPoint2Camera(points[1], {}, {}, {}, pixel));
    EXPECT_EQ(pixel, cv::Vec2d(5, 5));
    // Empty lists add nothing and do not clear the earlier results.
    lens.projectPoints2Camera({}, {}, {}, {}, {}, pixels, ids);
    EXPECT_EQ(pixels.size(), 4u);
    EXPECT_EQ(ids.size(), 4u);
}

TEST(calOcam, ConfidenceCircleInPixels)
{
    auto lens = negativeLens(); // 1280 × 960, confidence 0.5: radius 400
    // Half the diagonal of the image is √(640² + 480²) = 800, and the confidence of 0.5 halves it.
    EXPECT_DOUBLE_EQ(lens->confidenceRadiusPx, 400);
    EXPECT_EQ(lens->getConfidence(), 0.5);
    // This pixel lies outside the circle but is accepted, because the limit counts only once
    // useConfidence is set.
    EXPECT_TRUE(lens->isConfidence(1040.1, 480));
    lens->useConfidence = true;
    // 1040 − 640 = 400, so a pixel exactly on the circle is inside.
    EXPECT_TRUE(lens->isConfidence(1040, 480));
    EXPECT_FALSE(lens->isConfidence(1040.1, 480));
    // NaN passes this check, so a caller that needs finite pixels has to test for them separately.
    EXPECT_TRUE(lens->isConfidence(kOcamNaN, 480));
    // A confidence of 0 means no limit, and it takes effect here without a call to _calc().
    lens->calParam.confidence = 0;
    EXPECT_TRUE(lens->isConfidence(1e6, 480));
}

TEST(calOcam, PseudoCalibrationCoefficients)
{
    calOcam::TcalParam param;
    // The centre is set first because makePseudoCalibration has to leave it as the caller gave it.
    param.cx = 11;
    param.cy = 22;
    ASSERT_EQ(calOcam::makePseudoCalibration(540, 90, param), 0);
    EXPECT_NEAR(param.a0, 343.06, 0.005);
    EXPECT_NEAR(param.a2, -9.245e-4, 0.0005e-4);
    EXPECT_NEAR(param.a3, 0, 1e-15);
    EXPECT_NEAR(param.a4, -8.744e-10, 0.0005e-10);
    EXPECT_EQ(param.c, 1);
    EXPECT_EQ(param.d, 0);
    EXPECT_EQ(param.e, 0);
    EXPECT_EQ(param.confidence, 1);
    EXPECT_EQ(param.cx, 11);
    EXPECT_EQ(param.cy, 22);

    // 540 px at 60° extends to 540 · 90 / 60 = 810 px at 90°, the R90 used below.
    ASSERT_EQ(calOcam::makePseudoCalibration(540, 60, param), 0);
    EXPECT_NEAR(param.a0, 514.82, 0.005);
    EXPECT_NEAR(param.a2, -6.218e-4, 0.0005e-4);
    EXPECT_NEAR(param.a4, -2.491e-10, 0.0005e-10);

    // The model sees 90° off the axis at about R90 = 810 and looks forward (local +y) inside it.
    calOcam model("c", "l", hdCameraRecord(), param, "", "", "");
    amath::Avec3<double> ray;
    model.pixel2LocalCam(11 + 810, 22, ray);
    EXPECT_LT(std::fabs(ray.y) / ray.x, 0.01); // within about half a degree of 90°
    for (double r : { 0.0, 100.0, 400.0, 790.0 }) {
        model.pixel2LocalCam(11 + r, 22, ray);
        EXPECT_GT(ray.y, 0) << r;
    }

    // A zero radius used to give non-finite coefficients and success.
    const calOcam::TcalParam before = param;
    EXPECT_EQ(calOcam::makePseudoCalibration(540, 0, param), -1);
    EXPECT_EQ(calOcam::makePseudoCalibration(0, 90, param), -1);
    // A refused call has to keep the earlier coefficients.
    EXPECT_EQ(param.a0, before.a0);
    EXPECT_EQ(param.a4, before.a4);
}

TEST(calOcam, PseudoLensesAgreeWithEquidistantFisheye)
{
    struct Case
    {
        // The radius in pixels is reached at halfAngle degrees. maxAngle stays below 90° even for
        // the 95° lens, because OpenCV's fisheye projection divides by the depth. The tolerance is
        // in pixels.
        double radius, halfAngle, maxAngle, tolerance;
    };
    const Case cases[] = { { 540, 90, 89, 1.5 }, { 540, 60, 89, 1.5 }, { 960, 95, 89, 1.5 } };
    const cv::Vec3d orientation(30, -20, 10), position(1, 2, 3);
    const amath::Ctransform3D camera = cameraTransform(orientation, position);
    const cv::Vec3d rotation = toCvVec(camera.getPhiThetaCappa());
    cv::Matx33d rCv;
    cv::Rodrigues(rotation, rCv);
    // A half-turn about the optical axis leads from the OpenCV camera frame to the lens's
    // projection frame. Without it the two sets of pixels would lie on opposite sides of the
    // centre.
    const cv::Matx33d rOmni = cv::Matx33d(-1, 0, 0, 0, -1, 0, 0, 0, 1) * rCv;
    cv::Vec3d rvec;
    cv::Rodrigues(rOmni, rvec);
    const cv::Vec3d tvec = -(rOmni * position);
    for (const Case& c : cases) {
        const auto lens = pseudoLens(c.radius, c.halfAngle);
        ASSERT_TRUE(lens);
        const double r90 = 90.0 / c.halfAngle * c.radius;
        // An equidistant lens has r = f·θ, so f = r90 / (π/2). For 540 px at 60°, r90 is 810 and f
        // is about 515.7.
        const double f = 2.0 * r90 / 3.141592653589793;
        const std::vector<cv::Vec3d> points = pointsInField(*lens, camera, 400, c.maxAngle, 1, 20, 11);
        std::vector<cv::Vec2d> pixels;
        std::vector<unsigned long> ids;
        lens->projectPoints2Camera(points, std::vector<unsigned long>(points.size(), 0), rotation,
            orientation, position, pixels, ids);
        std::vector<cv::Point2d> peer;
        const cv::Matx33d k(f, 0, lens->calParam.cx, 0, f, lens->calParam.cy, 0, 0, 1);
        cv::fisheye::projectPoints(points, peer, rvec, tvec, k, cv::Vec4d(0, 0, 0, 0));
        double worst = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            worst = std::max(worst, std::hypot(pixels[i][0] - peer[i].x, pixels[i][1] - peer[i].y));
        EXPECT_LT(worst, c.tolerance) << c.radius << "/" << c.halfAngle;
    }
}

TEST(calOcam, RayOfAPixelProjectsBackToIt)
{
    const cv::Vec3d orientation(-75, 12, 33), position(-4, 7, 1.5);
    const amath::Ctransform3D camera = cameraTransform(orientation, position);
    for (const auto& lens : { pseudoLens(540, 90), pseudoLens(960, 95), negativeLens() }) {
        const double cx = lens->calParam.cx, cy = lens->calParam.cy;
        // Radius 0 gives a ray on the axis itself and 0.25 one just beside it, where the direction
        // across the axis is hardest to resolve.
        for (double radius : { 0.0, 0.25, 3.0, 100.0, 333.3, 520.0 })
            for (double angle : { 0.0, 1.0, 2.5, 4.0 }) {
                const double x = cx + radius * std::cos(angle), y = cy + radius * std::sin(angle);
                amath::Avec3<double> ray;
                lens->pixel2LocalCam(x, y, ray);
                // Every positive multiple of a ray has to return to the same pixel, whether the
                // point is close to the lens or far away.
                for (double scale : { 0.01, 1.0, 50.0 }) {
                    const amath::Avec3<double> world = camera.apply(ray * scale);
                    cv::Vec2d pixel;
                    ASSERT_TRUE(lens->projectPoint2Camera(toCvVec(world), {}, orientation, position, pixel));
                    EXPECT_NEAR(pixel[0], x, 1e-9) << radius << " " << angle << " " << scale;
                    EXPECT_NEAR(pixel[1], y, 1e-9) << radius << " " << angle << " " << scale;
                }
            }
    }
}
