#pragma once

#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"

#include <opencv2/core.hpp>

#include <map>

class CameraCalibration;

// Where the position finder expects its markers in the camera picture, without any widget. Lengths in
// mm, angles in degrees, pixels of the camera model. A pose is the dialog's three vectors; the field
// test uses what the pose editor shows (position, heading/pitch/bank), which equals the stored pose
// whenever the editor shows it.
namespace finder {

struct Pose
{
    cv::Vec3d translation { 0.0, 0.0, 0.0 }; // camera centre
    cv::Vec3d rotationVector { 0.0, 0.0, 0.0 }; // Rodrigues, world to camera
    cv::Vec3d yawPitchRoll { 0.0, 0.0, 0.0 }; // the camera transform's heading, pitch, bank
};

// The pose the editor's values stand for: its position and angles, and the rotation vector of those
// angles in the camera convention.
Pose poseFromEditor(const cv::Vec3d& position, const cv::Vec3d& headingPitchBank);

// Whether a point lies in front of a camera at position, turned by headingPitchBank, and within 1.2
// times its half field on both axes. A model without image size, pixel pitch or focal length has no
// field: always false.
bool withinField(CameraCalibration& model, const cv::Vec3d& position, const cv::Vec3d& headingPitchBank,
    const cv::Vec3d& point);

// The pixel of a point under the pose: "ocam" models test the image themselves, the others only project
// a point within the field of the editor's values. True when the model projected it; pixel stays (0, 0)
// otherwise.
bool reprojectPoint(CameraCalibration& model, const Pose& pose, const cv::Vec3d& editorPosition,
    const cv::Vec3d& editorHeadingPitchBank, const cv::Vec3d& point, cv::Vec2d& pixel);

// Sets every marker's reprojected position, in ascending id; (0, 0), meaning none, for a marker without
// a control point and for one the model does not project.
void updateReprojections(std::map<int, Marker>& markers, const std::map<int, TcontrolPoint>& controlPoints,
    CameraCalibration& model, const Pose& pose, const cv::Vec3d& editorPosition,
    const cv::Vec3d& editorHeadingPitchBank);

} // namespace finder
