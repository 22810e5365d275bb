/*
 * Stores camera poses and per-projector position rows in SQLite, in two parallel sets of tables
 * chosen by the `tarvik` flag. Poses sit in the cal tables by pos and camera id; the position
 * tables hold rows of position, projector, database and active flag. Single-statement writes hand
 * their result straight to errorDB, while multi-statement writes open an SqlTransaction and reach
 * commitWrite only if no statement failed. Position reads collect raw rows first and then spread
 * them over lists indexed by projector number, whose length depends on the projector table.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"

#include "core/project/Logging.h"

#include <QDebug>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace {

// SQLite cannot bind a table name as a parameter, so callers paste this result into the statement
// text. It is one of two fixed literals.
const char* calTable(bool tarvik)
{
    return tarvik ? "tarvikcal" : "cal";
}
const char* positionsTable(bool tarvik)
{
    return tarvik ? "tarvikPositions" : "positions";
}

// Binds the nine pose numbers from parameter `first` on: NULL for NaN, else the fixed form. False
// when a number is infinite, which no form can hold.
bool bindPose(SqlQuery& query, int first, const double (&values)[9])
{
    // values[0] goes to parameter `first` and values[8] to first + 8. With first = 2, as in
    // setCal, the pose fills parameters 2 to 10, which leaves 11 for the camera id.
    for (int i = 0; i < 9; ++i) {
        // NaN marks a pose number that is not set. It is stored as NULL, and readPose turns NULL
        // back into NaN, so the mark survives a round trip.
        if (std::isnan(values[i]))
            query.bindNull(first + i);
        else if (!query.bindFixed(first + i, values[i]))
            return false;
    }
    return true;
}

// Collects column 0 of each remaining row, so the query must select the position first. Row order
// and duplicates are passed on as the query delivers them.
std::vector<int> readPositions(SqlQuery& query)
{
    std::vector<int> positions;
    while (query.next())
        positions.push_back(query.integer(0));
    // A read that breaks off halfway yields an empty list, not a shortened one that would look
    // complete.
    if (DbSqlite3::errorDB(query.code()))
        positions.clear();
    return positions;
}

// Reads the first pose row of the query into the nine numbers (NaN for NULL) and the camera id.
bool readPose(SqlQuery& query, double (&values)[9], std::string& cameraId)
{
    // The result is kept while the code is reported, because a missing row and a failed read both
    // give false here and only the report tells them apart. In both cases the output arguments
    // keep their old values.
    const bool found = query.next();
    DbSqlite3::errorDB(query.code());
    if (!found)
        return false;
    // Relies on the column order of the select in getCal: nine numbers in columns 0 to 8, then the
    // camera id in column 9.
    for (int i = 0; i < 9; ++i)
        values[i] = query.isNull(i) ? std::nan("") : query.real(i);
    cameraId = query.text(9);
    return true;
}

} // namespace

// Inserts a new row without looking for an earlier one with the same pos; updateCal is the method
// that changes an existing pose.
void DbSqlite3::setCal(int pos, cv::Vec3d t, cv::Vec3d r, cv::Vec3d angles, std::string cameraId, bool tarvik)
{
    SqlQuery insert(db,
        std::string("insert into ") + calTable(tarvik)
            + " (pos,tx,ty,tz,rx,ry,rz,yaw,pitch,roll,camera_id) values (?,?,?,?,?,?,?,?,?,?,?)");
    const double values[9] = { t[0], t[1], t[2], r[0], r[1], r[2], angles[0], angles[1], angles[2] };
    insert.bindInt(1, pos);
    insert.bindText(11, cameraId);
    // A statement that failed to prepare is reported with its own code before any pose number is
    // bound. An infinite number then shows up as SQLITE_MISMATCH, and the statement is not run, so
    // no partial pose is written.
    if (!insert.prepared())
        errorDB(insert.code());
    else if (!bindPose(insert, 2, values))
        errorDB(SQLITE_MISMATCH);
    else
        errorDB(insert.run());
}

void DbSqlite3::updateCal(int pos, amath::Avec3<double> t, amath::Avec3<double> r,
    amath::Avec3<double> angles, std::string cameraId, bool tarvik)
{
    // The where clause puts pos last, so the numbering differs from setCal: pose numbers start at
    // 1, the camera id is 10 and pos is 11. An update that matches no row is a success in SQLite,
    // so an unknown pos is not reported.
    SqlQuery update(db,
        std::string("update ") + calTable(tarvik)
            + " set tx=?,ty=?,tz=?,rx=?,ry=?,rz=?,yaw=?,pitch=?,roll=?,camera_id=? where pos=?");
    const double values[9] = { t.x, t.y, t.z, r.x, r.y, r.z, angles.x, angles.y, angles.z };
    update.bindText(10, cameraId);
    update.bindInt(11, pos);
    if (!update.prepared())
        errorDB(update.code());
    else if (!bindPose(update, 1, values))
        errorDB(SQLITE_MISMATCH);
    else
        errorDB(update.run());
}

// Returns the first row found for pos; the query has no order, so with several rows for one pos
// the choice is left to SQLite. Numbers stored as NULL come back as NaN, so true does not mean
// that all nine are set.
bool DbSqlite3::getCal(int pos, amath::Avec3<double>& t, amath::Avec3<double>& r,
    amath::Avec3<double>& angles, std::string& cameraId, bool tarvik)
{
    SqlQuery query(db,
        std::string("SELECT tx,ty,tz,rx,ry,rz,yaw,pitch,roll,camera_id FROM ") + calTable(tarvik)
            + " where pos=?");
    query.bindInt(1, pos);
    double v[9];
    if (!readPose(query, v, cameraId))
        return false;
    t = amath::Avec3<double>(v[0], v[1], v[2]);
    r = amath::Avec3<double>(v[3], v[4], v[5]);
    angles = amath::Avec3<double>(v[6], v[7], v[8]);
    return true;
}

bool DbSqlite3::getCal(
    int pos, cv::Vec3d& t, cv::Vec3d& r, cv::Vec3d& angles, std::string& cameraId, bool tarvik)
{
    // Reading into locals keeps t, r and angles unchanged when there is no pose to return.
    amath::Avec3<double> at, ar, aa;
    if (!getCal(pos, at, ar, aa, cameraId, tarvik))
        return false;
    t = cv::Vec3d(at.x, at.y, at.z);
    r = cv::Vec3d(ar.x, ar.y, ar.z);
    angles = cv::Vec3d(aa.x, aa.y, aa.z);
    return true;
}

// Removes only the pose row. Rows for the same position in the position, marker and points tables
// are not touched.
void DbSqlite3::deleteCal(int pos, bool tarvik)
{
    SqlQuery remove(db, std::string("delete from ") + calTable(tarvik) + " where pos=?");
    remove.bindInt(1, pos);
    errorDB(remove.run());
}

bool DbSqlite3::existPosition(int pos, bool tarvik)
{
    SqlQuery query(db, std::string("select count(*) from ") + calTable(tarvik) + " where pos=?");
    query.bindInt(1, pos);
    // Two or more rows for pos give false just as none does. The count is read only after next()
    // has delivered a row.
    const bool exactlyOne = query.next() && query.int64(0) == 1;
    errorDB(query.code());
    return exactlyOne;
}

std::vector<int> DbSqlite3::getPositions(bool tarvik)
{
    // In the order the poses were written, whichever index the plan takes.
    SqlQuery query(db, std::string("select pos from ") + calTable(tarvik) + " order by id");
    return readPositions(query);
}

// Without an "order by" the order is whatever the query plan gives, unlike in the overload for all
// cameras.
std::vector<int> DbSqlite3::getPositions(std::string cameraId, bool tarvik)
{
    SqlQuery query(db, std::string("select pos from ") + calTable(tarvik) + " where camera_id=?");
    query.bindText(1, cameraId);
    return readPositions(query);
}

bool DbSqlite3::getPositionNumbers(std::vector<int>& numbers, bool tarvik)
{
    // First occurrences in the order the poses were written: a walk of the index by pos would sort them.
    SqlQuery query(db, std::string("select distinct(pos) from ") + calTable(tarvik) + " not indexed");
    numbers = readPositions(query);
    // The list is empty both for an empty table and after a failed read; the return value tells
    // these two cases apart.
    return query.code() == SQLITE_OK;
}

int DbSqlite3::getPositionsCount(bool tarvik)
{
    // With no open database the answer is 0, and no query is tried and no error reported.
    if (!isOpen)
        return 0;
    // Counts different positions, not rows: pos values 3, 3 and 5 give 2. SQL leaves NULL out of
    // such a count.
    SqlQuery query(db, std::string("select count(distinct(pos)) from ") + calTable(tarvik));
    const int count = query.next() ? query.integer(0) : 0;
    errorDB(query.code());
    return count;
}

// The index in both lists is the projector number. For position 2 with active {true, false} and
// database {4, 7}, the rows written are (2,0,4,1) and (2,1,7,0). Lists of unequal length are
// refused before the database is touched.
void DbSqlite3::addPosition(int position, std::vector<bool> active, std::vector<int> database, bool tarvik)
{
    if (!equalLengths("addPosition", { { "active", active.size() }, { "database", database.size() } }))
        return;
    SqlTransaction transaction(db);
    SqlQuery insert(db,
        std::string("insert into ") + positionsTable(tarvik)
            + " (position,projector,database,active) values (?,?,?,?)");
    // If the transaction did not start, its code is the one to report; otherwise this checks that
    // the insert was prepared.
    if (errorDB(transaction.active() ? insert.code() : transaction.code()))
        return;
    // Bound once for the whole loop, which relies on run() leaving bindings in place between rows.
    insert.bindInt(1, position);
    for (size_t i = 0; i < active.size(); ++i) {
        insert.bindInt(2, int(i));
        insert.bindInt(3, database[i]);
        insert.bindInt(4, active[i] ? 1 : 0);
        // Leaving here skips commitWrite, so the rows inserted before the failure are not
        // committed.
        if (errorDB(insert.run()))
            return;
    }
    commitWrite(transaction);
}

// Writes one row per list index, updating it where it exists and inserting it where it does not.
// Rows for projectors beyond the end of the lists keep their values.
void DbSqlite3::updatePosition(int position, std::vector<bool> active, std::vector<int> database, bool tarvik)
{
    if (!equalLengths("updatePosition", { { "active", active.size() }, { "database", database.size() } }))
        return;
    const std::string table = positionsTable(tarvik);
    SqlTransaction transaction(db);
    // Both statements number their parameters alike (1 database, 2 active, 3 position, 4
    // projector), which lets a single loop bind them. Changing a number in one statement means
    // changing it in the other and in the loop.
    SqlQuery update(db, "update " + table + " set database=?1, active=?2 where position=?3 and projector=?4");
    SqlQuery insert(db,
        "insert into " + table
            + " (position,projector,database,active) select ?3, ?4, ?1, ?2 where not exists "
              "(select 1 from "
            + table + " where projector=?4 and position=?3)");
    if (errorDB(transaction.active() ? update.code() : transaction.code()))
        return;
    for (size_t i = 0; i < active.size(); ++i) {
        for (SqlQuery* query : { &update, &insert }) {
            query->bindInt(1, database[i]);
            query->bindInt(2, active[i] ? 1 : 0);
            query->bindInt(3, position);
            query->bindInt(4, int(i));
        }
        // The update simply matches nothing when the row is missing, and the insert then adds it.
        // When the row exists, the "not exists" condition makes the insert add nothing, so neither
        // case produces a second row.
        if (errorDB(update.run()))
            return;
        // The check before the loop covers only the update statement, so a failed preparation of
        // the insert is caught here, on the first pass.
        const int rc = insert.prepared() ? insert.run() : insert.code();
        if (rc != SQLITE_OK) {
            qCCritical(lcDatabase) << "Update position failed";
            qCCritical(lcDatabase) << sqlite3_errstr(rc);
            qCCritical(lcDatabase) << sqlite3_errmsg(db);
            return;
        }
    }
    commitWrite(transaction);
}

// Changes the active flag alone. If the position has no row for this projector, nothing is created
// and no error is reported.
void DbSqlite3::updatePosition(int position, int projector, bool active, bool tarvik)
{
    SqlQuery update(db,
        std::string("update ") + positionsTable(tarvik) + " set active=? where position=? and projector=?");
    update.bindInt(1, active ? 1 : 0);
    update.bindInt(2, position);
    update.bindInt(3, projector);
    errorDB(update.run());
}

namespace {

// One position row as read. The projector stays 64 bits wide so that a number too large for int
// reaches the range check in fillPositionLists whole, instead of being cut down to an index that
// looks valid.
struct PositionEntry
{
    long long projector;
    int database;
    bool active;
};

std::vector<long long> projectorNumbersFrom(sqlite3* db)
{
    std::vector<long long> numbers;
    // The ascending order is required by the binary search in fillPositionLists. A NULL num fails
    // the comparison and is left out as well.
    SqlQuery query(db, "select num from projector where num >= 0 order by num");
    while (query.next())
        numbers.push_back(query.int64(0));
    DbSqlite3::errorDB(query.code());
    return numbers;
}

// The lists are indexed by projector number. Numbers need not be contiguous once a projector other
// than the last was deleted, so the lists reach the largest number, but never further than the
// projector and position rows could fill: a hostile number (2e9) costs no memory. `numbers` are the
// projectors' non-negative numbers in ascending order.
void fillPositionLists(int position, const std::vector<PositionEntry>& entries, long long projectorRows,
    const std::vector<long long>& numbers, std::vector<bool>& active, std::vector<int>& database)
{
    long long size = projectorRows;
    const long long bound = projectorRows + static_cast<long long>(entries.size());
    // Finds the largest projector number below the bound. With 3 projectors numbered 0, 2 and 5
    // and 4 entries, the bound is 7 and the size becomes 6. With numbers 0, 1 and 2000000000 and 3
    // entries, the bound is 6, the largest number below it is 1, and the size stays 3.
    const auto beyond = std::lower_bound(numbers.begin(), numbers.end(), bound);
    if (beyond != numbers.begin())
        size = std::max(size, *(beyond - 1) + 1);
    // A negative size would turn into a huge value as size_t, hence the lower limit of 0.
    // Projectors without a row keep false and 0.
    active.assign(size_t(std::max(size, 0LL)), false);
    database.assign(size_t(std::max(size, 0LL)), 0);
    // If two entries name the same projector, the later one wins, so the order of the entries
    // matters.
    for (const PositionEntry& entry : entries) {
        const long long p = entry.projector;
        if (p < 0 || p >= size) {
            qCWarning(lcDatabase).noquote() << QStringLiteral(
                "getPosition: position %1 has a row for projector %2, beyond its %3 entries; skipped")
                                                   .arg(position)
                                                   .arg(p)
                                                   .arg(size);
            continue;
        }
        database[size_t(p)] = entry.database;
        active[size_t(p)] = entry.active;
    }
}

} // namespace

void DbSqlite3::getPosition(int position, std::vector<bool>& active, std::vector<int>& database, bool tarvik)
{
    std::vector<PositionEntry> entries;
    SqlQuery query(db,
        std::string("SELECT projector,database,active FROM ") + positionsTable(tarvik) + " where position=?");
    query.bindInt(1, position);
    while (query.next())
        entries.push_back({ query.int64(0), query.integer(1), query.integer(2) != 0 });
    errorDB(query.code());
    // Runs even when no row matched: the lists then still cover the projectors, filled with false
    // and 0, and are not left empty.
    fillPositionLists(position, entries, getProjectorCount(), projectorNumbersFrom(db), active, database);
}

// Does the work of getPosition for the whole table with one pass over the rows. A position without
// rows has no key in the result, whereas getPosition would return default-filled lists for it.
std::map<int, DbSqlite3::PositionLists> DbSqlite3::getAllPositions(bool tarvik)
{
    // Exactly the rows an integer position of getPosition matches, in the order it reads them.
    std::map<int, std::vector<PositionEntry>> entries;
    // The limits are those of a 32-bit int, so each position fits the map key.
    SqlQuery query(db,
        std::string("SELECT position,projector,database,active FROM ") + positionsTable(tarvik)
            + " where typeof(position)='integer' and position between -2147483648 and 2147483647"
              " order by position, projector, id");
    while (query.next())
        entries[query.integer(0)].push_back({ query.int64(1), query.integer(2), query.integer(3) != 0 });
    errorDB(query.code());
    // Count and numbers are read once and shared by all positions, which saves two queries per
    // position.
    const long long projectorRows = getProjectorCount();
    const std::vector<long long> numbers = projectorNumbersFrom(db);
    std::map<int, PositionLists> lists;
    for (const auto& position : entries) {
        PositionLists& filled = lists[position.first];
        fillPositionLists(
            position.first, position.second, projectorRows, numbers, filled.active, filled.database);
    }
    return lists;
}

void DbSqlite3::deletePosition(int position, bool tarvik)
{
    SqlQuery remove(db, std::string("delete from ") + positionsTable(tarvik) + " where position=?");
    remove.bindInt(1, position);
    errorDB(remove.run());
}

void DbSqlite3::deletePosition(int position, int projector, bool tarvik)
{
    SqlQuery remove(
        db, std::string("delete from ") + positionsTable(tarvik) + " where position=? and projector=?");
    remove.bindInt(1, position);
    remove.bindInt(2, projector);
    errorDB(remove.run());
}

// The cal and marker rows are found by camera id, the points and position rows by the camera's
// positions.
void DbSqlite3::deleteCamera(std::string cameraId, bool tarvik)
{
    // Must come before the deletes: the cal rows are what links the camera to its positions, and
    // they are the first to go.
    const std::vector<int> positions = getPositions(cameraId, tarvik);
    // One transaction: a camera is gone with all its rows, or still there with all of them.
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return;
    {
        SqlQuery remove(db, std::string("delete from ") + calTable(tarvik) + " where camera_id=?");
        remove.bindText(1, cameraId);
        if (errorDB(remove.run()))
            return;
    }
    {
        SqlQuery remove(
            db, std::string("delete from ") + (tarvik ? "tarvikmarker" : "marker") + " where camera_id=?");
        remove.bindText(1, cameraId);
        if (errorDB(remove.run()))
            return;
    }
    // One prepared statement serves all positions. A pos that occurs twice in the list only makes
    // the second delete match nothing, which SQLite does not count as an error.
    SqlQuery points(db, tarvik ? "delete from tarvikpoints where pos=?" : "delete from points where pos=?");
    for (const int pos : positions) {
        points.bindInt(1, pos);
        if (errorDB(points.run()))
            return;
    }
    SqlQuery rows(db,
        tarvik ? "delete from tarvikpositions where position=?" : "delete from positions where position=?");
    for (const int pos : positions) {
        rows.bindInt(1, pos);
        if (errorDB(rows.run()))
            return;
    }
    commitWrite(transaction);
}

// The cal and marker tables both carry the camera id, so they change in one transaction; otherwise
// a failure in between would leave poses and markers under different ids.
void DbSqlite3::changeCamera(std::string oldId, std::string newId, bool tarvik)
{
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return;
    for (const char* table : { calTable(tarvik), tarvik ? "tarvikmarker" : "marker" }) {
        SqlQuery update(db, std::string("update ") + table + " set camera_id=? where camera_id=?");
        update.bindText(1, newId);
        update.bindText(2, oldId);
        if (errorDB(update.run()))
            return;
    }
    commitWrite(transaction);
}

void DbSqlite3::changeCameraOnSinglePosition(int pos, std::string oldId, std::string newId, bool tarvik)
{
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return;
    for (const char* table : { calTable(tarvik), tarvik ? "tarvikmarker" : "marker" }) {
        // The old id is part of the condition, so a position that belongs to another camera stays
        // as it is.
        SqlQuery update(db, std::string("update ") + table + " set camera_id=? where camera_id=? and pos=?");
        update.bindText(1, newId);
        update.bindText(2, oldId);
        update.bindInt(3, pos);
        if (errorDB(update.run()))
            return;
    }
    commitWrite(transaction);
}

void DbSqlite3::setTarvikTimeStamp()
{
    // Adds a row and leaves earlier ones in place. SQLite's datetime('now') is in UTC, not local
    // time.
    errorDB(exec("insert into tarvik_date(datum)  values(datetime('now'))"));
}
