// The position finding command: the camera pose of a position from its stored and detected markers,
// stored with the markers and the two point lists of the position folder.
#include "CSorelKestrelImpl.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Avec3.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/structuredlight/Marker.h"
#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/PosFinder.h"
#include "core/workflow/PositionPointList.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace {

// Finds the camera pose of one position and stores it with the markers. findPosition wraps
// findPositionSteps so that an exception also ends in a failure signal. The steps select the
// camera named by the stored calibration, load its stored markers into a map keyed by code, and
// update that map from an LED or laser search where configured. PosFinder then searches all marker
// positions and calculates the pose from the same map. Markers, point lists and pose are written
// only after both have succeeded.
const char* const kDetectionError
    = "An error occured during marker detection (problems with marker control?).";

// Marks a measured coordinate as invalid. Every ordered comparison with NaN is false, so it cannot
// pass a distance test by accident.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unlike blankAll, this leaves mode, alpha and beta as they are and requests no buffer swap.
void clearAllOutputs(SorelProjectKestrel& project)
{
    for (HvlChannel* channel : project.channels)
        if (channel)
            if (const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector())
                output->clear(0, 0, 0);
}

// Takes over what a detection measured for a marker and marks it found at this position.
void takeDetection(Marker& stored, const Marker& detected, const QString& cameraSerial, int position)
{
    ::takeDetection(stored, detected);
    // Camera and position come from the running search, whatever the detection itself carried.
    stored.camera_id = cameraSerial.toLocal8Bit().toStdString();
    stored.pos = position;
}

// Merges the markers of a search into the map: a detected code joins when it is stored or surveyed;
// it replaces a stored marker that is of the searched kind or was not found. Returns how many it took.
int mergeDetections(std::map<int, Marker>& markers, const std::map<int, Marker>& detected,
    const std::map<int, TcontrolPoint>& controlPoints, const std::function<bool(const Marker&)>& searchedKind,
    const QString& cameraSerial, int position)
{
    int count = 0;
    for (const auto& entry : detected) {
        const int code = entry.first;
        auto found = markers.find(code);
        if (found == markers.end()) {
            // A code that is neither stored nor surveyed is dropped.
            if (controlPoints.find(code) == controlPoints.end())
                continue;
            // A surveyed code starts as a copy of its detection and then meets the same test as a
            // stored marker.
            found = markers.emplace(code, entry.second).first;
        }
        Marker& stored = found->second;
        // In an LED search a stored type 5 marker is always replaced. A stored type 1 marker is
        // kept while its flag is set and replaced once the flag is false.
        if (searchedKind(stored) || !stored.flag) {
            takeDetection(stored, entry.second, cameraSerial, position);
            ++count;
        }
    }
    return count;
}

} // namespace

bool CSorelKestrelImpl::findPosition(int position)
{
    // An exception would leave the automatic run waiting for a signal that never comes.
    try {
        return findPositionSteps(position);
    } catch (const std::exception& e) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Position %1: %2").arg(position).arg(e.what());
    } catch (...) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Position %1: unknown exception").arg(position);
    }
    // Reached only after an exception; the steps emit their own signal on each of their normal
    // returns.
    emit runFinishedWithError(
        QStringLiteral("Error while searching for camera position (check cameras and markers)!"));
    return false;
}

