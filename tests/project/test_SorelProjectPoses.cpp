/*
 * Checks the geometry SorelProject derives from measured points, using made-up measurements whose
 * right answer is known beforehand. Each test stores pixel and point pairs from a formula for a
 * projector, then asks the project or FrustumGenerator3D for the result and compares it with the
 * values behind the formula. The first recovers a projector's pose and frustum, the second an
 * optimum view of a tilted plane, the third the fade values that even out two projectors. Angles
 * are in degrees, and a pose looks along +y with x to the right and z up.
 */
#include "core/blending/UniformityCorrection.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/FrustumGenerator3D.h"
#include "core/geometry/MathConstants.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using amath::Avec2;
using amath::Avec3;

namespace {

// The picture size shared by the channels, the pixel lattices and the projector model. They have
// to agree, since the model turns a pixel into a ray by dividing by these values.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A distortion-free projector: pose and frustum extents (degrees) as its device record holds them.
struct KnownProjector
{
    // The values differ from each other, and left differs from right, so swapped axes, swapped
    // sides or a wrong sign in the estimate would show.
    Avec3<double> position { 200, -3000, 100 };
    double heading = 10, pitch = -5, bank = 3;
    double left = 20, right = 25, top = 12;
    // The bottom extent that the square pixels of a 1920 x 1080 image leave.
    double bottom() const
    {
        // Pixels per unit of tangent. With 20 and 25 degrees the width spans 0.364 + 0.466 =
        // 0.830, so fx is about 2312. The height then spans 1080 / 2312 = 0.467, and taking off
        // tan 12 = 0.213 leaves 0.254, about 14.3 degrees.
        const double fx = kWidth / (std::tan(left * math::kDegToRad) + std::tan(right * math::kDegToRad));
        return std::atan(kHeight / fx - std::tan(top * math::kDegToRad)) * math::kRadToDeg;
    }

    // The point its pixel lights at the given distance along the ray.
    Avec3<double> light(double x, double y, double depth) const
    {
        const double tl = std::tan(left * math::kDegToRad), tr = std::tan(right * math::kDegToRad);
        const double tt = std::tan(top * math::kDegToRad), tb = std::tan(bottom() * math::kDegToRad);
        // Tangents vary linearly across the picture, angles do not. a runs from -tl at x = 0 to tr
        // at the right edge, and b from tt at y = 0 down to -tb, because pixel rows count
        // downwards while z points up.
        const double a = x / kWidth * (tl + tr) - tl;
        const double b = tt - y / kHeight * (tb + tt);
        amath::Ctransform3D pose;
        pose.setHeading(heading);
        pose.setPitch(pitch);
        pose.setBank(bank);
        // The forward part of the ray is 1 before the rotation, so depth counts along the viewing
        // axis; the distance from the projector to the point is longer for pixels away from that
        // axis.
        const Eigen::Vector3d d = pose.getRotation() * Eigen::Vector3d(a, 1, b);
        return position + Avec3<double>(d.x(), d.y(), d.z()) * depth;
    }
};

class ProjectPoses : public ProjectTest
{
};

} // namespace

