/*
 * Checks a camera that looks along local +y with +z up and whose frustum is given by four edge
 * angles in degrees. Projection yields image coordinates with (0, 0) at the top left and (1, 1) at
 * the bottom right, and generateRay goes the opposite way. The two are tested against each other
 * and against OpenCV's projectPoints with an equivalent camera matrix. The last tests derive
 * frustum edges from a set of points, with and without rounding to whole degrees.
 */
#include "core/geometry/CviewCam.h"
#include "core/geometry/MathConstants.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>

using amath::Avec2;
using amath::Avec3;
using math::CviewCam;
using V2 = Avec2<double>;
using V3 = Avec3<double>;

namespace {

CviewCam camera(double left, double right, double bottom, double top)
{
    CviewCam cam;
    cam.frustum = { left, right, bottom, top };
    return cam;
}

void posed(CviewCam& cam, V3 pos, double heading, double pitch, double bank)
{
    cam.transform.setPos(pos);
    cam.transform.setHeading(heading);
    cam.transform.setPitch(pitch);
    cam.transform.setBank(bank);
}

TEST(CviewCam, SymmetricFrustumCorners)
{
    CviewCam cam = camera(45, 45, 45, 45);
    // The list starts with an entry, because projection has to append and not clear.
    std::vector<V2> out { V2(-7, -7) };
    // With 45 degrees on each side the edge tangents are 1, so (-1, 1, 1) sits on the top left
    // corner, and a point on the axis gives the centre at whatever depth.
    cam.projiPointsToCamera({ V3(0, 10, 0), V3(-1, 1, 1), V3(1, 1, -1) }, out);
    ASSERT_EQ(out.size(), 4u) << "appends";
    expectNear(out[0], V2(-7, -7), 0.0, "kept");
    expectNear(out[1], V2(0.5, 0.5), 1e-15, "ahead");
    expectNear(out[2], V2(0, 0), 1e-15, "top left");
    expectNear(out[3], V2(1, 1), 1e-15, "bottom right");
    V3 origin, direction;
    cam.generateRay(V2(0, 0), origin, direction);
    expectNear(origin, V3(0, 0, 0));
    expectNear(direction, V3(-1, 1, 1) / std::sqrt(3.0), 1e-15);
}

// The same camera in OpenCV's terms: fx = W/(tan l + tan r), cx = W·tan l/(tan l + tan r), camera
// axes (x, −z, y) of the local frame.
std::vector<V2> openCvProjection(const CviewCam& cam, const std::vector<V3>& points, double W, double H)
{
    const double tl = std::tan(cam.frustum.left * math::kDegToRad),
                 tr = std::tan(cam.frustum.right * math::kDegToRad);
    const double tb = std::tan(cam.frustum.bottom * math::kDegToRad),
                 tt = std::tan(cam.frustum.top * math::kDegToRad);
    // With 45 degrees on all sides and a width of 1920, the focal length and the centre in x would
    // both be 960. Unequal edges move the centre away from the middle.
    const cv::Matx33d K(W / (tl + tr), 0, W * tl / (tl + tr), 0, H / (tb + tt), H * tt / (tb + tt), 0, 0, 1);
    const Eigen::Matrix3d R = cam.transform.getRotation();
    const cv::Matx33d axes(1, 0, 0, 0, 0, -1, 0, 1, 0);
    cv::Matx33d Rt;
    // Copies the transpose, which for a rotation is its inverse and so leads from world to local
    // axes.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Rt(r, c) = R(c, r);
    const cv::Matx33d Rcv = axes * Rt;
    const V3 p = cam.transform.getPos();
    // OpenCV adds the translation after rotating, so the camera position goes in rotated and
    // negated.
    const cv::Vec3d tcv = -(Rcv * cv::Vec3d(p.x, p.y, p.z));
    cv::Vec3d rvec;
    cv::Rodrigues(Rcv, rvec);
    std::vector<cv::Point3d> objects;
    for (const V3& q : points)
        objects.emplace_back(q.x, q.y, q.z);
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(objects, rvec, tcv, K, cv::noArray(), pixels);
    std::vector<V2> uv;
    // Dividing by the image size takes W and H out again, so their choice doesn't affect the
    // comparison.
    for (const cv::Point2d& q : pixels)
        uv.emplace_back(q.x / W, q.y / H);
    return uv;
}

TEST(CviewCam, ProjectionMatchesOpenCvAndRayInvertsIt)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-20, 60), turn(-170, 170), pos(-50, 50), uniform(0, 1);
    for (int k = 0; k < 30; ++k) {
        // Asymmetric frusta, also with an edge on the far side of the axis (negative extent).
        CviewCam cam = camera(angle(rng), angle(rng) + 25, angle(rng), angle(rng) + 25);
        posed(cam, V3(pos(rng), pos(rng), pos(rng)), turn(rng), turn(rng) / 2.5, turn(rng));
        std::vector<V3> points;
        std::vector<V2> wanted;
        for (int i = 0; i < 20; ++i) {
            // Runs from -0.2 to 1.2, since points outside the image have to be projected too,
            // without clamping.
            const V2 uv(uniform(rng) * 1.4 - 0.2, uniform(rng) * 1.4 - 0.2);
            V3 origin, direction;
            cam.generateRay(uv, origin, direction);
            EXPECT_NEAR(direction.length(), 1.0, 1e-12);
            // The distance along the ray, from 1 to 301, must not influence the image position.
            points.push_back(origin + direction * (1 + 300 * uniform(rng)));
            wanted.push_back(uv);
        }
        std::vector<V2> got;
        cam.projiPointsToCamera(points, got);
        const std::vector<V2> reference = openCvProjection(cam, points, 1920, 1080);
        ASSERT_EQ(got.size(), points.size());
        for (size_t i = 0; i < got.size(); ++i) {
            expectNear(got[i], reference[i], 1e-9, "against cv::projectPoints");
            expectNear(got[i], wanted[i], 1e-9, "ray and projection invert each other");
        }
    }
}

