/*
 * Reads, replaces and updates the control points in the referenceCoords table. Both getters share
 * one row reader and differ only in the container they fill. setControlPoints swaps the whole
 * table content, while updateControlPoints changes coordinates of existing rows; each runs in one
 * transaction, and a point whose coordinate cannot be bound is reported and passed over.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"

#include <sqlite3.h>

namespace {

// Reads the rows in id order; a NULL newPoint stops the reading with a type-mismatch report.
std::vector<TcontrolPoint> readControlPoints(sqlite3* db)
{
    SqlQuery query(db, "select code,x,y,z,newPoint,name from referenceCoords");
    std::vector<TcontrolPoint> points;
    while (query.next()) {
        TcontrolPoint point;
        point.code = query.integer(0);
        point.x = query.real(1);
        point.y = query.real(2);
        point.z = query.real(3);
        // The points read before this row are still returned, whereas a database error below
        // empties the list.
        if (query.isNull(4)) {
            DbSqlite3::errorDB(SQLITE_MISMATCH);
            return points;
        }
        point.newPoint = query.int64(4) != 0;
        point.name = query.text(5);
        points.push_back(std::move(point));
    }
    if (DbSqlite3::errorDB(query.code()))
        points.clear();
    return points;
}

} // namespace

void DbSqlite3::getControlPoints(std::vector<TcontrolPoint>& points)
{
    points = readControlPoints(db);
}

void DbSqlite3::getControlPoints(std::map<int, TcontrolPoint>& points)
{
    points.clear();
    // When a code occurs more than once, the row read last replaces the earlier ones.
    for (TcontrolPoint& point : readControlPoints(db))
        points[point.code] = std::move(point);
}

bool DbSqlite3::setControlPoints(const std::vector<TcontrolPoint>& points)
{
    // One transaction: when the old rows cannot go or a new one fails, the table stays as it was.
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()) || errorDB(exec("delete from referenceCoords")))
        return false;
    SqlQuery insert(db, "insert into referenceCoords(code,x,y,z,newPoint,name) values (?,?,?,?,?,?)");
    if (errorDB(insert.code()))
        return false;
    // False from this method has two meanings: either the replacement was abandoned, or it was
    // committed with some points left out, which is what this flag records.
    bool complete = true;
    for (const TcontrolPoint& p : points) {
        insert.bindInt(1, p.code);
        insert.bindInt(5, p.newPoint ? 1 : 0);
        insert.bindText(6, p.name);
        if (!insert.bindFixed(2, p.x) || !insert.bindFixed(3, p.y) || !insert.bindFixed(4, p.z)) {
            // A point without a number is no row: reported, the others go in.
            errorDB(SQLITE_MISMATCH);
            complete = false;
        } else if (errorDB(insert.run())) {
            return false;
        }
    }
    if (!transaction.commit())
        return !errorDB(transaction.code());
    return complete;
}

// Rows are matched by code; name and newPoint stay as they are. A code without a row changes
// nothing and is not reported.
void DbSqlite3::updateControlPoints(const std::vector<TcontrolPoint>& points)
{
    SqlTransaction transaction(db);
    SqlQuery update(db, "update referenceCoords set x=?, y=?, z=? where code=?");
    if (errorDB(transaction.active() ? update.code() : transaction.code()))
        return;
    for (const TcontrolPoint& p : points) {
        update.bindInt(4, p.code);
        if (!update.bindFixed(1, p.x) || !update.bindFixed(2, p.y) || !update.bindFixed(3, p.z))
            errorDB(SQLITE_MISMATCH);
        else if (errorDB(update.run()))
            return;
    }
    commitWrite(transaction);
}
