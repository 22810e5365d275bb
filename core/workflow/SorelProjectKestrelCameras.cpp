// The project's cameras: creating, exchanging, removing and selecting them, switching the camera
// system between live operation and simulation, and the camera entries of the Tarvik set.
#include "SorelProjectKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/camera/CameraFactory.h"
#include "core/camera/CameraIdentifier.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

// Shared by adding, exchanging and restoring a camera. It does not touch the camera list: the
// caller owns the result and must store it. The confidence setting goes into the model before the
// camera is built from it, and a missing model is passed on, leaving the decision to the factory.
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

// Must follow each deletion or replacement in the camera list, since the capture objects hold
// plain pointers. If no camera has the selected serial number, they all receive null.
void SorelProjectKestrel::handOverSelectedCamera()
{
    CalibratedCamera* selected = getCamera(selectedCamera.toLocal8Bit().toStdString());
    for (auto& entry : baseProjectors)
        entry.second->camera = selected;
}

CalibratedCamera* SorelProjectKestrel::getCamera(std::string serialNumber) const
{
    // The null test is needed because changeCamera leaves an empty slot in the list while it
    // builds the replacement. With equal serial numbers the first camera in the list wins.
    for (CalibratedCamera* camera : cameras)
        if (camera && camera->serialNumber.toLocal8Bit().toStdString() == serialNumber)
            return camera;
    return nullptr;
}

void SorelProjectKestrel::addCamera(
    const QString& serialNumber, const QString& lensSerial, const QString& userDefinedName)
{
    // The device and model names stay empty; only changeCamera, when it restores a camera, has
    // known ones to pass.
    CalibratedCamera* camera = makeCamera(serialNumber, lensSerial, userDefinedName, QString(), QString());
    if (!camera)
        return;
    cameras.push_back(camera);
    // A camera of the selected serial added after the selection is the one the objects use.
    handOverSelectedCamera();
    markModified();
}

void SorelProjectKestrel::removeCamera(const QString& serialNumber, const QString& lensSerial)
{
    // The camera is found by serial number alone; the lens serial is used only for deleting its
    // files. The comparison dereferences each entry, so the list must hold no null here.
    const auto found = std::find_if(cameras.begin(), cameras.end(),
        [&serialNumber](const CalibratedCamera* camera) { return camera->serialNumber == serialNumber; });
    if (found == cameras.end())
        return;
    delete *found;
    cameras.erase(found);
    // Comes directly after the deletion, because until then the capture objects may still point to
    // the deleted camera.
    handOverSelectedCamera();

    // The files are found through the rows that deleteCamera removes.
    const std::string serial = serialNumber.toLocal8Bit().toStdString();
    deleteCameraPositionFiles(serial, lensSerial.toLocal8Bit().toStdString(), tarvikMode);
    if (database)
        database->deleteCamera(serial, tarvikMode);
    markModified();
}

