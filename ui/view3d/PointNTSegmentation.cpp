// The point library's segmentation templates for PointNT, compiled here alone: they are slow to build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudSelection.h"

#include "core/geometry/MathConstants.h"
#include "ui/view3d/PointNT.h"

#include <pcl/search/kdtree.h>
#include <pcl/segmentation/region_growing.h>

#include <cmath>
#include <limits>

namespace CloudSelection {

std::vector<int> growRegion(const Cloud& cloud, int seed)
{
    if (seed < 0 || std::size_t(seed) >= cloud.size())
        return {};
    // The growing only reads the cloud, which the caller keeps alive for the call.
    const Cloud::ConstPtr points = borrowed(cloud);
    const Cloud::Ptr normals(const_cast<Cloud*>(&cloud), [](Cloud*) {});

    pcl::RegionGrowing<PointNT, PointNT> growing;
    growing.setSearchMethod(pcl::search::KdTree<PointNT>::Ptr(new pcl::search::KdTree<PointNT>(true)));
    growing.setInputCloud(points);
    growing.setInputNormals(normals);
    growing.setNumberOfNeighbours(30);
    growing.setSmoothnessThreshold(float(math::degToRad(5.0)));
    growing.setCurvatureThreshold(1.0f);
    growing.setSmoothModeFlag(true);
    growing.setCurvatureTestFlag(true);
    growing.setResidualTestFlag(false);
    growing.setMinClusterSize(1);
    growing.setMaxClusterSize(std::numeric_limits<std::uint32_t>::max());

    pcl::PointIndices region;
    growing.getSegmentFromPoint(seed, region);
    return std::vector<int>(region.indices.begin(), region.indices.end());
}

} // namespace CloudSelection
