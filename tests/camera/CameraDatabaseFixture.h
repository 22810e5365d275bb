#pragma once

#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"

#include <QString>

#include <string>

class DbCamera;

// A 1920 x 1080 camera type with a 3 µm pitch.
CameraCalibration::TcamParam hdSensor();
calCV::TcalParam pinholeLens(double focal);

// Opens (creating) a camera database file with the three tables and the camera type "cam2k".
bool openCameraDatabase(DbCamera& database, const QString& path);
// Stores a pinhole calibration of type "cam2k".
bool addPinhole(DbCamera& database, const std::string& serial, const std::string& lens, double focal = 2600,
    const std::string& level = "calibrated");
