/*
 * Keeps one SQLite connection to a keyed project file, from opening through layout upgrades to a
 * compacting close. create lays down the statements of DbSchema in one transaction; open takes an
 * existing file, runs migrate on it and then fills the two coordinate caches. Both go through
 * openEncrypted, which replaces db only after the new connection has succeeded. errorDB logs a
 * failed result code and answers true, so multi-step work is chained as ok = ok && !errorDB(...),
 * and nothing further runs after the first failure. Marker rows travel through readMarkers and
 * insertMarkers, also when their table is rebuilt.
 */
#include "core/database/DbSqlite3.h"

#include "core/database/DbSchema.h"
#include "core/database/DbText.h"
#include "core/database/KeyedConnection.h"
#include "core/database/SqlQuery.h"
#include "core/database/SqlTransaction.h"
#include "core/project/Logging.h"
#include "core/structuredlight/CodeMarkerTable.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Used only where the setting is missing or empty.
const char* const kDefaultDatabaseKey = "(4725190386)";

// Counts the dots a file already holds into a counts table that has none of them yet.
const char* pointCountsFill(bool tarvik)
{
    // Three dots in cell (2, 7) become the single row (2, 7, 3). Dots with a NULL projector or pos
    // are left out just as the triggers leave them out, so later deletes keep the count right. OR
    // IGNORE keeps a row that a cell already has.
    return tarvik
        ? "INSERT OR IGNORE INTO tarvikPointCounts (projector, pos, dots) SELECT projector, pos, count(*) "
          "FROM tarvikPoints WHERE projector IS NOT NULL AND pos IS NOT NULL GROUP BY projector, pos"
        : "INSERT OR IGNORE INTO pointCounts (projector, pos, dots) SELECT projector, pos, count(*) "
          "FROM points WHERE projector IS NOT NULL AND pos IS NOT NULL GROUP BY projector, pos";
}

void closeConnection(sqlite3* connection)
{
    // sqlite3_close_v2 also accepts a connection with unfinished statements and releases it once
    // they are finalized; sqlite3_close would refuse with SQLITE_BUSY and leave it open.
    if (connection)
        sqlite3_close_v2(connection);
}

} // namespace

// Copies the whole main database between an open connection and a file through SQLite's backup
// interface: into the file when save is non-zero, otherwise from the file into db, replacing its
// content.
int loadOrSaveDb(sqlite3* db, const char* fileName, int save)
{
    if (!db || !fileName)
        return SQLITE_MISUSE;
    if (save) {
        // Only an in-memory or temporary database has an empty name here. One with a file of its
        // own already writes there, so a save returns SQLITE_OK and leaves fileName untouched.
        const char* name = sqlite3_db_filename(db, "main");
        if (name && *name)
            return SQLITE_OK;
    }
    sqlite3* file = nullptr;
    int rc = sqlite3_open(fileName, &file);
    if (rc == SQLITE_OK) {
        sqlite3* source = save ? db : file;
        sqlite3* destination = save ? file : db;
        sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
        if (backup) {
            sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
        }
        // The backup calls leave their errors in the destination connection, so this one query
        // covers a failed init as well as a failed copy.
        rc = sqlite3_errcode(destination);
    }
    // Needed after a failed open too, since sqlite3_open usually hands out a connection even then;
    // closing null does nothing.
    sqlite3_close(file);
    return rc;
}

DbSqlite3::DbSqlite3() = default;

DbSqlite3::~DbSqlite3()
{
    close(true);
}

// Reads the setting afresh at each call, so a changed key takes effect at the next open. A key of
// another form is logged but still returned.
QByteArray DbSqlite3::databaseKey()
{
    const QSettings settings;
    QString key = settings.value("databaseKey").toString();
    if (key.isEmpty())
        key = QString::fromLatin1(kDefaultDatabaseKey);
    static const QRegularExpression form("^\\(\\d{10}\\)$");
    if (!form.match(key).hasMatch())
        qCWarning(lcDatabase) << "The setting databaseKey is not ten digits in round brackets";
    return key.toUtf8();
}

