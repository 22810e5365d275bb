#pragma once

#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement that finalizes itself. Parameters are numbered from 1, columns from 0.
// A null connection or a failed prepare leaves code() non-zero and makes every step fail with it.
class SqlQuery
{
public:
    SqlQuery(sqlite3* db, const char* sql);
    SqlQuery(sqlite3* db, const std::string& sql);
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    bool prepared() const { return statement != nullptr; }
    // The result code of the prepare, or of the last step that failed.
    int code() const { return resultCode; }

    void bindInt(int index, long long value);
    void bindCode(int index, unsigned long code);
    void bindDouble(int index, double value);
    void bindText(int index, const std::string& text);
    void bindNull(int index);
    // A real in the general (%g) or fixed (7 decimals unless told) form; false, and nothing bound,
    // when the value is not finite, since neither form has a number for it.
    bool bindGeneral(int index, double value);
    bool bindFixed(int index, double value, int decimals = 7);

    // True while a row is available; false at the end or on failure (then code() is non-zero).
    bool next();
    // Runs a statement that yields no rows to its end and resets it for the next bindings.
    int run();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    long long int64(int column) const;
    int integer(int column) const;
    double real(int column) const;
    // The number of an integer or real cell when it is finite; empty for a text (also one that
    // starts with digits), a blob, NULL or an infinity, which real() would read as some number.
    std::optional<double> finiteReal(int column) const;
    // A point code is an integer cell (codes above the signed range come back with the same bits);
    // empty for a real, a text, a blob or NULL, which name no dot.
    std::optional<unsigned long> codeValue(int column) const;
    std::string text(int column) const;

private:
    sqlite3* connection;
    sqlite3_stmt* statement = nullptr;
    int resultCode = 0;
    bool finished = false;
};
