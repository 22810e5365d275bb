#pragma once

#include <string>
#include <variant>
#include <vector>

struct sqlite3;
class SqlQuery;

// A statement text with one placeholder per value, and the values in placeholder order. Record
// builders hand these out so that record values never become part of the SQL text.
class SqlStatement
{
public:
    using Value = std::variant<std::nullptr_t, long long, double, std::string>;

    SqlStatement() = default;
    explicit SqlStatement(std::string sql);

    SqlStatement& add(int value);
    SqlStatement& add(float value);
    SqlStatement& add(double value);
    SqlStatement& add(const std::string& value);
    // A real in the stored form of dbtext (general, or fixed with that many decimals); a value that is
    // not finite has no such form and goes in as NULL, which a NOT NULL column refuses.
    SqlStatement& addGeneral(double value);
    SqlStatement& addFixed(double value, int decimals);

    // Prepares, binds and runs the statement on the connection; returns the SQLite result code.
    int execute(sqlite3* db) const;
    // Binds the values to a query prepared from `text`.
    void bindTo(SqlQuery& query) const;

    std::string text;
    std::vector<Value> values;
};
