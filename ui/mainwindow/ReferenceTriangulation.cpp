/*
 * Turns measured markers into the 3D coordinates of reference points. For one point code, the
 * image coordinates of its marker at each usable camera position are collected as rays, the
 * project intersects them, and a successful result is written into the caller's list. The two list
 * functions differ in how they find the markers: one sorts the whole marker table by code in a
 * single pass, the other asks the database per selected point and posed position.
 */
#include "ui/mainwindow/ReferenceTriangulation.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/Logging.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace {

// Marker rays from camera positions closer than this (mm) are merged before they are intersected.
constexpr double kMergeDistance = 250.0;

} // namespace

bool addReferenceSighting(
    SorelProjectKestrel& project, int position, double mx, double my, ReferenceRays& rays)
{
    if (!project.database || !std::isfinite(mx) || !std::isfinite(my))
        return false;
    amath::Avec3<double> t, r, angles;
    std::string cameraId;
    // Only cameraId is used from the pose here; the rest of the call serves to establish that the
    // position has a pose at all.
    if (!project.database->getCal(position, t, r, angles, cameraId, project.tarvikMode))
        return false;
    const CalibratedCamera* camera = project.getCamera(cameraId);
    if (!camera || !camera->calibration)
        return false;
    double x = mx;
    double y = my;
    // The conversion works in place, hence the copies of mx and my.
    camera->calibration->pixel2Image(x, y);
    // Entry i of both vectors belongs to the same sighting, so they are extended together and only
    // after every check has passed.
    rays.positions.push_back(position);
    rays.imagePoints.emplace_back(x, y);
    return true;
}

bool placeReferencePoint(SorelProjectKestrel& project, const ReferenceRays& rays, amath::Avec3<double>& point)
{
    double residual = 0.0;
    // The residual is dropped, and the rays may be empty; the return value alone decides whether
    // the callers use the point.
    return project.generateCoordBundleTriangulation(
        rays.positions, rays.imagePoints, point, residual, 0, kMergeDistance);
}

void reportReferencePoint(int code, int markedOn, bool updated)
{
    if (updated)
        qCDebug(lcUi) << "Updated reference point " << code << "(marked on " << markedOn << " positions)";
    else
        qCDebug(lcUi) << "Failed to updated reference point" << code << "(marked on" << markedOn
                      << "positions)";
}

void triangulateNewReferencePoints(SorelProjectKestrel& project, std::vector<TcontrolPoint>& points)
{
    if (!project.database)
        return;
    // The ordered map gives the ascending codes in which the points are reported.
    std::map<int, std::vector<Marker>> observations;
    for (const TcontrolPoint& point : points)
        if (point.newPoint)
            observations[point.code];
    if (observations.empty())
        return;
    // Markers and poses from the same tables, so that a Tarvik project pairs its own.
    for (const Marker& marker : project.database->getAllMarker(project.tarvikMode)) {
        // Looked up with find, because indexing would add groups for codes that are not being
        // computed.
        const auto group = observations.find(marker.code);
        if (group != observations.end())
            group->second.push_back(marker);
    }
    for (const auto& [code, markers] : observations) {
        // Counts the markers before their poses are checked, so it can exceed the number of rays.
        const int markedOn = int(markers.size());
        ReferenceRays rays;
        // A single sighting gives no ray pair, so it is not traced onto a screen either.
        if (markedOn >= 2)
            for (const Marker& marker : markers)
                addReferenceSighting(project, marker.pos, marker.mx, marker.my, rays);
        amath::Avec3<double> placed;
        const bool updated = placeReferencePoint(project, rays, placed);
        if (updated)
            for (TcontrolPoint& point : points)
                if (point.code == code) {
                    point.x = placed.x;
                    point.y = placed.y;
                    point.z = placed.z;
                }
        reportReferencePoint(code, markedOn, updated);
    }
}

void triangulateSelectedReferencePoints(SorelProjectKestrel& project, std::vector<TcontrolPoint>& points,
    const std::function<bool(int code)>& isSelected)
{
    if (!project.database || !isSelected)
        return;
    DbSqlite3& database = *project.database;
    const bool tarvik = project.tarvikMode;
    // The posed positions whose camera the project has, read once for all points.
    std::vector<std::pair<int, std::string>> posed;
    // A position without a pose, or with a camera the project lacks, is dropped here and so does
    // not count as marked either.
    for (const int position : database.getPositions(tarvik)) {
        amath::Avec3<double> t, r, angles;
        std::string cameraId;
        if (database.getCal(position, t, r, angles, cameraId, tarvik) && project.getCamera(cameraId))
            posed.emplace_back(position, cameraId);
    }
    for (TcontrolPoint& point : points) {
        if (!isSelected(point.code))
            continue;
        ReferenceRays rays;
        int markedOn = 0;
        for (const auto& [position, cameraId] : posed) {
            cv::Vec2i expected, extent;
            int type = 0;
            if (!database.getMarker(point.code, position, cameraId, expected, extent, type, tarvik))
                continue;
            // Counted before the measurement is looked up: a marker found at five positions but
            // measured at three is reported with 5 and yields at most three rays.
            ++markedOn;
            cv::Vec2d measured;
            if (database.getMeasuredMarker(
                    static_cast<unsigned long>(point.code), position, measured, tarvik))
                addReferenceSighting(project, position, measured[0], measured[1], rays);
        }
        amath::Avec3<double> placed;
        const bool updated = placeReferencePoint(project, rays, placed);
        if (updated) {
            point.x = placed.x;
            point.y = placed.y;
            point.z = placed.z;
            // With the flag cleared, fittingPoints() accepts the point as surveyed.
            point.newPoint = false;
        }
        reportReferencePoint(point.code, markedOn, updated);
    }
}
