/*
 * Estimates how two camera positions stand to each other from the reference markers both saw, and
 * writes the result back as poses. Sightings go from pixels through calibration and undistortion
 * to rays, scaled to one virtual focal length so that different cameras can share one solver call.
 * The matches feed an essential matrix, whose rotation and unit translation are turned into
 * project axes. The caller carries the results from matching to solving to storing.
 */
#include "ui/mainwindow/PoseGuess.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/workflow/CameraRay.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>

using amath::Avec3;

namespace {

// The virtual focal length in which the matches are expressed, and so the baseline stored.
constexpr double kFocalLength = 1000.0;

// One position's camera, as its pose row names it; no ray maker when the position has no pose or the
// camera is not in the project.
struct PositionCamera
{
    std::string cameraId;
    std::shared_ptr<CameraCalibration> model;
    CameraRay ray;
};

// A missing pose or calibration shows only as a ray left at its default; observation() tests
// usable() and so drops the markers of such a position.
PositionCamera cameraOf(SorelProjectKestrel& project, int position, bool tarvik)
{
    PositionCamera camera;
    Avec3<double> t, r, angles;
    if (!project.database->getCal(position, t, r, angles, camera.cameraId, tarvik))
        return camera;
    const CalibratedCamera* calibrated = project.getCamera(camera.cameraId);
    if (!calibrated || !calibrated->calibration)
        return camera;
    camera.model = calibrated->calibration;
    // At the origin unrotated, so that its rays come out in the camera's own frame.
    camera.ray = CameraRay(camera.model, Avec3<double>(0.0, 0.0, 0.0), Avec3<double>(0.0, 0.0, 0.0));
    return camera;
}

// The sighting of the code's marker at the position as (X, -Y), or false.
bool observation(DbSqlite3& database, const PositionCamera& camera, int position, int code, bool tarvik,
    cv::Point2f& point)
{
    if (!camera.ray.usable())
        return false;
    cv::Vec2i expected, extent;
    int type = 0;
    // A marker not listed for this position and camera is dropped here, even if a measurement of
    // it exists.
    if (!database.getMarker(code, position, camera.cameraId, expected, extent, type, tarvik))
        return false;
    cv::Vec2d measured;
    if (!database.getMeasuredMarker(static_cast<unsigned long>(code), position, measured, tarvik)
        || !std::isfinite(measured[0]) || !std::isfinite(measured[1]))
        return false;
    double x = measured[0];
    double y = measured[1];
    camera.model->pixel2Image(x, y);
    camera.model->dist2undist(x, y);
    const Avec3<double> d = camera.ray.direction(x, y);
    // Negated so that a NaN fails too; a ray square to the optical axis or pointing backwards has
    // no image point.
    if (!(d.y > 0.0))
        return false;
    // Dividing by the forward part makes the ray's length irrelevant: d = (0.1, 1, 0.2) gives X =
    // 100, Y = 200 and the point (100, -200).
    const double X = kFocalLength * d.x / d.y;
    const double Y = kFocalLength * d.z / d.y;
    point = cv::Point2f(float(X), float(-Y));
    return true;
}

// Solver (x, y, z) becomes (x, z, -y): its forward (0, 0, 1) turns into (0, 1, 0), its up (0, -1,
// 0) into (0, 0, 1).
Avec3<double> projectAxes(const cv::Vec3f& v)
{
    return Avec3<double>(v[0], v[2], -v[1]);
}

} // namespace