namespace {

// One value per thread, shared by all DbSqlite3 objects on it. A success does not reset it, so
// lastErrorText is meaningful only right after a call that reported failure.
thread_local int lastReportedCode = SQLITE_OK;

} // namespace

// True means failure, hence the many negated calls. SQLITE_OK is the only code taken as success,
// so SQLITE_ROW or SQLITE_DONE must not be passed in.
bool DbSqlite3::errorDB(int resultCode)
{
    if (resultCode == SQLITE_OK)
        return false;
    lastReportedCode = resultCode;
    qCCritical(lcDatabase).noquote() << sqlite3_errstr(resultCode);
    return true;
}

QString DbSqlite3::resultText(int resultCode)
{
    return QString::fromUtf8(sqlite3_errstr(resultCode));
}

QString DbSqlite3::lastErrorText()
{
    return resultText(lastReportedCode);
}

// Unlike lastErrorText this asks the connection itself, whose message is replaced by later calls
// on it; read it before running anything else.
QString DbSqlite3::connectionErrorText() const
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : resultText(SQLITE_MISUSE);
}

QString DbSqlite3::fileName() const
{
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

const std::vector<int>& DbSqlite3::codeMarkers()
{
    return codeMarkerLabels();
}

int DbSqlite3::exec(const char* sql)
{
    // The test for null sql matters: sqlite3_exec treats a null text as an empty script and
    // reports success, which would hide an unknown name given to DbSchema::sql.
    if (!db || !sql)
        return SQLITE_MISUSE;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void DbSqlite3::reportStatementFailure(const char* message, int resultCode)
{
    // The connection's own message is more precise than the general text of the code, naming for
    // instance the missing column; the general text serves when no connection is open.
    reportFailure({ QString::fromUtf8(message), QStringLiteral("result code: %1").arg(resultCode),
        QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode)) });
}

void DbSqlite3::reportFailure(const QStringList& lines)
{
    qCWarning(lcDatabase).noquote() << lines.join(QLatin1Char('\n'));
}

bool DbSqlite3::commitWrite(SqlTransaction& transaction)
{
    if (transaction.commit())
        return true;
    // A commit can fail without leaving a code. SQLITE_ERROR stands in then, so that the failure
    // is still logged and remembered.
    errorDB(transaction.code() != SQLITE_OK ? transaction.code() : SQLITE_ERROR);
    return false;
}

void DbSqlite3::reportSkippedCodes(const char* table, int rows)
{
    if (rows > 0)
        qCWarning(lcDatabase).noquote() << QStringLiteral("%1: %2 rows skipped, their code is not an integer")
                                               .arg(QLatin1String(table))
                                               .arg(rows);
}

// Measures each list against the first and gathers all lengths before deciding, so a warning shows
// the whole picture, such as "codes 3, x 3, y 2". No lists at all count as equal.
bool DbSqlite3::equalLengths(const char* call, std::initializer_list<std::pair<const char*, size_t>> lists)
{
    bool equal = true;
    QStringList lengths;
    for (const auto& list : lists) {
        equal = equal && list.second == lists.begin()->second;
        lengths << QStringLiteral("%1 %2").arg(QLatin1String(list.first)).arg(qulonglong(list.second));
    }
    if (!equal)
        qCWarning(lcDatabase).noquote() << QStringLiteral("%1: lists of unequal length (%2), nothing written")
                                               .arg(QLatin1String(call), lengths.join(QStringLiteral(", ")));
    return equal;
}

