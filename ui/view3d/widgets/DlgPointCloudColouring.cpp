#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::colorizeCloud(
    PointCloudT::Ptr, std::vector<cv::Mat>, std::vector<amath::Ctransform3D>, std::vector<cv::Mat>)
{
}

cv::Vec3b DlgPointCloud::colorizePoint(
    amath::Avec3<double>&, std::vector<cv::Mat>&, std::vector<amath::Ctransform3D>&, std::vector<cv::Mat>&)
{
    return {};
}
