#pragma once

#include <memory>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}

// Window-free parts of the point-cloud editor's shape fitting and registration: thinning a cloud to a
// point budget.
namespace CloudFitting {

using Cloud = pcl::PointCloud<PointNT>;

// Replaces output by input filtered with cubes of edge `leaf` (mm): each occupied cube becomes one point
// averaging its points' fields.
void voxelFilter(const Cloud& input, Cloud& output, float leaf);

// Thins input into output. leaf > 0: one voxel filtering with that edge, returns leaf. Otherwise, when
// input holds more than maxPoints points, filters with edges 1, 2, 4, ... mm until at most maxPoints remain
// and returns twice the last edge; else appends input unchanged (unorganised) and returns leaf. A budget
// below 1 counts as 1, so the doubling ends.
float downsample(const Cloud& input, Cloud& output, int maxPoints, float leaf = -1.0f);

} // namespace CloudFitting
