/*
 * Gives each selected camera a calibration computed from the described lens instead of measured.
 * writeCalibrations() drives the rest: for every row it takes sensor values from the catalogue or,
 * failing that, from the camera's own resolution, derives a perspective or fisheye model from them
 * and stores both. The catalogue folder is state shared by the whole process, and
 * setCatalogueFolder() changes it for later lookups.
 */
#include "GeneratedCalibration.h"

#include "core/camera/Camera2.h"
#include "core/camera/CameraFactory.h"
#include "core/database/DbCamera.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"

#include <QAbstractItemModel>
#include <QCameraInfo>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace GeneratedCalibration {

namespace {

// Returned by reference so that the setter can write to it; an empty value means that no override
// is set.
QString& catalogueOverride()
{
    static QString folder;
    return folder;
}

// Taken by value because remove() edits the string in place. "AB-20 c_1" becomes "AB20c1"; case is
// kept.
QString normalisedName(QString name)
{
    static const QRegularExpression separators(QStringLiteral("\\s|[_-]"));
    return name.remove(separators);
}

} // namespace

QString catalogueFolder()
{
    if (!catalogueOverride().isEmpty())
        return catalogueOverride();
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/CameraTypes"));
}

QString setCatalogueFolder(const QString& folder)
{
    QString previous = catalogueOverride();
    catalogueOverride() = folder;
    return previous;
}

bool findCatalogueEntry(const QString& folder, const QString& modelName, ParameterSet& set)
{
    const std::string catalogue = folder.toLocal8Bit().toStdString();
    std::vector<std::pair<std::string, CameraCalibration::TcamParam>> entries;
    const std::vector<std::string> files = CameraCalibration::readCameraParameterFiles(catalogue, entries);
    const QString model = normalisedName(modelName);

    bool matched = false;
    // Names and file names are matched by index, and the shorter list sets the end.
    for (size_t i = 0; i < entries.size() && i < files.size(); ++i) {
        const QString entry = normalisedName(QString::fromLocal8Bit(entries[i].first.c_str()));
        // Equality respects case, containment does not. For the model "AB-20 Pro" an entry "AB 20"
        // is only a partial match and the search goes on, while "AB_20Pro" is exact and ends it.
        const bool exact = model == entry;
        if (!exact && !model.contains(entry, Qt::CaseInsensitive))
            continue;
        // The type numbers and the maker are read only for an entry that matches.
        int type = -1, subtype = -1, mode = -1;
        std::string manufacturer;
        CameraCalibration::readCameraConfigFile(
            joinPath(catalogue, files[i]), type, subtype, mode, manufacturer);
        // All five fields are overwritten, so nothing of an earlier partial match remains in the
        // set.
        set.name = joinPath(manufacturer, entries[i].first);
        set.param = entries[i].second;
        set.typeId = type;
        set.subTypeId = subtype;
        set.mode = mode;
        matched = true;
        if (exact)
            break;
    }
    return matched;
}

ParameterSet genericParameterSet(const QString& description, const QString& deviceName, QSize resolution)
{
    ParameterSet set;
    set.name = (description + QLatin1Char('/') + deviceName).toStdString();
    set.param.xp_max = resolution.width();
    set.param.yp_max = resolution.height();
    set.param.dxp = 0.001;
    set.param.dyp = 0.001;
    set.param.delay = 500;
    set.typeId = 9999;
    set.subTypeId = 1;
    set.mode = 0;
    return set;
}

std::string calibrationDate(const QDate& date)
{
    return QStringLiteral("%1_%2_%3").arg(date.year()).arg(date.month()).arg(date.day()).toStdString();
}

calCV::TcalParam perspectiveCalibration(double width, double height, double fieldOfView)
{
    // The half diagonal divided by the tangent of half the angle gives the focal length in pixels.
    // For 1920x1080 and 78 degrees that is about 1101.5 / 0.81, stored as -1360. The angle must
    // lie strictly between 0 and 180, as 0 would divide by zero.
    const double t = std::tan(math::degToRad(fieldOfView) * 0.5);
    calCV::TcalParam param;
    param.cx = width * 0.5;
    param.cy = height * 0.5;
    param.fx = -(std::sqrt(width * width + height * height) * 0.5) / t;
    param.fy = param.fx;
    return param;
}

