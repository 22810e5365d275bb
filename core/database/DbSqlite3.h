#pragma once

#include "core/database/KeyedConnection.h"
#include "core/database/OscMultiData.h"
#include "core/database/OscSingleData.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/database/TcontrolPoint.h"
#include "core/database/Triangle.h"
#include "core/database/ViewData.h"
#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Svec3.h"
#include "core/structuredlight/Marker.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
class SqlTransaction;

// The record readers hand out rows the caller owns; this takes them over in one step.
template <typename T> std::vector<std::unique_ptr<T>> ownedRows(std::vector<T*> rows)
{
    std::vector<std::unique_ptr<T>> result;
    result.reserve(rows.size());
    for (T* row : rows)
        result.emplace_back(row);
    return result;
}

// Copies a whole database between the connection and a file with the online backup interface: into
// the file when save is non-zero (nothing to do for a connection on a file), else from the file.
// Returns an SQLite result code.
int loadOrSaveDb(sqlite3* db, const char* fileName, int save);

// The keyed (encrypted) project database: schema, migration of older files and the typed accessors
// of every table. Members that take a last `tarvik` flag work on the Tarvik twin table when it is
// true. Used on the GUI thread only.
class DbSqlite3
{
public:
    DbSqlite3();
    ~DbSqlite3();
    DbSqlite3(const DbSqlite3&) = delete;
    DbSqlite3& operator=(const DbSqlite3&) = delete;

    // The open connection, or null; other parts run statements on it directly.
    sqlite3* db = nullptr;
    bool isOpen = false;

    // The key of the project and camera databases, from the setting "databaseKey".
    static QByteArray databaseKey();
    // Logs SQLite's text for a non-zero result code as a critical message; true when it did.
    static bool errorDB(int resultCode);
    // SQLite's English text for a result code ("database is locked").
    static QString resultText(int resultCode);
    // SQLite's text for the last failure errorDB reported on this thread, to name it in a message.
    static QString lastErrorText();
    // SQLite's message for the connection's last failure.
    QString connectionErrorText() const;
    // The file of the open connection; empty without one.
    QString fileName() const;
    // One warning for the rows of a read that were left out because their code is no integer.
    static void reportSkippedCodes(const char* table, int rows);
    // A failure of a connection itself (also the camera databases'): its lines as one warning.
    static void reportFailure(const QStringList& lines);
    // The code-marker identifiers for the indexes 0 to 216.
    static const std::vector<int>& codeMarkers();

    // Makes (or opens) the file under the key and lays down the schema.
    bool create(QString path, bool = false);
    // Opens an existing file under the key and migrates it; a missing file, or one that holds no
    // database (zero or one byte), is refused and left as it was.
    bool open(QString path, bool = false);
    // Whether the last create or open failed because another program held the file locked.
    bool lastOpenInUse() const { return openInUse; }
    bool save(QString path);
    // Closes the connection and leaves the file exactly as it is (no compaction).
    void closeWithoutCompaction();

    std::vector<Marker> getAllMarker(bool tarvik);

    // Configuration rows. Returned raw pointers belong to the caller.
    ProjectorData* getProjectorByNum(int num);
    std::vector<ProjectorData*> getProjectors();
    // The same read, checked: resultCode gets SQLite's code, so a failed read (non-zero, no rows to
    // rely on) is told apart from a table without rows.
    std::vector<ProjectorData*> getProjectors(int& resultCode);
    std::vector<ProjectorData*> getProjectorsSorted(std::string column);
    int getProjectorCount();
    bool insertProjectorData(ProjectorData* projector);
    // Deletes the projector row and, once no other row carries its number, every row of that projector
    // number in the other tables, so that a later projector with the same number starts clean.
    bool deleteProjectorData(ProjectorData* projector);
    PhysicalDeviceData* getPhysicalDeviceByNum(int projector);
    std::vector<PhysicalDeviceData*> getPhysicalDevices();
    bool updatePhysicalDeviceTable(PhysicalDeviceData* device);
    bool insertPhysicalDeviceData(PhysicalDeviceData* device);
    bool deletePhysicalDeviceData(PhysicalDeviceData* device);
    std::vector<ViewData*> getViews();
    std::vector<ViewData*> getViews(int viewpoint);
    std::vector<int> getViewPoints();
    bool insertViewData(ViewData* view);
    bool deleteViewData(ViewData* view);
    std::vector<std::shared_ptr<OscSingleData>> getOscSingleData(int projector);
    void updateOscSingleData(std::vector<std::shared_ptr<OscSingleData>> records);
    void insertOscSingleData(std::shared_ptr<OscSingleData> record);
    std::vector<std::shared_ptr<OscMultiData>> getOscMultiData(int projector);
    void updateOscMultiData(std::vector<std::shared_ptr<OscMultiData>> records);
    void insertOscMultiData(std::shared_ptr<OscMultiData> record);