bool CSorelKestrelImpl::findPositionSteps(int position)
{
    if (!project || !project->database) {
        qCWarning(lcWorkflow) << "Finding a position needs an open project with its database.";
        emit runFinishedWithError(QStringLiteral("Can't select current camera."));
        return false;
    }
    DbSqlite3& db = *project->database;
    const bool tarvik = project->tarvikMode;

    cv::Vec3d t, r, angles;
    std::string cameraId;
    db.getCal(position, t, r, angles, cameraId, tarvik);
    // Has to precede selectedCamera(), which looks the camera up by the project's selected serial.
    project->setSelectedCamera(QString::fromLocal8Bit(cameraId.c_str()));
    CalibratedCamera* camera = selectedCamera();
    if (!camera) {
        emit runFinishedWithError(QStringLiteral("Can't select current camera."));
        return false;
    }
    const QString serial = camera->serialNumber;
    // The same key reads the stored markers below and is written with the new pose at the end.
    const std::string serialId = serial.toLocal8Bit().toStdString();

    camera->activeConfiguration = &camera->posfinderConfiguration;
    camera->applyConfiguration(camera->activeConfiguration);

    const Tpath path = project->getPath();
    // The finder and the point lists share this folder, and normal and Tarvik mode each have their
    // own.
    const QString folder = tarvik ? path.tarvikPos : path.pos;
    PosFinder finder(camera, &project->markerControl, folder, position);
    finder.config = project->posFinderConfig;

    clearAllOutputs(*project);
    // The outputs are cleared before and after the wait, so they are black when the searches
    // begin.
    _sleep(500);
    clearAllOutputs(*project);

    std::map<int, Marker> markers;
    {
        std::vector<int> codes, types;
        std::vector<cv::Vec2i> positions, windows;
        db.getMarker(position, serialId, codes, positions, windows, types, tarvik);
        // The four lists belong together by index, and the loop ends with the shortest: 10 codes
        // with 9 windows give 9 markers.
        for (size_t i = 0; i < codes.size() && i < positions.size() && i < windows.size() && i < types.size();
             ++i) {
            Marker m;
            m.code = codes[i];
            m.type = types[i];
            m.x = positions[i][0];
            m.y = positions[i][1];
            m.sx = windows[i][0];
            m.sy = windows[i][1];
            m.pos = position;
            // Stored markers start as found; a search clears the flag only for the types it looks
            // for.
            m.flag = true;
            // If a code occurs twice, the later row replaces the earlier one.
            markers[m.code] = m;
        }
    }
    std::map<int, TcontrolPoint> controlPoints;
    db.getControlPoints(controlPoints);

    // Emits the failure and returns false, so each failed search can end the command in one
    // statement with a single signal.
    const auto detectionFailed = [this] {
        emit runFinishedWithError(QString::fromLatin1(kDetectionError));
        return false;
    };

    if (project->markerControl.type == MarkerControl::LedController) {
        const auto isLed = [](const Marker& m) { return m.type == 5; };
        // When set, a search may replace stored LED markers and add surveyed ones. Otherwise the
        // detections only supply measured coordinates for LED markers that are already stored.
        if (project->posFinderConfig.findLEDMarker) {
            std::map<int, Marker> detected;
            if (!finder.searchLEDMarkers(detected))
                return detectionFailed();
            // Cleared only after the search has succeeded and before the merge, so an LED that was
            // not seen this time remains marked as not found.
            for (auto& entry : markers)
                if (isLed(entry.second))
                    entry.second.flag = false;
            const int count = mergeDetections(markers, detected, controlPoints, isLed, serial, position);
            qCDebug(lcWorkflow).nospace() << "Found " << count << " Coded LED Marker";
        } else {
            bool anyFoundLed = false;
            for (const auto& entry : markers)
                anyFoundLed = anyFoundLed || (isLed(entry.second) && entry.second.flag);
            // Without a stored LED marker there is nothing to measure, and the search is skipped.
            if (anyFoundLed) {
                std::map<int, Marker> detected;
                if (!finder.searchLEDMarkers(detected))
                    return detectionFailed();
                for (const auto& entry : detected) {
                    const auto found = markers.find(entry.first);
                    if (found == markers.end() || !isLed(found->second) || !found->second.flag)
                        continue;
                    Marker& stored = found->second;
                    const Marker& d = entry.second;
                    // Accepts a detection strictly within half the window size of the stored
                    // place. With x 100 and sx 40, an mx of 119 passes and 120 does not; y must
                    // pass as well.
                    if (std::abs(d.mx - stored.x) < stored.sx * 0.5
                        && std::abs(d.my - stored.y) < stored.sy * 0.5) {
                        qCDebug(lcWorkflow) << entry.first;
                        // Only the measured values are taken over; the stored x and y keep their
                        // place as the centre of the window.
                        stored.mx = d.mx;
                        stored.my = d.my;
                        stored.imageX = d.imageX;
                        stored.imageY = d.imageY;
                    } else {
                        // The detection lies outside the window, so the measured values are
                        // voided, while the flag and the stored place remain.
                        stored.mx = stored.my = stored.imageX = stored.imageY = kNaN;
                    }
                }
            }
        }
    }

    if (project->markerControl.type == MarkerControl::LaserPointer
        && project->posFinderConfig.findLaserMarker) {
        std::map<int, Marker> detected;
        if (!finder.searchLaserMarkers(detected, controlPoints))
            return detectionFailed();
        // Type 2 is cleared along with type 1. The merge below searches for type 1 only, but the
        // cleared flag lets a detection replace a type 2 marker too.
        for (auto& entry : markers)
            if (entry.second.type == 1 || entry.second.type == 2)
                entry.second.flag = false;
        const int count = mergeDetections(
            markers, detected, controlPoints, [](const Marker& m) { return m.type == 1; }, serial, position);
        qCDebug(lcWorkflow).nospace() << "Found " << count << " Laser Marker";
    }

    // Runs for every marker control type, also when neither search above took place.
    if (!finder.searchAllMarkerPositions(markers, controlPoints)) {
        emit runFinishedWithError(
            QStringLiteral("Error while searching for camera position (check cameras and markers)!"));
        return false;
    }
    std::map<int, cv::Vec2d> reprojections;
    // t, r and angles still hold the stored pose here. They are passed on to receive the new one,
    // which updateCal writes below.
    if (!finder.calc3DPosition(markers, controlPoints, t, r, angles, reprojections)) {
        emit runFinishedWithError(
            QStringLiteral("Error while calculating camera position (check cameras and markers)!"));
        return false;
    }

    // The first database write of the command: a failed search or calculation returns earlier,
    // leaving the stored markers and pose alone.
    db.updateMarkers(markers, tarvik);

    qCDebug(lcWorkflow) << "write pointlist";
    writePositionPointLists(folder, position, markers);

    db.updateCal(position, amath::Avec3<double>(t[0], t[1], t[2]), amath::Avec3<double>(r[0], r[1], r[2]),
        amath::Avec3<double>(angles[0], angles[1], angles[2]), serialId, tarvik);

    // Changes from the posfinder to the graycode configuration before the signal, so a directly
    // connected slot that starts a capture finds it applied.
    camera->activeConfiguration = &camera->graycodeConfiguration;
    camera->applyConfiguration(camera->activeConfiguration);
    emit runFinished();
    return true;
}
