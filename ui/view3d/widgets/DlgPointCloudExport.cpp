#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::exportPointsPCL(PointCloudT::Ptr) { }

void DlgPointCloud::exportPointsPTS(PointCloudT::Ptr, bool) { }

void DlgPointCloud::exportPointsXYZ(PointCloudT::Ptr, bool) { }

void DlgPointCloud::exportPointsTXT(PointCloudT::Ptr) { }

void DlgPointCloud::exportOBJ() { }