bool fisheyeCalibration(double width, double height, double openingAngle, calOcam::TcalParam& param)
{
    // Passes the circle's radius and the half angle: a height of 1080 and 180 degrees become 540
    // and 90. Any result but 0 means failure, and the centre is then not set.
    if (calOcam::makePseudoCalibration(height * 0.5, openingAngle * 0.5, param) != 0)
        return false;
    param.cx = std::floor(width * 0.5);
    param.cy = std::floor(height * 0.5);
    return true;
}

QSize viewfinderResolution(const QCameraInfo& camera)
{
    auto* device = new Camera2(camera);
    // Read before unload(), while the camera is still in use. The event loop runs after unloading
    // and again after deletion so that pending events are handled; other handlers may therefore
    // run during this call.
    const QSize resolution = device->viewfinderSettings().resolution();
    device->unload();
    QCoreApplication::processEvents();
    delete device;
    QCoreApplication::processEvents();
    return resolution;
}

std::vector<CameraIdentifier> writeCalibrations(DbCamera& database, const QAbstractItemModel& selection,
    const Lens& lens, QWidget* parent, const QDate& today, const ResolutionReader& readResolution)
{
    const std::string date = calibrationDate(today);
    std::vector<CameraIdentifier> cameras;
    for (int row = 0; row < selection.rowCount(); ++row) {
        const QString description = selection.index(row, 0).data(Qt::DisplayRole).toString();
        const QString deviceName = selection.index(row, 1).data(Qt::DisplayRole).toString();
        const QPair<QString, QString> parts = CameraFactory::parseDescriptionString(description);

        CameraIdentifier identifier;
        identifier.name = deviceName;
        identifier.description = description;
        identifier.serialNumber = parts.second;
        identifier.modelName = parts.first;

        ParameterSet set;
        // The resolution reader is called only when the catalogue has no match, so a known camera
        // need not be opened. The folder is read anew for each row.
        if (!findCatalogueEntry(catalogueFolder(), identifier.modelName, set)) {
            const QString name = description + QLatin1Char('/') + deviceName;
            qCDebug(lcUi).noquote() << "creating a generic camera calibration for " + name;
            // The device name names the camera as well as the stored QCameraInfo would.
            set = genericParameterSet(
                description, deviceName, readResolution(QCameraInfo(deviceName.toUtf8())));
        }
        const double width = set.param.xp_max;
        const double height = set.param.yp_max;
        const std::string serial = identifier.serialNumber.toStdString();

        if (lens.fisheye) {
            calOcam::TcalParam param;
            // Tried before anything is stored, so a camera that fails here leaves no param row
            // behind, and the remaining rows are still processed.
            if (!fisheyeCalibration(width, height, lens.openingAngle, param)) {
                UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("OCam"),
                    QStringLiteral("Unable to generate pseudo calibration for current fisheye settings."),
                    UserPrompt::Ok, UserPrompt::Ok, parent);
                continue;
            }
            database.addParam(set.name, set.param, set.typeId, set.subTypeId, set.mode);
            // Refers to the param row by set.name, the name just passed to addParam(). The lens
            // serial "1" marks a fisheye and "0" a normal lens, and the identifier must carry the
            // same value as the stored row. The level "generated" is what makes readCameraRows()
            // pass over these entries.
            database.addCameraCalibrationOcam(serial, "1", set.name, param, date, "generated", "");
            identifier.lensSerial = QStringLiteral("1");
        } else {
            const calCV::TcalParam param = perspectiveCalibration(width, height, lens.fieldOfView);
            database.addParam(set.name, set.param, set.typeId, set.subTypeId, set.mode);
            database.addCameraCalibrationOcv(serial, "0", set.name, param, date, "generated", "");
            identifier.lensSerial = QStringLiteral("0");
        }
        cameras.push_back(identifier);
    }
    return cameras;
}

} // namespace GeneratedCalibration
