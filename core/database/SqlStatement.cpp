#include "core/database/SqlStatement.h"

#include "core/database/DbText.h"
#include "core/database/SqlQuery.h"

#include <sqlite3.h>

SqlStatement::SqlStatement(std::string sql)
    : text(std::move(sql))
{
}

SqlStatement& SqlStatement::add(int value)
{
    values.emplace_back(static_cast<long long>(value));
    return *this;
}

SqlStatement& SqlStatement::add(float value)
{
    values.emplace_back(static_cast<double>(value));
    return *this;
}

SqlStatement& SqlStatement::add(double value)
{
    values.emplace_back(value);
    return *this;
}

SqlStatement& SqlStatement::add(const std::string& value)
{
    values.emplace_back(value);
    return *this;
}

SqlStatement& SqlStatement::addGeneral(double value)
{
    const auto stored = dbtext::generalValue(value);
    if (stored)
        values.emplace_back(*stored);
    else
        values.emplace_back(nullptr);
    return *this;
}

SqlStatement& SqlStatement::addFixed(double value, int decimals)
{
    const auto stored = dbtext::fixedValue(value, decimals);
    if (stored)
        values.emplace_back(*stored);
    else
        values.emplace_back(nullptr);
    return *this;
}

int SqlStatement::execute(sqlite3* db) const
{
    SqlQuery query(db, text);
    if (!query.prepared())
        return query.code();
    bindTo(query);
    return query.run();
}

void SqlStatement::bindTo(SqlQuery& query) const
{
    for (size_t i = 0; i < values.size(); ++i) {
        const int index = int(i) + 1;
        const Value& value = values[i];
        if (std::holds_alternative<long long>(value))
            query.bindInt(index, std::get<long long>(value));
        else if (std::holds_alternative<double>(value))
            query.bindDouble(index, std::get<double>(value));
        else if (std::holds_alternative<std::string>(value))
            query.bindText(index, std::get<std::string>(value));
        else
            query.bindNull(index);
    }
}
