// The point library's voxel grid for PointNT, compiled here alone: its templates are slow to build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudFitting.h"

#include "ui/view3d/PointNT.h"

#include <pcl/filters/voxel_grid.h>

#include <algorithm>

namespace CloudFitting {

void voxelFilter(const Cloud& input, Cloud& output, float leaf)
{
    // The library's grid overflows a signed count on an empty input.
    if (input.empty()) {
        output.clear();
        return;
    }
    // The filter only reads the input, which the caller keeps alive for the call.
    const Cloud::ConstPtr points(&input, [](const Cloud*) {});
    pcl::VoxelGrid<PointNT> grid;
    grid.setInputCloud(points);
    grid.setLeafSize(leaf, leaf, leaf);
    grid.filter(output);
}

float downsample(const Cloud& input, Cloud& output, int maxPoints, float leaf)
{
    if (leaf > 0.0f) {
        voxelFilter(input, output, leaf);
        return leaf;
    }
    // A budget of 0 would never be met: one point stays however large the cubes grow.
    const std::size_t budget = std::size_t(std::max(maxPoints, 1));
    if (input.size() > budget) {
        float edge = 1.0f;
        do {
            voxelFilter(input, output, edge);
            edge *= 2.0f;
        } while (output.size() > budget);
        return edge;
    }
    output.points.insert(output.points.end(), input.points.begin(), input.points.end());
    output.width = std::uint32_t(output.points.size());
    output.height = 1;
    return leaf;
}

} // namespace CloudFitting