// Returns 0 or the negative code of KeyedConnection, with its message kept in lastOpenMessage.
// openInUse is set for -4 and cleared by any other result.
int DbSqlite3::openEncrypted(const QString& path, bool mayCreate)
{
    sqlite3* connection = nullptr;
    const int rc
        = KeyedConnection::openEncrypted(path, databaseKey(), mayCreate, connection, lastOpenMessage);
    openInUse = rc == -4;
    if (rc != 0)
        return rc;
    // The old connection goes only now, after the new one has opened; a failure above leaves db
    // and the caches as they were.
    close(true);
    db = connection;
    isOpen = true;
    return 0;
}

// Compaction is attempted only on an open database, and its result is ignored, so a failed VACUUM
// does not stop the close. VACUUM cannot run inside a transaction. Both caches are marked invalid
// because they describe the file being left.
void DbSqlite3::close(bool vacuum)
{
    if (db) {
        if (isOpen && vacuum)
            exec("VACUUM;");
        closeConnection(db);
        db = nullptr;
    }
    isOpen = false;
    coordsCacheValid = false;
    tarvikCoordsCacheValid = false;
}

void DbSqlite3::closeWithoutCompaction()
{
    close(false);
}

void DbSqlite3::failOpen()
{
    // Leaves the file as the failed step left it: no compaction.
    close(false);
}

// Also accepts a file that already exists and adds what its layout lacks. The previous database is
// closed first, so after a failure none is open. The coordinate caches are not filled here, unlike
// in open.
bool DbSqlite3::create(QString path, bool)
{
    close(true);
    const int rc = openEncrypted(path, true);
    if (rc != 0) {
        reportFailure({ QStringLiteral("Open database failed"), QStringLiteral("result code: %1").arg(rc),
            QString::fromStdString(lastOpenMessage) });
        return false;
    }
    {
        // The whole layout or none of it: a failed statement leaves the file as it was.
        SqlTransaction transaction(db);
        // The answers for the counts tables must be taken before the statements run: afterwards
        // both tables exist, and the dots of an older file would never be counted.
        bool laidDown = !errorDB(transaction.code());
        // A file that already holds dots gets them counted.
        const bool counted[2] = { tableExists("pointCounts"), tableExists("tarvikPointCounts") };
        for (size_t i = 0; laidDown && i < DbSchema::statements().size(); ++i)
            laidDown = !errorDB(exec(DbSchema::statements()[i].sql));
        // Index 0 is the plain table and index 1 the tarvik one. A counts table that was there
        // before is skipped, because its triggers have kept it current.
        for (const bool tarvik : { false, true })
            laidDown = laidDown && (counted[tarvik] || !errorDB(exec(pointCountsFill(tarvik))));
        if (laidDown) {
            // A file that already holds the list keeps it as it is.
            SqlQuery count(db, "select count(*) from iffMarkers");
            if (count.next() && count.int64(0) == 0)
                seedIffMarkers();
        }
        if (laidDown && !transaction.commit())
            laidDown = !errorDB(transaction.code());
        if (!laidDown) {
            failOpen();
            return false;
        }
    }
    return true;
}

bool DbSqlite3::open(QString path, bool)
{
    close(true);
    openInUse = false;
    // This return comes before openEncrypted, which is why openInUse is cleared beforehand: a
    // stale value would blame another program for a missing file.
    if (!QFileInfo(path).isFile()) {
        reportFailure({ QStringLiteral("Open database failed: no database file at ") + path });
        return false;
    }
    const int rc = openEncrypted(path, false);
    if (rc == -4) {
        reportFailure({ QStringLiteral("Open database failed: %1 is in use by another program (%2)")
                            .arg(path, QString::fromStdString(lastOpenMessage)) });
        return false;
    }
    if (rc == -2) {
        reportFailure({ QStringLiteral("Open database failed: wrong key or database not encrypted") });
        return false;
    }
    if (rc == -3) {
        reportFailure({ QStringLiteral("Open database failed: no database in ") + path });
        return false;
    }
    if (rc != 0) {
        reportFailure({ QStringLiteral("Open database failed: ") + QString::fromStdString(lastOpenMessage) });
        return false;
    }
    // A refused migration closes without VACUUM, so the file is not rewritten by a program that
    // cannot use it.
    if (!migrate()) {
        failOpen();
        return false;
    }
    // Filled only after migrate, so that the caches read tables already brought up to the present
    // layout.
    updateCoordsCache();
    updateTarvikCoordsCache();
    return true;
}