PoseMatches matchReferenceObservations(SorelProjectKestrel& project)
{
    PoseMatches matches;
    if (!project.database)
        return matches;
    const bool tarvik = project.tarvikMode;
    const std::vector<int> positions = project.database->getPositions(tarvik);
    if (positions.size() < 2)
        return matches;
    matches.twoPositions = true;
    matches.first = positions[0];
    matches.second = positions[1];
    const PositionCamera firstCamera = cameraOf(project, matches.first, tarvik);
    const PositionCamera secondCamera = cameraOf(project, matches.second, tarvik);

    std::map<int, TcontrolPoint> points;
    project.database->getControlPoints(points);
    for (const auto& entry : points) {
        if (entry.second.newPoint)
            continue;
        cv::Point2f inFirst, inSecond;
        if (observation(*project.database, firstCamera, matches.first, entry.first, tarvik, inFirst)
            && observation(*project.database, secondCamera, matches.second, entry.first, tarvik, inSecond)) {
            // Pushed as a pair only when both sightings succeed, so equal indices mean the same
            // marker, which the solver depends on.
            matches.secondPoints.push_back(inSecond);
            matches.firstPoints.push_back(inFirst);
        }
    }
    return matches;
}

bool solveRelativePose(const std::vector<cv::Point2f>& secondPoints,
    const std::vector<cv::Point2f>& firstPoints, RelativePose& pose)
{
    // The five-point solver needs five pairs; with fewer it hands back an empty matrix.
    if (secondPoints.size() < 5 || secondPoints.size() != firstPoints.size())
        return false;
    cv::Mat mask;
    // The second camera's points go first, so the recovered motion takes its coordinates into the
    // first camera's frame; swapping the lists would give the inverse pose.
    const cv::Mat essential = cv::findEssentialMat(
        secondPoints, firstPoints, kFocalLength, cv::Point2d(0.0, 0.0), cv::RANSAC, 0.999, 1.0, mask);
    // With exactly five matches the solver can stack several solutions, two of them as a 6 x 3
    // matrix; nothing here could choose among them.
    if (essential.rows != 3 || essential.cols != 3)
        return false;
    cv::Mat rotation, translation;
    // The mask brings RANSAC's outliers along, so they are left out of this count.
    const int inliers = cv::recoverPose(essential, secondPoints, firstPoints, rotation, translation,
        kFocalLength, cv::Point2d(0.0, 0.0), mask);

    // The solver's camera axes (x right, y down, z forward) into the project's.
    cv::Mat r;
    // OpenCV multiplies only matrices of equal type, and the axis vectors below are float.
    rotation.convertTo(r, CV_32F);
    const cv::Mat d = r * cv::Mat(cv::Vec3f(0.0f, 0.0f, 1.0f));
    const cv::Mat u = r * cv::Mat(cv::Vec3f(0.0f, -1.0f, 0.0f));
    const cv::Vec3d t(translation.at<double>(0), translation.at<double>(1), translation.at<double>(2));
    pose.inliers = inliers;
    pose.position = Avec3<double>(t[0], t[2], -t[1]);
    pose.transform = amath::Ctransform3D();
    pose.transform.setPos(pose.position);
    pose.transform.setDirection(projectAxes(cv::Vec3f(d)), projectAxes(cv::Vec3f(u)));
    return true;
}

void storeGuessedPoses(DbSqlite3& database, int first, int second, const RelativePose& pose, bool tarvik)
{
    Avec3<double> t, r, angles;
    std::string firstCamera, secondCamera;
    // Read for the camera names alone, which updateCal takes again below.
    database.getCal(second, t, r, angles, secondCamera, tarvik);
    database.getCal(first, t, r, angles, firstCamera, tarvik);
    const amath::Ctransform3D& transform = pose.transform;
    // Image rays alone give no distance, so the length is nominal: a unit position (0.6, 0.8, 0)
    // is stored as (600, 800, 0).
    database.updateCal(second, pose.position * kFocalLength, transform.getPhiThetaCappa(),
        Avec3<double>(transform.getHeading(), transform.getPitch(), transform.getBank()), secondCamera,
        tarvik);
    database.updateCal(first, Avec3<double>(0.0, 0.0, 0.0), amath::Ctransform3D().getPhiThetaCappa(),
        Avec3<double>(0.0, 0.0, 0.0), firstCamera, tarvik);
}
