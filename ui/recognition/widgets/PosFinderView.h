#pragma once

#include "core/database/TcontrolPoint.h"

#include <opencv2/core.hpp>

#include <map>
#include <set>

class HvlGLWidget;

namespace finder {

// Shows the control points in the position finder's 3D view, the selected ones white and larger, the
// others grey, and moves the view's first camera to the pose (translation in mm, yaw/pitch/roll as
// heading, pitch, bank). Does nothing while the view has no drawing context.
void showControlPoints(HvlGLWidget& view, const std::map<int, TcontrolPoint>& controlPoints,
    const std::set<int>& selectedIds, const cv::Vec3d& translation, const cv::Vec3d& yawPitchRoll);

} // namespace finder
