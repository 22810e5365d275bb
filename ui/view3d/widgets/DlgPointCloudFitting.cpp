#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::on_pb_fitting_clicked() { }

void DlgPointCloud::fitMapping_pcl(QString) { }

float DlgPointCloud::downsample(PointCloudT::Ptr, PointCloudT::Ptr, int, float)
{
    return 0.0f;
}

void DlgPointCloud::fitPlane_pcl(
    pcl::PointCloud<pcl::PointXYZ>::Ptr, pcl::PointCloud<pcl::Normal>::Ptr, double)
{
}

void DlgPointCloud::fitCylinder_pcl(
    pcl::PointCloud<pcl::PointXYZ>::Ptr, pcl::PointCloud<pcl::Normal>::Ptr, double)
{
}

void DlgPointCloud::fitSphere_pcl(pcl::PointCloud<pcl::PointXYZ>::Ptr, double, int) { }
