// The capture steps of the worker: picture taking, dot capture with processing, strip scan and the two
// Tarvik steps. Each walks the selection by projector number, lights only the measured projector and
// hands the capture to its capture object; a cancel, seen between projectors here and before every
// picture by the capture objects, fails the step.
#include "CSorelKestrelImpl.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/output/RemoteProjector.h"
#include "core/project/CaughtException.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <opencv2/core.hpp>

#include <string>

namespace {

// The stored markers and the control points that frame a blend-mask capture; both stay empty for a
// position without pose.
void readBlendMaskFrame(SorelProjectKestrel& project, int position, std::vector<Marker>& markers,
    std::vector<TcontrolPoint>& controlPoints)
{
    cv::Vec3d t, r, angles;
    std::string cameraId;
    if (!project.database->getCal(position, t, r, angles, cameraId, project.tarvikMode))
        return;
    project.database->getMarker(position, cameraId, markers, project.tarvikMode);
    project.database->getControlPoints(controlPoints);
}

void selectPoseCamera(SorelProjectKestrel& project, int position, bool tarvik)
{
    cv::Vec3d t, r, angles;
    std::string cameraId;
    project.database->getCal(position, t, r, angles, cameraId, tarvik);
    project.setSelectedCamera(QString::fromLocal8Bit(cameraId.c_str()));
}

} // namespace

bool CSorelKestrelImpl::eachSelected(
    const std::vector<bool>& projectors, bool swap, const std::function<bool(int, Cprojector_base&)>& step)
{
    for (size_t n = 0; n < projectors.size(); ++n) {
        if (cancelled())
            return false;
        if (!projectors[n])
            continue;
        const int number = int(n);
        Cprojector_base* base = selectedCaptureObject(number);
        if (!base)
            continue;
        blankAll(swap);
        activate(number);
        if (!step(number, *base))
            return false;
    }
    return true;
}

bool CSorelKestrelImpl::captureImages(int position, const std::vector<bool>& projectors)
{
    const unsigned mode = unsigned(project->CalibrationMode);
    return eachSelected(projectors, false, [&](int, Cprojector_base& base) {
        if (mode == 3) {
            std::vector<Marker> markers;
            std::vector<TcontrolPoint> controlPoints;
            readBlendMaskFrame(*project, position, markers, controlPoints);
            return base.takeAndProcessBlendMask(position, markers, controlPoints, false, nullptr);
        }
        if (!base.takeAndProcessDotGraycode(position, mode, false, nullptr, false)) {
            qCWarning(lcWorkflow) << "Taking images failed.";
            return false;
        }
        return true;
    });
}

bool CSorelKestrelImpl::captureAndProcessDots(int position, const std::vector<bool>& projectors)
{
    selectPoseCamera(*project, position, project->tarvikMode);
    std::vector<bool> stored;
    std::vector<int> numbers;
    project->database->getPosition(position, stored, numbers, project->tarvikMode);
    for (size_t n = 0; n < stored.size(); ++n)
        if (!stored[n])
            project->database->deletePoints(int(n), position);

    const unsigned mode = unsigned(project->CalibrationMode);
    // The old points stay until the new ones replace them, so a failed capture loses nothing.
    return eachSelected(projectors, false, [&](int, Cprojector_base& base) {
        int count = -1;
        if (mode == 3) {
            std::vector<Marker> markers;
            std::vector<TcontrolPoint> controlPoints;
            readBlendMaskFrame(*project, position, markers, controlPoints);
            if (!base.takeAndProcessBlendMask(position, markers, controlPoints, true, &count))
                return false;
        } else if (!base.takeAndProcessDotGraycode(position, mode, true, &count, false)) {
            return false;
        }
        if (count < 1) {
            qCWarning(lcWorkflow) << "can't calculate Graycode";
            return false;
        }
        CalibratedCamera* camera = selectedCamera();
        if (!camera) {
            qCWarning(lcWorkflow) << "Can't select current camera.";
            return false;
        }
        // A result that was not stored fails the command: the run must not go on as if it had been.
        if (!base.writeResultToDatabase(position, project->tarvikMode, project->SOR,
                camera->calibration && camera->calibration->useConfidence))
            return false;
        markResultsOutdated();
        return true;
    });
}

