/*
 * Checks the camera arithmetic of ViewCamera without a window: angle wrapping, zoom, field of
 * view, picking rays, projection to pixels and panning. The expected values come from a second,
 * independent calculation, perspectivePixel and the ViewPose helper, so an error shared by the
 * projection and the ray would still show. In the view frame x points right, y along the viewing
 * direction and z up; tangents are the picture's edges at depth 1.
 */
#include "ui/view3d/ViewCamera.h"

#include "tests/view3d/ViewPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Continuous pixel (y downwards) of a world point, straight from the pinhole of the view frame.
Eigen::Vector2d perspectivePixel(
    const ViewPose& pose, const ViewCamera::Tangents& t, int width, int height, const Eigen::Vector3d& world)
{
    // q.y is the depth, so the quotients are tangents, scaled from the edges of the picture to
    // pixels. The point must lie in front of the eye, as depth 0 would divide by zero. The
    // vertical share is subtracted from 1 because z points up and pixel rows count down.
    const Eigen::Vector3d q = pose.toView(world);
    return { (q.x() / q.y() - t.left) / (t.right - t.left) * width,
        (1.0 - (q.z() / q.y() - t.bottom) / (t.top - t.bottom)) * height };
}

} // namespace

TEST(ViewCamera, WrapsAnglesIntoWholeTurnsKeeping360)
{
    const struct
    {
        double in;
        // 725 loses two turns and becomes 5, -90 gains one and becomes 270. A full 360 stays as it
        // is, while -720 ends at 0, so the two ends of the range remain distinct.
        double out;
    } cases[] = { { -90.0, 270.0 }, { 360.0, 360.0 }, { 725.0, 5.0 }, { 0.0, 0.0 }, { -720.0, 0.0 },
        { 359.5, 359.5 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ViewCamera::wrapAngle(c.in), c.out) << c.in;
}

TEST(ViewCamera, ZoomMultipliesByPowersOf1_01AndClampsMinimumFirst)
{
    // 120 wheel units make twelve steps of 1.01: 10 / 1.01^12 = 8.8745. A negative delta
    // multiplies instead and moves away.
    EXPECT_NEAR(ViewCamera::wheelDistance(10.0, 120, 0.1, 100.0), 8.8745, 5e-5);
    EXPECT_NEAR(ViewCamera::wheelDistance(10.0, -120, 0.1, 100.0), 10.0 * std::pow(1.01, 12.0), 1e-12);
    // A drag to the right comes closer.
    EXPECT_NEAR(ViewCamera::dragDistance(10.0, 5, 0.1, 100.0), 10.0 / std::pow(1.01, 5.0), 1e-12);

    // From 10 the minimum is reached after 39 calls and from there the maximum after 58, so the
    // rest of each loop shows that the distance rests exactly on its limit.
    double d = 10.0;
    for (int i = 0; i < 1000; ++i)
        d = ViewCamera::wheelDistance(d, 120, 0.1, 100.0);
    EXPECT_DOUBLE_EQ(d, 0.1);
    for (int i = 0; i < 1000; ++i)
        d = ViewCamera::wheelDistance(d, -120, 0.1, 100.0);
    EXPECT_DOUBLE_EQ(d, 100.0);
    // An inverted range: raised to 1000, then lowered to 500.
    EXPECT_DOUBLE_EQ(ViewCamera::wheelDistance(10.0, 120, 1000.0, 500.0), 500.0);
    // 2000 × 1.01^3 is about 2060.6, already above the minimum, so only the maximum acts. Clamping
    // in the other order would end at 1000.
    EXPECT_DOUBLE_EQ(ViewCamera::dragDistance(2000.0, -3, 1000.0, 500.0), 500.0);
    // A distance of 0 is raised to the minimum by the next step.
    EXPECT_DOUBLE_EQ(ViewCamera::wheelDistance(0.0, -120, 0.1, 100.0), 0.1);
}

TEST(ViewCamera, SymmetricTangentsFollowFieldOfViewAndAspect)
{
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(45.0, 400, 300);
    // The 45 degrees are the full vertical angle, so the top edge is tan 22.5° = 0.4142; the width
    // follows from the aspect 400 / 300, giving 0.5523. The tolerance leaves room for single
    // precision.
    EXPECT_NEAR(t.top, std::tan(22.5 * M_PI / 180.0), 1e-7);
    EXPECT_DOUBLE_EQ(t.bottom, -t.top);
    EXPECT_NEAR(t.right, t.top * 4.0 / 3.0, 1e-7);
    EXPECT_DOUBLE_EQ(t.left, -t.right);
    // Single precision, as the projection has always been loaded.
    EXPECT_EQ(t.top, double(float(t.top)));

    // The angles come in degrees in the order left, right, bottom, top, and each edge is converted
    // on its own, so the picture may be off-centre.
    const ViewCamera::Tangents a = ViewCamera::tangentsFromAngles(-30.0, 45.0, -10.0, 20.0);
    EXPECT_NEAR(a.left, -std::tan(30.0 * M_PI / 180.0), 1e-7);
    EXPECT_NEAR(a.right, 1.0, 1e-7);
    EXPECT_NEAR(a.bottom, -std::tan(10.0 * M_PI / 180.0), 1e-7);
    EXPECT_NEAR(a.top, std::tan(20.0 * M_PI / 180.0), 1e-7);
}

TEST(ViewCamera, RayThroughTheCentreLooksAlongTheViewingDirection)
{
    // Viewport positions run from 0 to 1, so (0.5, 0.5) is the middle. The ray starts at the eye,
    // which sits 10 behind the orbit centre against the viewing direction, hence y = -10 for
    // heading 0.
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(45.0, 400, 300);
    amath::Avec3<double> origin;
    amath::Avec3<double> direction;
    ViewCamera::viewportToRay(
        ViewPose { { 0, 0, 0 }, 10.0, 0, 0, 0 }.camera(), t, false, { 0.5, 0.5 }, origin, direction);
    EXPECT_NEAR(direction.x, 0.0, 1e-12);
    EXPECT_NEAR(direction.y, 1.0, 1e-12);
    EXPECT_NEAR(direction.z, 0.0, 1e-12);
    EXPECT_NEAR(origin.y, -10.0, 1e-12);

    // Heading 90 looks along +X, pitch -90 straight down.
    ViewCamera::viewportToRay(
        ViewPose { { 0, 0, 0 }, 10.0, 90, 0, 0 }.camera(), t, false, { 0.5, 0.5 }, origin, direction);
    EXPECT_NEAR(direction.x, 1.0, 1e-12);
    ViewCamera::viewportToRay(
        ViewPose { { 0, 0, 0 }, 10.0, 0, -90, 0 }.camera(), t, false, { 0.5, 0.5 }, origin, direction);
    EXPECT_NEAR(direction.z, -1.0, 1e-12);
    EXPECT_NEAR(origin.z, 10.0, 1e-12);
}

TEST(ViewCamera, WorldToPixelAndRayAgreeWithThePinholeOfTheViewFrame)
{
    const int width = 400;
    const int height = 300;
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(45.0, width, height);
    const ViewPose poses[] = { { { 1.0, 2.0, 0.5 }, 12.0, 30.0, -20.0, 10.0 },
        { { -3.0, 0.0, 1.0 }, 7.0, 200.0, 35.0, -15.0 }, { { 0.0, 0.0, 0.0 }, 5.0, 0.0, 0.0, 0.0 } };
    const Eigen::Vector3d points[] = { { 0.5, 1.0, 0.25 }, { -1.0, 3.0, 1.5 }, { 2.0, -0.5, -0.75 } };
    for (const ViewPose& pose : poses) {
        const amath::Ctransform3D view = pose.camera();
        for (const Eigen::Vector3d& p : points) {
            const Eigen::Vector2d expected = perspectivePixel(pose, t, width, height, p);
            amath::Avec2<int> pixel;
            ASSERT_TRUE(
                ViewCamera::worldToPixel(view, t, false, width, height, { p.x(), p.y(), p.z() }, pixel));
            // Pixels are the continuous position cut to whole numbers. In the third pose the first
            // point lies at depth 6 and falls at about (230.2, 134.9), which gives pixel (230,
            // 134).
            EXPECT_EQ(pixel.x, int(expected.x()));
            EXPECT_EQ(pixel.y, int(expected.y()));

            amath::Avec3<double> o;
            amath::Avec3<double> d;
            // The ray takes the uncut position, with the row flipped because viewport y counts
            // upwards. Starting from the whole pixel would miss the point by a fraction of a
            // pixel, far more than the 1e-9 allowed below.
            ViewCamera::viewportToRay(
                view, t, false, { expected.x() / width, 1.0 - expected.y() / height }, o, d);
            const Eigen::Vector3d origin(o.x, o.y, o.z);
            const Eigen::Vector3d direction(d.x, d.y, d.z);
            EXPECT_NEAR(direction.norm(), 1.0, 1e-12);
            // With a direction of length 1, the length of this cross product is the distance of
            // the point from the ray.
            EXPECT_LT(((p - origin).cross(direction)).norm(), 1e-9);
            EXPECT_LT((origin - pose.eye()).norm(), 1e-9);
        }
    }
}

TEST(ViewCamera, OrthographicRaysRunParallelFromTheEyePlane)
{
    const int width = 400;
    const int height = 300;
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(45.0, width, height);
    const ViewPose pose { { 1.0, 2.0, 0.5 }, 12.0, 30.0, -20.0, 10.0 };
    const amath::Ctransform3D view = pose.camera();
    const Eigen::Vector3d p(0.5, 1.0, 0.25);
    // The orthographic picture shows at the orbit centre's depth what the perspective one shows there.
    const Eigen::Vector3d q = pose.toView(p);
    // Depth does not enter: the half width shown is 12 × 0.5523 = 6.63 for 200 pixels, the half
    // height 12 × 0.4142 = 4.97 for 150, about 30.2 pixels per metre both ways.
    const Eigen::Vector2d expected(width / 2.0 + q.x() * (width / 2.0) / (pose.distance * t.right),
        height / 2.0 - q.z() * (height / 2.0) / (pose.distance * t.top));
    amath::Avec2<int> pixel;
    ASSERT_TRUE(ViewCamera::worldToPixel(view, t, true, width, height, { p.x(), p.y(), p.z() }, pixel));
    EXPECT_EQ(pixel.x, int(expected.x()));
    EXPECT_EQ(pixel.y, int(expected.y()));

    amath::Avec3<double> o;
    amath::Avec3<double> d;
    ViewCamera::viewportToRay(view, t, true, { expected.x() / width, 1.0 - expected.y() / height }, o, d);
    const Eigen::Vector3d origin(o.x, o.y, o.z);
    const Eigen::Vector3d direction(d.x, d.y, d.z);
    // The direction equals the viewing direction although the pixel is off the centre; only the
    // origin shifts, within the plane of the eye.
    EXPECT_LT((direction - pose.rotation() * Eigen::Vector3d::UnitY()).norm(), 1e-12);
    EXPECT_LT(((p - origin).cross(direction)).norm(), 1e-9);
    EXPECT_NEAR(pose.toView(origin).y(), 0.0, 1e-9);
}

TEST(ViewCamera, PointsBehindOrInTheEyePlaneHaveNoPixel)
{
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(45.0, 400, 300);
    // The eye stands at y = -10, so the three points below have depths 0, -2 and 0.01. The
    // orthographic case follows the same rule, although it needs no division by depth.
    const amath::Ctransform3D view = ViewPose { { 0, 0, 0 }, 10.0, 0, 0, 0 }.camera();
    amath::Avec2<int> pixel;
    for (bool orthographic : { false, true }) {
        EXPECT_FALSE(ViewCamera::worldToPixel(view, t, orthographic, 400, 300, { 0.0, -10.0, 0.0 }, pixel));
        EXPECT_FALSE(ViewCamera::worldToPixel(view, t, orthographic, 400, 300, { 1.0, -12.0, 0.0 }, pixel));
        EXPECT_TRUE(ViewCamera::worldToPixel(view, t, orthographic, 400, 300, { 0.0, -9.99, 0.0 }, pixel));
    }
}

TEST(ViewCamera, PanMovesTheSceneWithTheMouse)
{
    const int width = 400;
    const int height = 300;
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(45.0, width, height);
    const ViewPose pose { { 1.0, 2.0, 0.5 }, 12.0, 30.0, -20.0, 10.0 };
    const struct
    {
        int dx;
        int dy;
    } moves[] = { { 10, 0 }, { 0, 7 }, { -25, 13 } };
    for (const auto& m : moves) {
        // One pixel is worth 2 × 12 × 0.4142 / 300 = 0.033 m at the orbit centre's depth, so a
        // drag of 10 shifts the centre by about 0.33 m, against the mouse. Height and top edge
        // suffice because pixels are square.
        const amath::Avec3<double> c = ViewCamera::pannedCentre(pose.camera(), t, height, m.dx, m.dy);
        ViewPose moved = pose;
        moved.centre = Eigen::Vector3d(c.x, c.y, c.z);
        // The point that was under the mouse at the orbit centre's depth stays under it.
        const Eigen::Vector2d before = perspectivePixel(pose, t, width, height, pose.centre);
        const Eigen::Vector2d after = perspectivePixel(moved, t, width, height, pose.centre);
        EXPECT_NEAR(after.x() - before.x(), m.dx, 1e-4);
        EXPECT_NEAR(after.y() - before.y(), m.dy, 1e-4);
        // Panning stays in the plane parallel to the picture; a change in depth would alter the
        // scale and act as a zoom.
        EXPECT_NEAR(moved.toView(pose.centre).y(), pose.distance, 1e-9);
    }
}
