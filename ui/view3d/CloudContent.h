#pragma once

#include "core/geometry/Avec3.h"

#include <Eigen/Core>

#include <memory>
#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}

// What the point-cloud editor's operations work on, without widgets: the active points (the selected ones,
// or all when none is selected), appending to the cloud, and the three frame tools that put a survey on
// the building's axes.
namespace CloudContent {

using Cloud = pcl::PointCloud<PointNT>;

// An independent, unorganised copy of the selected points in cloud order, or of every point when none is
// selected.
std::shared_ptr<Cloud> activeCopy(const Cloud& cloud, const std::vector<bool>& selection);
// Positions of the active points, in double precision and cloud order.
std::vector<amath::Avec3<double>> activePositions(const Cloud& cloud, const std::vector<bool>& selection);
// Appends the points unchanged (width updated, height 1) with one cleared bit each.
void append(Cloud& cloud, std::vector<bool>& selection, const PointNT* begin, const PointNT* end);

enum class FrameTool { Origin, East, North };
// The tool's transform for the picked point p: Origin translates p to (0, 0, 0); East turns about Z so
// that p lies on +X, North so that it lies on +Y (a point on the Z axis turns nothing).
Eigen::Matrix4f frameTransform(FrameTool tool, const Eigen::Vector3f& p);
// Applies the tool in place: positions (and for East and North the normals), and the sensor origin.
void applyFrameTool(FrameTool tool, Cloud& cloud, const Eigen::Vector3f& p);

} // namespace CloudContent
