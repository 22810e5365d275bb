/*
 * Turns undistorted image points into world rays for one posed camera and picks the nearest
 * surface such a ray meets. The constructor derives the ray kind, rotation and focal length once
 * from the model and the pose; direction() then just reads them. The two static helpers use no
 * object state.
 */
#include "CameraRay.h"

#include "core/camera/CameraCalibration.h"
#include "core/geometry/Avec2.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/Mapping.h"

#include <algorithm>

CameraRay::CameraRay(std::shared_ptr<CameraCalibration> cameraModel, const amath::Avec3<double>& position,
    const amath::Avec3<double>& angles)
    : model(std::move(cameraModel))
    , origin(position)
{
    if (!model)
        return;
    if (model->type == "ocam")
        kind = Omnidirectional;
    else if (model->type == "ocv" || model->type == "cap")
        kind = Pinhole;
    else
        return;
    // The matrix is read for its 3x3 rotation alone: a direction must not be shifted by the
    // position, which origin keeps.
    amath::Ctransform3D pose;
    pose.setPos(position);
    pose.setPivot(0.0, 0.0, 0.0);
    pose.setScale(1.0, 1.0, 1.0);
    pose.setHeading(angles.x);
    pose.setPitch(angles.y);
    pose.setBank(angles.z);
    pose.updateMatrix();
    rotation = pose.getMatrix().topLeftCorner<3, 3>();
    focalLength = model->getFocalLength();
}

amath::Avec3<double> CameraRay::direction(double x, double y) const
{
    amath::Avec3<double> local(0.0, 0.0, 0.0);
    switch (kind) {
    case Omnidirectional: {
        // image2Pixel() overwrites its arguments, hence the copies; the model's ray lookup starts
        // from pixels, not image units.
        double px = x;
        double py = y;
        model->image2Pixel(px, py);
        model->pixel2LocalCam(px, py, local);
        break;
    }
    case Pinhole:
        // OpenCV's camera x, y and z (image right, image down, forward) are the pose's local -x, +z and
        // +y, so an image point (x right, y up) looks along (-x, f, -y); (x, -f, y) would be the same
        // line pointing away from the screen.
        local = amath::Avec3<double>(-x, focalLength, -y);
        break;
    case NoRays:
        return local;
    }
    const Eigen::Vector3d d = rotation * Eigen::Vector3d(local.x, local.y, local.z);
    return amath::Avec3<double>(d.x(), d.y(), d.z());
}

bool CameraRay::nearestHit(const std::vector<Mapping*>& surfaces, const amath::Avec3<double>& origin,
    const amath::Avec3<double>& direction, amath::Avec3<double>& hit)
{
    bool found = false;
    double nearest = 0.0;
    for (Mapping* surface : surfaces) {
        amath::Avec3<double> point, normal;
        amath::Avec2<double> uv;
        if (!surface || !surface->traceScreen(origin, direction, point, normal, uv))
            continue;
        // Measured from the hit point, because the direction has no unit length.
        const double distance = (point - origin).length();
        if (!found || distance < nearest) {
            found = true;
            nearest = distance;
            hit = point;
        }
    }
    return found;
}

double CameraRay::confidenceFalloff(CameraCalibration& model, double r, double halfDiagonal)
{
    const double confidence = model.getConfidence();
    // The negated test also catches NaN. With halfDiagonal 1000 and confidence 0.8, r = 400 gives
    // 1 - 400 / 800 = 0.5, and r from 800 on gives 0.
    if (model.type != "ocam" || !(confidence > 0.0))
        return 1.0;
    return std::max(0.0, 1.0 - r / (halfDiagonal * confidence));
}