TEST(CviewCam, OptimizeFrustumGivesSignedEdges)
{
    CviewCam cam = camera(1, 2, 3, 4);
    posed(cam, V3(100, -20, 5), 30, -10, 5);
    // Local points with x/y from −0.5 to 0.25 and z/y from −0.1 to 0.4.
    std::vector<V3> points;
    for (const V3& local :
        { V3(-0.5, 1, 0.1), V3(0.25 * 3, 3, 0), V3(0, 2, -0.2), V3(0.1, 5, 2), V3(0, 4, 0) })
        points.push_back(cam.transform.apply(local));

    CviewCam::sFrustum out;
    cam.calcOptimizeFrustum(points, out, false);
    // Each edge is the arctangent of an extreme ratio, for example atan(-0.5) = -26.57 on the left
    // and atan(0.4) = 21.80 at the top. An edge left of or below the axis thus comes out negative.
    EXPECT_NEAR(out.left, -26.56505117707799, 1e-9);
    EXPECT_NEAR(out.right, 14.036243467926479, 1e-9);
    EXPECT_NEAR(out.bottom, -5.710593137499643, 1e-9);
    EXPECT_NEAR(out.top, 21.801409486351812, 1e-9);
    EXPECT_EQ(cam.frustum.left, out.left);
    EXPECT_EQ(cam.frustum.top, out.top);

    cam.calcOptimizeFrustum(points, out, true);
    EXPECT_EQ(out.left, -27);
    EXPECT_EQ(out.right, 15);
    EXPECT_EQ(out.bottom, -6);
    EXPECT_EQ(out.top, 22);
    EXPECT_EQ(cam.frustum.bottom, -6);

    CviewCam::sFrustum untouched { 9, 9, 9, 9 };
    cam.calcOptimizeFrustum({}, untouched, true);
    EXPECT_EQ(untouched.left, 9);
    EXPECT_EQ(cam.frustum.left, -27) << "no points leave the frustum";
}

TEST(CviewCam, OptimizeFrustumRoundsOutwards)
{
    const struct
    {
        double leftDeg, rightDeg, left, right;
    } cases[] = {
        { -20.3, 20.3, -21, 21 },
        { 5.2, 30.6, 5, 31 }, // a left edge right of the axis stays near it
        { -0.2, 0.2, -1, 1 },
    };
    for (const auto& c : cases) {
        CviewCam cam;
        // At depth 1 the x coordinate is the tangent of the angle, so the listed degrees come back
        // before rounding.
        const double a = std::tan(c.leftDeg * math::kDegToRad), b = std::tan(c.rightDeg * math::kDegToRad);
        CviewCam::sFrustum out;
        cam.calcOptimizeFrustum({ V3(a, 1, 0), V3(b, 1, 0) }, out, true);
        EXPECT_EQ(out.left, c.left) << c.leftDeg;
        EXPECT_EQ(out.right, c.right) << c.rightDeg;
        // Both points have z = 0, which rounding alone would leave at 0; the height still has to
        // open to one degree on either side.
        EXPECT_EQ(out.bottom, -1);
        EXPECT_EQ(out.top, 1);
    }
}

} // namespace
