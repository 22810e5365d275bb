/*
 * Resolves a stored camera identity against the devices the platform reports at the moment of the
 * call and builds the camera object for it. The device name is tried first, then the serial number
 * through matchBySerial; without a match the camera is built from the identity alone and marked as
 * simulated. Both paths take serial number, calibration and user-defined name from the caller's
 * arguments.
 */
#include "CameraFactory.h"

#include "CalibratedCamera.h"
#include "CameraIdentifier.h"
#include "core/project/Logging.h"

#include <QCameraInfo>
#include <QCoreApplication>
#include <QUuid>

namespace {
const QString kSerialSeparator = QStringLiteral(" S/N: ");

// The entry whose description carries the serial number: an exact serial part first, and only when
// none has it, the first whose serial part contains it (serials are sometimes reported with a prefix).
int matchBySerial(const QList<QCameraInfo>& cameras, const QString& serialNumber)
{
    int containing = -1;
    for (int i = 0; i < cameras.size(); ++i) {
        const QStringList parts = cameras.at(i).description().split(kSerialSeparator, Qt::KeepEmptyParts);
        // Exactly two parts are required: "A S/N: 12" gives "A" and "12", while a description
        // without the separator, or with it twice, cannot match.
        if (parts.size() != 2)
            continue;
        if (parts.at(1) == serialNumber)
            return i;
        // Only the first containing entry is remembered and the loop goes on, because a later
        // exact serial must still win: looking for "12" in "X12", "12" returns index 1.
        if (containing < 0 && parts.at(1).contains(serialNumber))
            containing = i;
    }
    return containing;
}
} // namespace

QPair<QString, QString> CameraFactory::parseDescriptionString(const QString& description)
{
    const QString uuid = QUuid::createUuid().toString();
    const QStringList parts = description.split(kSerialSeparator, Qt::KeepEmptyParts);
    if (parts.size() >= 2)
        return { parts.at(0), parts.at(1) };
    if (parts.size() == 1)
        return { parts.at(0), uuid };
    return { QStringLiteral("unknown"), uuid };
}

CalibratedCamera* CameraFactory::createCalibratedCamera(
    const CameraIdentifier& identifier, std::shared_ptr<CameraCalibration> calibration)
{
    if (!calibration || (identifier.name.isEmpty() && identifier.serialNumber.isEmpty()))
        return nullptr;

    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    int match = -1;
    if (!identifier.name.isEmpty())
        for (int i = 0; i < cameras.size() && match < 0; ++i)
            if (cameras.at(i).deviceName() == identifier.name)
                match = i;
    // Every string contains the empty string, so an empty serial would select the first device
    // that has a serial part.
    if (match < 0 && !identifier.serialNumber.isEmpty())
        match = matchBySerial(cameras, identifier.serialNumber);

    CalibratedCamera* camera = nullptr;
    if (match >= 0) {
        const QCameraInfo& entry = cameras.at(match);
        qCDebug(lcCamera).noquote() << "Creating Camera with queried name: " + entry.deviceName()
                + " & lens serial: " + identifier.lensSerial;
        camera = new CalibratedCamera(entry.deviceName(), identifier.lensSerial);
        // Splitting yields at least one part even for an empty description, so first() has an
        // element to return.
        camera->modelName = !identifier.modelName.isEmpty()
            ? identifier.modelName
            : entry.description().split(kSerialSeparator, Qt::KeepEmptyParts).first();
        camera->serialNumber = identifier.serialNumber;
        camera->setCalibration(calibration);
        camera->setProperty("userDefinedName", identifier.userDefinedName);
        return camera;
    }

    qCDebug(lcCamera).noquote() << "Creating Camera with name: " + identifier.name
            + " & lens serial: " + identifier.lensSerial;
    camera = new CalibratedCamera(identifier.name, identifier.lensSerial);
    camera->modelName = identifier.modelName;
    camera->serialNumber = identifier.serialNumber;
    camera->setCalibration(calibration);
    camera->setProperty("userDefinedName", identifier.userDefinedName);
    camera->unload();
    // Events pending at this point are handled before the simulation flag is set.
    QCoreApplication::processEvents();
    camera->simulation = true;
    return camera;
}
