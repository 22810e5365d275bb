#include "ui/view3d/widgets/DlgPointCloud.h"

#include "ui/view3d/CloudFitting.h"

void DlgPointCloud::on_pb_fitting_clicked() { }

void DlgPointCloud::fitMapping_pcl(QString) { }

float DlgPointCloud::downsample(PointCloudT::Ptr input, PointCloudT::Ptr output, int maxPoints, float leaf)
{
    return CloudFitting::downsample(*input, *output, maxPoints, leaf);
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
