/*
 * Direct SQLite access for tests, beside the program's own database classes. The constructor opens
 * the file, applies the key if there is one and leaves the outcome in openCode; the queries then
 * run on that handle until the destructor closes it. Failures come back as codes or marker values,
 * not as exceptions.
 */
#include "tests/common/RawDb.h"

#include <sqlite3.h>

RawDb::RawDb(const QString& path, const std::string& key, bool create)
{
    // Without `create` a missing file is an error in openCode, not a new empty database.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    openCode = sqlite3_open_v2(path.toUtf8().constData(), &handle, flags, nullptr);
    if (openCode != SQLITE_OK || key.empty())
        return;
    // The cipher has to be chosen before sqlite3_key, which sets up the encryption with it. A
    // wrong key typically shows at the first read, not here.
    const int cipher = sqlite3mc_cipher_index("aes128cbc");
    sqlite3mc_config(handle, "default:cipher", cipher);
    sqlite3mc_config(handle, "cipher", cipher);
    openCode = sqlite3_key(handle, key.data(), int(key.size()));
}

RawDb::~RawDb()
{
    sqlite3_close_v2(handle);
}

int RawDb::exec(const std::string& sql)
{
    return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::vector<std::string>> RawDb::rows(const std::string& sql, int* code)
{
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
    // rc is set back to SQLITE_OK after each row to keep the loop going; it ends as SQLITE_DONE or
    // as the error. Rows read before an error are still returned.
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            // An SQL NULL becomes the text "NULL", so it looks the same as a stored string of that
            // content.
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        result.push_back(row);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    if (code)
        *code = rc == SQLITE_DONE ? SQLITE_OK : rc;
    return result;
}

std::string RawDb::value(const std::string& sql)
{
    const auto result = rows(sql);
    return result.empty() || result[0].empty() ? std::string("<no row>") : result[0][0];
}

double RawDb::real(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    // Returned when the statement fails or yields no row. An SQL NULL reads as 0 instead.
    double value = -12345.0;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_double(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

long long RawDb::integer(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    long long value = -12345;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}
