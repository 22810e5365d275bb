#pragma once

#include "core/camera/CameraCalibration.h"
#include "core/camera/CameraIdentifier.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"

#include <QDate>
#include <QSize>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class DbCamera;
class QAbstractItemModel;
class QCameraInfo;
class QWidget;

// The camera models a new project starts with before anything was measured: a parameter set from the
// catalogue of known camera types (or from the camera itself) and a calibration derived from the lens
// the user described, written as rows of level "generated" into the project's camera database.
namespace GeneratedCalibration {

// The lens described on the camera page; angles in degrees.
struct Lens
{
    bool fisheye = false;
    double fieldOfView = 78; // diagonal, perspective lens
    double openingAngle = 180; // fisheye
};

// The sensor values of one camera: its parameter-set name and the param row's values.
struct ParameterSet
{
    std::string name;
    CameraCalibration::TcamParam param;
    int typeId = 9999;
    int subTypeId = 1;
    int mode = 0;
};

// "<app dir>/../Resources/CameraTypes", or the folder a test put in place.
QString catalogueFolder();
// Replaces the folder catalogueFolder() answers (empty restores the default); returns the previous one.
QString setCatalogueFolder(const QString& folder);

// Looks the model name up in the catalogue folder: an entry equal to it (ignoring whitespace, "_" and
// "-") ends the search; an entry it contains (ignoring case too) counts until a later one replaces it.
// False, `set` untouched, without a match.
bool findCatalogueEntry(const QString& folder, const QString& modelName, ParameterSet& set);
// The set of a camera the catalogue does not know, named "description/device name".
ParameterSet genericParameterSet(const QString& description, const QString& deviceName, QSize resolution);

// Year, month and day joined by "_", without leading zeros.
std::string calibrationDate(const QDate& date);

// Pinhole model of a perspective lens from its diagonal field of view; the focal length is negative.
calCV::TcalParam perspectiveCalibration(double width, double height, double fieldOfView);
// Omnidirectional model of a fisheye whose image circle spans the picture height; false when the
// opening angle gives none.
bool fisheyeCalibration(double width, double height, double openingAngle, calOcam::TcalParam& param);

// The resolution of the camera's current viewfinder settings (opens and releases the camera).
QSize viewfinderResolution(const QCameraInfo& camera);
using ResolutionReader = std::function<QSize(const QCameraInfo&)>;

// For every row of the selected-camera model (column 0: description, the QCameraInfo under
// Qt::UserRole; column 1: device name) writes its param row and generated calibration into the open
// camera database and returns the identifiers of the cameras that got one. A fisheye that gives no
// calibration is reported (box with `parent`) and left out.
std::vector<CameraIdentifier> writeCalibrations(DbCamera& database, const QAbstractItemModel& selection,
    const Lens& lens, QWidget* parent, const QDate& today = QDate::currentDate(),
    const ResolutionReader& readResolution = viewfinderResolution);

} // namespace GeneratedCalibration
