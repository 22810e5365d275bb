/*
 * Creates, loads and saves a project kept in two places, an XML settings file and an SQLite
 * database, with the screens and a cache of the projector rows held in memory. Loading reads the
 * settings file, opens the database it names, which refreshes the cache through readFromDB, and
 * only then hands the XML to readFromXML. Saving fills the XML in memory, writes the rows and
 * replaces the file while the transaction is still open. A failed load leaves its reason in
 * failure, and failed save steps record theirs in saveProblem.
 */
#include "SorelProjectBase.h"

#include "core/database/DbSqlite3.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/SqlTransaction.h"
#include "core/database/ViewData.h"
#include "core/geometry/Mapping.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/project/projectException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

const char* const kCriticalTitle = "A critical error has occurred!";

// databaseFileFor puts a new project's database under "db", so that entry has to stay in step with
// it.
const char* const kProjectFolders[] = { "gray", "pict", "body", "koord", "orien", "pos", "db", "code", "mask",
    "camera", "export", "bin", "Leica", "fsm" };
// The parent folder stands first because QDir::mkdir makes one level only.
const char* const kTarvikFolders[] = { "tarvik", "tarvik/mask", "tarvik/pict", "tarvik/pos" };

// Why a project file that neither form reads was refused: damaged (a cut or corrupt compressed stream,
// or XML that breaks off) or no project file at all.
QString unreadableProjectFileCause(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SorelProjectBase::tr("The project file %1 cannot be read.").arg(path);
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return SorelProjectBase::tr("The project file %1 is damaged: it is empty.").arg(path);
    // The compressed form: a 4-byte length, then a zlib stream, whose first byte is 0x78.
    if (bytes.size() >= 6 && quint8(bytes[4]) == 0x78)
        return SorelProjectBase::tr("The project file %1 is damaged: its compressed content is cut off or "
                                    "corrupt.")
            .arg(path);
    if (bytes.trimmed().startsWith('<')) {
        const QString problem = qtXmlSettings::plainDocumentProblem(bytes);
        // Intact XML is refused for its form alone: loadSteps reads it only while plainXmlAllowed
        // is set.
        if (problem.isEmpty())
            return SorelProjectBase::tr("The project file %1 is plain XML, not the compressed form.")
                .arg(path);
        return SorelProjectBase::tr("The project file %1 is damaged: %2.").arg(path, problem);
    }
    return SorelProjectBase::tr("%1 is no project file.").arg(path);
}

} // namespace

SorelProjectBase::SorelProjectBase(QObject* parent)
    : QObject(parent)
    , database(new DbSqlite3)
{
    // A new project already holds one screen; readFromXML likewise never leaves the list empty.
    appendScreen(new Mapping(this));
}

SorelProjectBase::~SorelProjectBase()
{
    // QObject deletes its children after this body has run, so child objects must not use the
    // database in their destructors.
    delete database;
}

Mapping* SorelProjectBase::appendScreen(Mapping* screen)
{
    // Connected only once the screen is set up, so setting it up reports no change of its own.
    screens.push_back(screen);
    connect(screen, &Mapping::settingsChanged, this, &SorelProjectBase::onScreensChanged);
    return screen;
}

void SorelProjectBase::showCritical(const QString& text)
{
    UserPrompt::ask(UserPrompt::Icon::Critical, QString::fromLatin1(kCriticalTitle), text, UserPrompt::Ok);
}

QString SorelProjectBase::databasePath() const
{
    if (QDir::isAbsolutePath(dbFileName))
        return QDir::cleanPath(dbFileName);
    // A relative name is resolved against the project folder: "db/demo.db" in /data/show gives
    // /data/show/db/demo.db. An empty name gives the folder itself.
    return QDir::cleanPath(QDir(projectFolder).filePath(dbFileName));
}

QString SorelProjectBase::databaseFileFor(const QString& name)
{
    return QStringLiteral("db/") + name + QStringLiteral(".db");
}

bool SorelProjectBase::create(QString folder, QString name)
{
    projectFolder = QFileInfo(folder).absoluteFilePath();
    dbFileName = databaseFileFor(name);
    projectFileName = QDir(projectFolder).filePath(QString::fromLatin1(kProjectFileName));

    // Starts from empty settings, so no section of a previously loaded project reaches the new
    // file, and plainXml off makes the first save write the compressed form.
    settings = qtXmlSettings();
    plainXml = false;
    settings.CreateDocument(QStringLiteral("project"), QString::fromLatin1(kVersion));

    const QString dbPath = databasePath();
    if (!database->create(dbPath, false)) {
        qCCritical(lcProject).noquote() << "couldn't create database" << dbPath;
        showCritical(QStringLiteral("Couldn't create the database:<br> %1<br>.").arg(dbPath));
        return false;
    }
    // A project whose file never reached the disk cannot be opened again: the creation fails.
    if (!save(projectFileName))
        return false;
    readFromDB(database);
    emit databaseChanged();
    return true;
}

