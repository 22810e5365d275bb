#include "ui/view3d/widgets/DlgPointCloud.h"

void DlgPointCloud::initGL() { }

void DlgPointCloud::showGLInfo() { }

void DlgPointCloud::viewBack() { }

void DlgPointCloud::viewFront() { }

void DlgPointCloud::viewLeft() { }

void DlgPointCloud::viewRight() { }

void DlgPointCloud::viewTop() { }

void DlgPointCloud::viewBottom() { }

void DlgPointCloud::viewReset() { }

void DlgPointCloud::viewOrigin() { }

void DlgPointCloud::applyPreset(const amath::Avec3<double>& rotation, bool orthographic) { }