bool CSorelKestrelImpl::captureStripScan(int position, const std::vector<bool>& projectors)
{
    if (projectors.empty())
        return true;
    return eachSelected(projectors, true, [&](int number, Cprojector_base& base) {
        Cprojector_base::TStructuredLightSetting settings = project->structuredLight;
        if (!base.takeAndProcessStripGraycode(position, settings, true)) {
            qCWarning(lcWorkflow) << "Structured light sequence failed.";
            return false;
        }
        if (settings.inDatabase) {
            // The result replaces the position's points in one transaction, or leaves them.
            if (!base.writeResultToDatabase(position, false, false, false))
                return false;
            markResultsOutdated();
        }
        return true;
    });
}

bool CSorelKestrelImpl::captureTarvik(int position, const std::vector<bool>& projectors, bool fast)
{
    selectPoseCamera(*project, position, true);
    if (projectors.empty()) {
        project->database->setTarvikTimeStamp();
        return true;
    }
    const unsigned mode = unsigned(project->CalibrationMode);
    for (size_t n = 0; n < projectors.size(); ++n) {
        if (cancelled())
            return false;
        const int number = int(n);
        blankAll(true);
        activate(number);
        if (!projectors[n])
            continue;
        Cprojector_base* base = selectedCaptureObject(number);
        if (!base)
            continue;
        CalibratedCamera* camera = selectedCamera();
        if (!camera) {
            qCWarning(lcWorkflow) << "Can't select current camera.";
            return false;
        }
        _sleep(1000);
        try {
            bool captured = false;
            if (fast) {
                qCDebug(lcWorkflow) << "Fast-Tarvik active.";
                const int stored = project->database->getNumberOfPoints(number, position, true);
                captured = base->fastDotTarvik(position, stored, mode);
                // A fast capture stopped by a cancel is no reason for the full one.
                if (!captured && cancelled())
                    return false;
                if (!captured)
                    qCDebug(lcWorkflow) << "Switching to full calibration mode.";
            }
            if (!captured) {
                int count = -1;
                if (!base->takeAndProcessDotGraycode(position, mode, true, &count, true))
                    return false;
                if (count <= 0) {
                    qCWarning(lcWorkflow) << "Full calibration mode failed.";
                    return false;
                }
            }
        } catch (...) {
            // After a throw the grid may be another capture's or half laid out: writing it would store
            // points that were never measured here.
            sorel::warnCaughtException(lcWorkflow, QStringLiteral("Tarvik sequence"));
            qCCritical(lcWorkflow) << "Error in Tarvik sequence.";
            return false;
        }
        if (const std::shared_ptr<RemoteProjector> output = base->output("Tarvik capture"))
            output->clear(0, 0, 0);
        if (!base->writeResultToDatabase(position, project->tarvikMode, project->SOR,
                camera->calibration && camera->calibration->useConfidence))
            return false;
        markResultsOutdated();
    }
    project->database->setTarvikTimeStamp();
    return true;
}

bool CSorelKestrelImpl::captureTarvikImages(int position, const std::vector<bool>& projectors)
{
    selectPoseCamera(*project, position, true);
    if (projectors.empty())
        return true;
    const unsigned mode = unsigned(project->CalibrationMode);
    for (size_t n = 0; n < projectors.size(); ++n) {
        if (cancelled())
            return false;
        blankAll(true);
        if (!projectors[n])
            continue;
        Cprojector_base* base = selectedCaptureObject(int(n));
        if (!base)
            continue;
        if (!selectedCamera()) {
            // The command's own failure signal reports it; a second one would end a run twice.
            qCWarning(lcWorkflow) << "Can't select current camera.";
            return false;
        }
        _sleep(1000);
        qCDebug(lcWorkflow) << "Alignment";
        try {
            base->takeAndProcessDotGraycode(position, mode, false, nullptr, false);
        } catch (...) {
            sorel::warnCaughtException(lcWorkflow, QStringLiteral("Alignment"));
            qCCritical(lcWorkflow) << "Error Alignment";
            return false;
        }
    }
    return true;
}
