#pragma once

#include <memory>

class CameraCalibration;

// The stored pose of one Tarvik camera position (mm and degrees) with the model of its camera; null
// when the pose names no camera of the project.
struct TarvikPose
{
    double tx = 0.0, ty = 0.0, tz = 0.0;
    double rx = 0.0, ry = 0.0, rz = 0.0; // kept with the pose, not used to locate
    double yaw = 0.0, pitch = 0.0, roll = 0.0;
    std::shared_ptr<CameraCalibration> camera;
};
