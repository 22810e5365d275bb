#pragma once

#include "core/database/KeyedConnection.h"

#include <QString>

#include <string>
#include <vector>

struct sqlite3;

// A connection opened through the SQLite3MC C API directly, with the cipher and key the system's
// encrypted databases use: an independent reader of what the code under test wrote, and a way to
// build files in older or damaged layouts. An empty key opens without one.
class RawDb
{
public:
    RawDb(const QString& path, const std::string& key, bool create = true);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    int open() const { return openCode; }
    int exec(const std::string& sql);
    // Every cell of every row as text; NULL cells as "NULL".
    std::vector<std::vector<std::string>> rows(const std::string& sql, int* code = nullptr);
    // The first cell of the first row, "<no row>" without one.
    std::string value(const std::string& sql);
    double real(const std::string& sql);
    long long integer(const std::string& sql);

    sqlite3* handle = nullptr;

private:
    int openCode = 0;
};

// Shortens the wait for another program's lock of every connection opened while it lives, so a test
// of a lock held throughout fails after a short wait; the system's own wait comes back afterwards.
class ShortBusyWait
{
public:
    explicit ShortBusyWait(int milliseconds = 100) { KeyedConnection::setBusyTimeout(milliseconds); }
    ~ShortBusyWait() { KeyedConnection::setBusyTimeout(-1); }
    ShortBusyWait(const ShortBusyWait&) = delete;
    ShortBusyWait& operator=(const ShortBusyWait&) = delete;
};
