#include "core/database/KeyedConnection.h"

#include "core/database/SqlQuery.h"
#include "core/project/Logging.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstring>

namespace {

// Table names that may reach the text of a probe: every table the project database's schema and
// osc accessors make, and the three tables of a camera database.
const std::array<const char*, 27> kKnownTables = { "projector", "triang", "view", "globals", "tarvik_date",
    "cal", "coords", "points", "marker", "gray", "tarvikgray", "tarvikcal", "tarvikCoords", "tarvikPoints",
    "tarvikMarker", "physicalDevice", "positions", "tarvikPositions", "referenceCoords", "iffMarkers",
    "osc_single", "osc_multi", "ocv", "ocam", "param", "pointCounts", "tarvikPointCounts" };

std::atomic<int> busyWaitMs { KeyedConnection::kBusyTimeoutMs };

} // namespace

void KeyedConnection::setBusyTimeout(int milliseconds)
{
    // Zero is kept and turns waiting off. A change does not reach connections that are already
    // open.
    busyWaitMs = milliseconds < 0 ? kBusyTimeoutMs : milliseconds;
}

int KeyedConnection::busyTimeout()
{
    return busyWaitMs;
}

int KeyedConnection::openEncrypted(const QString& path, const QByteArray& key, bool mayCreate,
    sqlite3*& connection, std::string& message, int* openCode)
{
    connection = nullptr;
    message.clear();
    sqlite3* opened = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &opened, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when the open fails. Its message is copied before the
        // close because the text belongs to the handle.
        message = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(rc);
        sqlite3_close_v2(opened);
        if (openCode)
            *openCode = rc;
        return -1;
    }
    // Without a wait, any statement fails at once while another program writes to the file.
    sqlite3_busy_timeout(opened, busyWaitMs);

    // sqlite3_key works with the cipher selected at that moment, so both settings come first.
    const int cipher = sqlite3mc_cipher_index("aes128cbc");
    sqlite3mc_config(opened, "default:cipher", cipher);
    sqlite3mc_config(opened, "cipher", cipher);
    sqlite3_key(opened, key.constData(), key.size());

    // A wrong key, a plain file or no database at all make this statement fail.
    char** cells = nullptr;
    int rows = 0;
    int columns = 0;
    char* error = nullptr;
    rc = sqlite3_get_table(opened, "SELECT count(*) FROM sqlite_master;", &cells, &rows, &columns, &error);
    // The result array starts with the header, so cells[0] is "count(*)" and cells[1] is the
    // count. A zero-byte file gives one row, one column and "0".
    const bool empty = columns == 1 && rows == 1 && cells[1] && std::strcmp(cells[1], "0") == 0;
    sqlite3_free_table(cells);
    // This test must come before the column test: a locked file also yields no columns and would
    // be reported as a wrong key.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        message = sqlite3_errstr(rc);
        sqlite3_free(error);
        sqlite3_close_v2(opened);
        return -4;
    }
    if (columns == 0) {
        message = error ? error : sqlite3_errmsg(opened);
        sqlite3_free(error);
        sqlite3_close_v2(opened);
        return -2;
    }
    sqlite3_free(error);
    // With mayCreate an empty schema is the normal state of a new file, so it is refused only when
    // an existing database was expected.
    if (empty && !mayCreate) {
        message = "no database in the file";
        sqlite3_close_v2(opened);
        return -3;
    }
    connection = opened;
    return 0;
}

const char* KeyedConnection::knownTable(const std::string& name)
{
    for (const char* table : kKnownTables)
        if (sqlite3_stricmp(table, name.c_str()) == 0)
            return table;
    return nullptr;
}

bool KeyedConnection::tableInfo(
    sqlite3* db, const std::string& table, std::vector<std::pair<std::string, int>>& columns)
{
    columns.clear();
    const char* name = knownTable(table);
    if (!name) {
        qCWarning(lcDatabase) << "Table probe refused for an unknown table name";
        return false;
    }
    // Column 1 is the name and column 3 the notnull flag. A listed table that the database lacks
    // gives no rows and no error, so the result is then true with empty columns.
    SqlQuery query(db, std::string("PRAGMA table_info(") + name + ")");
    while (query.next())
        columns.emplace_back(query.text(1), query.integer(3));
    return true;
}

int KeyedConnection::columnExists(sqlite3* db, const std::string& table, const std::string& column)
{
    const int state = columnState(db, table, column);
    return state <= 0 ? state : 1;
}

int KeyedConnection::isColumnNullable(sqlite3* db, const std::string& table, const std::string& column)
{
    const int state = columnState(db, table, column);
    return state < 0 ? -1 : state == 1 ? 1 : 0;
}

int KeyedConnection::columnState(sqlite3* db, const std::string& table, const std::string& column)
{
    std::vector<std::pair<std::string, int>> columns;
    tableInfo(db, table, columns);
    // No columns can mean a refused name, an absent table or a failed query; all three give -1.
    if (columns.empty())
        return -1;
    for (const auto& entry : columns)
        if (entry.first == column)
            return entry.second == 0 ? 1 : 2;
    return 0;
}

bool KeyedConnection::tableExists(sqlite3* db, const std::string& name)
{
    if (!knownTable(name)) {
        qCWarning(lcDatabase) << "Table probe refused for an unknown table name";
        return false;
    }
    SqlQuery query(db, "SELECT name FROM sqlite_master WHERE type='table' AND name=?");
    query.bindText(1, name);
    // Unlike knownTable, this match respects case: "Projector" passes the list but does not find a
    // table stored as "projector".
    const bool found = query.next() && query.text(0) == name;
    if (query.code() != SQLITE_OK)
        qCCritical(lcDatabase).noquote() << sqlite3_errstr(query.code());
    return found;
}