void SorelProjectKestrel::changeCamera(
    const QString& oldSerial, const QString& oldLens, const QString& newSerial, const QString& newLens)
{
    const auto found = std::find_if(cameras.begin(), cameras.end(),
        [&oldSerial](const CalibratedCamera* camera) { return camera->serialNumber == oldSerial; });
    if (found == cameras.end())
        return;
    // Remembers the slot, so that the replacement or the restored camera keeps the old one's place
    // in the project-file order.
    const std::size_t index = std::size_t(found - cameras.begin());
    CalibratedCamera* old = *found;

    // Kept to make the old camera again should the new one fail: the device is free only once the old
    // camera is gone.
    const QString oldLabel = old->property("userDefinedName").toString();
    const QString oldDevice = old->deviceName;
    const QString oldModel = old->modelName;
    const QString oldLensSerial = old->lensSerial;
    // Copies, not references: the old camera is deleted before these values are needed again.
    const auto graycode = old->graycodeConfiguration;
    const auto posfinder = old->posfinderConfiguration;
    const bool mirrorX = old->mirrorX;
    const bool mirrorY = old->mirrorY;
    delete old;
    // The empty slot keeps getCamera from touching the deleted object while a new one is made.
    // Each of the three ways out below calls handOverSelectedCamera, as the capture objects may
    // still hold the old pointer.
    cameras[index] = nullptr;

    CalibratedCamera* replacement = makeCamera(newSerial, newLens, QString(), QString(), QString());
    if (!replacement) {
        qCWarning(lcWorkflow).noquote() << "Failed to change camera" << oldSerial << "to" << newSerial
                                        << "- the camera" << oldSerial << "is kept";
        // Uses the lens serial read from the old camera itself, not the oldLens argument, so the
        // camera comes back with the lens it really had.
        CalibratedCamera* restored = makeCamera(oldSerial, oldLensSerial, oldLabel, oldDevice, oldModel);
        if (!restored) {
            qCWarning(lcWorkflow).noquote() << "Failed to restore camera" << oldSerial << "- it is removed";
            cameras.erase(cameras.begin() + std::ptrdiff_t(index));
            handOverSelectedCamera();
            markModified();
            return;
        }
        restored->graycodeConfiguration = graycode;
        restored->posfinderConfiguration = posfinder;
        // This pointer refers to a configuration inside its own camera, so the old value could not
        // be carried over. If it is set, it is aimed at the restored camera's graycode
        // configuration, which now holds the copied values.
        if (restored->activeConfiguration)
            restored->activeConfiguration = &restored->graycodeConfiguration;
        restored->setMirrorXY(mirrorX, mirrorY);
        cameras[index] = restored;
        handOverSelectedCamera();
        // Leaves without marking the project as modified, since the same camera is back in the
        // same slot.
        return;
    }
    cameras[index] = replacement;
    handOverSelectedCamera();
    const std::string oldId = oldSerial.toLocal8Bit().toStdString();
    // Reached only once the replacement exists, so a failed exchange deletes no measurements. The
    // files go before the database change because they are found through rows that still carry the
    // old serial number.
    deleteCameraPositionFiles(oldId, oldLens.toLocal8Bit().toStdString(), tarvikMode);
    if (database)
        database->changeCamera(oldId, newSerial.toLocal8Bit().toStdString(), tarvikMode);
    markModified();
}

// Selecting the current serial number again does nothing, so a running camera is not restarted.
// Otherwise the previous camera is stopped before the next one starts, and simulated cameras are
// neither stopped nor started. An unknown serial number is accepted and leaves the capture objects
// without a camera.
void SorelProjectKestrel::setSelectedCamera(QString serialNumber)
{
    if (serialNumber == selectedCamera)
        return;
    CalibratedCamera* previous = getCamera(selectedCamera.toLocal8Bit().toStdString());
    if (previous && !previous->simulation)
        previous->stop();
    selectedCamera = serialNumber;
    CalibratedCamera* next = getCamera(selectedCamera.toLocal8Bit().toStdString());
    if (next && !next->simulation)
        next->start();
    for (auto& entry : baseProjectors)
        entry.second->camera = next;
    // Sent last, so that receivers already find the new selection in the project and in the
    // capture objects.
    emit selectedCameraChanged(previous);
}

// Each camera's simulation flag changes only after its load or unload and a pass of the event
// loop. Going live, the active configuration is applied after loading and before the flag is
// cleared.
void SorelProjectKestrel::setCameraSystemSimulationMode(bool on)
{
    // Over a copy: the event loop runs in between and may change the list.
    const std::vector<CalibratedCamera*> list = cameras;
    for (CalibratedCamera* camera : list) {
        if (on) {
            camera->unload();
            QCoreApplication::processEvents();
            camera->simulation = true;
        } else {
            camera->load();
            QCoreApplication::processEvents();
            camera->applyConfiguration(camera->activeConfiguration);
            camera->simulation = false;
        }
    }
    for (auto& entry : baseProjectors)
        entry.second->simulation = on;
    // Kept in the project as well, because capture objects made later take their simulation state
    // from it.
    SIMUL = on;
}

// Stops each camera before unloading it, which setCameraSystemSimulationMode does not do. It also
// serves reActivateCameraSystem as the way back when only some cameras have gone live.
void SorelProjectKestrel::deActivateCameraSystem()
{
    const std::vector<CalibratedCamera*> list = cameras;
    for (CalibratedCamera* camera : list) {
        camera->stop();
        QCoreApplication::processEvents();
        camera->unload();
        QCoreApplication::processEvents();
        camera->simulation = true;
    }
    for (auto& entry : baseProjectors)
        entry.second->simulation = true;
    SIMUL = true;
}

