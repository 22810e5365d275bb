/*
 * Checks how DbSqlite3 stores, reads, counts and deletes dots and grid points, for the normal
 * tables and their Tarvik twins. Tests write through the fixture's database object and verify
 * either through its readers or through RawDb, a second connection to the same file that shows
 * what was really stored. That second connection also takes locks and changes rows behind the
 * object's back. Readers differ in whether they append to, replace or leave alone the vectors
 * passed in, so many tests pre-fill the outputs and some clear them between calls.
 */
#include "DbTestSupport.h"

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <map>

namespace {

using Codes = std::vector<unsigned long>;

// Starts from fresh vectors, so the result holds only what this one read delivered. The
// coordinates and the return value of getPoints are dropped, so a failed read is not reported
// here.
Codes pointCodes(DbSqlite3& db, int projector, int pos)
{
    Codes codes;
    std::vector<amath::Avec2<double>> points;
    db.getPoints(projector, pos, codes, points);
    return codes;
}

} // namespace

using PointsTest = DatabaseTest;

TEST_F(PointsTest, WritersStoreTheGeneralForm)
{
    database.setPoints(0, 1, { 7 }, { cv::Vec2d(1234.5678, 0.0000123) });
    database.setTarvikPoints(0, 1, { 7 }, { cv::Vec2d(1234.5678, 0.0000123) });
    RawDb raw(dbPath, kTestKey, false);
    for (const char* table : { "points", "tarvikPoints" }) {
        EXPECT_EQ(raw.real(std::string("select x from ") + table), 1234.57) << table;
        EXPECT_EQ(raw.real(std::string("select y from ") + table), 1.23e-05) << table;
        // Joining the three key columns checks them in one comparison. Code 7, projector 0 and
        // position 1 are all different, so swapped columns would show.
        EXPECT_EQ(
            raw.value(std::string("select code || '/' || projector || '/' || pos from ") + table), "7/0/1");
    }
}

TEST_F(PointsTest, NotANumberHandling)
{
    MessageCatcher messages;
    // One NaN coordinate drops the whole dot together with its code, so codes and points stay
    // paired: 1 and 3 remain. The normal writer does this without a message.
    database.setPoints(0, 0, { 1, 2, 3 }, { cv::Vec2d(1, 1), cv::Vec2d(2, NAN), cv::Vec2d(3, 3) });
    EXPECT_EQ(pointCodes(database, 0, 0), Codes({ 1, 3 }));
    EXPECT_TRUE(messages.messages().isEmpty());

    // The Tarvik writer skips the dot as well, here because of x, but logs one message about it.
    database.setTarvikPoints(0, 0, { 1, 2, 3 }, { cv::Vec2d(NAN, 1), cv::Vec2d(2, 2), cv::Vec2d(3, 3) });
    EXPECT_EQ(messages.messages().size(), 1);
    Codes codes;
    std::vector<cv::Vec2d> points;
    EXPECT_TRUE(database.getTarvikPoints(0, 0, codes, points));
    EXPECT_EQ(codes, Codes({ 2, 3 }));
}

TEST_F(PointsTest, ReadersAppendOrReplaceAsDocumented)
{
    // Code 11 is seen by projector 1 at positions 0 and 2. The dot of projector 2 must not turn up
    // in the reads for projector 1.
    database.setPoints(1, 0, { 11, 12 }, { cv::Vec2d(1, 2), cv::Vec2d(3, 4) });
    database.setPoints(1, 2, { 11 }, { cv::Vec2d(5, 6) });
    database.setPoints(2, 0, { 21 }, { cv::Vec2d(7, 8) });

    // The read over all positions of a projector appends: the two entries already present stay in
    // front and three rows follow, with code 11 once for each position.
    Codes codes = { 900, 901 };
    std::vector<amath::Avec2<double>> points = { { 0, 0 }, { 0, 0 } };
    database.getPoints(1, codes, points);
    EXPECT_EQ(codes, Codes({ 900, 901, 11, 12, 11 }));
    EXPECT_EQ(points.back(), amath::Avec2<double>(5, 6));

    std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>> sightings;
    // An entry under a code that has no rows shows that the map is added to, not rebuilt. Codes 5,
    // 11 and 12 make the expected size of 3.
    sightings[5].push_back({ 9, cv::Vec2d(0, 0) });
    database.getAllProjectorPoints(1, sightings);
    // The size has to be checked before the lookups, because operator[] inserts a missing code.
    // For the same reason code 21 is tested with count().
    ASSERT_EQ(sightings.size(), 3u);
    ASSERT_EQ(sightings[11].size(), 2u);
    EXPECT_EQ(sightings[11][0].first, 0);
    EXPECT_EQ(sightings[11][1].first, 2);
    EXPECT_EQ(sightings[11][1].second, cv::Vec2d(5, 6));
    EXPECT_EQ(sightings.count(21), 0u);

    // The Tarvik reader replaces instead: with no rows to deliver it still empties both vectors,
    // and it returns true because finding nothing is not a failure.
    Codes tarvikCodes = { 1 };
    std::vector<cv::Vec2d> tarvikPoints = { cv::Vec2d(1, 1) };
    EXPECT_TRUE(database.getTarvikPoints(1, tarvikCodes, tarvikPoints));
    EXPECT_TRUE(tarvikCodes.empty());
    EXPECT_TRUE(tarvikPoints.empty());

    // Cells without dots, unknown projectors and the untouched Tarvik table all count as 0.
    EXPECT_EQ(database.getNumberOfPoints(1, 0, false), 2);
    EXPECT_EQ(database.getNumberOfPoints(1, 1, false), 0);
    EXPECT_EQ(database.getNumberOfPoints(3, 0, false), 0);
    EXPECT_EQ(database.getNumberOfPoints(1, 0, true), 0);
}

