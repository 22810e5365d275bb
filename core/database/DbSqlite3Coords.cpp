/*
 * Reads and writes the 3D points stored per projector in the coords and tarvikcoords tables, each
 * point with a code, an error and, in coords, a name. Each table has an in-memory copy with its
 * own valid flag: getters that accept useCache answer from the copy while the flag is up, and
 * otherwise query the file through readCoordRows. Only updateCoordsCache and
 * updateTarvikCoordsCache fill the copies here, by calling those getters with the cache switched
 * off. Code that changes one of these tables lowers its flag, so later reads go to the file until
 * the copy is rebuilt.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"
#include "core/project/Logging.h"

#include <QDebug>

#include <sqlite3.h>

namespace {

// Parallel vectors: index i in each filled vector belongs to the same row. errors and names stay
// empty when the caller did not ask for them.
struct CoordRows
{
    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<double> errors;
    std::vector<std::string> names;
};

// Reads code, x, y, z and, when asked, err (column 4) and name (the column after them).
bool readCoordRows(sqlite3* db, const char* table, const char* sql, int projector, bool withErrors,
    bool withNames, CoordRows& rows)
{
    SqlQuery query(db, sql);
    query.bindInt(1, projector);
    int skipped = 0;
    while (query.next()) {
        // The code is checked before anything is pushed, so a row without a usable code is left
        // out of all the vectors and they stay aligned.
        const auto code = query.codeValue(0);
        if (!code) {
            ++skipped;
            continue;
        }
        rows.codes.push_back(*code);
        rows.points.emplace_back(query.real(1), query.real(2), query.real(3));
        if (withErrors)
            rows.errors.push_back(query.real(4));
        if (withNames)
            rows.names.push_back(query.text(withErrors ? 5 : 4));
    }
    // Skipped rows are reported but do not fail the read; the result depends only on how the query
    // ended.
    DbSqlite3::reportSkippedCodes(table, skipped);
    return !DbSqlite3::errorDB(query.code());
}

// A projector without an entry clears the output, so the caller sees the same as for a projector
// with no rows and never keeps old contents.
template <typename T>
void copyEntry(const std::map<int, std::vector<T>>& cache, int projector, std::vector<T>& out)
{
    const auto entry = cache.find(projector);
    if (entry == cache.end())
        out.clear();
    else
        out = entry->second;
}

// Gives access without copying. A projector without an entry yields the address of a shared empty
// vector instead of null. Other results point into the cache map, so they must not be used after a
// cache update has replaced that map.
template <typename T>
const std::vector<T>* cachedEntry(const std::map<int, std::vector<T>>& cache, int projector)
{
    static const std::vector<T> none;
    const auto entry = cache.find(projector);
    return entry == cache.end() ? &none : &entry->second;
}

// Binds code, projector, x, y, z, err as parameters 1 to 6 in the general form.
bool bindCoordRow(
    SqlQuery& query, unsigned long code, int projector, const amath::Avec3<double>& p, double error)
{
    query.bindCode(1, code);
    query.bindInt(2, projector);
    // The chain stops at the first value that bindGeneral refuses and leaves the later parameters
    // unset by this call, so a caller must not run the statement after false.
    return query.bindGeneral(3, p.x) && query.bindGeneral(4, p.y) && query.bindGeneral(5, p.z)
        && query.bindGeneral(6, error);
}

} // namespace

// Compares without regard to case, as SQLite does for table names, so "tarvikCoords" and
// "tarvikcoords" lower the same flag. Any other table name changes nothing.
void DbSqlite3::invalidateCoordsCaches(const std::string& table)
{
    if (sqlite3_stricmp(table.c_str(), "coords") == 0)
        coordsCacheValid = false;
    else if (sqlite3_stricmp(table.c_str(), "tarvikcoords") == 0)
        tarvikCoordsCacheValid = false;
}

// Rebuilds the copy of coords one projector at a time. With the database closed it returns at once
// and leaves both copy and flag as they were.
void DbSqlite3::updateCoordsCache()
{
    if (!isOpen || !db)
        return;
    // Lowered before the rebuild, so the flag is not up while the copy is only partly filled.
    coordsCacheValid = false;
    bool read = true;
    const std::vector<int> numbers = projectorNumbers(&read);
    // Starting from an empty copy drops the entries of projectors that are no longer listed.
    coordsCache = CoordsCache();
    for (const int num : numbers) {
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<double> errors;
        std::vector<std::string> names;
        // The call stands left of && so that it still runs after an earlier projector failed; the
        // other way round, one failure would skip all later reads. The last argument, false, makes
        // getCoords read the file.
        read = getCoords(num, codes, points, errors, names, false) && read;
        coordsCache.codes[num] = std::move(codes);
        coordsCache.points[num] = std::move(points);
        coordsCache.errors[num] = std::move(errors);
        coordsCache.names[num] = std::move(names);
    }
    // Rows that could not be read are no empty projector: the next reader asks the file again.
    coordsCacheValid = read;
}

// Works like updateCoordsCache for the second table. getTarvikCoords delivers no names, so the
// names map of this copy stays empty.
void DbSqlite3::updateTarvikCoordsCache()
{
    if (!isOpen || !db)
        return;
    tarvikCoordsCacheValid = false;
    bool read = true;
    const std::vector<int> numbers = projectorNumbers(&read);
    tarvikCoordsCache = CoordsCache();
    for (const int num : numbers) {
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<double> errors;
        read = getTarvikCoords(num, codes, points, errors, false) && read;
        tarvikCoordsCache.codes[num] = std::move(codes);
        tarvikCoordsCache.points[num] = std::move(points);
        tarvikCoordsCache.errors[num] = std::move(errors);
    }
    tarvikCoordsCacheValid = read;
}

// Replaces the contents of all four output vectors, whether the rows come from the copy or from
// the file. Reading from the file does not fill the copy.
bool DbSqlite3::getCoords(int projector, std::vector<unsigned long>& codes,
    std::vector<amath::Avec3<double>>& points, std::vector<double>& errors, std::vector<std::string>& names,
    bool useCache)
{
    // The copy answers only for projector numbers from 0 up. A negative number such as -1 goes to
    // the table even while the flag is up.
    if (useCache && projector >= 0 && coordsCacheValid) {
        copyEntry(coordsCache.codes, projector, codes);
        copyEntry(coordsCache.points, projector, points);
        copyEntry(coordsCache.errors, projector, errors);
        copyEntry(coordsCache.names, projector, names);
        return true;
    }
    CoordRows rows;
    const bool read = readCoordRows(db, "coords", "select code,x,y,z,err,name from coords where projector=?",
        projector, true, true, rows);
    // Rows read before a failure are dropped, so false comes with empty vectors and not with part
    // of a projector.
    if (!read)
        rows = CoordRows();
    codes = std::move(rows.codes);
    points = std::move(rows.points);
    errors = std::move(rows.errors);
    names = std::move(rows.names);
    return read;
}

// Variant without errors. Its select leaves out err, so the name moves from column 5 to column 4,
// which readCoordRows works out from withErrors being false.
bool DbSqlite3::getCoords(int projector, std::vector<unsigned long>& codes,
    std::vector<amath::Avec3<double>>& points, std::vector<std::string>& names, bool useCache)
{
    if (useCache && projector >= 0 && coordsCacheValid) {
        copyEntry(coordsCache.codes, projector, codes);
        copyEntry(coordsCache.points, projector, points);
        copyEntry(coordsCache.names, projector, names);
        return true;
    }
    CoordRows rows;
    const bool read = readCoordRows(
        db, "coords", "select code,x,y,z,name from coords where projector=?", projector, false, true, rows);
    if (!read)
        rows = CoordRows();
    codes = std::move(rows.codes);
    points = std::move(rows.points);
    names = std::move(rows.names);
    return read;
}

// Does not consult the copy: each call queries the table. The points are read as Avec3 and then
// converted one by one to cv::Vec3d.
bool DbSqlite3::getCoords(int projector, std::vector<unsigned long>& codes, std::vector<cv::Vec3d>& points)
{
    CoordRows rows;
    const bool read = readCoordRows(
        db, "coords", "select code,x,y,z from coords where projector=?", projector, false, false, rows);
    if (!read)
        rows = CoordRows();
    codes = std::move(rows.codes);
    points.clear();
    points.reserve(rows.points.size());
    for (const auto& p : rows.points)
        points.emplace_back(p.x, p.y, p.z);
    return read;
}

// Follows the same rules as getCoords: the copy for projectors from 0 up while its flag is up,
// otherwise the file, and empty vectors on failure.
bool DbSqlite3::getTarvikCoords(int projector, std::vector<unsigned long>& codes,
    std::vector<amath::Avec3<double>>& points, std::vector<double>& errors, bool useCache)
{
    if (useCache && projector >= 0 && tarvikCoordsCacheValid) {
        copyEntry(tarvikCoordsCache.codes, projector, codes);
        copyEntry(tarvikCoordsCache.points, projector, points);
        copyEntry(tarvikCoordsCache.errors, projector, errors);
        return true;
    }
    CoordRows rows;
    const bool read = readCoordRows(db, "tarvikCoords",
        "select code,x,y,z,err from tarvikcoords where projector=?", projector, true, false, rows);
    if (!read)
        rows = CoordRows();
    codes = std::move(rows.codes);
    points = std::move(rows.points);
    errors = std::move(rows.errors);
    return read;
}

// Looks only at the copies and never queries the file. A negative projector or a lowered flag
// gives a default CachedCoords, which is a different answer from a projector that is cached but
// has no points: that one gets pointers to empty vectors.
DbSqlite3::CachedCoords DbSqlite3::cachedCoords(int projector, bool tarvik) const
{
    const CoordsCache& cache = tarvik ? tarvikCoordsCache : coordsCache;
    if (projector < 0 || !(tarvik ? tarvikCoordsCacheValid : coordsCacheValid))
        return CachedCoords();
    return { cachedEntry(cache.points, projector), cachedEntry(cache.errors, projector) };
}

// Replaces all rows of one projector. The insert does not set a name, so names stored with the old
// rows are not carried over.
bool DbSqlite3::setCoords(int projector, const std::vector<unsigned long>& codes,
    const std::vector<amath::Avec3<double>>& points, const std::vector<double>& errors)
{
    // Checked before anything is changed, because the loop below uses one index for all three
    // vectors.
    if (!equalLengths("setCoords",
            { { "codes", codes.size() }, { "points", points.size() }, { "errors", errors.size() } }))
        return false;
    // Lowered before the write and not raised again here, so even a failed call sends later reads
    // to the file.
    coordsCacheValid = false;
    // The old rows go in the same transaction as the new ones come: a failed insert keeps them.
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return false;
    SqlQuery remove(db, "delete from coords where projector=?");
    remove.bindInt(1, projector);
    if (errorDB(remove.run()))
        return false;
    SqlQuery insert(db, "insert into coords(code,projector,x,y,z,err) values (?,?,?,?,?,?)");
    if (errorDB(insert.code()))
        return false;
    for (size_t i = 0; i < points.size(); ++i) {
        // A value that cannot be bound costs only its own row: with one such value among 5 points,
        // 4 rows go in and the call can still succeed. An insert that fails ends the call before
        // the commit.
        if (!bindCoordRow(insert, codes[i], projector, points[i], errors[i]))
            errorDB(SQLITE_MISMATCH);
        else if (errorDB(insert.run()))
            return false;
    }
    return commitWrite(transaction);
}

// The mode decides what happens to rows already stored: 0 keeps them and adds missing ones, 1
// first deletes the rows of this projector, 2 overwrites matches and adds the rest, 3 inserts
// without looking. Any other mode writes no rows, yet still ends in commitWrite and returns its
// result.
bool DbSqlite3::setTarvikCoords(int projector, const std::vector<unsigned long>& codes,
    const std::vector<amath::Avec3<double>>& points, const std::vector<double>& errors, int mode)
{
    if (!equalLengths("setTarvikCoords",
            { { "codes", codes.size() }, { "points", points.size() }, { "errors", errors.size() } }))
        return false;
    tarvikCoordsCacheValid = false;
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return false;
    {
        const char* const plainInsert
            = "insert into tarvikCoords(code,projector,x,y,z,err) values (?1,?2,?3,?4,?5,?6)";
        // The numbered parameters let one binding of code and projector serve both the new row and
        // the lookup. If code 7 is already stored for projector 2, the select yields no row,
        // nothing is added and the statement still succeeds.
        const char* const insertIfMissing
            = "insert into tarvikCoords(code,projector,x,y,z,err) select ?1,?2,?3,?4,?5,?6 where not exists "
              "(select 1 from tarvikCoords where code=?1 and projector=?2)";
        const char* insertSql = nullptr;
        bool updateFirst = false;
        switch (mode) {
        case 0:
            qCDebug(lcDatabase) << "add tarvikCoords points";
            insertSql = insertIfMissing;
            break;
        case 1:
            qCDebug(lcDatabase) << "delete tarvikCoords table and write points";
            {
                // Runs inside the open transaction, so the deletion counts only if the inserts
                // after it succeed too.
                SqlQuery remove(db, "delete from tarvikcoords where projector=?");
                remove.bindInt(1, projector);
                if (errorDB(remove.run()))
                    return false;
            }
            insertSql = plainInsert;
            break;
        case 2:
            qCDebug(lcDatabase) << "overwrite tarvikCoords points";
            insertSql = insertIfMissing;
            updateFirst = true;
            break;
        case 3:
            qCDebug(lcDatabase) << "write tarvikCoords points";
            insertSql = plainInsert;
            break;
        default:
            break;
        }
        if (insertSql) {
            SqlQuery insert(db, insertSql);
            if (errorDB(insert.code()))
                return false;
            std::unique_ptr<SqlQuery> update;
            // Numbers its parameters like the insert does, so bindCoordRow can fill both
            // statements.
            if (updateFirst)
                update = std::make_unique<SqlQuery>(
                    db, "update tarvikCoords set x=?3, y=?4, z=?5, err=?6 where code=?1 and projector=?2");
            for (size_t i = 0; i < points.size(); ++i) {
                if (!bindCoordRow(insert, codes[i], projector, points[i], errors[i])) {
                    errorDB(SQLITE_MISMATCH);
                    continue;
                }
                // The update's own result is not reported: the insert that follows decides.
                if (update && bindCoordRow(*update, codes[i], projector, points[i], errors[i]))
                    update->run();
                // In mode 2, a row that exists was changed by the update and the insert then finds
                // it and adds nothing; for a missing row the update touches nothing and the insert
                // adds it.
                if (errorDB(insert.run()))
                    return false;
            }
        }
    }
    return commitWrite(transaction);
}

// Moves existing points only. Rows are matched by code alone, so a code stored under projectors 0
// and 1 changes in both; err keeps its value, and a code that is not stored adds no row.
void DbSqlite3::updateCoords(
    const std::vector<unsigned long>& codes, const std::vector<amath::Avec3<double>>& points, bool tarvik)
{
    if (!equalLengths("updateCoords", { { "codes", codes.size() }, { "points", points.size() } }))
        return;
    if (tarvik)
        tarvikCoordsCacheValid = false;
    else
        coordsCacheValid = false;
    SqlTransaction transaction(db);
    SqlQuery update(db,
        tarvik ? "update tarvikCoords set x=?,y=?,z=? where code = ?"
               : "update coords set x=?,y=?,z=? where code = ?");
    // If the transaction did not start, its own code is reported; otherwise the code from
    // preparing the update is.
    if (errorDB(transaction.active() ? update.code() : transaction.code()))
        return;
    for (size_t i = 0; i < points.size(); ++i) {
        const amath::Avec3<double>& p = points[i];
        // A point with a value that cannot be bound is reported and keeps its stored position,
        // while the remaining points are still updated.
        if (!update.bindFixed(1, p.x) || !update.bindFixed(2, p.y) || !update.bindFixed(3, p.z)) {
            errorDB(SQLITE_MISMATCH);
            continue;
        }
        update.bindCode(4, codes[i]);
        if (errorDB(update.run()))
            return;
    }
    commitWrite(transaction);
}

void DbSqlite3::deleteAllTarvikCoords()
{
    qCDebug(lcDatabase) << "Delete all tarvikCoords";
    const int rc = exec("delete from tarvikcoords");
    if (rc != SQLITE_OK)
        qCDebug(lcDatabase) << "Error delete tarvikcoords";
    errorDB(rc);
    // Lowered whatever the delete returned; a needless reread costs less than serving rows that
    // are gone.
    tarvikCoordsCacheValid = false;
}

// Appends to the tarvik tables without emptying them first. Because of "select *", both tables of
// a pair need the same number of columns in the same order, so a column added to one must be added
// to the other.
void DbSqlite3::transferTablesToTarvik()
{
    tarvikCoordsCacheValid = false;
    // All five tables or none: a half-copied calibration would mix two states.
    SqlTransaction transaction(db);
    if (errorDB(transaction.code()))
        return;
    for (const char* statement :
        { "insert into tarvikcal select * from cal", "insert into tarvikcoords select * from coords",
            "insert into tarvikmarker select * from marker", "insert into tarvikpoints select * from points",
            "insert into tarvikpositions select * from positions" })
        if (errorDB(exec(statement)))
            return;
    commitWrite(transaction);
}

// The condition keeps coords rows with a negative projector. The two deletes are independent: if
// the first fails, it is reported and the second still runs.
void DbSqlite3::deleteMeasuredCoordsAndTriangles()
{
    for (const char* sql : { "DELETE FROM coords WHERE projector > -1", "DELETE FROM triang" }) {
        const int code = exec(sql);
        if (code != SQLITE_OK)
            reportStatementFailure(sql, code);
    }
    invalidateCoordsCaches("coords");
}
