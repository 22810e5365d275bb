#include "DbTestSupport.h"

#include "core/database/KeyedConnection.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

using KeyedConnectionTest = DatabaseTest;

TEST_F(KeyedConnectionTest, OpenResultsAndMessagesWithoutTheKey)
{
    holder.reset();
    const QByteArray key = DbSqlite3::databaseKey();
    ASSERT_EQ(key, QByteArray(kTestKey));
    {
        QFile empty(path("empty.dbz"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    struct Case
    {
        QString file;
        QByteArray key;
        bool mayCreate;
        int result;
        int openCode; // SQLite's code of a failed open; untouched otherwise
    };
    const std::vector<Case> cases = {
        { dbPath, key, false, 0, -99 },
        { dbPath, "(0000000000)", false, -2, -99 },
        { path("no/such/folder/x.dbz"), key, true, -1, SQLITE_CANTOPEN },
        { path("missing.dbz"), key, false, -1, SQLITE_CANTOPEN },
        { path("empty.dbz"), key, false, -3, -99 },
        { path("empty.dbz"), key, true, 0, -99 },
    };
    for (const Case& c : cases) {
        sqlite3* connection = nullptr;
        std::string message;
        int openCode = -99;
        const int rc
            = KeyedConnection::openEncrypted(c.file, c.key, c.mayCreate, connection, message, &openCode);
        EXPECT_EQ(rc, c.result) << c.file.toStdString();
        EXPECT_EQ(openCode, c.openCode) << c.file.toStdString();
        EXPECT_EQ(connection != nullptr, c.result == 0) << c.file.toStdString();
        EXPECT_EQ(message.empty(), c.result == 0) << c.file.toStdString();
        EXPECT_EQ(message.find("1357924680"), std::string::npos);
        sqlite3_close_v2(connection);
    }
    EXPECT_EQ(QFile(path("empty.dbz")).size(), 0);
}

// The camera database's tables are probed through the same list as the project database's.
TEST_F(KeyedConnectionTest, ProbesKnowTheCameraTablesAndRefuseOtherNames)
{
    RawDb raw(dbPath, kTestKey, false);
    ASSERT_EQ(raw.exec("create table ocv(id integer primary key, serialCamera text not null);"
                       "create table ocam(id integer primary key, cx integer);"
                       "create table param(id integer primary key, type text, dxp real not null default 0)"),
        SQLITE_OK);
    sqlite3* db = database.db;
    EXPECT_EQ(KeyedConnection::columnExists(db, "ocv", "serialCamera"), 1);
    EXPECT_EQ(KeyedConnection::columnExists(db, "OCAM", "cx"), 1);
    EXPECT_EQ(KeyedConnection::columnExists(db, "param", "dyp"), 0);
    EXPECT_EQ(KeyedConnection::isColumnNullable(db, "param", "type"), 1);
    EXPECT_EQ(KeyedConnection::isColumnNullable(db, "param", "dxp"), 0);
    EXPECT_TRUE(KeyedConnection::tableExists(db, "param"));
    EXPECT_FALSE(KeyedConnection::tableExists(db, "PARAM")); // sqlite_master spells it as created
    EXPECT_EQ(KeyedConnection::columnExists(db, "osc_single", "ip"), -1); // known, not made yet

    MessageCatcher messages;
    std::vector<std::pair<std::string, int>> columns;
    EXPECT_FALSE(KeyedConnection::tableInfo(db, "ocv); drop table ocv; --", columns));
    EXPECT_TRUE(columns.empty());
    EXPECT_EQ(KeyedConnection::columnExists(db, "sqlite_master", "name"), -1);
    EXPECT_FALSE(KeyedConnection::tableExists(db, "sqlite_master"));
    EXPECT_EQ(messages.count("Table probe refused for an unknown table name"), 3);
    EXPECT_TRUE(messages.contains("sorel.database", "Table probe refused"));
    EXPECT_EQ(raw.value("select count(*) from sqlite_master where name='ocv'"), "1");
}

// Another program's write lock: a lock let go within the wait is waited for; one held beyond it is
// reported as the database in use, never as a wrong key.
TEST_F(KeyedConnectionTest, ALockIsWaitedForAndOneHeldBeyondTheWaitIsInUseNotAWrongKey)
{
    holder.reset();
    ASSERT_EQ(KeyedConnection::busyTimeout(), KeyedConnection::kBusyTimeoutMs);
    {
        std::promise<void> locked;
        std::thread other([&] {
            RawDb raw(dbPath, kTestKey, false);
            EXPECT_EQ(raw.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(raw.exec("COMMIT"), SQLITE_OK);
        });
        locked.get_future().wait();
        DbSqlite3 opened;
        MessageCatcher messages;
        EXPECT_TRUE(opened.open(dbPath));
        EXPECT_FALSE(opened.lastOpenInUse());
        EXPECT_EQ(messages.count(QStringLiteral("Open database failed")), 0);
        other.join();
    }

    ShortBusyWait wait;
    RawDb raw(dbPath, kTestKey, false);
    ASSERT_EQ(raw.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    sqlite3* connection = nullptr;
    std::string message;
    EXPECT_EQ(KeyedConnection::openEncrypted(dbPath, kTestKey, false, connection, message), -4);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(message, "database is locked");

    MessageCatcher messages;
    DbSqlite3 refused;
    EXPECT_FALSE(refused.open(dbPath));
    EXPECT_TRUE(refused.lastOpenInUse());
    EXPECT_FALSE(refused.isOpen);
    EXPECT_EQ(messages.count(QStringLiteral("Open database failed: ") + dbPath
                  + QStringLiteral(" is in use by another program (database is locked)")),
        1);
    EXPECT_EQ(messages.count(QStringLiteral("wrong key")), 0);
    EXPECT_EQ(raw.exec("ROLLBACK"), SQLITE_OK);

    // The wrong key keeps its own words.
    messages.clear();
    isolateSettings(folder, QStringLiteral("(0000000000)"));
    EXPECT_FALSE(refused.open(dbPath));
    EXPECT_FALSE(refused.lastOpenInUse());
    EXPECT_EQ(messages.count(QStringLiteral("Open database failed: wrong key or database not encrypted")), 1);
}