    // Coordinates. The readers replace their lists; with useCache they serve a valid cache without SQL.
    // They return false only when the query failed (the lists are then empty). A cache whose rows
    // could not all be read stays invalid.
    void updateCoordsCache();
    void updateTarvikCoordsCache();
    bool getCoords(int projector, std::vector<unsigned long>& codes,
        std::vector<amath::Avec3<double>>& points, std::vector<double>& errors,
        std::vector<std::string>& names, bool useCache);
    bool getCoords(int projector, std::vector<unsigned long>& codes,
        std::vector<amath::Avec3<double>>& points, std::vector<std::string>& names, bool useCache);
    bool getCoords(int projector, std::vector<unsigned long>& codes, std::vector<cv::Vec3d>& points);
    bool getTarvikCoords(int projector, std::vector<unsigned long>& codes,
        std::vector<amath::Avec3<double>>& points, std::vector<double>& errors, bool useCache);
    // A projector's points and errors in the valid cache, read in place (empty lists when it has none);
    // both null when the cache is not valid. They last until the next write or cache update.
    struct CachedCoords
    {
        const std::vector<amath::Avec3<double>>* points = nullptr;
        const std::vector<double>* errors = nullptr;
    };
    CachedCoords cachedCoords(int projector, bool tarvik) const;
    // Writers return false when a statement failed; the rows are then as they were before.
    bool setCoords(int projector, const std::vector<unsigned long>& codes,
        const std::vector<amath::Avec3<double>>& points, const std::vector<double>& errors);
    // mode 0 adds missing codes, 1 replaces the projector's rows, 2 overwrites or adds, 3 appends.
    bool setTarvikCoords(int projector, const std::vector<unsigned long>& codes,
        const std::vector<amath::Avec3<double>>& points, const std::vector<double>& errors, int mode);
    // Rewrites every row with a given code, whatever its projector.
    void updateCoords(const std::vector<unsigned long>& codes,
        const std::vector<amath::Avec3<double>>& points, bool tarvik);
    void deleteAllTarvikCoords();
    // Deletes the measured coordinates of every projector (rows of projector -1 stay) and every
    // triangle; each statement's failure is reported, and the coordinate cache is stale afterwards.
    void deleteMeasuredCoordsAndTriangles();
    void transferTablesToTarvik();

    bool coordsCacheValid = false;
    bool tarvikCoordsCacheValid = false;

    // Measured points and Gray-code grids. Writers and deleters return false when a statement failed;
    // readers return false only when the query failed, which is not the same as no rows.
    bool setPoints(int projector, int pos, const std::vector<unsigned long>& codes,
        const std::vector<cv::Vec2d>& points);
    bool setTarvikPoints(int projector, int pos, const std::vector<unsigned long>& codes,
        const std::vector<cv::Vec2d>& points);
    bool setGray(int projector, const std::vector<unsigned long>& codes, const std::vector<cv::Vec2i>& points,
        bool tarvik);
    bool deletePoints(int projector, int pos);
    bool deletePoints(int pos, bool tarvik);
    bool deleteTarvikPoints(int projector, int pos);
    // table: one of the tables keyed by projector ("coords", "tarvikcoords", "triang", "gray", ...).
    bool deleteProjFromTable(std::string table, int projector);
    bool getPoints(
        int projector, std::vector<unsigned long>& codes, std::vector<amath::Avec2<double>>& points);
    bool getPoints(
        int projector, int pos, std::vector<unsigned long>& codes, std::vector<amath::Avec2<double>>& points);
    // False only when the query fails.
    bool getTarvikPoints(
        int projector, int pos, std::vector<unsigned long>& codes, std::vector<cv::Vec2d>& points);
    bool getTarvikPoints(int projector, std::vector<unsigned long>& codes, std::vector<cv::Vec2d>& points);
    bool getGray(int projector, std::vector<unsigned long>& codes, std::vector<amath::Avec2<int>>& points,
        bool tarvik);
    bool getAllProjectorPoints(
        int projector, std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>>& sightings);
    int getNumberOfPoints(int projector, int pos, bool tarvik);
    // getNumberOfPoints of every (projector, pos) pair that has points, from the counts the database
    // keeps per cell.
    std::map<std::pair<int, int>, int> getNumberOfPointsPerPosition(bool tarvik);

    // Camera poses and positions. Position lists are indexed by projector number.
    void setCal(int pos, cv::Vec3d t, cv::Vec3d r, cv::Vec3d angles, std::string cameraId, bool tarvik);
    void updateCal(int pos, amath::Avec3<double> t, amath::Avec3<double> r, amath::Avec3<double> angles,
        std::string cameraId, bool tarvik);
    bool getCal(int pos, amath::Avec3<double>& t, amath::Avec3<double>& r, amath::Avec3<double>& angles,
        std::string& cameraId, bool tarvik);
    bool getCal(int pos, cv::Vec3d& t, cv::Vec3d& r, cv::Vec3d& angles, std::string& cameraId, bool tarvik);
    void deleteCal(int pos, bool tarvik);
    bool existPosition(int pos, bool tarvik);
    std::vector<int> getPositions(bool tarvik);
    std::vector<int> getPositions(std::string cameraId, bool tarvik);
    // False when the query failed (the list is then empty), not when there are no positions.
    bool getPositionNumbers(std::vector<int>& numbers, bool tarvik);
    int getPositionsCount(bool tarvik);
    void addPosition(int position, std::vector<bool> active, std::vector<int> database, bool tarvik);
    void updatePosition(int position, std::vector<bool> active, std::vector<int> database, bool tarvik);
    void updatePosition(int position, int projector, bool active, bool tarvik);
    void getPosition(int position, std::vector<bool>& active, std::vector<int>& database, bool tarvik);
    struct PositionLists
    {
        std::vector<bool> active;
        std::vector<int> database;
    };
    // getPosition of every position that has rows, in one query.
    std::map<int, PositionLists> getAllPositions(bool tarvik);
    void deletePosition(int position, bool tarvik);
    void deletePosition(int position, int projector, bool tarvik);
    void deleteCamera(std::string cameraId, bool tarvik);
    void changeCamera(std::string oldId, std::string newId, bool tarvik);
    void changeCameraOnSinglePosition(int pos, std::string oldId, std::string newId, bool tarvik);
    void setTarvikTimeStamp();

