#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::updateGLBoundingBox() { }

void DlgPointCloud::updateGLPointCloud() { }

void DlgPointCloud::updateGLShape() { }

void DlgPointCloud::updateGLMesh() { }
