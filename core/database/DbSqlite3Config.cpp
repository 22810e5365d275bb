/*
 * Reads and writes the configuration rows: projectors, physical devices, views and OSC records.
 * The record types build their own SQL as statements with bound values, and the methods here run
 * it and turn result rows back into records through updateValues. Reads pass through readRows,
 * mostly by way of readRecords, while changes spanning several statements or records sit in an
 * SqlTransaction that takes effect only on commit. Failures are logged and show up as false, null,
 * an empty or short list, or a result code, depending on the method. Deleting a projector also
 * reaches into the measurement tables and makes both coordinate caches stale.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"
#include "core/project/Logging.h"

#include <QDebug>

#include <sqlite3.h>

#include <memory>

namespace {

// Runs a select and hands each row to `row` as the text cells a record reads (null for NULL), the
// form sqlite3_get_table gives, but with the values bound. A result narrower than `columns` gives no
// rows. Returns the result code.
template <typename Row> int readRows(sqlite3* db, const SqlStatement& select, int columns, Row row)
{
    SqlQuery query(db, select.text);
    select.bindTo(query);
    // This case returns SQLITE_OK, so a caller sees a too narrow result as an empty table and not
    // as an error.
    if (query.prepared() && query.columnCount() < columns)
        return SQLITE_OK;
    std::vector<std::string> texts(static_cast<size_t>(columns));
    std::vector<char*> cells(static_cast<size_t>(columns));
    while (query.next()) {
        for (size_t c = 0; c < texts.size(); ++c) {
            // The cells point into texts, which the next row overwrites, so the callback must copy
            // what it wants to keep. An empty text gives a pointer to "" while NULL gives a null
            // pointer, so records can tell the two apart.
            texts[c] = query.text(int(c));
            cells[c] = query.isNull(int(c)) ? nullptr : &texts[c][0];
        }
        if (!row(cells.data()))
            break;
    }
    return query.code();
}

// Pointer is either a raw pointer, which the caller must delete, or a shared_ptr. Rows read before
// a failure stay in the returned list; only resultCode reveals that the list may be incomplete.
template <typename Record, typename Pointer>
std::vector<Pointer> readRecords(sqlite3* db, const SqlStatement& select, int* resultCode = nullptr)
{
    std::vector<Pointer> records;
    const int rc = readRows(db, select, Record::columnCount, [&records](char** cells) {
        records.push_back(Pointer(new Record));
        records.back()->updateValues(cells, 0);
        return true;
    });
    DbSqlite3::errorDB(rc);
    if (resultCode)
        *resultCode = rc;
    return records;
}

// The updates of a list of records in one transaction: a failing one leaves every row as it was.
template <typename Record>
void updateRecords(sqlite3* db, const std::vector<std::shared_ptr<Record>>& records)
{
    SqlTransaction transaction(db);
    if (DbSqlite3::errorDB(transaction.code()))
        return;
    // Null entries are skipped. Returning from inside the loop leaves the transaction uncommitted,
    // which is what undoes the updates already made.
    for (const auto& record : records)
        if (record && DbSqlite3::errorDB(record->getUpdateQueryString().execute(db)))
            return;
    if (!transaction.commit())
        DbSqlite3::errorDB(transaction.code());
}

// Tables whose rows belong to one projector number, in the column "projector".
const char* const kProjectorTables[]
    = { "view", "physicalDevice", "coords", "tarvikCoords", "gray", "tarvikgray", "points", "tarvikPoints",
          "triang", "positions", "tarvikPositions", "osc_single", "osc_multi" };

} // namespace

// The result is never null: when no row has this number, or the read fails, the caller gets a
// record as its constructor left it and still has to delete it.
ProjectorData* DbSqlite3::getProjectorByNum(int num)
{
    auto* projector = new ProjectorData;
    errorDB(readRows(
        db, ProjectorData::getQueryStringByNum(num), ProjectorData::columnCount, [projector](char** cells) {
            projector->updateValues(cells, 0);
            return false; // the first row only
        }));
    return projector;
}

std::vector<ProjectorData*> DbSqlite3::getProjectors()
{
    return readRecords<ProjectorData, ProjectorData*>(
        db, SqlStatement(ProjectorData::getQueryStringAll(std::string())));
}

std::vector<ProjectorData*> DbSqlite3::getProjectors(int& resultCode)
{
    return readRecords<ProjectorData, ProjectorData*>(
        db, SqlStatement(ProjectorData::getQueryStringAll(std::string())), &resultCode);
}

std::vector<ProjectorData*> DbSqlite3::getProjectorsSorted(std::string column)
{
    // An unknown column only causes a warning and the read goes ahead. An empty column is the
    // normal request for no sorting, as getProjectors makes it.
    if (!column.empty() && !ProjectorData::isColumn(column))
        qCWarning(lcDatabase) << "getProjectorsSorted: not a projector column, rows stay unsorted";
    return readRecords<ProjectorData, ProjectorData*>(
        db, SqlStatement(ProjectorData::getQueryStringAll(column)));
}

// A failed count also gives 0, so 0 alone does not prove that the table is empty.
int DbSqlite3::getProjectorCount()
{
    SqlQuery query(db, "select count(*) from projector");
    return query.next() ? query.integer(0) : 0;
}

bool DbSqlite3::insertProjectorData(ProjectorData* projector)
{
    // A null record becomes SQLITE_MISUSE, so it takes the same reporting path as a failed
    // statement.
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
    // Stays false when no row has this id. Without it, the initial 0 in number would be taken for
    // a real projector number and the rows of projector 0 would be deleted.
    bool found = false;
    {
        // The inner block ends the life of this query before the transaction begins.
        SqlQuery query(db, "select num from projector where id=?");
        query.bindInt(1, projector->id);
        if (query.next()) {
            number = query.integer(0);
            found = true;
        }
    }

    SqlTransaction transaction(db);
    int rc = transaction.active() ? projector->getDeleteQueryString().execute(db) : transaction.code();
    if (rc == SQLITE_OK && found) {
        // Counted after the delete, so the removed row no longer takes part. With two rows
        // numbered 3, deleting the first leaves a count of 1 and the other tables are kept;
        // deleting the second gives 0 and they are cleared.
        SqlQuery others(db, "select count(*) from projector where num=?");
        others.bindInt(1, number);
        const bool numberStillUsed = others.next() && others.int64(0) > 0;
        // A failed count also leaves numberStillUsed false; taking over its code stops the loop
        // from deleting rows of a number that may still be in use.
        rc = others.code();
        for (size_t i = 0; rc == SQLITE_OK && !numberStillUsed && i < std::size(kProjectorTables); ++i) {
            // The OSC tables are created by their first insert, so a project may lack them. A
            // delete on a missing table would fail and abandon the whole removal.
            if (!tableExists(kProjectorTables[i]))
                continue;
            // SQLite cannot bind a table name, so it is joined in from the fixed list, and only
            // the number is bound.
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
    // Reached only after a successful commit; until then the stored coordinates are unchanged and
    // the caches still match them.
    coordsCacheValid = false;
    tarvikCoordsCacheValid = false;
    return true;
}

// Null means that the read failed. A number without a row gives a record as constructed, so the
// caller must handle both cases.
PhysicalDeviceData* DbSqlite3::getPhysicalDeviceByNum(int projector)
{
    auto device = std::make_unique<PhysicalDeviceData>();
    const int rc = readRows(db, PhysicalDeviceData::getQueryStringByNum(projector),
        PhysicalDeviceData::columnCount, [&device](char** cells) {
            device->updateValues(cells, 0);
            return false; // the first row only
        });
    if (rc != SQLITE_OK) {
        reportStatementFailure("getDevice failed", rc);
        return nullptr;
    }
    return device.release();
}

std::vector<PhysicalDeviceData*> DbSqlite3::getPhysicalDevices()
{
    // Unlike the projector reads, a failure here drops the rows already read; the unique_ptrs free
    // them, and the caller gets an empty list.
    std::vector<std::unique_ptr<PhysicalDeviceData>> read;
    const int rc = readRows(db, SqlStatement(PhysicalDeviceData::getQueryStringAll()),
        PhysicalDeviceData::columnCount, [&read](char** cells) {
            read.push_back(std::make_unique<PhysicalDeviceData>());
            read.back()->updateValues(cells, 0);
            return true;
        });
    std::vector<PhysicalDeviceData*> devices;
    if (rc != SQLITE_OK) {
        reportStatementFailure("getDevices failed", rc);
        return devices;
    }
    for (auto& device : read)
        devices.push_back(device.release());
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
    const int rc = device ? device->getDeleteQueryString().execute(db) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("delete device table failed", rc);
        return false;
    }
    return true;
}

std::vector<ViewData*> DbSqlite3::getViews()
{
    // Which rows viewpoint 0 selects is decided by ViewData::getQueryStringAll.
    return getViews(0);
}

std::vector<ViewData*> DbSqlite3::getViews(int viewpoint)
{
    return readRecords<ViewData, ViewData*>(db, ViewData::getQueryStringAll(viewpoint));
}

std::vector<int> DbSqlite3::getViewPoints()
{
    std::vector<int> viewpoints;
    SqlQuery query(db, "select distinct(viewpoint) from view");
    while (query.next())
        viewpoints.push_back(query.integer(0));
    // Cleared so that a read that broke off midway does not pass for the full set of viewpoints.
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
    const int rc = view ? view->getDeleteQueryString().execute(db) : SQLITE_MISUSE;
    if (rc != SQLITE_OK) {
        reportStatementFailure("delete viewpoint failed", rc);
        return false;
    }
    return true;
}

std::vector<std::shared_ptr<OscSingleData>> DbSqlite3::getOscSingleData(int projector)
{
    // Checked first so that a project without OSC data gives an empty list and not a logged SQL
    // error.
    if (!tableExists("osc_single"))
        return {};
    return readRecords<OscSingleData, std::shared_ptr<OscSingleData>>(
        db, OscSingleData::getQueryStringByNum(projector));
}

void DbSqlite3::updateOscSingleData(std::vector<std::shared_ptr<OscSingleData>> records)
{
    updateRecords(db, records);
}

void DbSqlite3::insertOscSingleData(std::shared_ptr<OscSingleData> record)
{
    SqlTransaction transaction(db);
    // The table is created inside the same transaction as the insert. SQLite can roll back a
    // create, so a failed insert does not leave a new empty table behind.
    if (errorDB(transaction.code()) || errorDB(exec(OscSingleData::getCreateTableQuery())))
        return;
    // A null record skips the insert but still commits, so the table exists afterwards.
    if (record && errorDB(record->getInsertQueryString().execute(db)))
        return;
    commitWrite(transaction);
}

std::vector<std::shared_ptr<OscMultiData>> DbSqlite3::getOscMultiData(int projector)
{
    if (!tableExists("osc_multi"))
        return {};
    return readRecords<OscMultiData, std::shared_ptr<OscMultiData>>(
        db, OscMultiData::getQueryStringByNum(projector));
}

void DbSqlite3::updateOscMultiData(std::vector<std::shared_ptr<OscMultiData>> records)
{
    updateRecords(db, records);
}

void DbSqlite3::insertOscMultiData(std::shared_ptr<OscMultiData> record)
{
    SqlTransaction transaction(db);
    // The order matters: when the transaction cannot start, the || stops before exec, so the table
    // is not created outside a transaction.
    if (errorDB(transaction.code()) || errorDB(exec(OscMultiData::getCreateTableQuery())))
        return;
    if (record && errorDB(record->getInsertQueryString().execute(db)))
        return;
    // The method returns nothing, so a caller learns of a failure only through the log.
    commitWrite(transaction);
}