    // Markers of the capture positions; rows are identified by (code, pos).
    void deleteMarker(int pos, std::string cameraId, bool tarvik);
    bool getMarker(int code, int pos, std::string cameraId, cv::Vec2i& position, cv::Vec2i& extent, int& type,
        bool tarvik);
    bool getMarker(int pos, std::string cameraId, std::vector<int>& codes, std::vector<cv::Vec2i>& positions,
        std::vector<cv::Vec2i>& extents, std::vector<int>& types, bool tarvik);
    bool getMarker(int pos, std::string cameraId, std::vector<Marker>& markers, bool tarvik);
    void updateMarkers(std::map<int, Marker> markers, bool tarvik);
    bool getMeasuredMarker(unsigned long code, int pos, cv::Vec2d& point, bool tarvik);

    // Reference points.
    void getControlPoints(std::vector<TcontrolPoint>& points);
    void getControlPoints(std::map<int, TcontrolPoint>& points);
    // Replaces the table; after a failed statement it stays as it was. True when every row went in.
    bool setControlPoints(const std::vector<TcontrolPoint>& points);
    void updateControlPoints(const std::vector<TcontrolPoint>& points);

    // Triangles of the projector meshes.
    void getTriangles(int projector, std::vector<cv::Vec3d>& points, std::vector<unsigned long>& indices);
    void getTriangles(
        int projector, std::vector<amath::Avec3<double>>& points, std::vector<unsigned long>& indices);
    void getTriangles(
        int projector, std::vector<amath::Svec3<unsigned long>>& corners, std::vector<Triangle>& triangles);
    void getTriangles(std::vector<unsigned long>& ids, std::vector<amath::Avec3<double>>& p0,
        std::vector<amath::Avec3<double>>& p1, std::vector<amath::Avec3<double>>& p2);
    bool setTriangles(int projector, const std::vector<amath::Svec3<unsigned long>>& corners,
        const std::vector<amath::Avec3<double>>& p0, const std::vector<amath::Avec3<double>>& p1,
        const std::vector<amath::Avec3<double>>& p2);
    void updateTriangles(std::vector<unsigned long>& ids, std::vector<amath::Avec3<double>>& p0,
        std::vector<amath::Avec3<double>>& p1, std::vector<amath::Avec3<double>>& p2);

private:
    struct CoordsCache
    {
        std::map<int, std::vector<unsigned long>> codes;
        std::map<int, std::vector<amath::Avec3<double>>> points;
        std::map<int, std::vector<double>> errors;
        std::map<int, std::vector<std::string>> names;
    };

    int openEncrypted(const QString& path, bool mayCreate);
    void close(bool vacuum);
    void failOpen();
    bool migrate();
    bool rebuildMarkerTable(bool tarvik);
    // The per-cell dot counts and the triggers that keep them, for a file made before they existed.
    void addPointCounts(bool tarvik);
    int columnExists(const std::string& table, const std::string& column)
    {
        return KeyedConnection::columnExists(db, table, column);
    }
    bool tableExists(const std::string& name) { return KeyedConnection::tableExists(db, name); }
    int isColumnNullable(const std::string& table, const std::string& column)
    {
        return KeyedConnection::isColumnNullable(db, table, column);
    }
    void seedIffMarkers();
    int insertMarkers(const std::string& table, const Marker& marker);
    bool readMarkers(const char* table, std::vector<Marker>& markers);
    int exec(const char* sql);
    int exec(const std::string& sql) { return exec(sql.c_str()); }
    void reportStatementFailure(const char* message, int resultCode);
    // Commits a writer's transaction; a failed commit is reported and leaves the tables unchanged.
    static bool commitWrite(SqlTransaction& transaction);
    // Lists that travel together must match in length; otherwise one warning naming the call and
    // every length, and the caller writes nothing.
    static bool equalLengths(const char* call, std::initializer_list<std::pair<const char*, size_t>> lists);
    std::vector<int> projectorNumbers(bool* read = nullptr);
    void invalidateCoordsCaches(const std::string& table);

    CoordsCache coordsCache;
    CoordsCache tarvikCoordsCache; // names stay empty
    std::string lastOpenMessage;
    bool openInUse = false;
};
