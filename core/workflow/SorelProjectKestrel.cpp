/*
 * Creates projects on disk, keeps one capture object per projector number in step with the base
 * class's projector records, and frees what the project owns. Adding a projector builds its
 * capture object through makeBaseProjector, and deleting the projector deletes that object too.
 * Each object receives copies of project settings when it is built, so a later change has to be
 * pushed to the existing objects, as setCommunicationTimeout does. The path functions at the end
 * share one builder, and calling getPath also creates folders.
 */
#include "SorelProjectKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/camera/CameraFactory.h"
#include "core/camera/CameraIdentifier.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/output/RemoteProjector.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/HvlCapturePosition.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

// Replaces negative values in setCommunicationTimeout. The initial value of CommunicationTimeout
// in the class is written separately, so a change here does not reach it.
constexpr int kDefaultCommunicationTimeout = 400;

} // namespace

SorelProjectKestrel::SorelProjectKestrel(QObject* parent)
    : SorelProject(parent)
    , cameraDatabase(new DbCamera)
{
    // New projects capture the inverse stripe frames: frames computed from white decode badly on
    // cameras whose response is not linear.
    structuredLight.inverse = true;
}

SorelProjectKestrel::~SorelProjectKestrel()
{
    delete cameraDatabase; // closes it
    cameraDatabase = nullptr;

    // The capture objects took the outputs over; hand them back open. No signal goes out from here.
    if (database && database->isOpen) {
        for (const auto& record : ownedRows(database->getProjectors())) {
            const auto found = baseProjectors.find(record->num);
            if (found == baseProjectors.end())
                continue;
            if (found->second->initialised)
                for (HvlChannel* channel : channels)
                    if (channel && channel->getNumber() == record->num) {
                        if (const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector())
                            output->activateProjector();
                        break;
                    }
            delete found->second;
            baseProjectors.erase(found);
        }
    }
    // Frees the objects the loop above did not reach: those without a projector row, or all of
    // them when the database is not open.
    for (auto& entry : baseProjectors)
        delete entry.second;
    baseProjectors.clear();

    for (CalibratedCamera* camera : cameras)
        delete camera;
    cameras.clear();
}

// For changes that listeners of settingsChanged must hear about; they are told before the modified
// flag is set. markModifiedOnly sets the flag without that signal.
void SorelProjectKestrel::markModified()
{
    emit settingsChanged();
    setModified(true);
}

void SorelProjectKestrel::markModifiedOnly()
{
    setModified(true);
}

// The camera database is opened before the loop because each camera's model comes from it. A false
// return after the first step does not undo what was already created, so folders and cameras made
// so far remain.
bool SorelProjectKestrel::create(QString folder, QString name, int projectorCount,
    std::vector<CameraIdentifier> identifiers, QString cameraDatabaseFile)
{
    if (!SorelProjectBase::create(folder, name))
        return false;
    // Creation goes on without a camera database: its cameras then cannot be made.
    openCameraDatabase(cameraDatabaseFile);

    for (const CameraIdentifier& identifier : identifiers) {
        int typeID = 0;
        int subTypeID = 0;
        int mode = 0;
        unsigned delay = 0;
        const std::shared_ptr<CameraCalibration> model
            = cameraDatabase->createCameraCalibration(identifier.serialNumber.toLocal8Bit().toStdString(),
                identifier.lensSerial.toLocal8Bit().toStdString(), typeID, subTypeID, mode, delay);
        // A camera that cannot be made does not end the creation by itself: with OK the loop goes
        // on to the next identifier, and the project simply has one camera fewer.
        if (CalibratedCamera* camera = CameraFactory::createCalibratedCamera(identifier, model)) {
            cameras.push_back(camera);
            continue;
        }
        const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Critical, tr("Error"),
            tr("Camera could not created."), UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Ok);
        if (answer == UserPrompt::Cancel)
            return false;
    }

    for (int i = 0; i < projectorCount; ++i)
        addChannel(1920, 1080);

    if (!save(projectFileName))
        return false;
    readFromDB(database);
    emit databaseChanged();
    return true;
}

// Both separators are tested on every platform, so "sub\camera.dbz" is refused even where a
// backslash is an ordinary character. "../camera.dbz" fails on its slash, while a bare ".."
// contains none and needs its own comparison. "camera.dbz" passes.
bool SorelProjectKestrel::isCameraDatabaseName(const QString& fileName)
{
    return !fileName.isEmpty() && !QDir::isAbsolutePath(fileName) && !fileName.contains(QLatin1Char('/'))
        && !fileName.contains(QLatin1Char('\\')) && fileName != QLatin1String(".")
        && fileName != QLatin1String("..");
}

bool SorelProjectKestrel::openCameraDatabase(QString fileName)
{
    // Migration and the camera dialogs write this file: it must be one inside the camera folder.
    if (!isCameraDatabaseName(fileName)) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Camera database \"%1\" refused: only a file name inside the project's camera "
                              "folder is accepted")
                   .arg(fileName);
        return false;
    }
    const QString file = QDir(getPath().camera).filePath(fileName);
    if (!QFileInfo(file).isFile())
        return false;
    // openCrypt reports success as 0, open as true. The plain open is tried only after openCrypt
    // failed, and the function gives up only when both did.
    if (cameraDatabase->openCrypt(file) != 0 && !cameraDatabase->open(file))
        return false;
    // Set only after a successful open, so a refused, missing or unreadable file leaves the former
    // name in place.
    CAM_DB = fileName;
    markModifiedOnly();
    return true;
}