// Brings an older file up to the present layout step by step, each step testing first whether it
// is needed, so a second run changes nothing already done. A failed ALTER is logged and the rest
// goes on; only physicalDevice without its projector column or a failed marker rebuild gives
// false. There is no transaction around the whole, so steps finished before a false return stay in
// the file.
bool DbSqlite3::migrate()
{
    // SQLite adds a NOT NULL column only with a non-null default, which the existing rows then
    // show. Only the answer 0 triggers the change; any other leaves the table alone.
    if (columnExists("projector", "type") == 0)
        errorDB(exec(R"sql(ALTER TABLE projector ADD COLUMN type TEXT NOT NULL DEFAULT "osc_single")sql"));
    if (columnExists("coords", "name") == 0)
        errorDB(exec(R"sql(ALTER TABLE coords ADD COLUMN name TEXT NOT NULL DEFAULT "")sql"));
    // Has to come before the marker rebuild below, whose readMarkers selects the name column and
    // would fail without it.
    if (columnExists("marker", "name") == 0)
        errorDB(exec(R"sql(ALTER TABLE marker ADD COLUMN name TEXT NOT NULL DEFAULT "")sql"));
    if (columnExists("tarvikmarker", "name") == 0)
        errorDB(exec(R"sql(ALTER TABLE tarvikmarker ADD COLUMN name TEXT NOT NULL DEFAULT "")sql"));
    if (columnExists("tarvikcoords", "name") == 0)
        errorDB(exec(R"sql(ALTER TABLE tarvikcoords ADD COLUMN name TEXT NOT NULL DEFAULT "")sql"));
    if (!tableExists("tarvikgray"))
        errorDB(exec(DbSchema::sql("tarvikgray")));
    if (columnExists("physicalDevice", "projector") == 0) {
        reportFailure({ QStringLiteral("Incompatible database"),
            QStringLiteral("projector column in physicalDevice table missing"),
            QStringLiteral("Unable to automigrate database") });
        return false;
    }
    if (columnExists("view", "nearPlane") == 0)
        errorDB(exec("ALTER TABLE view ADD COLUMN nearPlane DECIMAL NOT NULL DEFAULT 1000"));
    if (columnExists("view", "targetPlane") == 0)
        errorDB(exec("ALTER TABLE view ADD COLUMN targetPlane DECIMAL NOT NULL DEFAULT 3000"));
    if (columnExists("view", "farPlane") == 0)
        errorDB(exec("ALTER TABLE view ADD COLUMN farPlane DECIMAL NOT NULL DEFAULT 5000"));
    // A mx column declared NOT NULL cannot take the NULL that insertMarkers writes for a value
    // that is not finite, so the table is made anew.
    if (isColumnNullable("marker", "mx") == 0 && !rebuildMarkerTable(false))
        return false;
    if (isColumnNullable("tarvikmarker", "mx") == 0 && !rebuildMarkerTable(true))
        return false;
    if (!tableExists("referenceCoords")) {
        errorDB(exec(DbSchema::sql("referenceCoords")));
        // Runs only when the table has just been made, so an existing reference list is never
        // filled twice. coordGroup, newPoint and name take their defaults.
        errorDB(exec("insert into referenceCoords(code, x, y, z) select code, x, y, z  from  coords where "
                     "projector = -1;"));
    }
    if (columnExists("referenceCoords", "newPoint") == 0)
        errorDB(exec("ALTER TABLE referenceCoords ADD COLUMN newPoint INTEGER NOT NULL DEFAULT 0"));
    if (!tableExists("iffMarkers")) {
        errorDB(exec(DbSchema::sql("iffMarkers")));
        seedIffMarkers();
    }
    if (columnExists("osc_single", "binary_tcp_port") == 0)
        errorDB(exec("ALTER TABLE osc_single ADD COLUMN binary_tcp_port INTEGER NOT NULL DEFAULT 11001"));
    if (columnExists("osc_multi", "binary_tcp_port") == 0)
        errorDB(exec("ALTER TABLE osc_multi ADD COLUMN binary_tcp_port INTEGER NOT NULL DEFAULT 11001"));
    // Older files lack the code indexes that updates by code rely on, and the indexes by cell and
    // position that reads of one cell or position take.
    for (const auto& index :
        { std::make_pair("coords_code", "coords"), std::make_pair("tarvik_code", "tarvikCoords"),
            std::make_pair("points_cell", "points"), std::make_pair("tarvikPoints_cell", "tarvikPoints"),
            std::make_pair("positions_position", "positions"),
            std::make_pair("tarvikPositions_position", "tarvikPositions"), std::make_pair("cal_pos", "cal"),
            std::make_pair("tarvikcal_pos", "tarvikcal") })
        if (tableExists(index.second))
            errorDB(exec(DbSchema::sql(index.first)));
    // Comes last and needs no result: a failure is logged and leaves the file without that counts
    // table, and the next open tries again.
    addPointCounts(false);
    addPointCounts(true);
    return true;
}

