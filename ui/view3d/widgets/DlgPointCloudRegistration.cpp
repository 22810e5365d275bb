#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::fitMesh_pcl() { }

void DlgPointCloud::fitMesh_pcl(PointCloudT::Ptr, PointCloudT::Ptr, float) { }

void DlgPointCloud::fitCloud() { }

void DlgPointCloud::fitCloud(PointCloudT::Ptr, PointCloudT::Ptr, float) { }

void DlgPointCloud::icpCloud() { }

void DlgPointCloud::icpMesh() { }

void DlgPointCloud::on_pb_poseEstimation_clicked() { }

void DlgPointCloud::on_pb_icp_clicked() { }
