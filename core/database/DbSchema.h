#pragma once

#include <array>

// The layout of the project database: the statements `create` runs, in their order, each named by
// the table or index it makes. The migration runs single statements by name.
class DbSchema
{
public:
    struct Statement
    {
        const char* name;
        const char* sql;
    };

    static const std::array<Statement, 28>& statements();
    // The statement that makes the named table or index (names as in statements()); null for others.
    static const char* sql(const char* name);
};
