// The projector list of SorelProject: adding and removing projectors, the cached view and device
// records, and the channels that follow the projector records.
#include "SorelProject.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/FrustumGenerator.h"
#include "core/geometry/MathConstants.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"

#include <cmath>
#include <memory>
#include <stdexcept>

// Builds a channel without adding it to channels; both callers append the result themselves. The
// connection passes a project-wide settingsChanged() on to the channel's own, so listeners on one
// channel also hear of changes made to the project.
HvlChannel* SorelProject::createChannel(int number)
{
    auto* channel = new HvlChannel(this, number, this);
    connect(this, &SorelProject::settingsChanged, channel, &HvlChannel::settingsChanged);
    return channel;
}

// With channels 1, 2, 3 and records 1, 3, 4, the list becomes the old 1, the old 3 and a new 4,
// while 2 is deleted. It reads projectors, so updateProjectorCache() has to run before it.
void SorelProject::syncChannels()
{
    // Tools take channel i for record i, so the list follows the records exactly; a channel whose
    // number stays keeps its output.
    std::vector<HvlChannel*> previous;
    previous.swap(channels);
    for (const ProjectorData& record : projectors) {
        HvlChannel* kept = nullptr;
        // The loop takes a reference to the pointer so that a reused channel can be blanked in
        // previous. That keeps it from the deletion below and from a second record of the same
        // number, which gets a new channel instead.
        for (HvlChannel*& channel : previous)
            if (channel && channel->number == record.num) {
                kept = channel;
                channel = nullptr;
                break;
            }
        channels.push_back(kept ? kept : createChannel(record.num));
    }
    // What is still set here matched no record. deleteLater() leaves the object alive until
    // control returns to the event loop, so a caller further up the stack can still be using it.
    for (HvlChannel* channel : previous)
        if (channel)
            channel->deleteLater();
}

// The setters change the caches alone, and this carries those edits into the tables. It must run
// before any refill of the caches, which would otherwise replace the edits with the old rows. A
// failed row is noted through failSaveInDatabase() and the remaining rows are still written.
void SorelProject::writeBackViewsAndDevices(bool viewsFirst)
{
    if (!database || !database->db)
        return;
    auto views = [&] {
        for (const auto& entry : viewCache) {
            const int rc = entry.second.getUpdateQueryString().execute(database->db);
            if (DbSqlite3::errorDB(rc))
                failSaveInDatabase(false, DbSqlite3::resultText(rc));
        }
    };
    auto devices = [&] {
        for (auto& entry : deviceCache)
            if (!database->updatePhysicalDeviceTable(&entry.second))
                failSaveInDatabase(false, database->connectionErrorText());
    };
    if (viewsFirst) {
        views();
        devices();
    } else {
        devices();
        views();
    }
}

// Returns null when no channel carries the new number after addProjector(), so callers must check
// the result. The change is reported in either case.
HvlChannel* SorelProject::addChannel(int width, int height)
{
    const int number = getNewProjectorNum();

    ProjectorData projector;
    projector.id = -1;
    projector.num = number;
    projector.channel = number;
    projector.name = QStringLiteral("Projector %0").arg(number).toStdString();
    projector.ip = "127.0.0.1";
    projector.port = 11000;
    projector.res_x = width;
    projector.res_y = height;
    projector.dim_x = 30;
    projector.dim_y = 20;
    projector.type = "osc_single";

    PhysicalDeviceData device;
    device.id = -1;
    device.projector = number;
    device.left = 45;
    device.right = 45;
    // With 45 degrees to each side, the vertical half angle is atan(height / width), which keeps
    // pixels square: 1920 x 1080 gives atan(0.5625), about 29.4 degrees. The casts matter, since
    // integer division would turn 1920 / 1080 into 1 and the angle into 45.
    const float vertical = float(std::atan(1.0 / (double(width) / double(height))) * math::kRadToDeg);
    device.top = vertical;
    device.bottom = vertical;

    ViewData view;
    view.id = 0;
    view.projector = number;
    view.top = 20;
    view.bottom = 20;
    view.left = 30;
    view.right = 30;

    addProjector(&projector, &device, &view);
    reportChange();
    // The channel is looked up by number because addProjector() rebuilds the list from the records
    // read back from the database, not from the structures filled above.
    for (HvlChannel* channel : channels)
        if (channel->number == number)
            return channel;
    qCWarning(lcProject) << "projector" << number << "was not added: it has no channel";
    return nullptr;
}

// Needs an open database. Pending edits are written first, then the three rows are inserted, and
// only then are the caches read again, so the refill holds both. It does not call reportChange();
// addChannel() does that afterwards.
void SorelProject::addProjector(ProjectorData* projector, PhysicalDeviceData* device, ViewData* view)
{
    // The base's records only: the derived writer would write the views and devices twice.
    SorelProjectBase::writeToDB(database);
    writeBackViewsAndDevices(false);

    database->insertProjectorData(projector);
    database->insertPhysicalDeviceData(device);
    database->insertViewData(view);

    // Both lists of a position are sized by the projector count, so writing them back unchanged gives
    // the new number its inactive entry in every position.
    for (bool tarvik : { false, true }) {
        std::vector<int> positions;
        database->getPositionNumbers(positions, tarvik);
        for (int position : positions) {
            std::vector<bool> active;
            std::vector<int> rows;
            database->getPosition(position, active, rows, tarvik);
            database->updatePosition(position, active, rows, tarvik);
        }
    }

    updateProjectorCache();
    updateViewCache();
    updatePhysicalDeviceCache();
    syncChannels();
    invalidateWarps();
    uniformityApplied = false;
}