void DbSqlite3::addPointCounts(bool tarvik)
{
    const std::string table = tarvik ? "tarvikPointCounts" : "pointCounts";
    const std::string points = tarvik ? "tarvikPoints" : "points";
    // An existing counts table is taken as proof that its triggers exist too, which holds because
    // they are made in the same transaction.
    if (tableExists(table) || !tableExists(points))
        return;
    // Counted and watched in one step: no dot can be written between the count and its triggers.
    SqlTransaction transaction(db);
    bool ok = !errorDB(transaction.code());
    // The names are put together to match DbSchema exactly, for instance points_counted. Once a
    // step fails the others are skipped and the transaction is never committed.
    for (const std::string& name :
        { table, points + "_counted", points + "_uncounted", points + "_recounted" })
        ok = ok && !errorDB(exec(DbSchema::sql(name.c_str())));
    ok = ok && !errorDB(exec(pointCountsFill(tarvik)));
    if (ok)
        commitWrite(transaction);
}

// Holds all rows in memory while the table is dropped and made again. Rows get new ids, since
// insertMarkers passes none, so nothing may rely on a marker's old id.
bool DbSqlite3::rebuildMarkerTable(bool tarvik)
{
    const char* table = tarvik ? "tarvikmarker" : "marker";
    // One transaction: a failure at any point leaves the old table and its rows in place.
    SqlTransaction transaction(db);
    bool ok = !errorDB(transaction.code());
    std::vector<Marker> markers;
    // The rows are read completely and the query is gone before the drop; SQLite refuses to drop a
    // table while a select on it is still running.
    ok = ok && readMarkers(table, markers);
    ok = ok && !errorDB(exec(tarvik ? "DROP table tarvikmarker" : "drop table marker"));
    ok = ok && !errorDB(exec(DbSchema::sql(tarvik ? "tarvikMarker" : "marker")));
    for (size_t i = 0; ok && i < markers.size(); ++i)
        ok = !errorDB(insertMarkers(table, markers[i]));
    if (ok && !transaction.commit())
        ok = !errorDB(transaction.code());
    if (!ok)
        reportFailure({ QStringLiteral("Unable to automigrate database") });
    return ok;
}

void DbSqlite3::seedIffMarkers()
{
    // One transaction instead of 217 commits: the list is there whole or not at all.
    SqlTransaction transaction(db);
    SqlQuery insert(db, "insert into iffMarkers(code) values(?)");
    // When the transaction did not start, its code tells why; otherwise the code of preparing the
    // insert counts. refIdx and refCode stay NULL in the seeded rows.
    if (errorDB(transaction.active() ? insert.code() : transaction.code()))
        return;
    for (const int code : codeMarkers()) {
        insert.bindInt(1, code);
        if (errorDB(insert.run()))
            return;
    }
    commitWrite(transaction);
}

