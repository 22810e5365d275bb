#include "DbTestSupport.h"

#include "core/database/SqlTransaction.h"

#include <sqlite3.h>

#include <functional>

namespace {

using P3 = amath::Avec3<double>;

// A writer, and a trigger that makes one of its statements fail halfway.
struct FailingWriteCase
{
    const char* writer;
    const char* trigger;
    std::function<void(DbSqlite3&)> run;
};

Marker markedMarker(int code)
{
    Marker marker;
    marker.code = code;
    marker.pos = 0;
    marker.camera_id = "cam";
    marker.flag = true;
    return marker;
}

} // namespace

using SqlTransactionTest = DatabaseTest;

TEST_F(SqlTransactionTest, CommitKeepsRollbackOnDestructionDiscardsAndNests)
{
    RawDb raw(dbPath, kTestKey, false);
    {
        SqlTransaction outer(database.db);
        ASSERT_TRUE(outer.active());
        ASSERT_EQ(
            sqlite3_exec(database.db, "insert into globals(key) values('a')", nullptr, nullptr, nullptr),
            SQLITE_OK);
        {
            SqlTransaction inner(database.db);
            ASSERT_TRUE(inner.active());
            sqlite3_exec(database.db, "insert into globals(key) values('b')", nullptr, nullptr, nullptr);
        } // the inner write goes, the outer one stays
        EXPECT_TRUE(outer.commit());
        EXPECT_FALSE(outer.commit());
    }
    EXPECT_EQ(raw.value("select group_concat(key) from globals"), "a");
    {
        SqlTransaction dropped(database.db);
        sqlite3_exec(database.db, "insert into globals(key) values('c')", nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(raw.value("select group_concat(key) from globals"), "a");

    SqlTransaction closed(nullptr);
    EXPECT_FALSE(closed.active());
    EXPECT_EQ(closed.code(), SQLITE_MISUSE);
    EXPECT_FALSE(closed.commit());
}

// Regression: writers bracketed their rows with unchecked "BEGIN;" and "END;", so a failing
// statement left the rows before it committed (and setCoords deleted outside its transaction).
TEST_F(SqlTransactionTest, AStatementFailingInsideAWriterLeavesTheTablesAsTheyWere)
{
    seedEveryWriterTable(database);
    const std::vector<FailingWriteCase> cases = {
        { "setPoints", "BEFORE INSERT ON points WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.setPoints(0, 1, { 1, 2 }, { cv::Vec2d(1, 1), cv::Vec2d(2, 2) });
            } },
        { "setTarvikPoints", "BEFORE INSERT ON tarvikPoints WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.setTarvikPoints(0, 1, { 1, 2 }, { cv::Vec2d(1, 1), cv::Vec2d(2, 2) });
            } },
        { "setGray", "BEFORE INSERT ON gray WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.setGray(0, { 1, 2 }, { cv::Vec2i(1, 1), cv::Vec2i(2, 2) }, false);
            } },
        { "setCoords", "BEFORE INSERT ON coords WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.setCoords(0, { 1, 2 }, { P3(1, 1, 1), P3(2, 2, 2) }, { 0, 0 });
            } },
        { "setTarvikCoords", "BEFORE INSERT ON tarvikCoords WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.setTarvikCoords(0, { 1, 2 }, { P3(1, 1, 1), P3(2, 2, 2) }, { 0, 0 }, 1);
            } },
        { "updateCoords", "BEFORE UPDATE ON coords WHEN NEW.x = 9",
            [](DbSqlite3& db) {
                db.updateCoords({ 5, 5 }, { P3(8, 8, 8), P3(9, 9, 9) }, false);
            } },
        { "setTriangles", "BEFORE INSERT ON triang WHEN NEW.code0 = 2",
            [](DbSqlite3& db) {
                db.setTriangles(
                    0, { { 1, 1, 1 }, { 2, 2, 2 } }, { P3(), P3() }, { P3(), P3() }, { P3(), P3() });
            } },
        { "updateTriangles", "BEFORE UPDATE ON triang WHEN NEW.p0x = 9",
            [](DbSqlite3& db) {
                std::vector<unsigned long> ids = { 1, 1 };
                std::vector<P3> p0 = { P3(8, 8, 8), P3(9, 9, 9) }, p = { P3(), P3() };
                db.updateTriangles(ids, p0, p, p);
            } },
        { "addPosition", "BEFORE INSERT ON positions WHEN NEW.projector = 1",
            [](DbSqlite3& db) {
                db.addPosition(4, { true, true }, { 0, 0 }, false);
            } },
        { "updatePosition", "BEFORE INSERT ON positions WHEN NEW.projector = 2",
            [](DbSqlite3& db) {
                db.updatePosition(0, { false, true, true }, { 3, 3, 3 }, false);
            } },
        { "setControlPoints", "BEFORE INSERT ON referenceCoords WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.setControlPoints({ { 1, 0, 0, 0, "", false }, { 2, 0, 0, 0, "", false } });
            } },
        { "updateControlPoints", "BEFORE UPDATE ON referenceCoords WHEN NEW.x = 9",
            [](DbSqlite3& db) {
                db.updateControlPoints({ { 5, 8, 8, 8, "", false }, { 5, 9, 9, 9, "", false } });
            } },
        { "updateMarkers", "BEFORE INSERT ON marker WHEN NEW.code = 2",
            [](DbSqlite3& db) {
                db.updateMarkers({ { 1, markedMarker(1) }, { 2, markedMarker(2) } }, false);
            } },
        { "deleteCamera", "BEFORE DELETE ON positions",
            [](DbSqlite3& db) { db.deleteCamera("cam", false); } },
        { "changeCamera", "BEFORE UPDATE ON marker",
            [](DbSqlite3& db) { db.changeCamera("cam", "other", false); } },
        { "transferTablesToTarvik", "BEFORE INSERT ON tarvikPositions",
            [](DbSqlite3& db) { db.transferTablesToTarvik(); } },
        { "updateOscMultiData", "BEFORE UPDATE ON osc_multi WHEN NEW.port = 2",
            [](DbSqlite3& db) {
                auto records = db.getOscMultiData(0);
                for (size_t i = 0; i < records.size(); ++i)
                    records[i]->port = int(i) + 1;
                db.updateOscMultiData(records);
            } },
    };
    RawDb raw(dbPath, kTestKey, false);
    for (const FailingWriteCase& c : cases) {
        ASSERT_EQ(raw.exec(std::string("CREATE TRIGGER refuse ") + c.trigger
                      + " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            SQLITE_OK)
            << c.writer;
        const std::string before = tableDump(raw);
        MessageCatcher messages;
        c.run(database);
        EXPECT_EQ(tableDump(raw), before) << c.writer;
        EXPECT_TRUE(messages.contains("constraint failed") || messages.contains("Update position failed"))
            << c.writer;
        ASSERT_EQ(raw.exec("DROP TRIGGER refuse"), SQLITE_OK) << c.writer;
        // No transaction is left open: the next writer commits as usual.
        EXPECT_TRUE(sqlite3_get_autocommit(database.db)) << c.writer;
    }
}