// Recovers pose and extents from pixel and point pairs alone, then makes sure that the estimate is
// handed out without replacing the stored record.
TEST_F(ProjectPoses, AutomaticDeviceRecordIsTheMeasuredProjectorsPose)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWidth, kHeight);
    project.autoUniformity = false;
    // Three coordinates, three angles and four extents are ten unknowns, while points on a single
    // plane give only the eight values of a homography. That is why the depth below varies: 3000
    // at pixel (0, 0), but 3300 at (0, 1000).
    const KnownProjector known;
    // A surface that is not flat: distance along each ray varies with the pixel.
    storeMeasuredPairs(*project.database, 0, pixelLattice(kWidth, kHeight, 13, 9),
        [&](double x, double y) { return known.light(x, y, 3000 + 400 * std::sin(x / 500) + 0.3 * y); });

    project.autoFrustumPM = false;
    EXPECT_EQ(project.getPhysicalDeviceData(0, true).left, 45.0f) << "off: the stored record";
    project.autoFrustumPM = true;
    // The same request as before the switch was turned on, now answered from the measurements. The
    // tolerances leave room for a numerical solution: half a unit in position and a hundredth of a
    // degree in the angles.
    const PhysicalDeviceData device = project.getPhysicalDeviceData(0, true);
    EXPECT_NEAR(device.pos_x, known.position.x, 0.5);
    EXPECT_NEAR(device.pos_y, known.position.y, 0.5);
    EXPECT_NEAR(device.pos_z, known.position.z, 0.5);
    EXPECT_NEAR(device.heading, known.heading, 0.01);
    EXPECT_NEAR(device.pitch, known.pitch, 0.01);
    EXPECT_NEAR(device.bank, known.bank, 0.01);
    EXPECT_NEAR(device.left, known.left, 0.01);
    EXPECT_NEAR(device.right, known.right, 0.01);
    EXPECT_NEAR(device.top, known.top, 0.01);
    EXPECT_NEAR(device.bottom, known.bottom(), 0.01);
    EXPECT_EQ(project.getPhysicalDeviceData(0, false).left, 45.0f) << "the estimate is not stored";
}

// Covers the free view, the symmetric one in whole degrees, and the two cases that give back the
// default record: a closed database and a projector without measurements.
TEST_F(ProjectPoses, OptimumViewLooksAgainstTheScreenNormal)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWidth, kHeight);
    project.autoUniformity = false;
    // A tilted plane: right = (1.5, 0.3, 0) per pixel, up = (0, -0.4, 1.2) per pixel row upwards.
    auto place = [](double x, double y) {
        return Avec3<double>(-800 + 1.5 * x, 1000 + 0.3 * x + 0.4 * y, 500 - 1.2 * y);
    };
    storeMeasuredPairs(*project.database, 0, pixelLattice(kWidth, kHeight, 13, 9), place);
    ViewData start = project.getViewData(0);
    // Moves the eye in front of the plane, whose y runs from 1000 to 2008 over the picture, so all
    // depths are positive. The view is generated from this stored eye point, and the depth checks
    // below use the same one.
    start.y = -3000;
    project.setViewData(0, start);

    const ViewData view
        = FrustumGenerator3D::generateOptimumView(project, 0, false, 1, 1, false, false, false);
    EXPECT_EQ(view.projector, 0);
    const Avec3<double> right = Avec3<double>(1.5, 0.3, 0).normalized();
    const Avec3<double> up = Avec3<double>(0, -0.4, 1.2).normalized();
    // With x right, y forward and z up, right cross up points backwards, hence the minus sign.
    // Here it gives about (-0.186, 0.932, 0.311), which points away from the eye and into the
    // screen.
    const Avec3<double> along = (-right.cross(up)).normalized();
    amath::Ctransform3D pose;
    pose.setHeading(view.heading);
    pose.setPitch(view.pitch);
    // The view record calls this angle roll, the transform calls it bank.
    pose.setBank(view.roll);
    const Avec3<double> forward = pose.applyToDirection(Avec3<double>(0, 1, 0));
    EXPECT_NEAR(forward.x, along.x, 1e-6);
    EXPECT_NEAR(forward.y, along.y, 1e-6);
    EXPECT_NEAR(forward.z, along.z, 1e-6);
    const Avec3<double> viewUp = pose.applyToDirection(Avec3<double>(0, 0, 1));
    // Takes the part of up that lies across the viewing direction. Two directions coincide when
    // the dot product of the unit vector with the other equals the other's length, so one
    // comparison covers all three components.
    EXPECT_NEAR(viewUp.dot(up - along * up.dot(along)), (up - along * up.dot(along)).length(), 1e-6)
        << "the view's up follows the image's up";

    // The frustum holds the image's corners, the planes its depths.
    pose.setPos(Avec3<double>(0, -3000, 0));
    double minA = 1e9, maxA = -1e9, nearest = 1e9, farthest = 0;
    for (double x : { 0.0, double(kWidth) })
        for (double y : { 0.0, double(kHeight) }) {
            // In the view's own frame local.y is the depth and local.x / local.y the tangent of
            // the horizontal angle. On a plane both reach their extremes at the picture's corners,
            // so four points are enough.
            const Avec3<double> local = pose.applyInverse(place(x, y));
            minA = std::min(minA, local.x / local.y);
            maxA = std::max(maxA, local.x / local.y);
            nearest = std::min(nearest, local.y);
            farthest = std::max(farthest, local.y);
        }
    // Extents are stored as positive angles to either side. The smallest tangent lies on the left,
    // so its sign is turned.
    EXPECT_NEAR(view.left, -std::atan(minA) * math::kRadToDeg, 1e-3);
    EXPECT_NEAR(view.right, std::atan(maxA) * math::kRadToDeg, 1e-3);
    EXPECT_NEAR(view.nearPlane, nearest, 0.01);
    EXPECT_NEAR(view.farPlane, farthest, 0.01);
    EXPECT_NEAR(view.targetPlane, (nearest + farthest) / 2, 0.01);

    const ViewData symmetric
        = FrustumGenerator3D::generateOptimumView(project, 0, false, 1, 1, true, false, true);
    EXPECT_EQ(symmetric.left, symmetric.right);
    EXPECT_EQ(symmetric.top, symmetric.bottom);
    EXPECT_EQ(symmetric.left, std::round(symmetric.left)) << "whole degrees";

    // The flag is switched by hand to reach the closed case and put back at once, since the next
    // call and the end of the test still work with this database.
    project.database->isOpen = false;
    const ViewData closed
        = FrustumGenerator3D::generateOptimumView(project, 0, false, 1, 1, false, false, false);
    project.database->isOpen = true;
    EXPECT_EQ(closed.projector, -1);
    EXPECT_EQ(closed.id, -1);
    EXPECT_EQ(closed.nearPlane, 1000.0f);
    EXPECT_EQ(closed.targetPlane, 3000.0f);
    EXPECT_EQ(closed.farPlane, 5000.0f);

    const ViewData unmeasured
        = FrustumGenerator3D::generateOptimumView(project, 5, false, 1, 1, false, false, false);
    EXPECT_EQ(unmeasured.projector, -1) << "no mesh: the default record";
}

