/*
 * Checks operations on a point cloud and its selection, using a few points whose results can be
 * worked out by hand. The selection is a list of bits beside the cloud: copying takes the selected
 * points, or all of them when no bit is set, and appending lengthens cloud and bits together. The
 * frame tools move or turn the whole cloud, with its normals and sensor origin, according to a
 * picked point. Moved coordinates are compared within a tolerance, while copies and the case
 * without a turn must match exactly.
 */
#include "ui/view3d/CloudContent.h"

#include "tests/view3d/CloudPoints.h"
#include "ui/view3d/PointNT.h"

#include <gtest/gtest.h>

#include <vector>

using CloudContent::FrameTool;

namespace {

std::vector<float> xsOf(const PointCloudT& cloud)
{
    std::vector<float> xs;
    for (const PointNT& p : cloud)
        xs.push_back(p.x);
    return xs;
}

void expectAt(const PointNT& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.y, y, 1e-4f) << what;
    EXPECT_NEAR(p.z, z, 1e-4f) << what;
}

void expectNormal(const PointNT& p, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(p.normal_x, x, 1e-6f) << what;
    EXPECT_NEAR(p.normal_y, y, 1e-6f) << what;
    EXPECT_NEAR(p.normal_z, z, 1e-6f) << what;
}

} // namespace

TEST(CloudContent, ActiveCopyIsTheSelectionOrEveryPoint)
{
    const PointCloudT cloud = cloudOf({ point(0, 0, 0), point(1, 0, 0), point(2, 0, 0), point(3, 0, 0) });
    // No bit set means every point, so the first and the last row expect the same copy.
    const struct
    {
        std::vector<bool> selection;
        std::vector<float> xs;
    } cases[] = {
        { { false, false, false, false }, { 0, 1, 2, 3 } },
        { { false, false, true, false }, { 2 } },
        { { true, false, true, true }, { 0, 2, 3 } },
        { { true, true, true, true }, { 0, 1, 2, 3 } },
    };
    for (const auto& c : cases) {
        const auto copy = CloudContent::activeCopy(cloud, c.selection);
        EXPECT_EQ(xsOf(*copy), c.xs);
        EXPECT_EQ(copy->width, c.xs.size());
        EXPECT_EQ(copy->height, 1u);
        const std::vector<amath::Avec3<double>> positions = CloudContent::activePositions(cloud, c.selection);
        ASSERT_EQ(positions.size(), c.xs.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(positions[i].x, double(c.xs[i]));
    }

    // An independent copy, in double precision the float value itself.
    PointCloudT one = cloudOf({ point(0.1f, -0.2f, 0.3f) });
    // No bit is set, so the single point is copied. Writing to the copy must leave the source
    // alone.
    auto copy = CloudContent::activeCopy(one, { false });
    copy->front().x = 99.0f;
    EXPECT_EQ(one.front().x, 0.1f);
    EXPECT_EQ(CloudContent::activePositions(one, { false }).front().y, double(-0.2f));

    EXPECT_TRUE(CloudContent::activeCopy(PointCloudT(), {})->empty());
    EXPECT_TRUE(CloudContent::activePositions(PointCloudT(), {}).empty());
}

TEST(CloudContent, AppendingAddsClearedBitsAndKeepsTheCloudUnorganised)
{
    PointCloudT cloud = cloudOf({ point(0, 0, 0), point(1, 0, 0) });
    std::vector<bool> selection = { true, false };

    // A null range is an empty one and must change neither the points nor the bits.
    CloudContent::append(cloud, selection, nullptr, nullptr);
    EXPECT_EQ(cloud.size(), 2u);
    EXPECT_EQ(selection, std::vector<bool>({ true, false }));

    const std::vector<PointNT> more = { point(7, 8, 9, 0, 0, 1), point(5, 5, 5) };
    // The second pointer is one past the last point. Two new points add two cleared bits, and the
    // width has to become 4 with height 1 to agree with the number of points.
    CloudContent::append(cloud, selection, more.data(), more.data() + more.size());
    EXPECT_EQ(xsOf(cloud), std::vector<float>({ 0, 1, 7, 5 }));
    EXPECT_EQ(cloud[2].normal_z, 1.0f);
    EXPECT_EQ(cloud.width, 4u);
    EXPECT_EQ(cloud.height, 1u);
    EXPECT_EQ(selection, std::vector<bool>({ true, false, false, false }));
}

TEST(CloudContent, FrameToolsPutThePickedPointOnTheAxes)
{
    // East brings the picked point onto +X and North onto +Y, both by a turn about Z that keeps
    // its height. For (3, 4, 5) East gives x' = 0.6x + 0.8y and y' = 0.6y - 0.8x, so (10, 20)
    // becomes (22, 4). A point on the Z axis has no direction to turn from, so nothing moves.
    const struct
    {
        FrameTool tool;
        Eigen::Vector3f picked;
        Eigen::Vector3f pickedAfter;
        Eigen::Vector3f other; // (10, 20, 30) afterwards
    } cases[] = {
        { FrameTool::Origin, { 3, 4, 5 }, { 0, 0, 0 }, { 7, 16, 25 } },
        // cos 0.6, sin 0.8: East turns by −53.13°, North by +36.87°.
        { FrameTool::East, { 3, 4, 5 }, { 5, 0, 5 }, { 22, 4, 30 } },
        { FrameTool::North, { 3, 4, 5 }, { 0, 5, 5 }, { -4, 22, 30 } },
        { FrameTool::East, { 0, -2, 1 }, { 2, 0, 1 }, { -20, 10, 30 } },
        { FrameTool::North, { 0, -2, 1 }, { 0, 2, 1 }, { -10, -20, 30 } },
        { FrameTool::East, { 0, 0, 7 }, { 0, 0, 7 }, { 10, 20, 30 } },
        { FrameTool::North, { 0, 0, 7 }, { 0, 0, 7 }, { 10, 20, 30 } },
    };
    for (const auto& c : cases) {
        PointCloudT cloud = cloudOf(
            { point(c.picked.x(), c.picked.y(), c.picked.z(), 0, -1, 0), point(10, 20, 30, 1, 0, 0) });
        CloudContent::applyFrameTool(c.tool, cloud, c.picked);
        expectAt(cloud[0], c.pickedAfter.x(), c.pickedAfter.y(), c.pickedAfter.z(), "picked");
        expectAt(cloud[1], c.other.x(), c.other.y(), c.other.z(), "other");
        // The normals turn with the points (and the origin tool moves none).
        const Eigen::Matrix3f turn = CloudContent::frameTransform(c.tool, c.picked).topLeftCorner<3, 3>();
        // The expected normals come from frameTransform itself, so this shows that cloud and
        // matrix agree, not that the angle is right. The fixed normals after the loop check the
        // direction independently.
        const Eigen::Vector3f n0 = turn * Eigen::Vector3f(0, -1, 0);
        const Eigen::Vector3f n1 = turn * Eigen::Vector3f(1, 0, 0);
        expectNormal(cloud[0], n0.x(), n0.y(), n0.z(), "picked normal");
        expectNormal(cloud[1], n1.x(), n1.y(), n1.z(), "other normal");
        EXPECT_NEAR(n1.norm(), 1.0f, 1e-6f);
    }

    // (0, -2, 1) East: a quarter turn anticlockwise, so the normals go from -Y to +X and from +X to +Y.
    PointCloudT cloud = cloudOf({ point(0, -2, 1, 0, -1, 0), point(1, 0, 0, 1, 0, 0) });
    CloudContent::applyFrameTool(FrameTool::East, cloud, { 0, -2, 1 });
    expectNormal(cloud[0], 1, 0, 0, "first normal");
    expectNormal(cloud[1], 0, 1, 0, "second normal");

    // On the Z axis nothing turns, not even by rounding.
    cloud = cloudOf({ point(0, 0, 7, 0.6f, 0.8f, 0), point(1.1f, -2.3f, 4.7f, 0, 0.6f, 0.8f) });
    // Both tools run on the same cloud one after the other, and each result is compared exactly
    // with this copy. A matrix whose cosine is only nearly 1 would alter coordinates such as 1.1
    // and fail.
    const PointCloudT before = cloud;
    for (FrameTool tool : { FrameTool::East, FrameTool::North }) {
        CloudContent::applyFrameTool(tool, cloud, { 0, 0, 7 });
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            EXPECT_EQ(cloud[i].getVector3fMap(), before[i].getVector3fMap());
            EXPECT_EQ(cloud[i].getNormalVector3fMap(), before[i].getNormalVector3fMap());
        }
    }
}