// Returns the SQLite code unlogged, so the caller passes it to errorDB. The table name is joined
// into the text because SQL parameters cannot stand for names; pass fixed names only.
int DbSqlite3::insertMarkers(const std::string& table, const Marker& marker)
{
    SqlQuery insert(db,
        "insert into " + table
            + " (code, pos, camera_id, type, x, y, sx, sy, mx, my, name) values (?,?,?,?,?,?,?,?,?,?,?)");
    insert.bindInt(1, marker.code);
    insert.bindInt(2, marker.pos);
    insert.bindText(3, marker.camera_id);
    insert.bindInt(4, marker.type);
    insert.bindInt(5, marker.x);
    insert.bindInt(6, marker.y);
    insert.bindInt(7, marker.sx);
    insert.bindInt(8, marker.sy);
    // NULL stands for a value that is not finite, and readMarkers turns it back into NaN, so an
    // infinity also returns as NaN. Otherwise the text form is bound; the DECIMAL column has
    // numeric affinity, so SQLite stores number-like text as a number.
    if (std::isfinite(marker.mx))
        insert.bindText(9, dbtext::fixedForm(marker.mx));
    else
        insert.bindNull(9);
    if (std::isfinite(marker.my))
        insert.bindText(10, dbtext::fixedForm(marker.my));
    else
        insert.bindNull(10);
    insert.bindText(11, marker.name);
    return insert.run();
}

// Collects into a local list and hands it over only when the query ended without error, so a
// failure halfway leaves the caller's list untouched.
bool DbSqlite3::readMarkers(const char* table, std::vector<Marker>& markers)
{
    SqlQuery query(
        db, std::string("select code, camera_id, pos, x, y, sx, sy, mx, my, type, name from ") + table);
    std::vector<Marker> read;
    while (query.next()) {
        Marker marker;
        marker.code = query.integer(0);
        marker.camera_id = query.text(1);
        marker.pos = query.integer(2);
        marker.x = query.integer(3);
        marker.y = query.integer(4);
        marker.sx = query.integer(5);
        marker.sy = query.integer(6);
        marker.mx = query.isNull(7) ? std::nan("") : query.real(7);
        marker.my = query.isNull(8) ? std::nan("") : query.real(8);
        marker.type = query.integer(9);
        marker.name = query.text(10);
        read.push_back(std::move(marker));
    }
    // next() ends the loop on the last row and on an error alike; only the code tells them apart.
    if (errorDB(query.code()))
        return false;
    markers = std::move(read);
    return true;
}

std::vector<Marker> DbSqlite3::getAllMarker(bool tarvik)
{
    std::vector<Marker> markers;
    // The result is dropped: a failed read is logged and gives an empty list, which looks the same
    // as an empty table.
    readMarkers(tarvik ? "tarvikmarker" : "marker", markers);
    return markers;
}

bool DbSqlite3::save(QString path)
{
    const int rc = loadOrSaveDb(db, path.toUtf8().constData(), 1);
    if (rc != SQLITE_OK) {
        reportFailure({ QStringLiteral("Save database failed"), QStringLiteral("result code: %1").arg(rc) });
        return false;
    }
    return true;
}

// After a failure the numbers read so far are still returned; pass read to learn whether the list
// is complete, or null if that does not matter.
std::vector<int> DbSqlite3::projectorNumbers(bool* read)
{
    std::vector<int> numbers;
    SqlQuery query(db, "select num from projector");
    while (query.next())
        numbers.push_back(query.integer(0));
    const bool ok = !errorDB(query.code());
    if (read)
        *read = ok;
    return numbers;
}
