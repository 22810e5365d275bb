/*
 * Turns the pose editor's values into a camera pose and computes where control points should
 * appear in the picture. updateReprojections looks up each marker's control point and calls
 * reprojectPoint, which asks withinField first for all models but "ocam" and then lets the model
 * project. The field test works from the editor's values, the projection from the stored pose.
 */
#include "FinderReprojection.h"

#include "core/camera/CameraCalibration.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Ctransform3D.h"
#include "core/structuredlight/Marker.h"

#include <cmath>

namespace finder {

namespace {

amath::Ctransform3D editorTransform(const cv::Vec3d& position, const cv::Vec3d& headingPitchBank)
{
    amath::Ctransform3D transform;
    transform.setPos(position[0], position[1], position[2]);
    transform.setHeading(headingPitchBank[0]);
    transform.setPitch(headingPitchBank[1]);
    transform.setBank(headingPitchBank[2]);
    return transform;
}

} // namespace

Pose poseFromEditor(const cv::Vec3d& position, const cv::Vec3d& headingPitchBank)
{
    // The position is left at zero because only the angles matter for the rotation vector.
    const amath::Avec3<double> rotation = editorTransform(cv::Vec3d(), headingPitchBank).getPhiThetaCappa();
    Pose pose;
    pose.translation = position;
    pose.rotationVector = cv::Vec3d(rotation.x, rotation.y, rotation.z);
    pose.yawPitchRoll = headingPitchBank;
    return pose;
}

bool withinField(CameraCalibration& model, const cv::Vec3d& position, const cv::Vec3d& headingPitchBank,
    const cv::Vec3d& point)
{
    const double f = model.getFocalLength();
    // A zero focal length would open the field to every direction in front.
    if (!(f > 0.0))
        return false;
    const amath::Ctransform3D transform = editorTransform(position, headingPitchBank);
    // In the camera's own frame y is the viewing direction, x and z the two picture axes; a point
    // with y of zero or less is beside or behind the camera.
    const amath::Avec3<double> c = transform.applyInverse(amath::Avec3<double>(point[0], point[1], point[2]));
    if (!(c.y > 0.0))
        return false;
    // Half the sensor width over the focal length, widened by 1.2: 1000 pixels of 0.005 mm at f =
    // 10 mm give 1.2 * 5 / 20 = 0.3. A point at x = 2, y = 10 has 0.2 and is inside; x = 4 has 0.4
    // and is outside.
    const double halfWidth = 1.2 * (model.camParam.xp_max * model.camParam.dxp) / (2.0 * f);
    const double halfHeight = 1.2 * (model.camParam.yp_max * model.camParam.dyp) / (2.0 * f);
    // Strict, so a model without size or pitch sees nothing.
    return std::abs(c.x / c.y) < halfWidth && std::abs(c.z / c.y) < halfHeight;
}

bool reprojectPoint(CameraCalibration& model, const Pose& pose, const cv::Vec3d& editorPosition,
    const cv::Vec3d& editorHeadingPitchBank, const cv::Vec3d& point, cv::Vec2d& pixel)
{
    // Cleared before the field test, so an early return leaves no old pixel behind.
    pixel = cv::Vec2d(0.0, 0.0);
    if (model.type != "ocam" && !withinField(model, editorPosition, editorHeadingPitchBank, point))
        return false;
    return model.projectPoint2Camera(point, pose.rotationVector, pose.yawPitchRoll, pose.translation, pixel);
}

void updateReprojections(std::map<int, Marker>& markers, const std::map<int, TcontrolPoint>& controlPoints,
    CameraCalibration& model, const Pose& pose, const cv::Vec3d& editorPosition,
    const cv::Vec3d& editorHeadingPitchBank)
{
    for (auto& [id, marker] : markers) {
        // Starts at zero for every marker, so a position from an earlier pose is overwritten even
        // when the control point is gone.
        cv::Vec2d pixel(0.0, 0.0);
        const auto point = controlPoints.find(id);
        if (point != controlPoints.end())
            reprojectPoint(model, pose, editorPosition, editorHeadingPitchBank,
                cv::Vec3d(point->second.x, point->second.y, point->second.z), pixel);
        marker.reprojectedX = pixel[0];
        marker.reprojectedY = pixel[1];
    }
}

} // namespace finder