TEST_F(PointsTest, GrayGridReplacesOnlyWhenRowsExist)
{
    database.setGray(4, { 1, 2, 3 }, { cv::Vec2i(10, 20), cv::Vec2i(30, 40), cv::Vec2i(50, 60) }, false);
    Codes codes = { 99 };
    std::vector<amath::Avec2<int>> grid = { { 9, 9 } };
    // Projector 5 has no grid, so the old contents stay. A caller can't tell from the vectors
    // alone whether rows were found.
    database.getGray(5, codes, grid, false);
    EXPECT_EQ(codes, Codes({ 99 }));
    // The last argument selects the Tarvik grid, which has no rows for projector 4 either.
    database.getGray(4, codes, grid, true);
    EXPECT_EQ(codes, Codes({ 99 }));
    // Now rows exist and replace the old contents: 99 is gone rather than followed by 1, 2, 3.
    database.getGray(4, codes, grid, false);
    EXPECT_EQ(codes, Codes({ 1, 2, 3 }));
    EXPECT_EQ(grid[1], amath::Avec2<int>(30, 40));
}

TEST_F(PointsTest, CaptureStoreOrderReplacesGridAndPositionOnly)
{
    // A grid belongs to a projector, dots to a projector and position. So the first delete clears
    // the projector's whole grid and the second only the dots of one position. Both must run
    // before the writes, or they would remove the new rows. gridOffset marks which call a stored
    // grid came from.
    const auto store = [&](int projector, int pos, const Codes& found, int gridOffset) {
        database.deleteProjFromTable("gray", projector);
        database.deletePoints(projector, pos);
        std::vector<cv::Vec2d> points(found.size(), cv::Vec2d(pos, projector));
        database.setPoints(projector, pos, found, points);
        database.setGray(projector, { 1, 2 }, { cv::Vec2i(gridOffset, 0), cv::Vec2i(gridOffset, 1) }, false);
    };
    // Projector 0 is stored three times, with offsets 0, 100 and 300, so only the grid of the last
    // call may remain: two entries starting at 300, not six. Its position 0 shrinks from codes 1
    // and 2 to 2, while position 1 keeps its dot.
    store(0, 0, { 1, 2 }, 0);
    store(0, 1, { 1 }, 100);
    store(1, 0, { 1, 2 }, 200);
    store(0, 0, { 2 }, 300); // the same position again

    EXPECT_EQ(pointCodes(database, 0, 0), Codes({ 2 }));
    EXPECT_EQ(pointCodes(database, 0, 1), Codes({ 1 }));
    EXPECT_EQ(pointCodes(database, 1, 0), Codes({ 1, 2 }));
    Codes codes;
    std::vector<amath::Avec2<int>> grid;
    database.getGray(0, codes, grid, false);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_EQ(grid[0].x, 300);

    // The Tarvik twin of the same order.
    database.deleteProjFromTable("tarvikgray", 0);
    database.deleteTarvikPoints(0, 0);
    database.setTarvikPoints(0, 0, { 5 }, { cv::Vec2d(1, 1) });
    database.setGray(0, { 5 }, { cv::Vec2i(1, 1) }, true);
    // Created only now, so that messages from the calls above don't count. The delete then has to
    // log exactly one line naming table, projector and position.
    MessageCatcher messages;
    database.deleteTarvikPoints(0, 0);
    EXPECT_EQ(messages.messages(), QStringList({ "Delete tarvikPoints Projector:  0  Pos:  0" }));
    EXPECT_EQ(database.getNumberOfPoints(0, 0, true), 0);
    // Deleting the dots of a position leaves the projector's grid in place. The read also replaces
    // codes 1 and 2 left over from the normal grid.
    database.getGray(0, codes, grid, true);
    EXPECT_EQ(codes, Codes({ 5 }));
    EXPECT_EQ(pointCodes(database, 0, 0), Codes({ 2 })); // normal tables untouched
}

