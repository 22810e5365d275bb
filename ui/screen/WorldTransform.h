#pragma once

#include "core/geometry/Ctransform3D.h"

#include <Eigen/Core>

class SorelProject;

// The rigid (or similar) move of a whole calibrated project, without any widget: lengths in mm,
// angles in degrees, W being the transform's matrix or, for an inverse move, its inverse.
namespace world {

// The frame of an orientation after W: its position becomes W·p and its local y (viewing) and z (up)
// axes turn with W's 3×3 part; pivot and scale stay as they were.
amath::Ctransform3D movedFrame(const Eigen::Matrix4d& w, const amath::Ctransform3D& frame);

// Rewrites the chosen parts of the project and its database through W: the measured and Tarvik
// coordinates (reference points: projector -1; calibration data: every projector record), reference
// points without the new-point flag, every triangle, the camera and Tarvik camera poses and every
// screen. The coordinate caches are rebuilt and the warp chains marked stale whatever was chosen.
// Nothing happens without a project whose database is open.
void transformWorld(SorelProject* project, amath::Ctransform3D transform, bool inverse, bool referencePoints,
    bool calibrationData, bool cameraPositions, bool screens);

} // namespace world