// Stored settings are read before init, and the project-wide values are set after it. An existing
// object of the same number is deleted, so pointers to it obtained earlier must not be used after
// this call.
Cprojector_base* SorelProjectKestrel::makeBaseProjector(int projectorNumber, qtXmlSettings* readSettings)
{
    auto* base = new Cprojector_base(projectorNumber, getPath(), database, this, this);
    if (readSettings)
        base->readFromXML(*readSettings);
    base->init();
    base->simulation = SIMUL;
    base->debugImages = DEBUG_IMAGE;
    // Negative values are raised to 0 before the cast; -1 would otherwise become the largest
    // unsigned value, a practically endless timeout.
    base->communicationTimeout = unsigned(std::max(CommunicationTimeout, 0));
    base->detection.filter = unsigned(std::max(FILTER, 0));
    base->detection.mode = unsigned(std::max(CalibrationMode, 0));
    // A new object must not wait for the next selection to get the camera: it would snap without.
    base->camera = getCamera(selectedCamera.toLocal8Bit().toStdString());
    // Emitted before the connect below, so building an object does not mark the project as
    // modified through that connection.
    emit base->settingsChanged();

    const auto previous = baseProjectors.find(projectorNumber);
    if (previous != baseProjectors.end())
        delete previous->second;
    baseProjectors[projectorNumber] = base;
    connect(base, &Cprojector_base::settingsChanged, this, &SorelProjectKestrel::onBaseProjectorsChanged);
    return base;
}

void SorelProjectKestrel::addProjector(ProjectorData* projector, PhysicalDeviceData* device, ViewData* view)
{
    SorelProject::addProjector(projector, device, view);
    if (!projector)
        return;
    makeBaseProjector(projector->num, nullptr);
    markModifiedOnly();
}

void SorelProjectKestrel::delProjector(ProjectorData* projector)
{
    if (!projector)
        return;
    // Copied first, because the record may no longer exist once the base class has removed the
    // projector.
    const int number = projector->num;
    SorelProject::delProjector(projector);
    delBaseProjector(number);
}

void SorelProjectKestrel::delBaseProjector(int projectorNumber)
{
    const auto found = baseProjectors.find(projectorNumber);
    if (found != baseProjectors.end()) {
        delete found->second;
        baseProjectors.erase(found);
    }
    markModifiedOnly();
}

// The base class takes the new data first, then the existing capture object is initialised again.
// A number without a capture object changes nothing here.
void SorelProjectKestrel::updateProjectorData(ProjectorData data)
{
    const int number = data.num;
    SorelProject::updateProjectorData(data);
    const auto found = baseProjectors.find(number);
    if (found != baseProjectors.end())
        found->second->init();
}

Cprojector_base* SorelProjectKestrel::getBaseProjector(int projectorNumber)
{
    const auto found = baseProjectors.find(projectorNumber);
    if (found != baseProjectors.end())
        return found->second;
    qCCritical(lcWorkflow).noquote() << "there is no projector with number" << projectorNumber
                                     << "in SorelProjectKestrel::getBaseProjector";
    return nullptr;
}

// A value of -5 is logged and becomes 400, while 0 is accepted as it is. The comparison comes
// after this correction, so -5 on a project already at 400 ends without a signal.
void SorelProjectKestrel::setCommunicationTimeout(int milliseconds)
{
    if (milliseconds < 0) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("CommunicationTimeout %1 ms is negative; %2 ms is used")
                   .arg(milliseconds)
                   .arg(kDefaultCommunicationTimeout);
        milliseconds = kDefaultCommunicationTimeout;
    }
    if (milliseconds == CommunicationTimeout)
        return;
    CommunicationTimeout = milliseconds;
    for (auto& entry : baseProjectors)
        entry.second->communicationTimeout = unsigned(milliseconds);
    emit settingsChanged();
}

bool SorelProjectKestrel::isTarvikProject()
{
    if (!settings.tagExists(QStringLiteral("Kestrel:CAMERAS_TARVIK")))
        return false;
    // getPath creates missing working folders but not this one, so asking for the path cannot make
    // the test succeed.
    return QFileInfo(getPath().tarvik).isDir();
}

// Hosts are appended in order and duplicates are kept: a host serving two projectors appears
// twice.
std::vector<std::string> SorelProjectKestrel::syncSenderHosts() const
{
    std::vector<std::string> hosts;
    const RemoteProjectorFactory factory(database);
    for (const ProjectorData& record : projectors)
        for (const std::string& host : RemoteProjectorFactory::renderClientHosts(
                 factory.resolve(record.num, record.res_x, record.res_y)))
            hosts.push_back(host);
    // A run of blanks and commas counts as one separator, so "hostA, hostB  hostC" gives three
    // names; empty parts from a leading or trailing separator are dropped.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString& host : OscSyncHosts.split(separators, Qt::SkipEmptyParts))
        hosts.push_back(host.toStdString());
    return hosts;
}

void SorelProjectKestrel::readPipelineFromXML(qtXmlSettings&) { }

void SorelProjectKestrel::writePipelineToXML(qtXmlSettings&) { }

void SorelProjectKestrel::onBaseProjectorsChanged()
{
    markModified();
}

void SorelProjectKestrel::onRotationUnitsChanged()
{
    markModified();
}

namespace {

Tpath makePath(const QString& projectFolder, bool create)
{
    const QDir base(projectFolder);
    Tpath path;
    // Creates a folder only when both the caller's create flag and the folder's own flag are set.
    // The path is returned in every case, so a returned path does not prove that the folder
    // exists.
    const auto folder = [&base, create](const char* name, bool made) {
        const QString full = base.filePath(QString::fromLatin1(name));
        if (create && made)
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

} // namespace

// Touches the disk on each call although it is const; code that must not create folders uses
// folders() for the same paths.
Tpath SorelProjectKestrel::getPath() const
{
    return makePath(projectFolder, true);
}

Tpath SorelProjectKestrel::folders() const
{
    return makePath(projectFolder, false);
}
