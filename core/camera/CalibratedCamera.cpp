/*
 * Extends Camera2 with a lens serial, two mirror flags and a shared calibration model. The
 * camera's flags are the leading copy: they are pushed into the model whenever they change and
 * whenever a model is assigned. fromXml ties the parts together, going from the stored identifiers
 * to a database model, then to a camera from the factory, and finally to the remaining settings.
 */
#include "CalibratedCamera.h"

#include "CameraCalibration.h"
#include "CameraFactory.h"
#include "CameraIdentifier.h"
#include "core/database/DbCamera.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QCameraInfo>

namespace {
// The device name as the platform's 8-bit interface will see it.
QString platformName(const QString& deviceName)
{
    return QString::fromUtf8(deviceName.toLocal8Bit().constData());
}
} // namespace

CalibratedCamera::CalibratedCamera(const QString& deviceName, const QString& lensSerial, QObject* parent)
    : Camera2(platformName(deviceName), parent)
    , lensSerial(lensSerial)
{
}

CalibratedCamera::~CalibratedCamera() = default;

// Without a model the flags simply stay in the camera until setCalibration supplies one.
void CalibratedCamera::copyMirrorIntoModel()
{
    if (calibration) {
        calibration->mirrorX = mirrorX;
        calibration->mirrorY = mirrorY;
    }
}

// The model's own mirror flags are overwritten before the signal goes out, so listeners see both
// in agreement. The model is shared, so its other holders see the change too.
void CalibratedCamera::setCalibration(std::shared_ptr<CameraCalibration> model)
{
    calibration = std::move(model);
    copyMirrorIntoModel();
    emit calibrationChanged();
}

void CalibratedCamera::setLensSerial(QString serial)
{
    if (serial == lensSerial)
        return;
    lensSerial = serial;
    emit lensSerialChanged();
}

void CalibratedCamera::setMirrorX(bool mirror)
{
    if (mirror == mirrorX)
        return;
    mirrorX = mirror;
    copyMirrorIntoModel();
    emit mirrorChanged(mirrorX, mirrorY);
}

void CalibratedCamera::setMirrorY(bool mirror)
{
    if (mirror == mirrorY)
        return;
    mirrorY = mirror;
    copyMirrorIntoModel();
    emit mirrorChanged(mirrorX, mirrorY);
}

// Stores both flags before emitting once. Going from false, false to true, true through the single
// setters would emit twice, with a half-changed state in between.
void CalibratedCamera::setMirrorXY(bool x, bool y)
{
    if (x == mirrorX && y == mirrorY)
        return;
    mirrorX = x;
    mirrorY = y;
    copyMirrorIntoModel();
    emit mirrorChanged(x, y);
}

// Goes through the setters, so loading emits change signals and updates an attached model; missing
// tags mean serial 0 and no mirroring.
bool CalibratedCamera::readFromXML(qtXmlSettings& settings)
{
    setLensSerial(settings.getValue(QStringLiteral("LENS_SERIAL"), "0"));
    setMirrorXY(settings.getValue(QStringLiteral("MIRRORX"), 0) != 0,
        settings.getValue(QStringLiteral("MIRRORY"), 0) != 0);
    return Camera2::readFromXML(settings);
}

void CalibratedCamera::writeToXML(qtXmlSettings& settings)
{
    Camera2::writeToXML(settings);
    settings.setValue(QStringLiteral("MIRRORX"), QString::fromLatin1(mirrorX ? "1" : "0"), 0);
    settings.setValue(QStringLiteral("MIRRORY"), QString::fromLatin1(mirrorY ? "1" : "0"), 0);
    settings.setValue(QStringLiteral("LENS_SERIAL"), lensSerial, 0);
}

// Returns null without a database, a calibration model or a camera, and in those cases leaves the
// settings entry unmodified.
CalibratedCamera* CalibratedCamera::fromXml(qtXmlSettings& settings, DbCamera* database)
{
    CameraIdentifier identifier;
    identifier.name = settings.getValue(QStringLiteral("name"), QString());
    identifier.description = settings.getValue(QStringLiteral("description"), QString());
    identifier.userDefinedName = settings.getValue(QStringLiteral("label"), QString());
    identifier.modelName = settings.getValue(QStringLiteral("modelName"), QString());
    // The upper-case tag takes precedence when both spellings are present.
    identifier.serialNumber = settings.tagExists(QStringLiteral("SERIALNUMBER"))
        ? settings.getValue(QStringLiteral("SERIALNUMBER"), "0")
        : settings.getValue(QStringLiteral("serialNumber"), "0");
    // Needed here for the database lookup; readFromXML later reads the same tag with the same
    // default.
    identifier.lensSerial = settings.getValue(QStringLiteral("LENS_SERIAL"), "0");

    if (!database)
        return nullptr;
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    unsigned delay = 0;
    std::shared_ptr<CameraCalibration> model
        = database->createCameraCalibration(identifier.serialNumber.toLocal8Bit().toStdString(),
            identifier.lensSerial.toLocal8Bit().toStdString(), typeID, subTypeID, mode, delay);
    if (!model) {
        qCWarning(lcCamera).noquote() << "Failed to create camera calibration for" << identifier.serialNumber;
        return nullptr;
    }

    CalibratedCamera* camera = CameraFactory::createCalibratedCamera(identifier, model);
    if (!camera)
        return nullptr;

    // Only a device the camera checked as its own may be written back: a name the platform handed out
    // in place of the stored one would bind the entry to the wrong device on the next load.
    QString openedName;
    QString openedDescription;
    // For an uninitialised camera both strings stay empty and replace the stored name and
    // description.
    if (camera->initialised) {
        const QCameraInfo opened(*camera);
        openedName = opened.deviceName();
        openedDescription = opened.description();
    }
    settings.setValue(QStringLiteral("name"), openedName, 0);
    settings.setValue(QStringLiteral("description"), openedDescription, 0);
    settings.setValue(QStringLiteral("label"), camera->property("userDefinedName").toString(), 0);
    settings.setValue(QStringLiteral("modelName"), camera->modelName, 0);
    // Runs after the write-back, so the camera reads the updated entry.
    camera->readFromXML(settings);
    return camera;
}