// All cameras go live or none does. With three cameras and a failing second one, the first is
// already loaded, the warning names the second and the third is not tried; then all three are
// stopped, unloaded and set to simulation. An empty list counts as a success.
bool SorelProjectKestrel::reActivateCameraSystem()
{
    const std::vector<CalibratedCamera*> list = cameras;
    for (CalibratedCamera* camera : list) {
        // initialised: the camera was opened on the device it asked for.
        if (camera->isAvailable() && camera->initialised) {
            camera->load();
            QCoreApplication::processEvents();
            camera->applyConfiguration(camera->activeConfiguration);
            camera->simulation = false;
            // Whichever configuration was active before, a reactivated camera ends up on its
            // graycode configuration.
            camera->activeConfiguration = &camera->graycodeConfiguration;
            camera->applyConfiguration(camera->activeConfiguration);
            continue;
        }
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Error activate Camera"),
            tr("Error activating camera %0 (%1).\nPlease check:\n    * hardware connection\n    * network "
               "settings\n    * installed drivers\n    * activated camera backends")
                .arg(camera->serialNumber, camera->modelName),
            UserPrompt::Ok, UserPrompt::Ok);
        deActivateCameraSystem();
        return false;
    }
    for (auto& entry : baseProjectors)
        entry.second->simulation = false;
    SIMUL = false;
    return true;
}

// Works on a file rather than on the open project. The three lists are read in parallel, entry i
// of each describing one camera, so unequal lengths are refused before the file is even loaded.
void SorelProjectKestrel::addTarvikCameras(QString projectFile, std::vector<std::string> serialNumbers,
    std::vector<std::string> lensSerialNumbers, std::vector<std::string> labels, int)
{
    if (serialNumbers.size() != lensSerialNumbers.size() || serialNumbers.size() != labels.size()) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("addTarvikCameras: %1 serial numbers, %2 lens serial numbers and %3 labels; "
                              "nothing written")
                   .arg(serialNumbers.size())
                   .arg(lensSerialNumbers.size())
                   .arg(labels.size());
        return;
    }
    qtXmlSettings document;
    if (!document.loadFile(projectFile, false, false))
        return;
    {
        // These two objects keep the groups open until the enclosing block ends, so both are left
        // again before the document is saved.
        const auto kestrel = document.enterGroup(QStringLiteral("Kestrel"));
        const auto section = document.enterGroup(QStringLiteral("CAMERAS_TARVIK"));
        // All entries get this same image path in the system's temporary folder; the image itself
        // is not created here.
        const QString image = QDir::tempPath() + QStringLiteral("/img.jpg");
        for (size_t i = 0; i < serialNumbers.size(); ++i) {
            // Adds a new element each time, so existing entries stay and a second call with the
            // same cameras lists them twice. The object ends with each pass, which makes the
            // entries siblings instead of nesting them.
            const auto camera = document.enterNew(QStringLiteral("CAMERA"));
            document.writeTag(QStringLiteral("PORT"), QStringLiteral("0"), -1);
            document.writeTag(QStringLiteral("NUM_HEAD"), QStringLiteral("0"), -1);
            document.writeTag(QStringLiteral("SAVEPIC"), QStringLiteral("1"), -1);
            document.writeTag(QStringLiteral("SIMUL_FILENM"), image, -1);
            document.writeTag(
                QStringLiteral("SERIALNUMBER"), QString::fromLocal8Bit(serialNumbers[i].c_str()), -1);
            document.writeTag(QStringLiteral("LABEL"), QString::fromLocal8Bit(labels[i].c_str()), -1);
            document.writeTag(
                QStringLiteral("LENS_SERIAL"), QString::fromLocal8Bit(lensSerialNumbers[i].c_str()), -1);
        }
    }
    document.saveFile(projectFile, false);
}

void SorelProjectKestrel::addTarvikCameras(std::vector<CalibratedCamera*> list)
{
    // Groups are entered relative to the document's cursor, which may stand anywhere after earlier
    // reading or writing.
    settings.toRoot();
    const auto kestrel = settings.enterGroup(QStringLiteral("Kestrel"));
    const auto section = settings.enterGroup(QStringLiteral("CAMERAS_TARVIK"));
    for (CalibratedCamera* camera : list) {
        if (!camera)
            continue;
        const auto entry = settings.enterNew(QStringLiteral("CAMERA"));
        // The camera writes at the cursor, which stands inside the element just added.
        camera->writeToXML(settings);
    }
}
