#pragma once

#include "core/camera/calOcam.h"
#include "core/geometry/Ctransform3D.h"

#include <memory>
#include <vector>

// A 1920 × 1080 camera with a 3 µm pitch, as the pseudo calibrations are made for.
CameraCalibration::TcamParam hdCameraRecord();

// The pseudo calibration of an equidistant fisheye (radius px reaching halfAngle degrees), centred on the
// image centre.
std::shared_ptr<calOcam> pseudoLens(double radius, double halfAngle);

// a0 = −300, a2 = 0.001 on a 1280 × 960 camera centred at (640, 480): rays along local −y.
std::shared_ptr<calOcam> negativeLens();

// The transform of a camera pose (orientation = heading, pitch, bank in degrees).
amath::Ctransform3D cameraTransform(const cv::Vec3d& orientation, const cv::Vec3d& position);

// count world points at distances [near, far) from the camera whose directions lie within maxAngle
// degrees of the lens axis (local +y, or −y when a0 < 0), reproducible for a seed.
std::vector<cv::Vec3d> pointsInField(const calOcam& lens, const amath::Ctransform3D& camera, int count,
    double maxAngle, double near, double far, unsigned seed);

// The model's pixels of the world points with the affine correction of the pose residual applied.
std::vector<cv::Vec2d> affinePixels(const calOcam& lens, const cv::Vec3d& orientation,
    const cv::Vec3d& position, const std::vector<cv::Vec3d>& points);
