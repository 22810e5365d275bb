#pragma once

#include <array>

// The layout of the project database: the statements `create` runs, in their order, each named by
// the table, index or trigger it makes. The migration runs single statements by name.
class DbSchema
{
public:
    struct Statement
    {
        const char* name;
        const char* sql;
    };

    static const std::array<Statement, 42>& statements();
    // The statement that makes the named table, index or trigger (names as in statements()); null for
    // others.
    static const char* sql(const char* name);
};