bool SorelProjectBase::load(QString path)
{
    // Set before loadSteps, because databasePath() resolves the relative database name against
    // this folder.
    projectFolder = QFileInfo(path).absolutePath();
    projectFileName = path;
    if (loadSteps(path))
        return true;
    // Whatever the previous project was, none is loaded now: a later save or close question must not
    // write the old or half-read model over the file that failed.
    closeDataBase();
    setModified(false);
    return false;
}

bool SorelProjectBase::loadSteps(const QString& path)
{
    plainXml = false;
    failure.clear();
    // The compressed form is tried first, and the plain one only when the caller has allowed it.
    if (!settings.loadFile(path, true, false)) {
        if (!plainXmlAllowed || !settings.loadFile(path, false, false)) {
            failure = QFileInfo(path).isFile() ? unreadableProjectFileCause(path)
                                               : tr("There is no project file %1.").arg(path);
            return false;
        }
        // Remembered so that saveSteps writes the file back in the form it was read in.
        plainXml = true;
    }
    try {
        if (settings.root.tagName() != QLatin1String("project")) {
            failure = tr("%1 is no project file: its document is <%2>, not <project>.")
                          .arg(path, settings.root.tagName());
            return false;
        }
        settings.toRoot();
        dbFileName = settings.getValue(QStringLiteral("FnmDataBase"), QString());
        // Opened before readFromXML, so that overrides of it run with the projector rows already
        // cached.
        if (!openDataBase(databasePath())) {
            // Tested first, because an empty name makes databasePath() the project folder, which
            // exists and would be reported as a database that cannot be opened.
            if (dbFileName.isEmpty())
                failure = tr("The project file %1 names no project database.").arg(path);
            else if (!QFileInfo::exists(databasePath()))
                failure = tr("The project database %1 is missing.").arg(databasePath());
            else if (databaseInUse)
                failure = tr("The project database %1 is in use by another program.").arg(databasePath());
            else
                failure = tr("The project database %1 cannot be opened: it is damaged or was written with "
                             "another key.")
                              .arg(databasePath());
            return false;
        }
        readFromXML(settings);
        // Whatever reading has raised, a project just loaded counts as unmodified.
        setModified(false);
        return true;
    } catch (const projectException& e) {
        qCDebug(lcProject) << e.what();
        failure = tr("The project file %1 is damaged: %2").arg(path, QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        qCWarning(lcProject) << "loading" << path << "failed:" << e.what();
        failure = tr("The project file %1 is damaged: %2").arg(path, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCWarning(lcProject) << "loading" << path << "failed";
        failure = tr("The project file %1 could not be read.").arg(path);
    }
    // Reached only from the handlers above: each exception ends as a plain false with failure set,
    // so load() still gets to close the database.
    return false;
}

std::unique_ptr<DbSqlite3> SorelProjectBase::openCandidate(const QString& path)
{
    auto candidate = std::make_unique<DbSqlite3>();
    if (candidate->open(path, false))
        return candidate;
    // Read before the candidate is destroyed on return; loadSteps uses it to tell a database in
    // use from one that cannot be opened for another reason.
    databaseInUse = candidate->lastOpenInUse();
    reportOpenFailure(path, databaseInUse);
    return nullptr;
}

void SorelProjectBase::reportOpenFailure(const QString& path, bool inUse)
{
    qCCritical(lcProject).noquote() << "couldn't open database" << path;
    QString text
        = QStringLiteral("Couldn't open the database:<br> %1<br>Try to load another database.").arg(path);
    if (inUse)
        text += tr("<br>The database is in use by another program: wait until it has finished writing, or "
                   "close the project there, and open it again.");
    showCritical(text);
}

void SorelProjectBase::discard(DbSqlite3* db)
{
    // A connection no longer counted as open is closed without the compaction a closing database
    // gets, so a file given up on stays byte for byte as it was.
    db->isOpen = false;
    delete db;
}

void SorelProjectBase::closeDataBase()
{
    // In place, so the pointer capture objects and channels were given stays valid, and without the
    // compaction a closing database gets, so a file given up on stays byte for byte as it was.
    database->closeWithoutCompaction();
}

bool SorelProjectBase::openDataBase(QString path)
{
    // Cleared so that the result of an earlier attempt cannot colour the message for this one.
    databaseInUse = false;
    // A database in use is given up only for a file that opens, tried on a connection of its own first;
    // the project's own object then takes the file, so that the pointer the capture objects and
    // channels were given stays valid.
    if (database->isOpen) {
        std::unique_ptr<DbSqlite3> candidate = openCandidate(path);
        if (!candidate)
            return false;
        // The trial connection is closed before the project's own object opens the same file.
        discard(candidate.release());
    }
    if (!database->open(path, false)) {
        databaseInUse = database->lastOpenInUse();
        reportOpenFailure(path, databaseInUse);
        return false;
    }
    readFromDB(database);
    // Sent after readFromDB, so listeners find the rows of the new database in the cache.
    emit databaseChanged();
    return true;
}

bool SorelProjectBase::setDataBase(QString fileName)
{
    const QString path = QDir::isAbsolutePath(fileName) ? fileName : QDir(projectFolder).filePath(fileName);
    // The new name is stored only after the file has opened; until then the project keeps naming
    // its previous database.
    if (!openDataBase(path))
        return false;
    // Kept as given: a relative name stays relative, and databasePath() resolves it again at each
    // use.
    dbFileName = fileName;
    setModified(true);
    return true;
}

bool SorelProjectBase::loadAllowingPlainXml(QString path)
{
    // The permission covers this one call and is withdrawn whether or not the load succeeds.
    plainXmlAllowed = true;
    const bool loaded = load(path);
    plainXmlAllowed = false;
    return loaded;
}

bool SorelProjectBase::save(QString path)
{
    if (path.isEmpty())
        return false;
    saveProblem.clear();
    // failSave records reasons only while this flag is set, so it must enclose all of saveSteps.
    saving = true;
    const bool saved = saveSteps(path);
    saving = false;
    if (saved)
        setModified(false);
    return saved;
}

bool SorelProjectBase::saveSteps(const QString& path)
{
    settings.toRoot();
    settings.root.setAttribute(QStringLiteral("version"), QString::fromLatin1(kVersion));
    writeToXML(settings);
    settings.toRoot();
    // Writing the XML may already have called failSave; stopping here leaves both the database and
    // the file untouched.
    if (!saveProblem.isEmpty()) {
        qCCritical(lcProject).noquote() << "couldn't write the project file" << path << ":" << saveProblem;
        return false;
    }

    // The rows are written in a transaction held until the project file is in place: a file that
    // cannot be written leaves the database as it was, and rows that cannot be written the file. Its
    // lock is taken first, so no other program's lock can fail the commit once the file is replaced.
    std::unique_ptr<SqlTransaction> transaction;
    // Without an open connection there is no transaction, and the commit below is skipped as well.
    if (database->db) {
        transaction = std::make_unique<SqlTransaction>(database->db, SqlTransaction::Lock::Exclusive);
        if (!transaction->active())
            failSaveInDatabase(false, DbSqlite3::resultText(transaction->code()));
    }
    // Skipped when the exclusive lock was not obtained, since that failure has just filled
    // saveProblem.
    if (saveProblem.isEmpty())
        writeToDB(database);
    // Catches both a refused lock and a failed row. Returning drops the transaction without a
    // commit, and the project file has not been touched yet.
    if (!saveProblem.isEmpty()) {
        qCCritical(lcProject).noquote()
            << "couldn't save the database" << databasePath() << ":" << saveProblem;
        return false;
    }

    QString reason;
    if (!settings.saveFile(path, !plainXml, &reason)) {
        saveProblem = tr("The project file %1 could not be written: %2").arg(path, reason);
        qCCritical(lcProject).noquote() << "couldn't write the project file" << path << ":" << reason;
        return false;
    }
    if (transaction && !transaction->commit()) {
        failSaveInDatabase(false, DbSqlite3::resultText(transaction->code()));
        qCCritical(lcProject).noquote()
            << "couldn't save the database" << databasePath() << ":" << saveProblem;
        return false;
    }
    // Comes after the commit. A failure here still makes the save fail, so the project stays
    // marked as modified although the new file is in place.
    if (!database->save(databasePath())) {
        failSaveInDatabase(false, database->connectionErrorText());
        qCCritical(lcProject).noquote() << "couldn't save the database" << databasePath();
        return false;
    }
    return true;
}

void SorelProjectBase::failSave(const QString& reason)
{
    // The first reason wins, since later failures often follow from it: when the updates of two
    // projectors fail, the message names the first. Outside a save nothing is recorded.
    if (saving && saveProblem.isEmpty())
        saveProblem = reason;
}

void SorelProjectBase::failSaveInDatabase(bool reading, const QString& cause)
{
    // Passing both strings to one arg() call fills the places in a single pass, so a "%2" inside
    // the path is left as it is.
    failSave((reading ? tr("The project database %1 could not be read: %2")
                      : tr("The project database %1 could not be written: %2"))
                 .arg(databasePath(), cause));
}

bool SorelProjectBase::createProjectPathStruct(QString parent, QString name)
{
    QDir parentDir(parent);
    // An existing entry of that name is refused, so a new project is never laid over an older
    // folder.
    if (parentDir.exists(name))
        return false;
    if (!parentDir.mkpath(name))
        return false;
    QDir project(parentDir.filePath(name));
    for (const char* folder : kProjectFolders)
        project.mkdir(QString::fromLatin1(folder));
    return true;
}

bool SorelProjectBase::createTarvikProjectPathStruct(QString folder)
{
    QDir project(folder);
    // An empty path is refused separately because QDir would take it for the working directory,
    // which exists. Subfolders already there are left alone, so the call can be repeated.
    if (folder.isEmpty() || !project.exists())
        return false;
    for (const char* sub : kTarvikFolders)
        project.mkdir(QString::fromLatin1(sub));
    return true;
}

void SorelProjectBase::readFromXML(qtXmlSettings& store)
{
    dbFileName = store.getValue(QStringLiteral("FnmDataBase"), QString());

    // Deletion waits for the event loop: the screens leave the list at once, but a caller further
    // up the stack that still holds one does not lose it midway.
    for (Mapping* screen : screens)
        screen->deleteLater();
    screens.clear();

    auto readScreen = [&] {
        auto* screen = new Mapping(this);
        screen->readFromXML(store);
        appendScreen(screen);
    };
    if (const auto group = store.enter(QStringLiteral("screens"), 0)) {
        const int count = store.getNumTags(QStringLiteral("screen"));
        for (int i = 0; i < count; ++i) {
            if (const auto screen = store.enter(QStringLiteral("screen"), i))
                readScreen();
        }
    } else if (const auto screen = store.enter(QStringLiteral("screen"), 0)) {
        // Older files hold their one screen directly below the root.
        readScreen();
    }
    // Also covers a "screens" group without entries, so code that uses the first screen finds one
    // after every completed read.
    if (screens.empty()) {
        auto* screen = new Mapping(this);
        screen->setMappingType(Mapping::Orthographic);
        appendScreen(screen);
    }
}

void SorelProjectBase::writeToXML(qtXmlSettings& store)
{
    store.writeTag(QStringLiteral("FnmDataBase"), dbFileName, 0);
    const auto group = store.enterGroup(QStringLiteral("screens"));
    // The settings outlive a save, so the old entries are removed first. Otherwise a project cut
    // from three screens to one would keep two stale entries and load them again.
    store.clear();
    for (size_t i = 0; i < screens.size(); ++i) {
        // The -1 appends a new tag, which after the clearing is number i, the one entered next.
        store.writeTag(QStringLiteral("screen"), QString(), -1);
        const auto screen = store.enter(QStringLiteral("screen"), int(i));
        screens[i]->writeToXML(store);
    }
}

void SorelProjectBase::readFromDB(DbSqlite3*)
{
    // The argument is not used: the rows come from the project's own database object.
    updateProjectorCache();
}

void SorelProjectBase::writeToDB(DbSqlite3* db)
{
    if (!db)
        return;
    for (const ProjectorData& projector : projectors) {
        // A failed row does not end the loop. As the method returns nothing, saveSteps learns of
        // the failure only through saveProblem.
        const int rc = projector.getUpdateQueryString().execute(database->db);
        if (DbSqlite3::errorDB(rc))
            failSaveInDatabase(false, DbSqlite3::resultText(rc));
    }
}

void SorelProjectBase::saveProjectorData()
{
    // Runs outside save(), so a row that fails here leaves no reason in saveProblem.
    writeToDB(database);
}

void SorelProjectBase::updateProjectorCache()
{
    // Refilled in ascending number, the order getProjectorDataAt counts in. Pointers and
    // references to earlier entries are invalid afterwards.
    projectors.clear();
    for (const auto& row : ownedRows(database->getProjectorsSorted("num")))
        projectors.push_back(*row);
}

ProjectorData SorelProjectBase::getProjectorDataAt(int index) const
{
    try {
        // The index is a position, not a projector number: with projectors 0, 2 and 5, index 1
        // gives number 2. A negative index is caught before the cast would turn it into a huge
        // one.
        if (index < 0)
            throw std::out_of_range("negative index");
        return projectors.at(size_t(index));
    } catch (const std::out_of_range& e) {
        qCCritical(lcProject) << "Out of Range error: " << e.what();
        qCCritical(lcProject) << "SorelProjectBase::getProjectorDataAt "
                              << " key " << index;
    }
    return ProjectorData();
}

ProjectorData SorelProjectBase::getProjectorDataByNum(int num) const
{
    for (const ProjectorData& projector : projectors)
        if (projector.num == num)
            return projector;
    qCCritical(lcProject).nospace() << "there is no projector with number " << num
                                    << " in SorelProjectBase::getProjectorDataByNum";
    // An unknown number is answered with a default record, so a caller that must tell the two
    // apart has to check the number beforehand.
    return ProjectorData();
}

void SorelProjectBase::updateProjectorData(ProjectorData data)
{
    // The number is the key, so this method cannot renumber a projector. An unknown number or an
    // unchanged record is ignored without a signal.
    auto cached = std::find_if(projectors.begin(), projectors.end(),
        [&](const ProjectorData& projector) { return projector.num == data.num; });
    if (cached == projectors.end() || *cached == data)
        return;
    *cached = data;
    // Stored at once and held nowhere else, so no save or discard could change it: no unsaved change.
    DbSqlite3::errorDB(data.getUpdateQueryString().execute(database->db));
    emit settingsChanged();
}

int SorelProjectBase::getNewProjectorNum()
{
    std::vector<int> numbers;
    for (const auto& row : ownedRows(database->getProjectors()))
        numbers.push_back(row->num);
    // The search below needs ascending order: with 3, 0, 1 it would stop at the 3 and return 0,
    // which is taken.
    std::sort(numbers.begin(), numbers.end());
    int counter = 0;
    for (int num : numbers) {
        // The first gap ends the search: for 0, 1, 3 the counter reaches 2, and 3 is above it, so
        // 2 is returned. An empty table gives 0. The result is the lowest free number as long as
        // the stored ones are distinct and not negative.
        if (num > counter)
            break;
        ++counter;
    }
    return counter;
}

void SorelProjectBase::addProjector(ProjectorData* projector, PhysicalDeviceData* device, ViewData* view)
{
    // The three rows are stored at once, not at the next save. No result is checked here, so a
    // projector the database refused shows only by its absence from the reread cache.
    database->insertProjectorData(projector);
    database->insertPhysicalDeviceData(device);
    database->insertViewData(view);
    updateProjectorCache();
}

void SorelProjectBase::delProjector(ProjectorData* projector)
{
    if (!projector)
        return;
    // A projector without a device record is accepted; the rest is still removed.
    if (std::unique_ptr<PhysicalDeviceData> device(database->getPhysicalDeviceByNum(projector->num)); device)
        database->deletePhysicalDeviceData(device.get());
    // Views are fetched per viewpoint, so every viewpoint is searched for rows of this projector.
    for (int viewpoint : database->getViewPoints())
        for (const auto& view : ownedRows(database->getViews(viewpoint)))
            if (view->projector == projector->num)
                database->deleteViewData(view.get());
    database->deleteProjectorData(projector);
    // If the argument points into the projector cache, it dangles after this call.
    updateProjectorCache();
    setModified(true);
}

Mapping* SorelProjectBase::addScreen(int mappingType)
{
    auto* screen = new Mapping(this);
    screen->setMappingType(mappingType);
    // The type is set before the screen is connected, so adding it reports one change, not two.
    appendScreen(screen);
    emit settingsChanged();
    setModified(true);
    return screen;
}

void SorelProjectBase::onCalibrationDataChanged()
{
    emit settingsChanged();
    setModified(true);
}

void SorelProjectBase::onScreensChanged()
{
    emit settingsChanged();
    setModified(true);
}

void SorelProjectBase::setModified(bool value)
{
    // Setting the same value again sends no signal, so listeners hear only real transitions.
    if (modified == value)
        return;
    modified = value;
    emit modifiedStateChanged();
}
