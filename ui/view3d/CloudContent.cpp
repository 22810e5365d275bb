/*
 * Derives the editor's working set of points from the selection bits, grows a cloud together with
 * its bits, and moves a cloud by a transform built from one picked point. Bits and points are
 * matched by index, so the two lists have to grow together; the readers treat a point without a
 * bit as unselected.
 */
#include "ui/view3d/CloudContent.h"

#include "ui/view3d/PointNT.h"

#include <pcl/common/transforms.h>

#include <cmath>

namespace CloudContent {

std::shared_ptr<Cloud> activeCopy(const Cloud& cloud, const std::vector<bool>& selection)
{
    auto selected = std::make_shared<Cloud>();
    auto rest = std::make_shared<Cloud>();
    // Both halves are filled in one pass, since whether anything is selected is known only at the
    // end.
    for (std::size_t i = 0; i < cloud.size(); ++i)
        (i < selection.size() && selection[i] ? selected : rest)->push_back(cloud[i]);
    return selected->empty() ? rest : selected;
}

std::vector<amath::Avec3<double>> activePositions(const Cloud& cloud, const std::vector<bool>& selection)
{
    const std::shared_ptr<Cloud> active = activeCopy(cloud, selection);
    std::vector<amath::Avec3<double>> positions;
    positions.reserve(active->size());
    for (const PointNT& p : *active)
        positions.emplace_back(p.x, p.y, p.z);
    return positions;
}

void append(Cloud& cloud, std::vector<bool>& selection, const PointNT* begin, const PointNT* end)
{
    if (begin != end)
        cloud.points.insert(cloud.points.end(), begin, end);
    // The points were inserted directly into the vector, so width, height and bits have to follow
    // by hand.
    cloud.width = std::uint32_t(cloud.points.size());
    cloud.height = 1;
    selection.resize(cloud.points.size(), false);
}

Eigen::Matrix4f frameTransform(FrameTool tool, const Eigen::Vector3f& p)
{
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    if (tool == FrameTool::Origin) {
        m.block<3, 1>(0, 3) = -p;
        return m;
    }
    // For p = (3, 4, 0), r is 5: East gives c = 0.6 and s = −0.8 and takes p to (5, 0, 0); North
    // gives c = 0.8 and s = 0.6 and takes it to (0, 5, 0).
    const double r = std::sqrt(double(p.x()) * p.x() + double(p.y()) * p.y());
    // East turns by −a, North by +b; a point on the Z axis gives no direction to turn to.
    double angle = 0.0;
    if (r > 0.0)
        angle
            = tool == FrameTool::East ? -std::atan2(p.y() / r, p.x() / r) : std::atan2(p.x() / r, p.y() / r);
    const float c = float(std::cos(angle));
    const float s = float(std::sin(angle));
    m(0, 0) = c;
    m(0, 1) = -s;
    m(1, 0) = s;
    m(1, 1) = c;
    return m;
}

void applyFrameTool(FrameTool tool, Cloud& cloud, const Eigen::Vector3f& p)
{
    const Eigen::Matrix4f m = frameTransform(tool, p);
    if (tool == FrameTool::Origin) {
        pcl::transformPointCloud(cloud, cloud, m);
        Eigen::Vector4f& o = cloud.sensor_origin_;
        // Scaled by w, as the product with m would do.
        o.head<3>() -= p * o.w();
    } else {
        pcl::transformPointCloudWithNormals(cloud, cloud, m);
        cloud.sensor_origin_ = m * cloud.sensor_origin_;
    }
}

} // namespace CloudContent
