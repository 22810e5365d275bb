#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::fitMesh_pcl() { }

void DlgPointCloud::fitMesh_pcl(PointCloudT::Ptr, PointCloudT::Ptr, float) { }

void DlgPointCloud::fitCloud() { }

void DlgPointCloud::fitCloud(PointCloudT::Ptr, PointCloudT::Ptr, float) { }

void DlgPointCloud::icpCloud() { }

void DlgPointCloud::icpMesh() { }

void DlgPointCloud::on_pb_poseEstimation_clicked() { }

void DlgPointCloud::on_pb_icp_clicked() { }

void DlgPointCloud::colorizeCloud(
    PointCloudT::Ptr, std::vector<cv::Mat>, std::vector<amath::Ctransform3D>, std::vector<cv::Mat>)
{
}

cv::Vec3b DlgPointCloud::colorizePoint(
    amath::Avec3<double>&, std::vector<cv::Mat>&, std::vector<amath::Ctransform3D>&, std::vector<cv::Mat>&)
{
    return {};
}
