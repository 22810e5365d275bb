#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"

#include <QDebug>

#include <sqlite3.h>

#include <iostream>

namespace {

// The result of sqlite3_get_table: a header row of column names, then the rows, all as text cells.
class TableResult
{
public:
    TableResult(sqlite3* db, const std::string& sql)
    {
        if (!db) {
            code = SQLITE_MISUSE;
            return;
        }
        code = sqlite3_get_table(db, sql.c_str(), &cells, &rows, &columns, nullptr);
        if (code != SQLITE_OK)
            rows = 0;
    }
    ~TableResult() { sqlite3_free_table(cells); }
    TableResult(const TableResult&) = delete;
    TableResult& operator=(const TableResult&) = delete;

    // Index of the first cell of row r (counted from 0).
    int rowStart(int r) const { return (r + 1) * columns; }

    char** cells = nullptr;
    int rows = 0;
    int columns = 0;
    int code = SQLITE_OK;
};

template <typename Record> std::vector<Record*> readRecords(sqlite3* db, const std::string& sql)
{
    TableResult result(db, sql);
    DbSqlite3::errorDB(result.code);
    std::vector<Record*> records;
    if (result.columns < Record::columnCount)
        return records;
    for (int r = 0; r < result.rows; ++r) {
        auto* record = new Record;
        record->updateValues(result.cells, result.rowStart(r));
        records.push_back(record);
    }
    return records;
}

template <typename Record>
std::vector<std::shared_ptr<Record>> readSharedRecords(sqlite3* db, const std::string& sql)
{
    TableResult result(db, sql);
    DbSqlite3::errorDB(result.code);
    std::vector<std::shared_ptr<Record>> records;
    if (result.columns < Record::columnCount)
        return records;
    for (int r = 0; r < result.rows; ++r) {
        auto record = std::make_shared<Record>();
        record->updateValues(result.cells, result.rowStart(r));
        records.push_back(record);
    }
    return records;
}

// Tables whose rows belong to one projector number, in the column "projector".
const char* const kProjectorTables[]
    = { "view", "physicalDevice", "coords", "tarvikCoords", "gray", "tarvikgray", "points", "tarvikPoints",
          "triang", "positions", "tarvikPositions", "osc_single", "osc_multi" };

} // namespace

ProjectorData* DbSqlite3::getProjectorByNum(int num)
{
    TableResult result(db, ProjectorData::getQueryStringByNum(num));
    errorDB(result.code);
    auto* projector = new ProjectorData;
    if (result.rows > 0 && result.columns >= ProjectorData::columnCount)
        projector->updateValues(result.cells, result.rowStart(0));
    return projector;
}

std::vector<ProjectorData*> DbSqlite3::getProjectors()
{
    return readRecords<ProjectorData>(db, ProjectorData::getQueryStringAll(std::string()));
}

std::vector<ProjectorData*> DbSqlite3::getProjectorsSorted(std::string column)
{
    if (!column.empty() && !ProjectorData::isColumn(column))
        qWarning() << "getProjectorsSorted: not a projector column, rows stay unsorted";
    return readRecords<ProjectorData>(db, ProjectorData::getQueryStringAll(column));
}

int DbSqlite3::getProjectorCount()
{
    SqlQuery query(db, "select count(*) from projector");
    return query.next() ? query.integer(0) : 0;
}

bool DbSqlite3::insertProjectorData(ProjectorData* projector)
{
    const int rc = projector ? projector->getInsertQueryString().execute(db) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("insert projector failed", rc);
        return false;
    }
    return true;
}

bool DbSqlite3::deleteProjectorData(ProjectorData* projector)
{
    if (!projector) {
        reportStatementFailure("delete projector failed", SQLITE_MISUSE);
        return false;
    }
    // The number comes from the row itself; a record whose num was changed in memory still
    // removes the rows of the number that is stored.
    int number = 0;
    bool found = false;
    {
        SqlQuery query(db, "select num from projector where id=?");
        query.bindInt(1, projector->id);
        if (query.next()) {
            number = query.integer(0);
            found = true;
        }
    }

    SqlTransaction transaction(db);
    int rc = transaction.active() ? exec(projector->getDeleteQueryString()) : transaction.code();
    if (rc == SQLITE_OK && found) {
        SqlQuery others(db, "select count(*) from projector where num=?");
        others.bindInt(1, number);
        const bool numberStillUsed = others.next() && others.int64(0) > 0;
        rc = others.code();
        for (size_t i = 0; rc == SQLITE_OK && !numberStillUsed && i < std::size(kProjectorTables); ++i) {
            if (!tableExists(kProjectorTables[i]))
                continue;
            SqlQuery remove(db, std::string("delete from ") + kProjectorTables[i] + " where projector=?");
            remove.bindInt(1, number);
            rc = remove.run();
        }
    }
    if (rc == SQLITE_OK && !transaction.commit())
        rc = transaction.code();
    if (rc != SQLITE_OK) {
        reportStatementFailure("delete projector failed", rc);
        return false;
    }
    coordsCacheValid = false;
    tarvikCoordsCacheValid = false;
    return true;
}

