#include "core/geometry/FrustumGenerator.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ModifierStack.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <exception>

using amath::Avec2;
using amath::Avec3;

void FrustumGenerator::readFromXML(qtXmlSettings& settings)
{
    lockZoom = settings.getValue(QStringLiteral("lockZoom"), 0) != 0;
}

void FrustumGenerator::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("lockZoom"), int(lockZoom));
}

namespace {

// Object coordinates of the calibration: (x, −z, y), so that the projector's optical axis (+z in
// OpenCV) corresponds to the world's forward axis +y.
Avec3<double> worldFromObject(const cv::Vec3d& o)
{
    return Avec3<double>(o[0], o[2], -o[1]);
}

bool finite(const cv::Mat& m)
{
    return cv::checkRange(m);
}

} // namespace

double FrustumGenerator::findProjectorPosition(const ProjectorData& projector, PhysicalDeviceData& device,
    const std::vector<Avec3<double>>& points, const std::vector<Avec2<int>>& pixels, bool lockZoom)
{
    const QString name = QString::fromStdString(projector.name);
    double b = 1.0;
    if (lockZoom)
        b = std::abs(
            1.0 / (std::tan(device.left * math::kDegToRad) + std::tan(device.right * math::kDegToRad)));

    if (points.size() <= 3) {
        sorel::writeStandardOutput(
            QStringLiteral("Not enough 3d points found for %1! ... skipped").arg(name));
        return -1.0;
    }
    if (points.size() != pixels.size()) {
        sorel::writeStandardOutput(
            QStringLiteral("Unequal count of 2d and 3d points for %1! ... skipped").arg(name));
        return -1.0;
    }

    std::vector<std::vector<cv::Point3f>> objectPoints(1);
    std::vector<std::vector<cv::Point2f>> imagePoints(1);
    objectPoints[0].reserve(points.size());
    imagePoints[0].reserve(pixels.size());
    for (const Avec3<double>& p : points)
        objectPoints[0].emplace_back(float(p.x), float(-p.z), float(p.y));
    for (const Avec2<int>& p : pixels)
        imagePoints[0].emplace_back(float(p.x), float(p.y));

    cv::Mat cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
    cameraMatrix.at<double>(0, 0) = b * projector.res_x;
    cameraMatrix.at<double>(1, 1) = b * projector.res_x;
    cameraMatrix.at<double>(0, 2) = double(projector.res_x / 2);
    cameraMatrix.at<double>(1, 2) = double(projector.res_y / 2);
    cv::Mat distortion;
    std::vector<cv::Mat> rvecs, tvecs;
    int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_ZERO_TANGENT_DIST
        | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3 | cv::CALIB_FIX_K4 | cv::CALIB_FIX_K5;
    if (lockZoom)
        flags |= cv::CALIB_FIX_FOCAL_LENGTH;
    double rms = 0.0;
    try {
        rms = cv::calibrateCamera(objectPoints, imagePoints, cv::Size(projector.res_x, projector.res_y),
            cameraMatrix, distortion, rvecs, tvecs, flags,
            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 2.220446049250313e-16));
    } catch (const std::exception& e) {
        sorel::writeStandardOutput(QStringLiteral("Error calculating frustum for %1!").arg(name));
        sorel::writeStandardOutput(QString::fromStdString(e.what()));
        return -1.0;
    }
    // A zoom locked at left + right = 0 starts from an infinite focal length; whatever comes back then
    // is no pose, and writing it would move the projector to nowhere.
    if (!std::isfinite(rms) || rvecs.size() != 1 || tvecs.size() != 1 || !finite(rvecs[0])
        || !finite(tvecs[0]) || !finite(cameraMatrix))
        return -1.0;

    cv::Matx33d R;
    cv::Rodrigues(-cv::Vec3d(rvecs[0]), R);
    const cv::Vec3d C = R * (-cv::Vec3d(tvecs[0]));
    const cv::Vec3d F = R * cv::Vec3d(0.0, 0.0, 1.0);
    const cv::Vec3d U = R * cv::Vec3d(0.0, -1.0, 0.0);
    const Avec3<double> position = worldFromObject(C);
    Avec3<double> forward = worldFromObject(F);
    Avec3<double> up = worldFromObject(U);

    // OpenCV may put the centre on the far side of the points looking away from them: turn round.
    double sigma = 1.0;
    if (forward.dot(points.front() - position) < 0.0) {
        forward = -forward;
        up = -up;
        sigma = -1.0;
    }
    amath::Ctransform3D transform;
    transform.setPos(position);
    transform.setDirection(forward, up);

    const double fx = cameraMatrix.at<double>(0, 0);
    const double fy = cameraMatrix.at<double>(1, 1);
    const double cx = cameraMatrix.at<double>(0, 2);
    const double cy = cameraMatrix.at<double>(1, 2);
    device.pos_x = float(position.x);
    device.pos_y = float(position.y);
    device.pos_z = float(position.z);
    device.heading = float(transform.getHeading());
    device.pitch = float(transform.getPitch());
    device.bank = float(transform.getBank());
    device.left = float(sigma * math::kRadToDeg * std::atan(cx / fx));
    device.right = float(sigma * math::kRadToDeg * std::atan((projector.res_x - cx) / fx));
    device.top = float(math::kRadToDeg * std::atan(cy / fy));
    device.bottom = float(math::kRadToDeg * std::atan((projector.res_y - cy) / fy));
    return rms;
}

PhysicalDeviceData FrustumGenerator::findProjectorPosition(
    SorelProject& project, int projector, bool lockZoom, bool applyModifiers, bool fallback)
{
    const ProjectorData record = project.getProjectorDataByNum(projector);
    PhysicalDeviceData device = project.getPhysicalDeviceData(projector, false);

    std::vector<Avec2<int>> pixels;
    std::vector<Avec3<double>> points;
    if (!project.getCoordPairs(projector, pixels, points, project.useTarvik, fallback))
        return device;
    if (applyModifiers) {
        std::vector<Avec2<double>> coords;
        coords.reserve(pixels.size());
        for (const Avec2<int>& p : pixels)
            coords.emplace_back(double(p.x) / record.res_x, double(p.y) / record.res_y);
        std::vector<long> indices;
        project.modifierStack->apply(projector, project.mappingIndexOf(projector), points, coords, indices);
    }
    findProjectorPosition(record, device, points, pixels, lockZoom);
    return device;
}