TEST(CloudContent, FrameToolsMoveTheSensorOriginAndKeepItsOrientation)
{
    const Eigen::Quaternionf orientation(Eigen::AngleAxisf(0.3f, Eigen::Vector3f(0, 0.6f, 0.8f)));
    const struct
    {
        FrameTool tool;
        Eigen::Vector4f origin;
        Eigen::Vector4f after;
    } cases[] = {
        { FrameTool::Origin, { 1, 2, 3, 1 }, { -2, -2, -2, 1 } },
        // A homogeneous origin with w = 2 moves by twice the picked point.
        { FrameTool::Origin, { 1, 2, 3, 2 }, { -5, -6, -7, 2 } },
        { FrameTool::East, { 1, 2, 3, 1 }, { 2.2f, 0.4f, 3, 1 } },
        { FrameTool::North, { 1, 2, 3, 1 }, { -0.4f, 2.2f, 3, 1 } },
    };
    // The origin goes through the same transform as the points: East takes (1, 2) to (0.6 + 1.6,
    // 1.2 - 0.8), which is (2.2, 0.4). The orientation must come back unchanged, to the last bit.
    for (const auto& c : cases) {
        PointCloudT cloud = cloudOf({ point(3, 4, 5) });
        cloud.sensor_origin_ = c.origin;
        cloud.sensor_orientation_ = orientation;
        CloudContent::applyFrameTool(c.tool, cloud, { 3, 4, 5 });
        EXPECT_TRUE(cloud.sensor_origin_.isApprox(c.after, 1e-6f)) << cloud.sensor_origin_.transpose();
        EXPECT_EQ(cloud.sensor_orientation_.coeffs(), orientation.coeffs());
    }
}