// The projectors light planes of different size, so their brightness differs by a known factor and
// the fade values can be worked out by hand.
TEST_F(ProjectPoses, UniformityPassOnAKnownPlane)
{
    SorelProject project;
    createProject(project);
    project.addChannel(kWidth, kHeight);
    project.addChannel(kWidth, kHeight);
    // Projector 1 covers twice the length on each side: a quarter of the luminance everywhere.
    storeMeasuredPairs(*project.database, 0, pixelLattice(kWidth, kHeight, 13, 9),
        [](double x, double y) { return Avec3<double>(x, 1000, -y); });
    storeMeasuredPairs(*project.database, 1, pixelLattice(kWidth, kHeight, 13, 9),
        [](double x, double y) { return Avec3<double>(2 * x, 1000, -2 * y); });
    // Both infos are first built with the correction off, so the later pass meets existing infos
    // and has to bring their fade values up to date.
    project.autoUniformity = false;
    project.getProjectorInfo(0);
    project.getProjectorInfo(1);
    project.autoUniformity = true;
    project.autoUniformityAmount = 0.75f;
    // Cleared so that a true value after the next getProjectorInfo shows that this call ran the
    // pass.
    project.uniformityApplied = false;

    const ProjectorInfo* first = project.getProjectorInfo(0);
    EXPECT_TRUE(project.uniformityApplied);
    const ProjectorInfo* second = project.getProjectorInfo(1);
    // T = L (1 - a) + H a with L = v and H = v / 4: T / v = 0.4375 and T / (v / 4) = 1.75, held at 1.
    ASSERT_EQ(first->grid.fadeValues.size(), size_t(Blending::kUniformityCells * Blending::kUniformityCells));
    // Both planes are lit evenly, so each cell must hold the same value; a deviation at the edge
    // cells would show up with its index.
    for (size_t i = 0; i < first->grid.fadeValues.size(); ++i) {
        EXPECT_NEAR(first->grid.fadeValues[i], 0.4375, 1e-9) << i;
        EXPECT_NEAR(second->grid.fadeValues[i], 1.0, 1e-12) << i;
    }
}