TEST_F(PointsTest, RemovingAPositionDeletesItsPointsOfEveryProjector)
{
    // Position 3 is seen by two projectors and must go for both. Position 4 and the Tarvik dot at
    // position 3 must survive the first delete.
    database.setPoints(0, 3, { 1 }, { cv::Vec2d(1, 1) });
    database.setPoints(1, 3, { 1 }, { cv::Vec2d(1, 1) });
    database.setPoints(1, 4, { 1 }, { cv::Vec2d(1, 1) });
    database.setTarvikPoints(0, 3, { 1 }, { cv::Vec2d(1, 1) });
    // The type of the second argument picks the overload: a bool means position and table, an int
    // means projector and position. Writing 0 for false here would delete the dots of projector 3
    // at position 0.
    database.deletePoints(3, false);
    EXPECT_EQ(database.getNumberOfPoints(0, 3, false), 0);
    EXPECT_EQ(database.getNumberOfPoints(1, 3, false), 0);
    EXPECT_EQ(database.getNumberOfPoints(1, 4, false), 1);
    EXPECT_EQ(database.getNumberOfPoints(0, 3, true), 1);
    database.deletePoints(3, true);
    EXPECT_EQ(database.getNumberOfPoints(0, 3, true), 0);
}

TEST_F(PointsTest, TableNamesOutsideTheKnownListAreRefused)
{
    database.setGray(0, { 1 }, { cv::Vec2i(1, 1) }, false);
    MessageCatcher messages;
    // The first name merely begins with a known table and the second is SQLite's own schema table,
    // so the whole name has to match the list.
    database.deleteProjFromTable("gray where 1=1 or projector", 0);
    database.deleteProjFromTable("sqlite_master", 0);
    EXPECT_EQ(messages.messages().size(), 4); // a warning and a report each
    Codes codes;
    std::vector<amath::Avec2<int>> grid;
    database.getGray(0, codes, grid, false);
    EXPECT_EQ(codes.size(), 1u);
    // A known name is accepted whatever its case, and this delete does remove the row.
    database.deleteProjFromTable("GRAY", 0);
    // Needed because getGray leaves the vector alone when there are no rows; the code from the
    // read above would otherwise still be there.
    codes.clear();
    database.getGray(0, codes, grid, false);
    EXPECT_TRUE(codes.empty());
}

// Regression: the Tarvik points readers reported success after a failed query.
TEST_F(PointsTest, FailedTarvikPointsQueryReportsFailure)
{
    // Dropping the table makes the later queries fail in SQLite itself, unlike a table that is
    // merely empty.
    ASSERT_EQ(sqlite3_exec(database.db, "drop table tarvikPoints", nullptr, nullptr, nullptr), SQLITE_OK);
    MessageCatcher messages;
    Codes codes = { 1 };
    std::vector<cv::Vec2d> points = { cv::Vec2d(1, 1) };
    EXPECT_FALSE(database.getTarvikPoints(0, codes, points));
    // The outputs are emptied even when the query fails, so stale dots can't pass for a result.
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(database.getTarvikPoints(0, 0, codes, points));
    EXPECT_EQ(messages.messages().size(), 2);
}

