/*
 * Wraps one SQLite statement from prepare to finalize. A caller binds parameters, then either
 * loops over next() and reads columns while it returns true, or calls run() for a statement
 * without rows. After reset() or run() the statement can be bound and run again. The bind methods
 * do nothing without a statement, but the column readers other than columnCount rely on a current
 * row.
 */
#include "core/database/SqlQuery.h"

#include "core/database/DbText.h"

#include <sqlite3.h>

#include <cmath>

SqlQuery::SqlQuery(sqlite3* db, const char* sql)
    : connection(db)
{
    if (!db) {
        // There is no connection to ask for an error, so a fixed code makes code() and run()
        // report failure.
        resultCode = SQLITE_MISUSE;
        return;
    }
    resultCode = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (resultCode != SQLITE_OK) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

SqlQuery::SqlQuery(sqlite3* db, const std::string& sql)
    : SqlQuery(db, sql.c_str())
{
}

SqlQuery::~SqlQuery()
{
    sqlite3_finalize(statement);
}

void SqlQuery::bindInt(int index, long long value)
{
    if (statement)
        sqlite3_bind_int64(statement, index, value);
}

void SqlQuery::bindCode(int index, unsigned long code)
{
    // Where unsigned long has 64 bits, a code above the signed range is stored as a negative
    // number: 18446744073709551615 becomes -1, and codeValue() casts it back.
    bindInt(index, static_cast<long long>(code));
}

void SqlQuery::bindDouble(int index, double value)
{
    if (statement)
        sqlite3_bind_double(statement, index, value);
}

void SqlQuery::bindText(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's string may go
    // away before the step.
    if (statement)
        sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void SqlQuery::bindNull(int index)
{
    if (statement)
        sqlite3_bind_null(statement, index);
}

bool SqlQuery::bindGeneral(int index, double value)
{
    const auto stored = dbtext::generalValue(value);
    // Without a number the parameter stays as it was: NULL if never bound, else the value of the
    // previous run, because a reset does not clear bindings.
    if (stored)
        bindDouble(index, *stored);
    return stored.has_value();
}

bool SqlQuery::bindFixed(int index, double value, int decimals)
{
    const auto stored = dbtext::fixedValue(value, decimals);
    if (stored)
        bindDouble(index, *stored);
    return stored.has_value();
}

bool SqlQuery::next()
{
    // The finished flag matters because another sqlite3_step after the end would start the
    // statement again from its first row.
    if (!statement || finished)
        return false;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    finished = true;
    if (rc != SQLITE_DONE)
        resultCode = rc;
    return false;
}

int SqlQuery::run()
{
    if (!statement)
        return resultCode;
    int rc = sqlite3_step(statement);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    // The reset comes before the return so that new values can be bound; the result was taken from
    // the step and is returned without changing code().
    sqlite3_reset(statement);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void SqlQuery::reset()
{
    if (statement)
        sqlite3_reset(statement);
    finished = false;
}

int SqlQuery::columnCount() const
{
    return statement ? sqlite3_column_count(statement) : 0;
}

bool SqlQuery::isNull(int column) const
{
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

long long SqlQuery::int64(int column) const
{
    return sqlite3_column_int64(statement, column);
}

int SqlQuery::integer(int column) const
{
    return sqlite3_column_int(statement, column);
}

double SqlQuery::real(int column) const
{
    return sqlite3_column_double(statement, column);
}

std::optional<double> SqlQuery::finiteReal(int column) const
{
    // The type is asked before the value, since reading a text such as "12abc" as a double would
    // give 12.
    const int type = sqlite3_column_type(statement, column);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
        return std::nullopt;
    const double value = sqlite3_column_double(statement, column);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<unsigned long> SqlQuery::codeValue(int column) const
{
    if (sqlite3_column_type(statement, column) != SQLITE_INTEGER)
        return std::nullopt;
    return static_cast<unsigned long>(sqlite3_column_int64(statement, column));
}

std::string SqlQuery::text(int column) const
{
    const unsigned char* value = sqlite3_column_text(statement, column);
    // NULL and an empty text both come back as an empty string; isNull() tells them apart.
    if (!value)
        return std::string();
    // The byte count is taken after sqlite3_column_text, so it is the length of the UTF-8 form,
    // and zero bytes inside the text are kept.
    return std::string(reinterpret_cast<const char*>(value), size_t(sqlite3_column_bytes(statement, column)));
}
