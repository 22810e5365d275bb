#include "SorelProjectKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/camera/CameraFactory.h"
#include "core/camera/CameraIdentifier.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"

#include <QDir>

#include <algorithm>

SorelProjectKestrel::SorelProjectKestrel(QObject* parent)
    : SorelProject(parent)
    , cameraDatabase(new DbCamera)
{
}

SorelProjectKestrel::~SorelProjectKestrel()
{
    for (CalibratedCamera* camera : cameras)
        delete camera;
    delete cameraDatabase;
}

CalibratedCamera* SorelProjectKestrel::makeCamera(const QString& serialNumber, const QString& lensSerial,
    const QString& userDefinedName, const QString& deviceName, const QString& modelName)
{
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    unsigned delay = 0;
    std::shared_ptr<CameraCalibration> model
        = cameraDatabase->createCameraCalibration(serialNumber.toLocal8Bit().toStdString(),
            lensSerial.toLocal8Bit().toStdString(), typeID, subTypeID, mode, delay);
    if (model)
        model->useConfidence = UseConfidence;
    CameraIdentifier identifier;
    identifier.name = deviceName;
    identifier.serialNumber = serialNumber;
    identifier.lensSerial = lensSerial;
    identifier.userDefinedName = userDefinedName;
    identifier.modelName = modelName;
    return CameraFactory::createCalibratedCamera(identifier, model);
}

void SorelProjectKestrel::markModified()
{
    emit settingsChanged();
    setModified(true);
}

void SorelProjectKestrel::addCamera(
    const QString& serialNumber, const QString& lensSerial, const QString& userDefinedName)
{
    CalibratedCamera* camera = makeCamera(serialNumber, lensSerial, userDefinedName, QString(), QString());
    if (!camera)
        return;
    cameras.push_back(camera);
    markModified();
}

// The old lens serial names the position files of the old camera, which go with the positions.
void SorelProjectKestrel::changeCamera(
    const QString& oldSerial, const QString&, const QString& newSerial, const QString& newLens)
{
    const auto found = std::find_if(cameras.begin(), cameras.end(),
        [&oldSerial](const CalibratedCamera* camera) { return camera->serialNumber == oldSerial; });
    if (found == cameras.end())
        return;
    const std::size_t index = std::size_t(found - cameras.begin());
    CalibratedCamera* old = *found;

    // Kept to make the old camera again should the new one fail: the device is free only once the old
    // camera is gone.
    const QString oldLabel = old->property("userDefinedName").toString();
    const QString oldDevice = old->deviceName;
    const QString oldModel = old->modelName;
    const QString oldLensSerial = old->lensSerial;
    const auto graycode = old->graycodeConfiguration;
    const auto posfinder = old->posfinderConfiguration;
    const bool mirrorX = old->mirrorX;
    const bool mirrorY = old->mirrorY;
    delete old;
    cameras[index] = nullptr;

    CalibratedCamera* replacement = makeCamera(newSerial, newLens, QString(), QString(), QString());
    if (!replacement) {
        qCWarning(lcWorkflow).noquote() << "Failed to change camera" << oldSerial << "to" << newSerial
                                        << "- the camera" << oldSerial << "is kept";
        CalibratedCamera* restored = makeCamera(oldSerial, oldLensSerial, oldLabel, oldDevice, oldModel);
        if (!restored) {
            qCWarning(lcWorkflow).noquote() << "Failed to restore camera" << oldSerial << "- it is removed";
            cameras.erase(cameras.begin() + std::ptrdiff_t(index));
            markModified();
            return;
        }
        restored->graycodeConfiguration = graycode;
        restored->posfinderConfiguration = posfinder;
        if (restored->activeConfiguration)
            restored->activeConfiguration = &restored->graycodeConfiguration;
        restored->setMirrorXY(mirrorX, mirrorY);
        cameras[index] = restored;
        return;
    }
    cameras[index] = replacement;
    if (database)
        database->changeCamera(
            oldSerial.toLocal8Bit().toStdString(), newSerial.toLocal8Bit().toStdString(), tarvikMode);
    markModified();
}

CalibratedCamera* SorelProjectKestrel::getCamera(std::string serialNumber) const
{
    for (CalibratedCamera* camera : cameras)
        if (camera && camera->serialNumber.toLocal8Bit().toStdString() == serialNumber)
            return camera;
    return nullptr;
}

void SorelProjectKestrel::readFromXML(qtXmlSettings& settings)
{
    SorelProject::readFromXML(settings);
    if (!settings.pushTag(QStringLiteral("Kestrel")))
        return;
    markerControl.credentialKey = projectFileName;
    if (settings.pushTag(QStringLiteral("PosFinder"))) {
        posFinderConfig.readFromXML(settings);
        markerControl.readFromXML(settings);
        settings.popTag();
    }
    settings.popTag();
}

void SorelProjectKestrel::writeToXML(qtXmlSettings& settings)
{
    SorelProject::writeToXML(settings);
    settings.pushGroup(QStringLiteral("Kestrel"));
    markerControl.credentialKey = projectFileName;
    settings.pushGroup(QStringLiteral("PosFinder"));
    posFinderConfig.writeToXML(settings);
    markerControl.writeToXML(settings);
    settings.popTag();
    settings.popTag();
}

Tpath SorelProjectKestrel::getPath() const
{
    const QDir base(projectFolder);
    Tpath path;
    const auto folder = [&base](const char* name, bool create) {
        const QString full = base.filePath(QString::fromLatin1(name));
        if (create)
            QDir().mkpath(full);
        return full;
    };
    path.gray = folder("gray", true);
    path.pict = folder("pict", true);
    path.body = folder("body", true);
    path.koord = folder("koord", true);
    path.orien = folder("orien", true);
    path.pos = folder("pos", true);
    path.db = folder("db", true);
    path.tarvik = folder("tarvik", false);
    path.tarvikPict = folder("tarvik/pict", false);
    path.tarvikPos = folder("tarvik/pos", false);
    path.tarvikMask = folder("tarvik/mask", false);
    path.code = folder("code", true);
    path.mask = folder("mask", true);
    path.camera = folder("camera", true);
    path.exportFolder = folder("export", true);
    path.bin = folder("bin", true);
    path.leica = folder("Leica", true);
    path.fsm = folder("fsm", true);
    return path;
}
