#pragma once

#include "core/database/DbSqlite3.h"

#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

// The key every database test writes under; set in the isolated settings before each test.
extern const char* const kTestKey;

// A fresh folder, settings isolated from the user's (with the test key), and a created database.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString& name) const;
    // Closes the file (with compaction) and opens it again with migration.
    void reopen();

    QString folder;
    QString dbPath;
    std::unique_ptr<DbSqlite3> holder = std::make_unique<DbSqlite3>();
    DbSqlite3& database = *holder;
};

// Inserts a projector row with the given number through the public API.
void addProjector(DbSqlite3& database, int num, const std::string& name = "p");

// Every row of every table, in id order, as one text: equal dumps mean an unchanged database.
std::string tableDump(RawDb& raw);

// One row in every table the writers touch (projector 0, code 5, position 0 of camera "cam"), so that
// a stray write or delete shows in a dump.
void seedEveryWriterTable(DbSqlite3& db);

// A create statement as sqlite_master keeps it: the first two keywords single-spaced and without
// IF NOT EXISTS.
std::string storedSchemaForm(std::string statement);
