#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <opencv2/core.hpp>

#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}

// Colours points from photographs taken by ideal pinhole cameras, window-free. Entry i of the three lists
// is one camera: its picture (8 bits, three channels), its pose in the cloud's frame (local +y looks, +x
// right, +z up) and its 3 × 3 matrix of doubles, which takes camera coordinates as (x, −z, y), so pixel
// rows grow downwards. A camera whose picture or matrix has another type is skipped.
namespace CloudColouring {

// The mean of the pixels p projects to in the cameras that see it, weighted 1 at a picture's centre and
// 0 at its edges, truncated; in the picture's byte order, (0, 0, 0) when no camera sees p.
cv::Vec3b colour(const amath::Avec3<double>& p, const std::vector<cv::Mat>& images,
    const std::vector<amath::Ctransform3D>& camTransforms, const std::vector<cv::Mat>& projections);

// Writes colour() of every point into its blue, green and red bytes; alpha stays.
void colourCloud(pcl::PointCloud<PointNT>& cloud, const std::vector<cv::Mat>& images,
    const std::vector<amath::Ctransform3D>& camTransforms, const std::vector<cv::Mat>& projections);

} // namespace CloudColouring
