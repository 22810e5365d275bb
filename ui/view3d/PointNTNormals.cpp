// Normals of PointNT clouds on the point library's k-d tree, compiled here alone: its templates are slow to
// build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudCleaning.h"

#include "core/geometry/ParallelFor.h"
#include "ui/view3d/PointNT.h"

#include <pcl/common/centroid.h>
#include <pcl/features/normal_3d.h>
#include <pcl/search/kdtree.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace CloudCleaning {

namespace {

// Large enough that a block's bookkeeping costs nothing, small enough for a moving bar and a quick Cancel.
constexpr std::size_t kBlock = 16384;

void clearNormal(PointNT& p)
{
    p.normal_x = p.normal_y = p.normal_z = 0.0f;
    p.curvature = 0.0f;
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
        for (std::size_t i = block * kBlock; i < end; ++i) {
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
