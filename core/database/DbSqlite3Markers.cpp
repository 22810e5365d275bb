/*
 * Stores and reads the markers seen at a position, in one of two tables that the tarvik flag
 * selects through markerTable. The getters collect rows in local variables and hand them over only
 * after the query has ended without error, so a failed call leaves the caller's data alone.
 * updateMarkers applies a whole set of changes in one transaction. A measured coordinate that does
 * not exist is NULL in the table and NaN in memory, with bindMeasured and measured converting
 * between the two.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/DbText.h"
#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"
#include "core/project/Logging.h"

#include <QDebug>

#include <sqlite3.h>

#include <cmath>

namespace {

// SQL parameters cannot stand for table names, so the name is joined into the statement text; it
// can only be one of these two literals.
std::string markerTable(bool tarvik)
{
    return tarvik ? "tarvikmarker" : "marker";
}

// Measured coordinates go in as their fixed-form text; a marker that was not measured stores NULL.
void bindMeasured(SqlQuery& query, int index, double value)
{
    // Infinity is treated like NaN: both are stored as NULL, and both come back from measured as
    // NaN.
    if (std::isfinite(value))
        query.bindText(index, dbtext::fixedForm(value));
    else
        query.bindNull(index);
}

// SQLite turns NULL into 0.0 when a double is requested, which would look like a real measurement
// at 0; the NULL test keeps the two apart.
double measured(const SqlQuery& query, int column)
{
    return query.isNull(column) ? std::nan("") : query.real(column);
}

} // namespace

// Removes the markers of all codes at this position, but only those of the given camera.
void DbSqlite3::deleteMarker(int pos, std::string cameraId, bool tarvik)
{
    SqlQuery remove(db, "delete from " + markerTable(tarvik) + " where pos=? and camera_id=?");
    remove.bindInt(1, pos);
    remove.bindText(2, cameraId);
    errorDB(remove.run());
}

// Succeeds only if exactly one row matches. With none or several it returns false and leaves
// position, extent and type untouched.
bool DbSqlite3::getMarker(
    int code, int pos, std::string cameraId, cv::Vec2i& position, cv::Vec2i& extent, int& type, bool tarvik)
{
    SqlQuery query(db,
        "select x, y, sx, sy, type from " + markerTable(tarvik) + " where code=? and pos=? and camera_id=?");
    query.bindInt(1, code);
    query.bindInt(2, pos);
    query.bindText(3, cameraId);
    int rows = 0;
    cv::Vec2i readPosition, readExtent;
    int readType = 0;
    while (query.next()) {
        // Only the first row is kept, but the loop runs on to count duplicates and to let
        // query.code() show how the whole read ended.
        if (++rows == 1) {
            readPosition = cv::Vec2i(query.integer(0), query.integer(1));
            readExtent = cv::Vec2i(query.integer(2), query.integer(3));
            readType = query.integer(4);
        }
    }
    if (errorDB(query.code()) || rows != 1)
        return false;
    position = readPosition;
    extent = readExtent;
    type = readType;
    return true;
}

// Replaces the four output vectors, which then share one index. Finding no marker returns false,
// just like an error, and keeps their old contents.
bool DbSqlite3::getMarker(int pos, std::string cameraId, std::vector<int>& codes,
    std::vector<cv::Vec2i>& positions, std::vector<cv::Vec2i>& extents, std::vector<int>& types, bool tarvik)
{
    SqlQuery query(
        db, "select code, x, y, sx, sy, type from " + markerTable(tarvik) + " where pos=? and camera_id=?");
    query.bindInt(1, pos);
    query.bindText(2, cameraId);
    std::vector<int> readCodes, readTypes;
    std::vector<cv::Vec2i> readPositions, readExtents;
    while (query.next()) {
        readCodes.push_back(query.integer(0));
        readPositions.emplace_back(query.integer(1), query.integer(2));
        readExtents.emplace_back(query.integer(3), query.integer(4));
        readTypes.push_back(query.integer(5));
    }
    if (errorDB(query.code()) || readCodes.empty())
        return false;
    codes = std::move(readCodes);
    positions = std::move(readPositions);
    extents = std::move(readExtents);
    types = std::move(readTypes);
    return true;
}

// Appends to markers instead of replacing them, so a caller can gather several positions or
// cameras in one vector. False means either an error or that no row was found.
bool DbSqlite3::getMarker(int pos, std::string cameraId, std::vector<Marker>& markers, bool tarvik)
{
    SqlQuery query(db,
        "select code, x, y, sx, sy, mx, my, type, name from " + markerTable(tarvik)
            + " where pos=? and camera_id=?");
    query.bindInt(1, pos);
    query.bindText(2, cameraId);
    std::vector<Marker> read;
    while (query.next()) {
        Marker marker;
        marker.pos = pos;
        marker.camera_id = cameraId;
        marker.code = query.integer(0);
        marker.x = query.integer(1);
        marker.y = query.integer(2);
        marker.sx = query.integer(3);
        marker.sy = query.integer(4);
        marker.mx = measured(query, 5);
        marker.my = measured(query, 6);
        marker.type = query.integer(7);
        marker.name = query.text(8);
        // These two are not among the selected columns, so they start at 0.
        marker.imageX = 0;
        marker.imageY = 0;
        read.push_back(std::move(marker));
    }
    if (errorDB(query.code()))
        return false;
    markers.insert(markers.end(), read.begin(), read.end());
    return !read.empty();
}

// Each entry's flag decides its fate: set means write the marker, clear means delete it. The map
// key is not used; code and pos come from the marker itself.
void DbSqlite3::updateMarkers(std::map<int, Marker> markers, bool tarvik)
{
    const std::string table = markerTable(tarvik);
    // The markers of one position go in together or not at all.
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return;
    // Rows are matched by code and pos, not by camera. The camera_id of an existing row therefore
    // stays as it is, and only the insert writes one.
    SqlQuery update(db,
        "update " + table + " set mx=?, my=?, sx=?, sy=?, x=?, y=?, type=?, name=? where code=? and pos=?");
    SqlQuery insert(db,
        "insert into " + table
            + " (code, pos, camera_id, type, x, y, sx, sy, mx, my, name) select ?1, ?2, ?3, ?4, ?5, ?6, ?7, "
              "?8, ?9, "
              "?10, ?11 where not exists (select 1 from "
            + table + " where code=?1 and pos=?2)");
    // Like the update, this matches any camera: clearing the flag for code 12 at position 3
    // removes every row with that pair.
    SqlQuery remove(db, "delete from " + table + " where code=? and pos=?");

    for (const auto& entry : markers) {
        const Marker& m = entry.second;
        if (m.flag) {
            bindMeasured(update, 1, m.mx);
            bindMeasured(update, 2, m.my);
            update.bindInt(3, m.sx);
            update.bindInt(4, m.sy);
            update.bindInt(5, m.x);
            update.bindInt(6, m.y);
            update.bindInt(7, m.type);
            update.bindText(8, m.name);
            update.bindInt(9, m.code);
            update.bindInt(10, m.pos);
            // Changing no row is not an error, so a marker that is not stored yet passes here and
            // is added by the insert below.
            if (errorDB(update.run()))
                return;

            // Runs after every update. If code 12 at position 3 exists, the "not exists" test
            // yields no row and nothing is added; otherwise this creates it. The parameter order
            // differs from the update's, so a new column needs its own number in both.
            insert.bindInt(1, m.code);
            insert.bindInt(2, m.pos);
            insert.bindText(3, m.camera_id);
            insert.bindInt(4, m.type);
            insert.bindInt(5, m.x);
            insert.bindInt(6, m.y);
            insert.bindInt(7, m.sx);
            insert.bindInt(8, m.sy);
            bindMeasured(insert, 9, m.mx);
            bindMeasured(insert, 10, m.my);
            insert.bindText(11, m.name);
            const int rc = insert.run();
            if (rc != SQLITE_OK) {
                qCCritical(lcDatabase) << "Update markers failed";
                qCCritical(lcDatabase) << sqlite3_errstr(rc);
                qCCritical(lcDatabase) << sqlite3_errmsg(db);
                // Leaves without commitWrite, so the changes made for earlier markers in the map
                // are not kept either.
                return;
            }
        } else {
            remove.bindInt(1, m.code);
            remove.bindInt(2, m.pos);
            if (errorDB(remove.run()))
                return;
        }
    }
    commitWrite(transaction);
}

// Returns true when exactly one row matches, even if that marker was never measured. The point
// then holds NaN, so a caller has to test the coordinates as well as the result. The camera is not
// part of the lookup: the same code seen by two cameras at one position gives two rows and false.
bool DbSqlite3::getMeasuredMarker(unsigned long code, int pos, cv::Vec2d& point, bool tarvik)
{
    SqlQuery query(db, "select mx, my from " + markerTable(tarvik) + " where code=? and pos=?");
    query.bindCode(1, code);
    query.bindInt(2, pos);
    int rows = 0;
    cv::Vec2d read;
    while (query.next()) {
        if (++rows == 1)
            read = cv::Vec2d(measured(query, 0), measured(query, 1));
    }
    if (errorDB(query.code()) || rows != 1)
        return false;
    point = read;
    return true;
}
