// The point-cloud editor's cleaning and meshing without widgets, on scenes with a known answer.
#include "ui/view3d/CloudCleaning.h"

#include "bench/common/PoolSize.h"
#include "core/geometry/CMesh.h"
#include "tests/view3d/CleaningScenes.h"
#include "ui/view3d/PointNT.h"

#include <gtest/gtest.h>

#include <pcl/features/normal_3d.h>
#include <pcl/search/kdtree.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace cleaningScenes;

// The scene makes the answer certain. 3000 points fill a cube with sides of 200, and ten stand
// about 2000 or more away. Ten are fewer than the 50 neighbours asked for, so a far point cannot
// find enough company among its own kind, and its mean distance stays large.
TEST(CloudCleaningMarks, StatisticalOutliersAreExactlyTheFarPoints)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> inside(-100.0f, 100.0f);
    PointCloudT cloud;
    for (int i = 0; i < 3000; ++i)
        cloud.push_back(point(inside(random), inside(random), inside(random)));
    std::vector<std::size_t> far;
    for (int i = 0; i < 10; ++i) {
        // The index is taken before the point is added, so size() is the position it will get. The
        // expected marks are 3000 to 3004, then 3005 for the point without a position, then 3006
        // to 3010.
        far.push_back(cloud.size());
        const float a = float(i) * 0.6f;
        cloud.push_back(point(2000.0f * std::cos(a), 2000.0f * std::sin(a), 500.0f * float(i - 5)));
        if (i == 4) {
            // A point without a position among them, which the library itself would keep.
            far.push_back(cloud.size());
            cloud.push_back(point(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
        }
    }
    // push_back leaves this flag as it is, and the point library skips its NaN checks in a cloud
    // flagged dense, so it has to be cleared by hand.
    cloud.is_dense = false;
    EXPECT_EQ(marked(CloudCleaning::statisticalOutliers(cloud, 50, 2.0)), far);
    EXPECT_TRUE(CloudCleaning::statisticalOutliers(PointCloudT(), 50, 2.0).empty());
}

TEST(CloudCleaningMarks, SolitaryPointsHaveFewerThanTheMinimumWithinTheRadius)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> inside(0.0f, 400.0f);
    PointCloudT cloud;
    // The box is 400 x 400 x 200, so a sphere of radius 50 holds about ten of the 600 points
    // inside it and fewer near the walls. That puts points on either side of the minimum of five.
    for (int i = 0; i < 600; ++i)
        cloud.push_back(point(inside(random), inside(random), inside(random) * 0.5f));
    // Counted by brute force: the other points within 50 mm.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        int near = 0;
        for (std::size_t j = 0; j < cloud.size(); ++j) {
            if (j != i && (cloud[i].getVector3fMap() - cloud[j].getVector3fMap()).norm() <= 50.0f)
                ++near;
        }
        if (near < 5)
            expected.push_back(i);
    }
    // Guards the scene, not the function under test: if nearly all or nearly no points were
    // solitary, the comparison below would prove little.
    ASSERT_GT(expected.size(), 20u);
    ASSERT_LT(expected.size(), cloud.size() - 20);
    EXPECT_EQ(marked(CloudCleaning::solitaryPoints(cloud, 50.0, 5)), expected);
}

TEST(CloudCleaningMarks, RangeMarksTheFieldsValuesInsideTheLimits)
{
    // Normals from straight down to straight up in 7° steps (never at 30°), intensities 0 .. 1.8.
    PointCloudT cloud;
    for (int i = 0; i <= 25; ++i) {
        const double elevation = (-90.0 + 7.0 * i) * M_PI / 180.0;
        PointNT p = point(float(i), 0.0f, 0.0f);
        p.normal_x = float(std::cos(elevation));
        p.normal_z = float(std::sin(elevation));
        // The offset keeps the values off the limits used below. For 0.2 to 0.6 the indices 3
        // (0.22) to 8 (0.57) match, while 2 gives 0.15 and 9 gives 0.64.
        p.intensity = 0.07f * float(i) + 0.01f;
        p.r = 200;
        cloud.push_back(p);
    }
    // Builds the expected indices from a condition written out by hand. It reads the cloud by
    // reference while the table is initialised, so the cloud must be filled first.
    const auto where = [&](auto keep) {
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            if (keep(cloud[i]))
                indices.push_back(i);
        }
        return indices;
    };
    // For normal_z from 0.5 the first match is index 18 at 36°, as 17 lies at 29°. For normal_x up
    // to 0.5 both steep ends match, indices 0 to 4 and 22 to 25.
    const struct
    {
        const char* field;
        float min;
        float max;
        std::vector<std::size_t> expected;
    } cases[] = {
        // At least 30° above the horizontal.
        { "normal_z", 0.5f, 1.0f, where([](const PointNT& p) { return std::asin(p.normal_z) >= M_PI / 6; }) },
        { "normal_x", -1.0f, 0.5f, where([](const PointNT& p) { return p.normal_x <= 0.5f; }) },
        { "intensity", 0.2f, 0.6f,
            where([](const PointNT& p) { return p.intensity >= 0.2f && p.intensity <= 0.6f; }) },
        { "curvature", -1.0f, 1.0f, where([](const PointNT&) { return true; }) },
        // The colour is the packed "rgb" field; there is no channel of its own.
        { "r", -1.0f, 1.0f, {} },
        { "red", -1.0f, 1.0f, {} },
        { "normal_z", 1.0f, 0.5f, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::vector<bool> bits = CloudCleaning::inRange(cloud, c.field, c.min, c.max);
        // The mask keeps one bit for each point even when the field is unknown or the limits are
        // reversed. The list of marked indices alone would not show a mask that is too short.
        EXPECT_EQ(bits.size(), cloud.size());
        EXPECT_EQ(marked(bits), c.expected);
    }
}

