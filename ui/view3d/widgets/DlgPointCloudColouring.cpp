/*
 * Passes colouring from camera images on to CloudColouring, skipping a null cloud and swapping the
 * channel order for single points.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "ui/view3d/CloudColouring.h"

void DlgPointCloud::colorizeCloud(PointCloudT::Ptr cloud, std::vector<cv::Mat> images,
    std::vector<amath::Ctransform3D> camTransforms, std::vector<cv::Mat> projections)
{
    if (cloud)
        CloudColouring::colourCloud(*cloud, images, camTransforms, projections);
}

cv::Vec3b DlgPointCloud::colorizePoint(amath::Avec3<double>& pos, std::vector<cv::Mat>& images,
    std::vector<amath::Ctransform3D>& camTransforms, std::vector<cv::Mat>& projections)
{
    const cv::Vec3b c = CloudColouring::colour(pos, images, camTransforms, projections);
    // The first and third channels trade places: (10, 20, 30) is returned as (30, 20, 10).
    return { c[2], c[1], c[0] };
}
