#pragma once

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class CameraCalibration;

// Forward intersection of the stripe-scan correspondence clouds of one projector seen from several
// camera positions: every band cell seen at least twice becomes a 3D point with its residual.
class ScanTriangulation
{
public:
    // One scanned position: its correspondence cloud (camera pixels, NaN unseen) and pose.
    struct View
    {
        int position = -1;
        pcl::PointCloud<pcl::PointXY>::ConstPtr cloud;
        cv::Vec3d translation; // camera position, world units
        cv::Vec3d rotation; // rotation vector, world to camera
        std::shared_ptr<CameraCalibration> model;
    };

    // An organised cloud of the views' size; cells seen fewer than twice, or whose residual is NaN or
    // not below a non-zero accuracy, hold NaN. Views must share one width and height.
    static pcl::PointCloud<pcl::PointXYZI> triangulate(const std::vector<View>& views, double accuracy);
};
