// The point library's normal estimation for PointNT, compiled here alone: it is slow to build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudImport.h"

#include <pcl/features/normal_3d.h>
#include <pcl/search/kdtree.h>

#include <algorithm>
#include <cmath>

namespace CloudImport {

void estimateNormals(PointCloudT& cloud, const amath::Avec3<double>& viewpoint, int k,
    const std::function<bool(std::size_t done, std::size_t total)>& stop)
{
    if (cloud.empty())
        return;
    // The estimation only reads the cloud, which the caller keeps alive for the call.
    const PointCloudT::ConstPtr points(&cloud, [](const PointCloudT*) {});
    auto tree = std::make_shared<pcl::search::KdTree<PointNT>>(true);
    tree->setInputCloud(points);

    pcl::NormalEstimation<PointNT, PointNT> estimation;
    estimation.setInputCloud(points);
    estimation.setSearchMethod(tree);
    estimation.setKSearch(k);
    estimation.setViewPoint(float(viewpoint.x), float(viewpoint.y), float(viewpoint.z));

    // Blocks keep Cancel answered on scans of millions of points.
    constexpr std::size_t kBlock = 65536;
    const std::size_t total = cloud.size();
    auto indices = std::make_shared<pcl::Indices>();
    PointCloudT block;
    for (std::size_t first = 0; first < total; first += kBlock) {
        if (stop && stop(first, total))
            return;
        const std::size_t last = std::min(total, first + kBlock);
        indices->resize(last - first);
        for (std::size_t i = first; i < last; ++i)
            (*indices)[i - first] = pcl::index_t(i);
        estimation.setIndices(indices);
        estimation.compute(block);
        for (std::size_t i = first; i < last; ++i) {
            const PointNT& n = block[i - first];
            PointNT& p = cloud[i];
            // Under three neighbours there is no plane: the normal is NaN and stored as none.
            const bool finite
                = std::isfinite(n.normal_x) && std::isfinite(n.normal_y) && std::isfinite(n.normal_z);
            p.normal_x = finite ? n.normal_x : 0.0f;
            p.normal_y = finite ? n.normal_y : 0.0f;
            p.normal_z = finite ? n.normal_z : 0.0f;
            p.curvature = std::isfinite(n.curvature) ? n.curvature : 0.0f;
        }
    }
    if (stop)
        stop(total, total);
}

} // namespace CloudImport
