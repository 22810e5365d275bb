#include "ui/view3d/CloudFitting.h"

#include "ui/view3d/PointNT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>

namespace {

PointCloudT randomCloud(std::size_t count, float extent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coordinate(0.0f, extent);
    PointCloudT cloud;
    for (std::size_t i = 0; i < count; ++i) {
        PointNT p;
        p.x = coordinate(rng);
        p.y = coordinate(rng);
        p.z = coordinate(rng) * 0.01f;
        cloud.push_back(p);
    }
    return cloud;
}

// Occupied cubes of edge `edge` anchored at the origin, counted without the point library.
std::size_t occupiedCubes(const PointCloudT& cloud, float edge)
{
    std::set<std::tuple<long, long, long>> cubes;
    for (const PointNT& p : cloud)
        cubes.emplace(
            long(std::floor(p.x / edge)), long(std::floor(p.y / edge)), long(std::floor(p.z / edge)));
    return cubes.size();
}

} // namespace

TEST(CloudFitting, DownsampleDoublesTheEdgeUntilTheBudgetHolds)
{
    const PointCloudT cloud = randomCloud(100000, 10000.0f, 7);
    PointCloudT thinned;
    const float returned = CloudFitting::downsample(cloud, thinned, 10000);
    const float last = returned / 2.0f;
    EXPECT_LE(thinned.size(), 10000u);
    EXPECT_EQ(thinned.size(), occupiedCubes(cloud, last));
    EXPECT_GT(occupiedCubes(cloud, last / 2.0f), 10000u);
    EXPECT_EQ(std::log2(returned), std::round(std::log2(returned)));
    EXPECT_EQ(thinned.height, 1u);
}

TEST(CloudFitting, DownsampleKeepsASmallCloudAndAnExplicitLeaf)
{
    const PointCloudT cloud = randomCloud(500, 1000.0f, 3);
    PointCloudT copy;
    EXPECT_EQ(CloudFitting::downsample(cloud, copy, 500), -1.0f);
    ASSERT_EQ(copy.size(), cloud.size());
    EXPECT_EQ(copy.width, 500u);
    EXPECT_EQ(copy.height, 1u);
    for (std::size_t i = 0; i < cloud.size(); ++i)
        EXPECT_EQ(copy[i].getVector3fMap(), cloud[i].getVector3fMap());

    PointCloudT filtered;
    EXPECT_EQ(CloudFitting::downsample(cloud, filtered, 500, 200.0f), 200.0f);
    EXPECT_EQ(filtered.size(), occupiedCubes(cloud, 200.0f));
}

// A budget of 0 (the spin box allows it) must end, with at most one point.
TEST(CloudFitting, DownsampleBudgetBelowOneCountsAsOne)
{
    // Points on both sides of the origin never share a cube of finite edge.
    PointCloudT cloud = randomCloud(2000, 1000.0f, 5);
    for (std::size_t i = 0; i < cloud.size(); i += 2)
        cloud[i].x = -cloud[i].x;
    for (const int budget : { 0, -5, 1 }) {
        SCOPED_TRACE(budget);
        PointCloudT thinned;
        CloudFitting::downsample(cloud, thinned, budget);
        EXPECT_EQ(thinned.size(), 1u);
    }
}