PhysicalDeviceData* DbSqlite3::getPhysicalDeviceByNum(int projector)
{
    TableResult result(db, PhysicalDeviceData::getQueryStringByNum(projector));
    if (result.code != SQLITE_OK) {
        reportStatementFailure("getDevice failed", result.code);
        return nullptr;
    }
    auto* device = new PhysicalDeviceData;
    if (result.rows > 0 && result.columns >= PhysicalDeviceData::columnCount)
        device->updateValues(result.cells, result.rowStart(0));
    return device;
}

std::vector<PhysicalDeviceData*> DbSqlite3::getPhysicalDevices()
{
    TableResult result(db, PhysicalDeviceData::getQueryStringAll());
    std::vector<PhysicalDeviceData*> devices;
    if (result.code != SQLITE_OK) {
        reportStatementFailure("getDevices failed", result.code);
        return devices;
    }
    if (result.columns < PhysicalDeviceData::columnCount)
        return devices;
    for (int r = 0; r < result.rows; ++r) {
        auto* device = new PhysicalDeviceData;
        device->updateValues(result.cells, result.rowStart(r));
        devices.push_back(device);
    }
    return devices;
}

bool DbSqlite3::updatePhysicalDeviceTable(PhysicalDeviceData* device)
{
    const int rc = device ? device->getUpdateQueryString().execute(db) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("update device table failed", rc);
        return false;
    }
    return true;
}

bool DbSqlite3::insertPhysicalDeviceData(PhysicalDeviceData* device)
{
    const int rc = device ? device->getInsertQueryString().execute(db) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("insert device table failed", rc);
        return false;
    }
    return true;
}

bool DbSqlite3::deletePhysicalDeviceData(PhysicalDeviceData* device)
{
    const int rc = device ? exec(device->getDeleteQueryString()) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("delete device table failed", rc);
        return false;
    }
    return true;
}

std::vector<ViewData*> DbSqlite3::getViews()
{
    return getViews(0);
}

std::vector<ViewData*> DbSqlite3::getViews(int viewpoint)
{
    return readRecords<ViewData>(db, ViewData::getQueryStringAll(viewpoint));
}

std::vector<int> DbSqlite3::getViewPoints()
{
    std::vector<int> viewpoints;
    SqlQuery query(db, "select distinct(viewpoint) from view");
    while (query.next())
        viewpoints.push_back(query.integer(0));
    if (errorDB(query.code()))
        viewpoints.clear();
    return viewpoints;
}

bool DbSqlite3::insertViewData(ViewData* view)
{
    const int rc = view ? view->getInsertQueryString().execute(db) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("insert viewpoint failed", rc);
        return false;
    }
    return true;
}

bool DbSqlite3::deleteViewData(ViewData* view)
{
    const int rc = view ? exec(view->getDeleteQueryString()) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("delete viewpoint failed", rc);
        return false;
    }
    return true;
}

std::vector<std::shared_ptr<OscSingleData>> DbSqlite3::getOscSingleData(int projector)
{
    if (!tableExists("osc_single"))
        return {};
    return readSharedRecords<OscSingleData>(db, OscSingleData::getQueryStringByNum(projector));
}

void DbSqlite3::updateOscSingleData(std::vector<std::shared_ptr<OscSingleData>> records)
{
    for (const auto& record : records)
        if (record)
            errorDB(record->getUpdateQueryString().execute(db));
}

void DbSqlite3::insertOscSingleData(std::shared_ptr<OscSingleData> record)
{
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()) || errorDB(exec(OscSingleData::getCreateTableQuery())))
        return;
    if (record && errorDB(record->getInsertQueryString().execute(db)))
        return;
    commitWrite(transaction);
}

std::vector<std::shared_ptr<OscMultiData>> DbSqlite3::getOscMultiData(int projector)
{
    if (!tableExists("osc_multi"))
        return {};
    return readSharedRecords<OscMultiData>(db, OscMultiData::getQueryStringByNum(projector));
}

void DbSqlite3::updateOscMultiData(std::vector<std::shared_ptr<OscMultiData>> records)
{
    for (const auto& record : records)
        if (record)
            errorDB(record->getUpdateQueryString().execute(db));
}

void DbSqlite3::insertOscMultiData(std::shared_ptr<OscMultiData> record)
{
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()) || errorDB(exec(OscMultiData::getCreateTableQuery())))
        return;
    if (record && errorDB(record->getInsertQueryString().execute(db)))
        return;
    commitWrite(transaction);
}