// Under another program's exclusive lock every reader says it could not read, which an empty table
// does not; under its write lock every writer and deleter says it wrote nothing, and nothing changed.
TEST_F(PointsTest, ReadErrorsAndFailedWritesAreToldApartFromNoRows)
{
    // All readers share these buffers and nothing looks at their contents; only the returned bool
    // counts. The list runs twice, first on empty tables and then under the lock.
    std::vector<unsigned long> codes;
    std::vector<amath::Avec2<double>> points;
    std::vector<amath::Avec2<int>> grid;
    std::vector<cv::Vec2d> tarvik;
    std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>> sightings;
    std::vector<amath::Avec3<double>> coords;
    std::vector<double> errors;
    std::vector<std::string> names;
    std::vector<int> positions;
    const std::vector<std::pair<const char*, std::function<bool()>>> readers {
        { "getPoints", [&] { return database.getPoints(0, codes, points); } },
        { "getPoints at a position", [&] { return database.getPoints(0, 0, codes, points); } },
        { "getGray", [&] { return database.getGray(0, codes, grid, false); } },
        { "getTarvikPoints", [&] { return database.getTarvikPoints(0, codes, tarvik); } },
        { "getAllProjectorPoints", [&] { return database.getAllProjectorPoints(0, sightings); } },
        { "getCoords", [&] { return database.getCoords(0, codes, coords, errors, names, false); } },
        { "getTarvikCoords", [&] { return database.getTarvikCoords(0, codes, coords, errors, false); } },
        { "getPositionNumbers", [&] { return database.getPositionNumbers(positions, false); } },
    };
    for (const auto& reader : readers)
        EXPECT_TRUE(reader.second()) << reader.first << " of empty tables";

    database.setPoints(0, 0, { 5 }, { cv::Vec2d(1, 2) });
    database.setGray(0, { 5 }, { cv::Vec2i(3, 4) }, false);
    RawDb other(dbPath, kTestKey, false);
    const std::string before = tableDump(other);
    // Without a timeout a blocked statement fails at once instead of waiting for the lock.
    sqlite3_busy_timeout(database.db, 0);

    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    for (const auto& reader : readers)
        EXPECT_FALSE(reader.second()) << reader.first << " under a lock";
    // SQLite does not nest transactions, so the first lock must be released before the same
    // connection can begin the next.
    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);

    // This takes only the write lock, which is enough to make every entry in the list below fail.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    const std::vector<std::pair<const char*, std::function<bool()>>> writers {
        { "setPoints", [&] { return database.setPoints(0, 0, { 6 }, { cv::Vec2d(1, 2) }); } },
        { "setTarvikPoints", [&] { return database.setTarvikPoints(0, 0, { 6 }, { cv::Vec2d(1, 2) }); } },
        { "setGray", [&] { return database.setGray(0, { 6 }, { cv::Vec2i(1, 2) }, false); } },
        { "deletePoints", [&] { return database.deletePoints(0, 0); } },
        { "deletePoints of a position", [&] { return database.deletePoints(0, false); } },
        { "deleteTarvikPoints", [&] { return database.deleteTarvikPoints(0, 0); } },
        { "deleteProjFromTable", [&] { return database.deleteProjFromTable("gray", 0); } },
        { "setCoords",
            [&] {
                return database.setCoords(0, { 6 }, { { 1, 2, 3 } }, { 0 });
            } },
    };
    for (const auto& writer : writers)
        EXPECT_FALSE(writer.second()) << writer.first << " under a lock";
    // The lock must be gone before the last call, a delete that failed above and now succeeds,
    // which shows that the lock was the cause.
    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(tableDump(other), before);
    EXPECT_TRUE(database.deletePoints(0, 0));
}

