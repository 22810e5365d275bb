#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <utility>
#include <vector>

struct sqlite3;

// The keyed open and the layout probes that every encrypted database kind of the system shares (the
// project database and the camera databases). Reports nothing itself: each caller words its own
// failure, so one failure gives one message.
class KeyedConnection
{
public:
    // How long a statement waits for a lock another program holds before it fails as busy.
    static constexpr int kBusyTimeoutMs = 5000;
    // The wait every connection opened from now on gets (tests shorten it); negative restores the default.
    static void setBusyTimeout(int milliseconds);
    static int busyTimeout();

    // Opens the file with the "aes128cbc" cipher under the key and probes that the key fits. 0: the
    // new connection is in `connection` and belongs to the caller; -1: SQLite cannot open the file;
    // -2: wrong key, a plain file or no database; -3 (only when mayCreate is false): the file holds no
    // database at all (SQLite takes a file of zero or one byte for an empty one), closed unwritten;
    // -4: another program still held the file locked when the busy wait ran out (the key is untried).
    // On failure `message` holds SQLite's text and `connection` stays null. The key never reaches it.
    // With -1, `openCode` (when given) receives SQLite's result code of the open.
    static int openEncrypted(const QString& path, const QByteArray& key, bool mayCreate, sqlite3*& connection,
        std::string& message, int* openCode = nullptr);

    // The spelling of a table the system makes, matched as SQLite matches names (ignoring case); null
    // for any other name, which thus never reaches the text of a probe.
    static const char* knownTable(const std::string& name);
    // Rows of PRAGMA table_info as (name, notnull); false when the name is no known table.
    static bool tableInfo(
        sqlite3* db, const std::string& table, std::vector<std::pair<std::string, int>>& columns);
    // 1 when the table has the column, 0 when it exists without it, -1 when there is no such table.
    static int columnExists(sqlite3* db, const std::string& table, const std::string& column);
    // 1 when the column may be NULL, 0 when it is NOT NULL or missing, -1 when there is no such table.
    static int isColumnNullable(sqlite3* db, const std::string& table, const std::string& column);
    // Whether sqlite_master lists a table of exactly that name.
    static bool tableExists(sqlite3* db, const std::string& name);

private:
    // -1 without the table, 0 without the column, 1 for a nullable column, 2 for a NOT NULL one.
    static int columnState(sqlite3* db, const std::string& table, const std::string& column);
};
