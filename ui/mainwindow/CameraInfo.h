#pragma once

#include <QString>

class CameraCalibration;
class DbCamera;

// What the cameras panel reads of a camera, without any widget.

// The camera information box of a camera model: the parameter set its stored calibration refers to
// (empty when the database has none) and, for pinhole and omnidirectional models, the focal length
// (the model's for "ocv", the stored parameter c for "ocam"). Any other model, or none, gives the
// type line alone with an empty name.
struct CameraInfo
{
    QString type;
    bool hasFocalLength = false;
    double focalLength = 0;
};
CameraInfo readCameraInfo(CameraCalibration* model, DbCamera& database);

// The global camera database offered when cameras are added or exchanged: the first file in the folder
// whose name matches "camera*.dbz", in name order; empty when there is none.
QString findGlobalCameraDatabase(const QString& folder);
