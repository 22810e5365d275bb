#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::importPointsPCL(bool) { }

bool DlgPointCloud::importPointsPCL(QString, PointCloudT::Ptr)
{
    return false;
}

void DlgPointCloud::importPointsPLY(bool) { }

bool DlgPointCloud::importPointsXYZ()
{
    return false;
}

void DlgPointCloud::importPointsPTS() { }

void DlgPointCloud::importPointsTXT() { }

void DlgPointCloud::importPointsLeicaCSV() { }

void DlgPointCloud::importPointsLeicaScan() { }

bool DlgPointCloud::importPointsBLKScan(bool)
{
    return false;
}

void DlgPointCloud::importPointsOBJ() { }

void DlgPointCloud::importMeshOBJ() { }

void DlgPointCloud::addPoints(std::vector<amath::Avec3<double>>, amath::Avec3<double>) { }

bool DlgPointCloud::loadMultipleClouds(QStringList, std::vector<amath::Avec3<double>>, bool)
{
    return false;
}
