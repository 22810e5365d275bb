/*
 * Looks up what the cameras panel shows about a camera model and finds the global camera database
 * in a folder. Both functions report a missing item through empty values, not through an error.
 */
#include "CameraInfo.h"

#include "core/camera/CameraCalibration.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"
#include "core/database/DbCamera.h"

#include <QDir>

CameraInfo readCameraInfo(CameraCalibration* model, DbCamera& database)
{
    CameraInfo info;
    if (!model)
        return info;
    std::string type;
    std::string calDate;
    std::string level;
    std::string author;
    // Pinhole models are told by their type string, omnidirectional ones by their class, since the
    // cast is needed to reach their own serials.
    if (model->type == "ocv") {
        calCV::TcalParam param;
        database.getCameraCalibrationOcv(
            model->serialCamera, model->serialLens, type, param, calDate, level, author);
        info.hasFocalLength = true;
        info.focalLength = model->getFocalLength();
    } else if (auto* fisheye = dynamic_cast<calOcam*>(model)) {
        // This model keeps its serials in members of its own.
        calOcam::TcalParam param;
        database.getCameraCalibrationOcam(
            fisheye->serialCamera, fisheye->serialLens, type, param, calDate, level, author);
        info.hasFocalLength = true;
        // The stored parameter c is filled by the query above, so it can be read only after that
        // call.
        info.focalLength = param.c;
    }
    info.type = QString::fromStdString(type);
    return info;
}

QString findGlobalCameraDatabase(const QString& folder)
{
    // Names sort as text, so camera10.dbz is chosen before camera2.dbz.
    const QStringList found
        = QDir(folder).entryList({ QStringLiteral("camera*.dbz") }, QDir::Files | QDir::Readable, QDir::Name);
    return found.isEmpty() ? QString() : QDir(folder).filePath(found.first());
}
