// Normals of PointNT clouds on the point library's k-d tree, compiled here alone: its templates are slow to
// build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudCleaning.h"

#include "core/geometry/ParallelFor.h"
#include "ui/view3d/MortonCode.h"
#include "ui/view3d/PointNT.h"

#include <pcl/common/centroid.h>
#include <pcl/common/common.h>
#include <pcl/features/normal_3d.h>
#include <pcl/search/kdtree.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace CloudCleaning {

namespace {

// Large enough that a block's bookkeeping costs nothing, small enough for a moving bar and a quick Cancel.
constexpr std::size_t kBlock = 16384;

void clearNormal(PointNT& p)
{
    p.normal_x = p.normal_y = p.normal_z = 0.0f;
    p.curvature = 0.0f;
}

// The points in Morton order of their place in the bounding box: queries of neighbouring points walk the
// same branches of the tree and read the same points, where the file's order sends each to memory anew.
std::vector<std::uint32_t> spatialOrder(const Cloud& cloud)
{
    const std::size_t total = cloud.size();
    int indexBits = 1;
    while ((std::uint64_t(1) << indexBits) < total)
        ++indexBits;
    const int bits = std::min(21, (64 - indexBits) / 3);
    Eigen::Vector4f min, max;
    pcl::getMinMax3D(cloud, min, max);
    const Eigen::Array3f scale
        = float((1 << bits) - 1) / (max - min).head<3>().array().max(std::numeric_limits<float>::min());
    std::vector<std::uint64_t> keys(total);
    for (std::size_t i = 0; i < total; ++i) {
        const Eigen::Array3f at = (cloud[i].getArray3fMap() - min.head<3>().array()) * scale;
        std::uint64_t code = 0;
        for (int a = 0; a < 3; ++a) {
            // Non-finite points sort anywhere: they are only skipped.
            const float cell = std::isfinite(at[a]) ? std::clamp(at[a], 0.0f, float((1 << bits) - 1)) : 0.0f;
            code |= mortonSpread(std::uint64_t(cell)) << (2 - a);
        }
        keys[i] = code << indexBits | i;
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::uint32_t> order(total);
    const std::uint64_t mask = (std::uint64_t(1) << indexBits) - 1;
    for (std::size_t i = 0; i < total; ++i)
        order[i] = std::uint32_t(keys[i] & mask);
    return order;
}

} // namespace

bool estimateNormals(Cloud& cloud, int k, const Eigen::Vector3f& viewpoint, const Stop& stop)
{
    const std::size_t total = cloud.size();
    if (total == 0)
        return !(stop && stop(0, 0));
    // Searches read the tree and the positions only; each block writes the normals of its own points.
    const Cloud::ConstPtr points = borrowed(cloud);
    pcl::search::KdTree<PointNT> tree(true);
    tree.setInputCloud(points);

    const std::vector<std::uint32_t> order = spatialOrder(cloud);
    const std::size_t blocks = (total + kBlock - 1) / kBlock;
    std::atomic<std::size_t> done { 0 };
    std::atomic<bool> stopped { false };
    if (stop && stop(0, total))
        return false;
    math::ParallelFor::run(blocks, [&](std::size_t block) {
        if (stopped.load())
            return;
        pcl::Indices neighbours(std::size_t(std::max(k, 1)));
        std::vector<float> distances(neighbours.size());
        const std::size_t end = std::min(total, (block + 1) * kBlock);
        for (std::size_t at = block * kBlock; at < end; ++at) {
            const std::size_t i = order[at];
            PointNT& p = cloud[i];
            Eigen::Vector4f plane;
            float curvature = 0.0f;
            if (!pcl::isFinite(p) || tree.nearestKSearch(int(i), k, neighbours, distances) < 3
                || !pcl::computePointNormal(cloud, neighbours, plane, curvature) || !std::isfinite(plane[0])
                || !std::isfinite(plane[1]) || !std::isfinite(plane[2]) || !std::isfinite(curvature)) {
                clearNormal(p);
                continue;
            }
            pcl::flipNormalTowardsViewpoint(p, viewpoint.x(), viewpoint.y(), viewpoint.z(), plane);
            p.normal_x = plane[0];
            p.normal_y = plane[1];
            p.normal_z = plane[2];
            p.curvature = curvature;
        }
        const std::size_t now = done.fetch_add(end - block * kBlock) + (end - block * kBlock);
        if (stop && stop(now, total))
            stopped = true;
    });
    return !stopped.load();
}

void copyNormals(const Cloud& from, Cloud& to)
{
    const std::size_t count = std::min(from.size(), to.size());
    for (std::size_t i = 0; i < count; ++i) {
        to[i].normal_x = from[i].normal_x;
        to[i].normal_y = from[i].normal_y;
        to[i].normal_z = from[i].normal_z;
        to[i].curvature = from[i].curvature;
    }
}

bool hasNormals(const Cloud& cloud)
{
    return std::any_of(cloud.begin(), cloud.end(), [](const PointNT& p) {
        return std::isfinite(p.normal_x) && std::isfinite(p.normal_y) && std::isfinite(p.normal_z)
            && (p.normal_x != 0.0f || p.normal_y != 0.0f || p.normal_z != 0.0f);
    });
}

} // namespace CloudCleaning
