#pragma once

#include "core/database/ProjectorData.h"
#include "core/project/qtXmlSettings.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class DbSqlite3;
class Mapping;
struct PhysicalDeviceData;
struct ViewData;

// The root of every project: the project file's document, the project database with a cache of its
// projector rows, and the screens. Creates, loads and saves a project in a fixed order (database before
// document on load, since the derived readers use what the database reader cached).
class SorelProjectBase : public QObject
{
    Q_OBJECT

public:
    explicit SorelProjectBase(QObject* parent = nullptr);
    ~SorelProjectBase() override;

    static constexpr const char* kProjectFileName = "config.hvlconfig";
    static constexpr const char* kVersion = "4.0";

    // The database file create() names after the project, relative to the project folder.
    static QString databaseFileFor(const QString& name);
    // The folder must exist with its "db" sub-folder (createProjectPathStruct makes both).
    bool create(QString folder, QString name);
    // The project file is read in the compressed form only. Any failure leaves no project loaded: the
    // database closed (its file untouched) and the modified mark cleared; the paths name the file.
    virtual bool load(QString path);
    // load() that also takes a plain-XML project file (a converted Tarvik project); the project then
    // saves in the form it was read, so the file stays plain XML.
    bool loadAllowingPlainXml(QString path);
    // Why the last load failed, one line naming the file and the cause (no project file, damaged, its
    // database missing or unreadable); empty after a load that succeeded.
    QString loadFailure() const { return failure; }
    // Opens and reads the database at the path; false, with the critical box, when it does not open.
    bool openDataBase(QString path);
    // Switches to the database file (relative to the project folder unless absolute), which must open;
    // on failure the database in use, its file name and the model stay as they were.
    bool setDataBase(QString fileName);
    bool isPlainXml() const { return plainXml; }
    // False when the project file or the database could not be written, or a database read the file
    // needs failed; the unsaved-changes flag, the previous file and the database then stay as they were.
    bool save(QString path);
    // Why the last save failed, naming the file or database and the cause; empty after one that succeeded.
    QString saveFailure() const { return saveProblem; }

    static bool createProjectPathStruct(QString parent, QString name);
    static bool createTarvikProjectPathStruct(QString folder);

    // A changed record goes straight into the database and emits settingsChanged(); it does not mark
    // the project modified, since the project file holds no projector record to save or discard.
    virtual void updateProjectorData(ProjectorData data);
    virtual void addProjector(ProjectorData* projector, PhysicalDeviceData* device, ViewData* view);
    virtual void delProjector(ProjectorData* projector);
    virtual void readFromXML(qtXmlSettings& settings);
    virtual void writeToXML(qtXmlSettings& settings);
    virtual void readFromDB(DbSqlite3* db);
    virtual void writeToDB(DbSqlite3* db);

    void saveProjectorData();
    void updateProjectorCache();
    ProjectorData getProjectorDataAt(int index) const;
    ProjectorData getProjectorDataByNum(int num) const;
    int getNewProjectorNum();
    Mapping* addScreen(int mappingType);

    void setModified(bool value);
    bool isModified() const { return modified; }

    // The absolute database path: "FnmDataBase" is relative to the project folder unless it is absolute.
    QString databasePath() const;

    qtXmlSettings settings;
    DbSqlite3* database = nullptr;
    QString dbFileName;
    std::vector<ProjectorData> projectors;
    std::vector<Mapping*> screens;
    bool modified = false;
    QString projectFolder;
    QString projectFileName;

protected:
    // While a save runs, the first failure of a step it depends on; the save then fails with it.
    void failSave(const QString& reason);
    // failSave for the project database: names it, whether reading or writing failed, and the cause.
    void failSaveInDatabase(bool reading, const QString& cause);

signals:
    void databaseChanged();
    void modifiedStateChanged();
    void settingsChanged();

public slots:
    void onCalibrationDataChanged();
    void onScreensChanged();

private:
    bool plainXmlAllowed = false;
    bool plainXml = false; // the form the project file was read in, kept by save
    QString failure;
    bool databaseInUse = false; // the last database open failed on another program's lock
    QString saveProblem;
    bool saving = false;
    bool saveSteps(const QString& path);
    // load() after the paths are set; false leaves the caller to unload what is half done.
    bool loadSteps(const QString& path);
    // A second connection on the file, or null after reportOpenFailure.
    std::unique_ptr<DbSqlite3> openCandidate(const QString& path);
    // The log line and the critical box of a database that does not open.
    static void reportOpenFailure(const QString& path, bool inUse);
    // Closes and deletes a connection without compacting its file.
    static void discard(DbSqlite3* db);
    // Lets go of the connection in use, its file untouched; the project then counts as not loaded.
    void closeDataBase();
    // Appends a screen (a child of the project) and connects its settingsChanged().
    Mapping* appendScreen(Mapping* screen);
    // Stands in for the caller's own dialog on a failure the user has to see.
    static void showCritical(const QString& text);
};
