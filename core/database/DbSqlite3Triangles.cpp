/*
 * Reads and writes the triangles in the triang table, where each row holds a projector, three
 * corner codes and nine coordinates. The getTriangles overloads deliver them as a flat point list
 * with indices, as codes with coordinates, or as row ids with corner lists. The ids from the last
 * form are what updateTriangles needs to write moved corners back. Readers empty their output
 * first and again after a database error, so callers do not get a partial result.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"

#include <sqlite3.h>

namespace {

// Reads the corners of each triangle row from the nine coordinate columns starting at `first`.
template <typename Point> bool readCorners(SqlQuery& query, int first, std::vector<Point>& points)
{
    while (query.next())
        for (int corner = 0; corner < 3; ++corner) {
            // Each corner takes three columns: with first = 0, corner 1 reads columns 3, 4 and 5.
            const int c = first + 3 * corner;
            points.emplace_back(query.real(c), query.real(c + 1), query.real(c + 2));
        }
    return !DbSqlite3::errorDB(query.code());
}

// A template so that both point types share one reader; it needs only a constructor from three
// numbers.
template <typename Point>
void readIndexedTriangles(
    sqlite3* db, int projector, std::vector<Point>& points, std::vector<unsigned long>& indices)
{
    SqlQuery query(db, "select p0x,p0y,p0z,p1x,p1y,p1z,p2x,p2y,p2z from triang where projector=?");
    query.bindInt(1, projector);
    points.clear();
    indices.clear();
    // readCorners leaves the points gathered before an error in the list, so they are dropped
    // here; the indices are still empty.
    if (!readCorners(query, 0, points)) {
        points.clear();
        return;
    }
    // Corners are not shared between triangles, so the indices simply count up: two triangles give
    // 6 points and indices 0 to 5, and triangle k uses 3k to 3k + 2.
    indices.resize(points.size());
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
}

// Fills three consecutive parameters and stops at the first number that is refused. setTriangles
// asks for the general number form, updateTriangles for the fixed one.
bool bindCorner(SqlQuery& query, int first, const amath::Avec3<double>& p, bool general)
{
    if (general)
        return query.bindGeneral(first, p.x) && query.bindGeneral(first + 1, p.y)
            && query.bindGeneral(first + 2, p.z);
    return query.bindFixed(first, p.x) && query.bindFixed(first + 1, p.y) && query.bindFixed(first + 2, p.z);
}

} // namespace

void DbSqlite3::getTriangles(
    int projector, std::vector<cv::Vec3d>& points, std::vector<unsigned long>& indices)
{
    readIndexedTriangles(db, projector, points, indices);
}

void DbSqlite3::getTriangles(
    int projector, std::vector<amath::Avec3<double>>& points, std::vector<unsigned long>& indices)
{
    readIndexedTriangles(db, projector, points, indices);
}

void DbSqlite3::getTriangles(
    int projector, std::vector<amath::Svec3<unsigned long>>& corners, std::vector<Triangle>& triangles)
{
    SqlQuery query(
        db, "SELECT code0,code1,code2,p0x,p0y,p0z,p1x,p1y,p1z,p2x,p2y,p2z FROM triang where projector=?");
    query.bindInt(1, projector);
    corners.clear();
    triangles.clear();
    int skipped = 0;
    while (query.next()) {
        const auto code0 = query.codeValue(0), code1 = query.codeValue(1), code2 = query.codeValue(2);
        // A row lacking a usable code is left out of both lists, which keeps corners[i] and
        // triangles[i] describing the same triangle. The skipped rows are counted and reported
        // together after the loop.
        if (!code0 || !code1 || !code2) {
            ++skipped;
            continue;
        }
        corners.emplace_back(*code0, *code1, *code2);
        Triangle t;
        t.p0x = query.real(3);
        t.p0y = query.real(4);
        t.p0z = query.real(5);
        t.p1x = query.real(6);
        t.p1y = query.real(7);
        t.p1z = query.real(8);
        t.p2x = query.real(9);
        t.p2y = query.real(10);
        t.p2z = query.real(11);
        triangles.push_back(t);
    }
    reportSkippedCodes("triang", skipped);
    if (errorDB(query.code())) {
        corners.clear();
        triangles.clear();
    }
}

// All four lists run in parallel: entry i of each comes from the same row. updateTriangles expects
// the same arrangement.
void DbSqlite3::getTriangles(std::vector<unsigned long>& ids, std::vector<amath::Avec3<double>>& p0,
    std::vector<amath::Avec3<double>>& p1, std::vector<amath::Avec3<double>>& p2)
{
    SqlQuery query(db, "select id, p0x, p0y, p0z, p1x, p1y, p1z, p2x, p2y, p2z from triang");
    ids.clear();
    p0.clear();
    p1.clear();
    p2.clear();
    while (query.next()) {
        ids.push_back(static_cast<unsigned long>(query.int64(0))); // the row id is always an integer
        p0.emplace_back(query.real(1), query.real(2), query.real(3));
        p1.emplace_back(query.real(4), query.real(5), query.real(6));
        p2.emplace_back(query.real(7), query.real(8), query.real(9));
    }
    if (errorDB(query.code())) {
        ids.clear();
        p0.clear();
        p1.clear();
        p2.clear();
    }
}

// Adds rows without removing those the projector already has. A triangle with a coordinate that
// cannot be bound is reported and left out while the rest go in, and this alone does not make the
// result false.
bool DbSqlite3::setTriangles(int projector, const std::vector<amath::Svec3<unsigned long>>& corners,
    const std::vector<amath::Avec3<double>>& p0, const std::vector<amath::Avec3<double>>& p1,
    const std::vector<amath::Avec3<double>>& p2)
{
    if (!equalLengths("setTriangles",
            { { "corners", corners.size() }, { "p0", p0.size() }, { "p1", p1.size() }, { "p2", p2.size() } }))
        return false;
    SqlTransaction transaction(db);
    SqlQuery insert(db,
        "insert into triang(projector,code0,code1,code2,p0x,p0y,p0z,p1x,p1y,p1z,p2x,p2y,p2z) "
        "values (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    if (errorDB(transaction.active() ? insert.code() : transaction.code()))
        return false;
    // The projector is the same for each row, so it is bound once, outside the loop.
    insert.bindInt(1, projector);
    for (size_t i = 0; i < corners.size(); ++i) {
        insert.bindCode(2, corners[i].a);
        insert.bindCode(3, corners[i].b);
        insert.bindCode(4, corners[i].c);
        // The corners start at parameters 5, 8 and 11, after the projector and the three codes.
        const bool bound = bindCorner(insert, 5, p0[i], true) && bindCorner(insert, 8, p1[i], true)
            && bindCorner(insert, 11, p2[i], true);
        if (!bound)
            errorDB(SQLITE_MISMATCH);
        else if (errorDB(insert.run()))
            return false;
    }
    return commitWrite(transaction);
}

// Overwrites the nine coordinates of the rows named by ids; projector and codes are not changed.
// An id without a row is passed over silently, since an update that matches nothing succeeds.
void DbSqlite3::updateTriangles(std::vector<unsigned long>& ids, std::vector<amath::Avec3<double>>& p0,
    std::vector<amath::Avec3<double>>& p1, std::vector<amath::Avec3<double>>& p2)
{
    if (!equalLengths("updateTriangles",
            { { "ids", ids.size() }, { "p0", p0.size() }, { "p1", p1.size() }, { "p2", p2.size() } }))
        return;
    SqlTransaction transaction(db);
    SqlQuery update(
        db, "update triang set p0x=?, p0y=?, p0z=?, p1x=?, p1y=?, p1z=?, p2x=?, p2y=?, p2z=? where id = ?");
    if (errorDB(transaction.active() ? update.code() : transaction.code()))
        return;
    for (size_t i = 0; i < ids.size(); ++i) {
        // The id comes after the nine coordinates in the statement, hence parameter 10, with the
        // corners at 1, 4 and 7.
        update.bindCode(10, ids[i]);
        const bool bound = bindCorner(update, 1, p0[i], false) && bindCorner(update, 4, p1[i], false)
            && bindCorner(update, 7, p2[i], false);
        if (!bound)
            errorDB(SQLITE_MISMATCH);
        else if (errorDB(update.run()))
            return;
    }
    commitWrite(transaction);
}