TEST(CloudCleaningNormals, AFlatPatchFacesTheViewpointWhateverTheThreadCount)
{
    PointCloudT cloud = cloudOf(flatPatch(120, 3));
    const PointCloudT before = cloud;
    ASSERT_TRUE(CloudCleaning::estimateNormals(cloud, 20, { 0.0f, 0.0f, 800.0f }));
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const PointNT& p = cloud[i];
        ASSERT_NEAR(p.normal_x, 0.0f, 1e-3f) << i;
        ASSERT_NEAR(p.normal_y, 0.0f, 1e-3f) << i;
        ASSERT_NEAR(p.normal_z, 1.0f, 1e-3f) << i;
        ASSERT_NEAR(p.curvature, 0.0f, 1e-6f) << i;
        ASSERT_EQ(p.getVector3fMap(), before[i].getVector3fMap()) << i;
    }
    // Seen from below the same patch faces down.
    PointCloudT below = before;
    ASSERT_TRUE(CloudCleaning::estimateNormals(below, 20, { 0.0f, 0.0f, -800.0f }));
    EXPECT_NEAR(below[7000].normal_z, -1.0f, 1e-3f);

    PointCloudT single = before;
    {
        const PoolSize pool(1);
        ASSERT_TRUE(CloudCleaning::estimateNormals(single, 20, { 0.0f, 0.0f, 800.0f }));
    }
    // This compares bytes, so a difference in the last bit or a zero of the other sign fails too.
    // Both clouds started as the same points, which leaves the pool size as the one difference
    // between the runs.
    EXPECT_EQ(std::memcmp(single.data(), cloud.data(), cloud.size() * sizeof(PointNT)), 0)
        << "the normals depend on the thread count";
}

TEST(CloudCleaningNormals, TheSameAsThePointLibrarysEstimationOnACurvedScan)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<float> inside(-1500.0f, 1500.0f);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    PointCloudT cloud;
    pcl::PointCloud<pcl::PointXYZ>::Ptr positions(new pcl::PointCloud<pcl::PointXYZ>);
    for (int i = 0; i < 40000; ++i) {
        const float x = inside(random);
        const float y = inside(random);
        // A saddle with noise. On the smooth surface the viewpoint stands 800 + z above the
        // tangent plane at a point, at least 462.5 here, so the side a normal faces is clear and
        // both estimations must agree on its sign.
        const float z = 0.0003f * (x * x - 0.5f * y * y) + noise(random);
        cloud.push_back(point(x, y, z));
        positions->push_back({ x, y, z });
    }
    pcl::NormalEstimation<pcl::PointXYZ, pcl::Normal> estimation;
    estimation.setInputCloud(positions);
    estimation.setSearchMethod(
        pcl::search::KdTree<pcl::PointXYZ>::Ptr(new pcl::search::KdTree<pcl::PointXYZ>));
    estimation.setKSearch(20);
    estimation.setViewPoint(0.0f, 0.0f, 800.0f);
    pcl::PointCloud<pcl::Normal> reference;
    estimation.compute(reference);

    ASSERT_TRUE(CloudCleaning::estimateNormals(cloud, 20, { 0.0f, 0.0f, 800.0f }));
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        ASSERT_NEAR(cloud[i].normal_x, reference[i].normal_x, 1e-5f) << i;
        ASSERT_NEAR(cloud[i].normal_y, reference[i].normal_y, 1e-5f) << i;
        ASSERT_NEAR(cloud[i].normal_z, reference[i].normal_z, 1e-5f) << i;
        ASSERT_NEAR(cloud[i].curvature, reference[i].curvature, 1e-5f) << i;
    }
}