void SorelProject::delProjector(ProjectorData* projector)
{
    if (!projector)
        return;
    writeBackViewsAndDevices(true);

    // The lookup hands over a record that the unique_ptr frees; null means the projector has no
    // device row and nothing is deleted.
    if (std::unique_ptr<PhysicalDeviceData> device(database->getPhysicalDeviceByNum(projector->num)); device)
        database->deletePhysicalDeviceData(device.get());
    for (const auto& row : ownedRows(database->getViews())) {
        if (row->projector == projector->num)
            database->deleteViewData(row.get());
    }
    // Also removes the number's rows of every other table (views of other view points, positions,
    // measurements), so a projector that later takes the number starts clean.
    database->deleteProjectorData(projector);

    for (bool tarvik : { false, true }) {
        std::vector<int> positions;
        database->getPositionNumbers(positions, tarvik);
        for (int position : positions)
            database->deletePosition(position, projector->num, tarvik);
    }

    // The passed record is not read from here on, as refilling the cache replaces the entries of
    // projectors it may point to.
    updateProjectorCache();
    updateViewCache();
    updatePhysicalDeviceCache();
    syncChannels();
    invalidateWarps();
}

// The argument is unused: the caches are filled from the database member, which must already be
// the new connection.
void SorelProject::readFromDB(DbSqlite3*)
{
    updateProjectorCache();
    updateViewCache();
    updatePhysicalDeviceCache();

    // Outputs of the previous database may name other devices under the same numbers: all go.
    for (HvlChannel* channel : channels)
        channel->deleteLater();
    channels.clear();
    for (const ProjectorData& record : projectors)
        channels.push_back(createChannel(record.num));
    invalidateWarps();
}

void SorelProject::writeToDB(DbSqlite3* db)
{
    SorelProjectBase::writeToDB(db);
    if (!db)
        return;
    writeBackViewsAndDevices(true);
}

// Keyed by projector number, so of two rows with one number the later wins. Without an open
// database the cache ends up empty but still counts as valid.
void SorelProject::updatePhysicalDeviceCache()
{
    deviceCache.clear();
    if (database && database->db)
        for (const auto& row : ownedRows(database->getPhysicalDevices())) {
            deviceCache[row->projector] = *row;
        }
    deviceCacheValid = true;
}

ViewData SorelProject::getViewData(int projector)
{
    try {
        // at() is used because operator[] would insert a default view for an unknown number, and
        // the next write-back would then try to store it.
        return viewCache.at(projector);
    } catch (const std::out_of_range& e) {
        qCCritical(lcProject).noquote()
            << QStringLiteral("Out of Range error in getViewData: ") + QString::fromLatin1(e.what());
    }
    return ViewData();
}

// An equal view returns early, which spares the camera warps a rebuild and the project a change
// report. The new view reaches the database only with the next write-back.
void SorelProject::setViewData(int projector, ViewData view)
{
    const auto found = viewCache.find(projector);
    if (found != viewCache.end() && found->second == view)
        return;
    viewCache[projector] = view;
    cameraWarpsValid = false;
    reportChange();
}

// The projector argument and device.projector must agree, since a refill keys the record by the
// latter.
void SorelProject::setPhysicalDeviceData(int projector, PhysicalDeviceData device)
{
    // A cache filled later from the table would drop the stored record.
    if (!deviceCacheValid)
        updatePhysicalDeviceCache();
    deviceCache[projector] = device;
    idealWarpsValid = false;
    reportChange();
}

math::CviewCam SorelProject::getDeviceCamera(int projector)
{
    const PhysicalDeviceData d = getPhysicalDeviceData(projector, true);
    const math::CviewCam camera = math::CviewCam::posed(d.left, d.right, d.bottom, d.top,
        amath::Avec3<double>(d.pos_x, d.pos_y, d.pos_z), d.heading, d.pitch, d.bank);
    camera.transform.updateMatrix();
    return camera;
}

// A calculated result is returned without entering deviceCache, so it never overwrites the stored
// record. Code that the generator runs must ask with calculated false, or it would enter the
// generator again. An unknown number is logged and yields a default record.
PhysicalDeviceData SorelProject::getPhysicalDeviceData(int projector, bool calculated)
{
    if (!deviceCacheValid)
        updatePhysicalDeviceCache();
    if (calculated && autoFrustumPM)
        return frustumGenerator->findProjectorPosition(
            *this, projector, frustumGenerator->lockZoom, true, true);
    try {
        return deviceCache.at(projector);
    } catch (const std::out_of_range& e) {
        qCCritical(lcProject).noquote() << QStringLiteral("Out of Range error in getPhysicalDeviceData: ")
                + QString::fromLatin1(e.what());
    }
    return PhysicalDeviceData();
}
