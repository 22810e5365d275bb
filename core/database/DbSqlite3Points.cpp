/*
 * Stores, reads, counts and deletes the 2D points and gray points kept per projector, most of them
 * also per position. The bulk writers compare the vector lengths, open a transaction, prepare one
 * insert and run it per point, and they add to the rows already there, so a caller that wants to
 * replace points deletes them first. Most getters pass their query to readPointRows, but they
 * differ in how they deliver: some append to the caller's vectors and others replace them.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"
#include "core/project/Logging.h"

#include <QDebug>

#include <sqlite3.h>

#include <cmath>

namespace {

// Tables whose rows carry a projector number and may be emptied per projector.
const char* const kPerProjectorTables[]
    = { "coords", "tarvikcoords", "triang", "gray", "tarvikgray", "points", "tarvikpoints", "view",
          "physicalDevice", "positions", "tarvikpositions", "osc_single", "osc_multi" };

// Returns the spelling from the list, not the caller's: "Gray" gives "gray". A name that is not
// listed gives null, so a new table with projector rows must be added to the list before it can be
// emptied this way.
const char* perProjectorTable(const std::string& name)
{
    for (const char* table : kPerProjectorTables)
        if (sqlite3_stricmp(table, name.c_str()) == 0)
            return table;
    return nullptr;
}

// Appends to both vectors and may leave part of the rows there when it returns false. Callers
// therefore pass local vectors or clear theirs after a failure.
template <typename Point>
bool readPointRows(
    SqlQuery& query, const char* table, std::vector<unsigned long>& codes, std::vector<Point>& points)
{
    int skipped = 0;
    while (query.next()) {
        const auto code = query.codeValue(0);
        if (!code) {
            // Leaving the row before either push keeps codes and points at the same length.
            ++skipped;
            continue;
        }
        codes.push_back(*code);
        points.emplace_back(query.real(1), query.real(2));
    }
    DbSqlite3::reportSkippedCodes(table, skipped);
    return !DbSqlite3::errorDB(query.code());
}

} // namespace

bool DbSqlite3::setPoints(
    int projector, int pos, const std::vector<unsigned long>& codes, const std::vector<cv::Vec2d>& points)
{
    if (!equalLengths("setPoints", { { "codes", codes.size() }, { "points", points.size() } }))
        return false;
    SqlTransaction transaction(db);
    SqlQuery insert(db, "insert into points(code,projector,pos,x,y) values (?,?,?,?,?)");
    if (errorDB(transaction.active() ? insert.code() : transaction.code()))
        return false;
    // Projector and position are the same for all rows and are bound once; the loop sets only
    // parameters 1, 4 and 5. This relies on bindings lasting from one run to the next, as they do
    // in SQLite until they are cleared.
    insert.bindInt(2, projector);
    insert.bindInt(3, pos);
    for (size_t i = 0; i < codes.size(); ++i) {
        const cv::Vec2d& p = points[i];
        // A NaN point is passed over without a report: 10 points with 3 NaN give 7 rows and no
        // error. Other values that cannot be bound are reported below.
        if (std::isnan(p[0]) || std::isnan(p[1]))
            continue;
        insert.bindCode(1, codes[i]);
        if (!insert.bindGeneral(4, p[0]) || !insert.bindGeneral(5, p[1]))
            errorDB(SQLITE_MISMATCH);
        else if (errorDB(insert.run()))
            return false;
    }
    return commitWrite(transaction);
}

bool DbSqlite3::setTarvikPoints(
    int projector, int pos, const std::vector<unsigned long>& codes, const std::vector<cv::Vec2d>& points)
{
    if (!equalLengths("setTarvikPoints", { { "codes", codes.size() }, { "points", points.size() } }))
        return false;
    coordsCacheValid = false;
    SqlTransaction transaction(db);
    SqlQuery insert(db, "insert into tarvikPoints(code,projector,pos,x,y) values (?,?,?,?,?)");
    // Preparing the insert means little if the transaction did not start, so in that case the
    // transaction's code is reported instead.
    if (errorDB(transaction.active() ? insert.code() : transaction.code()))
        return false;
    insert.bindInt(2, projector);
    insert.bindInt(3, pos);
    for (size_t i = 0; i < points.size(); ++i) {
        insert.bindCode(1, codes[i]);
        // A coordinate without a number is no row: reported, the others go in.
        if (!insert.bindGeneral(4, points[i][0]) || !insert.bindGeneral(5, points[i][1]))
            errorDB(SQLITE_MISMATCH);
        else if (errorDB(insert.run()))
            return false;
    }
    return commitWrite(transaction);
}

// The coordinates are integers, so there is no value to refuse as in setPoints; the first insert
// that fails ends the call without a commit.
bool DbSqlite3::setGray(
    int projector, const std::vector<unsigned long>& codes, const std::vector<cv::Vec2i>& points, bool tarvik)
{
    if (!equalLengths("setGray", { { "codes", codes.size() }, { "points", points.size() } }))
        return false;
    SqlTransaction transaction(db);
    SqlQuery insert(db,
        tarvik ? "insert into tarvikgray(code,projector,x,y) values (?,?,?,?)"
               : "insert into gray(code,projector,x,y) values (?,?,?,?)");
    if (errorDB(transaction.active() ? insert.code() : transaction.code()))
        return false;
    insert.bindInt(2, projector);
    for (size_t i = 0; i < codes.size(); ++i) {
        insert.bindCode(1, codes[i]);
        insert.bindInt(3, points[i][0]);
        insert.bindInt(4, points[i][1]);
        if (errorDB(insert.run()))
            return false;
    }
    return commitWrite(transaction);
}

// True means the statement ran, not that rows were removed; deleting a position without points
// also succeeds.
bool DbSqlite3::deletePoints(int projector, int pos)
{
    SqlQuery remove(db, "delete from points where projector=? and pos=?");
    remove.bindInt(1, projector);
    remove.bindInt(2, pos);
    return !errorDB(remove.run());
}

// Takes no projector, so it removes the points of all projectors at this position.
bool DbSqlite3::deletePoints(int pos, bool tarvik)
{
    SqlQuery remove(db, tarvik ? "delete from tarvikpoints where pos=?" : "delete from points where pos=?");
    remove.bindInt(1, pos);
    return !errorDB(remove.run());
}

bool DbSqlite3::deleteTarvikPoints(int projector, int pos)
{
    qCDebug(lcDatabase) << "Delete tarvikPoints Projector: " << projector << " Pos: " << pos;
    SqlQuery remove(db, "delete from tarvikPoints where projector=? and pos=?");
    remove.bindInt(1, projector);
    remove.bindInt(2, pos);
    return !errorDB(remove.run());
}

// Empties one projector's rows in a table chosen by name. A name that is not listed is reported as
// SQLITE_MISUSE and no statement runs.
bool DbSqlite3::deleteProjFromTable(std::string table, int projector)
{
    // The name reaches the statement only as the spelling of a known table.
    const char* known = perProjectorTable(table);
    if (!known) {
        qCWarning(lcDatabase) << "deleteProjFromTable: not a table of projector rows";
        errorDB(SQLITE_MISUSE);
        return false;
    }
    SqlQuery remove(db, std::string("delete from ") + known + " where projector=?");
    remove.bindInt(1, projector);
    const bool removed = !errorDB(remove.run());
    // Called whether or not the delete worked. It lowers a flag only for coords and tarvikcoords
    // and does nothing for the other tables in the list.
    invalidateCoordsCaches(known);
    return removed;
}

// Appends to the caller's vectors, so repeated calls collect several projectors. The rows go
// through local vectors first, which leaves the caller's data unchanged on failure.
bool DbSqlite3::getPoints(
    int projector, std::vector<unsigned long>& codes, std::vector<amath::Avec2<double>>& points)
{
    // In the order written, whichever index the plan takes (here and below).
    SqlQuery query(db, "select code,x,y from points where projector=? order by id");
    query.bindInt(1, projector);
    std::vector<unsigned long> readCodes;
    std::vector<amath::Avec2<double>> readPoints;
    if (!readPointRows(query, "points", readCodes, readPoints))
        return false;
    codes.insert(codes.end(), readCodes.begin(), readCodes.end());
    points.insert(points.end(), readPoints.begin(), readPoints.end());
    return true;
}

// Limited to one position, but delivers like the overload above: it appends on success and changes
// nothing on failure.
bool DbSqlite3::getPoints(
    int projector, int pos, std::vector<unsigned long>& codes, std::vector<amath::Avec2<double>>& points)
{
    SqlQuery query(db, "select code,x,y from points where projector=? and pos=?");
    query.bindInt(1, projector);
    query.bindInt(2, pos);
    std::vector<unsigned long> readCodes;
    std::vector<amath::Avec2<double>> readPoints;
    if (!readPointRows(query, "points", readCodes, readPoints))
        return false;
    codes.insert(codes.end(), readCodes.begin(), readCodes.end());
    points.insert(points.end(), readPoints.begin(), readPoints.end());
    return true;
}

// Replaces the contents, unlike getPoints. It reads straight into the caller's vectors, so they
// are cleared again on failure to drop rows that had already arrived.
bool DbSqlite3::getTarvikPoints(
    int projector, int pos, std::vector<unsigned long>& codes, std::vector<cv::Vec2d>& points)
{
    codes.clear();
    points.clear();
    SqlQuery query(db, "SELECT code,x,y FROM tarvikPoints where projector=? and pos=?");
    query.bindInt(1, projector);
    query.bindInt(2, pos);
    if (readPointRows(query, "tarvikPoints", codes, points))
        return true;
    codes.clear();
    points.clear();
    return false;
}

bool DbSqlite3::getTarvikPoints(
    int projector, std::vector<unsigned long>& codes, std::vector<cv::Vec2d>& points)
{
    codes.clear();
    points.clear();
    SqlQuery query(db, "SELECT code,x,y FROM tarvikPoints where projector=? order by id");
    query.bindInt(1, projector);
    if (readPointRows(query, "tarvikPoints", codes, points))
        return true;
    codes.clear();
    points.clear();
    return false;
}

// Has its own loop because readPointRows reads coordinates as doubles, while these are integers.
bool DbSqlite3::getGray(
    int projector, std::vector<unsigned long>& codes, std::vector<amath::Avec2<int>>& points, bool tarvik)
{
    SqlQuery query(db,
        tarvik ? "SELECT code,x,y FROM tarvikgray where projector=?"
               : "SELECT code,x,y FROM gray where projector=?");
    query.bindInt(1, projector);
    std::vector<unsigned long> readCodes;
    std::vector<amath::Avec2<int>> readPoints;
    int skipped = 0;
    while (query.next()) {
        const auto code = query.codeValue(0);
        if (!code) {
            ++skipped;
            continue;
        }
        readCodes.push_back(*code);
        readPoints.emplace_back(query.integer(1), query.integer(2));
    }
    reportSkippedCodes(tarvik ? "tarvikgray" : "gray", skipped);
    if (errorDB(query.code()))
        return false;
    // Finding no rows counts as success but leaves the caller's vectors as they were. A caller
    // that reuses its vectors must clear them first, or the previous projector's points remain.
    if (readCodes.empty())
        return true;
    codes = std::move(readCodes);
    points = std::move(readPoints);
    return true;
}

// Groups the points of one projector by code, each with the position it was seen at. It adds to
// what sightings already holds.
bool DbSqlite3::getAllProjectorPoints(
    int projector, std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>>& sightings)
{
    SqlQuery query(db, "SELECT code,pos,x,y FROM points where projector=? order by id");
    query.bindInt(1, projector);
    // Rows wait here until the query has ended without error, so a failed read does not leave
    // sightings half filled.
    std::vector<std::pair<unsigned long, std::pair<int, cv::Vec2d>>> rows;
    int skipped = 0;
    while (query.next()) {
        const auto code = query.codeValue(0);
        if (code)
            rows.push_back({ *code, { int(query.real(1)), cv::Vec2d(query.real(2), query.real(3)) } });
        else
            ++skipped;
    }
    reportSkippedCodes("points", skipped);
    if (errorDB(query.code()))
        return false;
    // Creates the list for a code at its first row. If code 5 has rows at positions 1 and 2,
    // sightings[5] gets two pairs, in the order of their ids.
    for (const auto& row : rows)
        sightings[row.first].push_back(row.second);
    return true;
}

int DbSqlite3::getNumberOfPoints(int projector, int pos, bool tarvik)
{
    SqlQuery query(db,
        tarvik ? "SELECT count(id) FROM tarvikPoints where projector=? and pos=?"
               : "SELECT count(id) FROM points where projector=? and pos=?");
    query.bindInt(1, projector);
    query.bindInt(2, pos);
    // A failed query also gives 0, so the result alone does not tell an error from a position
    // without points; the error is only reported.
    const int count = query.next() ? query.integer(0) : 0;
    errorDB(query.code());
    return count;
}

// Maps (projector, pos) to a count. Pairs without dots are filtered out by the query, so a missing
// key means zero and should be looked up with find. After an error, the counts read so far are
// returned.
std::map<std::pair<int, int>, int> DbSqlite3::getNumberOfPointsPerPosition(bool tarvik)
{
    std::map<std::pair<int, int>, int> counts;
    SqlQuery query(db,
        tarvik ? "SELECT projector, pos, dots FROM tarvikPointCounts WHERE dots > 0"
               : "SELECT projector, pos, dots FROM pointCounts WHERE dots > 0");
    while (query.next())
        counts[{ query.integer(0), query.integer(1) }] = query.integer(2);
    errorDB(query.code());
    return counts;
}