TEST(CloudCleaningNormals, PointsWithoutAPlaneGetZeroNormals)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PointCloudT two;
    two.push_back(point(0.0f, 0.0f, 0.0f));
    two.push_back(point(10.0f, 0.0f, 0.0f));
    // A normal left from before, to show that the estimation overwrites it with zeros when two
    // points are too few for a plane.
    two[0].normal_z = 1.0f;
    ASSERT_TRUE(CloudCleaning::estimateNormals(two, 20, { 0.0f, 0.0f, 800.0f }));
    PointCloudT patch = cloudOf(flatPatch(10, 4));
    patch.push_back(point(nan, 0.0f, 0.0f));
    patch.is_dense = false;
    ASSERT_TRUE(CloudCleaning::estimateNormals(patch, 20, { 0.0f, 0.0f, 800.0f }));
    for (const PointNT* p : { &two[0], &two[1], &patch.back() }) {
        EXPECT_EQ(p->normal_x, 0.0f);
        EXPECT_EQ(p->normal_y, 0.0f);
        EXPECT_EQ(p->normal_z, 0.0f);
        EXPECT_EQ(p->curvature, 0.0f);
    }
    EXPECT_NEAR(patch[0].normal_z, 1.0f, 1e-3f);
    // Both points now have zero normals, which counts as having none. The patch still counts as
    // having them, although the normal of its last point is zero.
    EXPECT_FALSE(CloudCleaning::hasNormals(two));
    EXPECT_TRUE(CloudCleaning::hasNormals(patch));
}

TEST(CloudCleaningNormals, StopEndsBetweenBlocksAndSaysSo)
{
    PointCloudT cloud = cloudOf(flatPatch(300, 6));
    // On one thread the blocks run one after the other, so a stop after the first leaves the rest.
    const PoolSize pool(1);
    std::atomic<int> asked { 0 };
    std::atomic<std::size_t> lastTotal { 0 };
    const bool completed = CloudCleaning::estimateNormals(
        cloud, 20, { 0.0f, 0.0f, 800.0f }, [&](std::size_t done, std::size_t total) {
            lastTotal = total;
            // True asks for a stop. The first call lets the work go on whatever it reports, and a
            // later one stops it once some points are done. The counter goes up on each call
            // because it stands left of the &&.
            return ++asked > 1 && done > 0;
        });
    EXPECT_FALSE(completed);
    EXPECT_EQ(lastTotal.load(), cloud.size());
    // In a flat patch seen from above an estimated normal_z is near 1, so an exact zero marks a
    // point that the run did not reach.
    EXPECT_TRUE(std::any_of(cloud.begin(), cloud.end(), [](const PointNT& p) { return p.normal_z == 0.0f; }))
        << "a stopped estimation still did every point";
    EXPECT_FALSE(CloudCleaning::estimateNormals(
        cloud, 20, { 0.0f, 0.0f, 800.0f }, [](std::size_t, std::size_t) { return true; }));
}

TEST(CloudCleaningMesh, PoissonOfATwoMetreSphereLiesOnItWithinHalfAPercent)
{
    const PointCloudT cloud = cloudOf(sphere(20000, 1000.0f));
    math::CMesh mesh;
    ASSERT_TRUE(CloudCleaning::poissonMesh(cloud, 6, mesh));
    ASSERT_GT(mesh.indices.size(), 300u);
    EXPECT_TRUE(mesh.isConsistent(true)) << mesh.consistencyError(true).toStdString();
    ASSERT_EQ(mesh.normals.size(), mesh.coords.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < mesh.coords.size(); ++i) {
        const amath::Avec3<double>& v = mesh.coords[i];
        const double radius = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        worst = std::max(worst, std::abs(radius - 1000.0));
        // For a normal of unit length, the dot product divided by the radius is the cosine of its
        // angle to the outward direction. The limit of 0.9 allows about 26° and rejects a normal
        // that points inwards.
        const amath::Avec3<double>& n = mesh.normals[i];
        // The triangles face outwards, as the points' normals do.
        EXPECT_GT((n.x * v.x + n.y * v.y + n.z * v.z) / radius, 0.9) << i;
    }
    EXPECT_LT(worst, 5.0);
    for (const amath::Avec2<double>& uv : mesh.uvs)
        EXPECT_TRUE(uv.x == 0.0 && uv.y == 0.0);
}

TEST(CloudCleaningMesh, NoSurfaceLeavesTheMeshAsItWas)
{
    math::CMesh held;
    held.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    held.indices = { 0, 1, 2 };
    PointCloudT withoutNormals = cloudOf(sphere(5000, 1000.0f));
    for (PointNT& p : withoutNormals)
        p.normal_x = p.normal_y = p.normal_z = 0.0f;
    // The sphere with its normals is good input, so at depths 0, 1 and 4 the depth alone is the
    // reason for the refusal. At depth 6 the cloud is the reason.
    const struct
    {
        const char* name;
        PointCloudT cloud;
        int depth;
    } cases[] = {
        { "no normals", withoutNormals, 6 },
        { "depth 0", cloudOf(sphere(5000, 1000.0f)), 0 },
        { "depth 1", cloudOf(sphere(5000, 1000.0f)), 1 },
        { "depth 4", cloudOf(sphere(5000, 1000.0f)), 4 },
        { "no points", PointCloudT(), 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        math::CMesh mesh = held;
        EXPECT_FALSE(CloudCleaning::poissonMesh(c.cloud, c.depth, mesh));
        EXPECT_EQ(mesh.coords.size(), 3u);
        EXPECT_EQ(mesh.indices, held.indices);
    }
}