// The kept counts of each cell against a count over the dots themselves, after every way dots are
// written, moved or deleted.
TEST_F(PointsTest, KeptDotCountsFollowEveryWriteAndDelete)
{
    RawDb raw(dbPath, kTestKey, false);
    // Counts the real rows over the second connection. A cell without dots is missing from the map
    // rather than 0, so the kept counts must drop emptied cells too.
    const auto counted = [&](bool tarvik) {
        std::map<std::pair<int, int>, int> counts;
        for (const auto& row : raw.rows(std::string("select projector, pos, count(*) from ")
                 + (tarvik ? "tarvikPoints" : "points") + " group by projector, pos"))
            counts[{ std::stoi(row[0]), std::stoi(row[1]) }] = std::stoi(row[2]);
        return counts;
    };
    const std::vector<cv::Vec2d> three = { cv::Vec2d(1, 1), cv::Vec2d(2, 2), cv::Vec2d(3, 3) };
    // Ties position 5 to the camera, so that the deleteCamera step has a position whose dots it
    // can remove.
    database.setCal(5, cv::Vec3d(1, 0, 0), cv::Vec3d(), cv::Vec3d(), "cam", false);
    // The steps share one database and run in this order, each starting from what the earlier ones
    // left. The moved dot is changed by plain SQL on the other connection, so the counts must
    // follow writes that bypass DbSqlite3.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        { "setPoints",
            [&] {
                database.setPoints(0, 1, { 1, 2, 3 }, three);
            } },
        { "setPoints skipping NaN",
            [&] {
                // Two dots are passed but one is stored, so the count must follow the rows and not
                // the length of the list.
                database.setPoints(1, 1, { 1, 2 }, { cv::Vec2d(1, NAN), cv::Vec2d(2, 2) });
            } },
        { "setPoints again", [&] { database.setPoints(0, 1, { 4 }, { cv::Vec2d(4, 4) }); } },
        { "setPoints elsewhere",
            [&] {
                database.setPoints(2, 5, { 1, 2, 3 }, three);
            } },
        { "transferTablesToTarvik", [&] { database.transferTablesToTarvik(); } },
        { "setTarvikPoints",
            [&] {
                database.setTarvikPoints(0, 2, { 1, 2, 3 }, three);
            } },
        { "deletePoints of a cell", [&] { database.deletePoints(0, 1); } },
        { "deleteTarvikPoints", [&] { database.deleteTarvikPoints(0, 2); } },
        { "a moved dot",
            [&] { ASSERT_EQ(raw.exec("update points set pos = 9 where code = 3"), SQLITE_OK); } },
        { "deleteProjFromTable", [&] { database.deleteProjFromTable("tarvikpoints", 1); } },
        { "deleteCamera", [&] { database.deleteCamera("cam", false); } },
        { "deletePoints of a position", [&] { database.deletePoints(5, true); } },
        { "deleteProjFromTable points", [&] { database.deleteProjFromTable("points", 2); } },
    };
    for (const auto& step : steps) {
        // A failing ASSERT inside a step leaves only that lambda; the comparisons below still run.
        step.second();
        for (const bool tarvik : { false, true }) {
            const auto counts = counted(tarvik);
            EXPECT_EQ(database.getNumberOfPointsPerPosition(tarvik), counts) << step.first << " " << tarvik;
            // Only cells that still have dots are visited here; emptied ones are covered by the
            // map comparison above.
            for (const auto& cell : counts)
                EXPECT_EQ(
                    database.getNumberOfPoints(cell.first.first, cell.first.second, tarvik), cell.second)
                    << step.first;
        }
    }
}

// Reads by projector, and the pose lists, keep the order of writing, whatever index a read takes.
TEST_F(PointsTest, ReadsByProjectorAndPoseListsKeepTheWriteOrder)
{
    // Position 2 comes before 0 and code 21 before 10, so a read in index order by either would
    // return 10 first and fail.
    database.setPoints(1, 2, { 21 }, { cv::Vec2d(1, 1) });
    database.setPoints(1, 0, { 10 }, { cv::Vec2d(2, 2) });
    database.setTarvikPoints(1, 2, { 21 }, { cv::Vec2d(1, 1) });
    database.setTarvikPoints(1, 0, { 10 }, { cv::Vec2d(2, 2) });
    Codes codes;
    std::vector<amath::Avec2<double>> points;
    database.getPoints(1, codes, points);
    EXPECT_EQ(codes, Codes({ 21, 10 }));
    std::vector<cv::Vec2d> tarvikPoints;
    ASSERT_TRUE(database.getTarvikPoints(1, codes, tarvikPoints));
    EXPECT_EQ(codes, Codes({ 21, 10 }));
    // A later sighting of code 21 at a lower position must still come second.
    database.setPoints(1, 1, { 21 }, { cv::Vec2d(3, 3) });
    std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>> sightings;
    database.getAllProjectorPoints(1, sightings);
    ASSERT_EQ(sightings[21].size(), 2u);
    EXPECT_EQ(sightings[21][0].first, 2);
    EXPECT_EQ(sightings[21][1].first, 1);
    for (const bool tarvik : { false, true }) {
        // Position 4 gets two pose rows. getPositions returns one entry for each row,
        // getPositionNumbers each number once, where it first appeared.
        for (const int pos : { 4, 2, 4 })
            database.setCal(pos, cv::Vec3d(1, 0, 0), cv::Vec3d(), cv::Vec3d(), "cam", tarvik);
        EXPECT_EQ(database.getPositions(tarvik), std::vector<int>({ 4, 2, 4 }));
        std::vector<int> numbers;
        ASSERT_TRUE(database.getPositionNumbers(numbers, tarvik));
        EXPECT_EQ(numbers, std::vector<int>({ 4, 2 }));
    }
}
