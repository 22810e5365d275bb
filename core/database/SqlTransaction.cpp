#include "core/database/SqlTransaction.h"

#include <sqlite3.h>

namespace {

int run(sqlite3* db, const char* sql)
{
    return db ? sqlite3_exec(db, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

} // namespace

SqlTransaction::SqlTransaction(sqlite3* db, Lock lock)
    : connection(db)
{
    savepoint = lock == Lock::Deferred || !connection || !sqlite3_get_autocommit(connection);
    resultCode = run(connection, savepoint ? "SAVEPOINT sorel_write" : "BEGIN EXCLUSIVE");
    if (resultCode == SQLITE_OK)
        state = State::Open;
}

SqlTransaction::~SqlTransaction()
{
    if (state == State::Open)
        rollback();
}

bool SqlTransaction::commit()
{
    if (state != State::Open)
        return false;
    resultCode = run(connection, savepoint ? "RELEASE sorel_write" : "COMMIT");
    if (resultCode != SQLITE_OK) {
        rollback();
        return false;
    }
    state = State::Done;
    return true;
}

void SqlTransaction::rollback()
{
    if (savepoint) {
        // ROLLBACK TO keeps the savepoint open; the RELEASE after it ends it without writing.
        run(connection, "ROLLBACK TO sorel_write");
        run(connection, "RELEASE sorel_write");
    } else if (!sqlite3_get_autocommit(connection)) {
        run(connection, "ROLLBACK");
    }
    state = State::Done;
}

SqlReadSnapshot::SqlReadSnapshot(sqlite3* db)
    : transaction(db)
{
    // A savepoint takes no lock by itself; the first read does, and keeps it to the end.
    if (transaction.active())
        readCode = run(db, "SELECT count(*) FROM sqlite_master");
}

SqlReadSnapshot::~SqlReadSnapshot()
{
    // Writes made on the connection meanwhile were meant: they are kept.
    if (readCode == SQLITE_OK)
        transaction.commit();
}
