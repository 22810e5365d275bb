/*
 * Checks how DbSqlite3 keeps camera poses, the projector list of each position, and the markers
 * tied to a position or camera. A position is spread over two tables: setCal writes its pose row
 * to cal, and addPosition writes one row per projector to positions. Creating, deleting or
 * renaming one therefore takes several calls or a method that covers all the tables. The last
 * argument of most calls selects the Tarvik tables instead. RawDb, a second connection to the same
 * file, inserts unusual rows and shows what was stored.
 */
#include "DbTestSupport.h"

#include <sqlite3.h>

#include <cmath>

namespace {

using Vec = amath::Avec3<double>;

// Gathers the outputs of getCal, so that a test can pre-fill them and see whether a call changed
// them.
struct Pose
{
    Vec t, r, angles;
    std::string camera;
};

// Returns what getCal returns: false if the position has no pose row, in which case the pose keeps
// its old values.
bool readPose(DbSqlite3& db, int pos, Pose& pose, bool tarvik = false)
{
    return db.getCal(pos, pose.t, pose.r, pose.angles, pose.camera, tarvik);
}

// Writes both halves of a position: rows for projectors 0 to projectors - 1, all active with value
// 0, and a zero pose with the camera name. getPositions relies on the pose, getPosition on the
// projector rows. No projector itself is created.
void createPosition(DbSqlite3& db, int pos, const std::string& camera, int projectors, bool tarvik = false)
{
    db.addPosition(
        pos, std::vector<bool>(size_t(projectors), true), std::vector<int>(size_t(projectors), 0), tarvik);
    db.setCal(pos, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, camera, tarvik);
}

} // namespace

using PositionsTest = DatabaseTest;

TEST_F(PositionsTest, PoseNumbersKeepSevenDecimalsAndNullForNaN)
{
    // Seven decimals are kept, so 1234.56789012 becomes 1234.5678901 and 1e-9 becomes 0. The
    // quotes in the camera name must neither end the SQL string nor get lost.
    database.setCal(
        2, { 1234.56789012, NAN, 3 }, { 0.5, -0.25, 1e-9 }, { 10, 20, 30 }, "cam 'A' \"1\"", false);
    RawDb raw(dbPath, kTestKey, false);
    EXPECT_EQ(raw.real("select tx from cal"), 1234.5678901);
    EXPECT_EQ(raw.value("select typeof(ty) from cal"), "null");
    EXPECT_EQ(raw.real("select rz from cal"), 0.0);
    EXPECT_EQ(raw.value("select camera_id from cal"), "cam 'A' \"1\"");

    Pose pose;
    ASSERT_TRUE(readPose(database, 2, pose));
    EXPECT_EQ(pose.t.x, 1234.5678901);
    // The null stored for NaN is read back as NaN, not as 0.
    EXPECT_TRUE(std::isnan(pose.t.y));
    EXPECT_EQ(pose.t.z, 3);
    EXPECT_EQ(pose.r.y, -0.25);
    EXPECT_EQ(pose.angles, Vec(10, 20, 30));
    EXPECT_EQ(pose.camera, "cam 'A' \"1\"");

    cv::Vec3d t, r, a;
    std::string camera;
    ASSERT_TRUE(database.getCal(2, t, r, a, camera, false));
    EXPECT_EQ(t[2], 3);
    EXPECT_EQ(a[1], 20);

    // Values that no row contains make it visible that a failed read leaves the outputs alone.
    Pose untouched { { 7, 7, 7 }, { 7, 7, 7 }, { 7, 7, 7 }, "keep" };
    EXPECT_FALSE(readPose(database, 3, untouched));
    EXPECT_EQ(untouched.t, Vec(7, 7, 7));
    EXPECT_EQ(untouched.camera, "keep");
    // Position 2 exists only in the normal table, so the Tarvik read finds nothing.
    EXPECT_FALSE(readPose(database, 2, untouched, true));
}

TEST_F(PositionsTest, TwoPoseRowsForOnePosition)
{
    // setCal adds a row even if the position already has one, so position 4 now has two.
    database.setCal(4, { 1, 1, 1 }, { 0, 0, 0 }, { 0, 0, 0 }, "a", false);
    database.setCal(4, { 2, 2, 2 }, { 0, 0, 0 }, { 0, 0, 0 }, "b", false);
    database.setCal(6, { 3, 3, 3 }, { 0, 0, 0 }, { 0, 0, 0 }, "a", false);
    // getPositions lists rows, so 4 appears twice. getPositionNumbers lists each number once and
    // replaces the 99, and the count of 2 goes by distinct numbers as well.
    EXPECT_EQ(database.getPositions(false), std::vector<int>({ 4, 4, 6 }));
    std::vector<int> numbers = { 99 };
    database.getPositionNumbers(numbers, false);
    EXPECT_EQ(numbers, std::vector<int>({ 4, 6 }));
    EXPECT_EQ(database.getPositionsCount(false), 2);
    // True only for exactly one pose row: position 4 with two rows counts as not existing, just
    // like position 7 with none.
    EXPECT_FALSE(database.existPosition(4, false));
    EXPECT_TRUE(database.existPosition(6, false));
    EXPECT_FALSE(database.existPosition(7, false));
    Pose pose;
    // With two rows to choose from, the read returns the one written first.
    ASSERT_TRUE(readPose(database, 4, pose));
    EXPECT_EQ(pose.camera, "a");

    // Updates both rows of position 4, camera included, which leaves only position 6 with camera
    // a.
    database.updateCal(4, { 5, 5, 5 }, { 1, 2, 3 }, { 4, 5, 6 }, "c", false);
    RawDb raw(dbPath, kTestKey, false);
    EXPECT_EQ(raw.value("select group_concat(tx || camera_id) from cal where pos=4"), "5.0c,5.0c");
    EXPECT_EQ(database.getPositions("a", false), std::vector<int>({ 6 }));

    // Position 8 has no row, and an update does not create one: the count stays at 3.
    database.updateCal(8, { 5, 5, 5 }, { 1, 2, 3 }, { 4, 5, 6 }, "c", false);
    EXPECT_EQ(raw.value("select count(*) from cal"), "3");
    database.deleteCal(4, false);
    EXPECT_EQ(database.getPositions(false), std::vector<int>({ 6 }));
}

TEST_F(PositionsTest, PositionListsFollowTheProjectorRows)
{
    for (int num : { 0, 1, 2 })
        addProjector(database, num);
    RawDb raw(dbPath, kTestKey, false);
    // Only projector 1 gets a row. The lists still cover projectors 0 to 2, and the gaps read as
    // inactive with value 0.
    ASSERT_EQ(
        raw.exec("insert into positions(position,projector,database,active) values (5,1,7,1)"), SQLITE_OK);
    std::vector<bool> active;
    std::vector<int> values;
    database.getPosition(5, active, values, false);
    EXPECT_EQ(active, std::vector<bool>({ false, true, false }));
    EXPECT_EQ(values, std::vector<int>({ 0, 7, 0 }));

    // A fourth projector joins every position inactive; the others keep their values.
    addProjector(database, 3);
    // Reading and writing back fills the gaps: the lists now have four entries, and the single row
    // becomes four, with projector 1 still at value 7 and active.
    database.getPosition(5, active, values, false);
    database.updatePosition(5, active, values, false);
    EXPECT_EQ(
        raw.value("select group_concat(projector || ':' || database || ':' || active, ' ') from (select * "
                  "from positions where position=5 order by projector)"),
        "0:0:0 1:7:1 2:0:0 3:0:0");

    MessageCatcher messages;
    // This overload changes the active flag of one projector. Number 9 does not exist, so no row
    // is written and no message logged.
    database.updatePosition(5, 9, true, false);
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_EQ(raw.value("select count(*) from positions where projector=9"), "0");
    database.updatePosition(5, 2, true, false);
    database.getPosition(5, active, values, false);
    EXPECT_EQ(active, std::vector<bool>({ false, true, true, false }));
    // The Tarvik table has no rows for this position, yet the lists still get one inactive entry
    // for each of the four projectors.
    database.getPosition(5, active, values, true);
    EXPECT_EQ(active, std::vector<bool>(4, false));
}

// Regression: after a projector other than the last was deleted the lists were sized by the count
// (two) but written at projector number 2.
TEST_F(PositionsTest, PositionListsCoverProjectorNumbersAfterDeletion)
{
    for (int num : { 0, 1, 2 })
        addProjector(database, num);
    createPosition(database, 0, "cam", 3);
    // The projector returned is owned by the caller, hence the unique_ptr.
    std::unique_ptr<ProjectorData> middle(database.getProjectorByNum(1));
    ASSERT_TRUE(database.deleteProjectorData(middle.get()));
    ASSERT_EQ(database.getProjectorCount(), 2);
    std::vector<bool> active;
    std::vector<int> values;
    database.getPosition(0, active, values, false);
    // Entries are indexed by projector number. With 0 and 2 left, index 2 needs three entries
    // although only two projectors exist, and entry 1 reads as inactive.
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active, std::vector<bool>({ true, false, true }));

    // Rows of numbers above every projector row have no entry and do no harm.
    RawDb raw(dbPath, kTestKey, false);
    // Neither 40 nor -2 is a usable index here; such rows are passed over and the lists don't
    // grow.
    ASSERT_EQ(
        raw.exec("insert into positions(position,projector,database,active) values (0,40,1,1),(0,-2,1,1)"),
        SQLITE_OK);
    database.getPosition(0, active, values, false);
    EXPECT_EQ(active.size(), 3u);
}

TEST_F(PositionsTest, AddPositionWritesOneRowPerListEntry)
{
    // Empty lists write no row at all, so the position leaves no trace in the table.
    database.addPosition(1, {}, {}, false);
    // The list index becomes the projector number: 2041 reads as position 2, projector 0, value 4,
    // active 1, and 2150 as position 2, projector 1, value 5, active 0.
    database.addPosition(2, { true, false }, { 4, 5 }, true);
    RawDb raw(dbPath, kTestKey, false);
    EXPECT_EQ(raw.value("select count(*) from positions"), "0");
    EXPECT_EQ(
        raw.value("select group_concat(position || projector || database || active) from tarvikPositions"),
        "2041,2150");
    // With an int as second argument only that projector's row goes; the call with just the
    // position and the table flag removes the rest.
    database.deletePosition(2, 1, true);
    EXPECT_EQ(raw.value("select count(*) from tarvikPositions"), "1");
    database.deletePosition(2, true);
    EXPECT_EQ(raw.value("select count(*) from tarvikPositions"), "0");
}

TEST_F(PositionsTest, RemovingAPositionInCaptureOrder)
{
    createPosition(database, 1, "cam", 2);
    createPosition(database, 2, "cam", 2);
    database.setPoints(0, 1, { 1 }, { cv::Vec2d(1, 1) });
    database.setPoints(1, 2, { 1 }, { cv::Vec2d(1, 1) });
    Marker m;
    m.flag = true;
    m.camera_id = "cam";
    for (int pos : { 1, 2 }) {
        m.code = 10 + pos;
        m.pos = pos;
        database.updateMarkers({ { m.code, m } }, false);
    }

    Pose pose;
    // The pose must be read before deleteCal removes it, because it holds the camera name that
    // deleteMarker needs. Without a pose there is no name, so the markers are left alone.
    const bool found = readPose(database, 1, pose);
    database.deletePosition(1, false);
    database.deleteCal(1, false);
    database.deletePoints(1, false);
    if (found)
        database.deleteMarker(1, pose.camera, false);

    // Position 2 uses the same camera and must keep its pose, dots and marker.
    EXPECT_EQ(database.getPositions(false), std::vector<int>({ 2 }));
    EXPECT_EQ(database.getNumberOfPoints(0, 1, false), 0);
    EXPECT_EQ(database.getNumberOfPoints(1, 2, false), 1);
    std::vector<Marker> markers;
    EXPECT_FALSE(database.getMarker(1, "cam", markers, false));
    EXPECT_TRUE(database.getMarker(2, "cam", markers, false));
}

TEST_F(PositionsTest, DeleteCameraRemovesItsPositionsEverywhereButGridsAndCoords)
{
    // The kept position 2 lies between the deleted 1 and 3, so deleting a range of numbers instead
    // of the camera's own positions would show.
    for (int pos : { 1, 3, 4 })
        createPosition(database, pos, "gone", 2);
    createPosition(database, 2, "kept", 2);
    // Same number and camera in the Tarvik tables, which a delete with false must not touch.
    createPosition(database, 1, "gone", 2, true);
    for (int pos : { 1, 2, 3, 4 })
        for (int projector : { 0, 1 })
            database.setPoints(projector, pos, { 1 }, { cv::Vec2d(1, 1) });
    database.setTarvikPoints(0, 1, { 1 }, { cv::Vec2d(1, 1) });
    database.setGray(0, { 1 }, { cv::Vec2i(1, 1) }, false);
    database.setCoords(0, { 1 }, { { 1, 1, 1 } }, { 0 });
    Marker m;
    m.flag = true;
    m.code = 5;
    m.pos = 1;
    m.camera_id = "gone";
    database.updateMarkers({ { 5, m } }, false);
    database.updateMarkers({ { 5, m } }, true);

    database.deleteCamera("gone", false);
    RawDb raw(dbPath, kTestKey, false);
    EXPECT_EQ(database.getPositions(false), std::vector<int>({ 2 }));
    // The distinct lists prove both sides at once: nothing of 1, 3 and 4 is left, and position 2
    // is still there.
    EXPECT_EQ(raw.value("select group_concat(distinct pos) from points"), "2");
    EXPECT_EQ(raw.value("select group_concat(distinct position) from positions"), "2");
    EXPECT_EQ(raw.value("select count(*) from marker"), "0");
    EXPECT_EQ(raw.value("select count(*) from tarvikMarker"), "1");
    EXPECT_EQ(raw.value("select count(*) from tarvikcal"), "1");
    EXPECT_EQ(raw.value("select count(*) from tarvikPoints"), "1");
    EXPECT_EQ(raw.value("select count(*) from gray"), "1");
    EXPECT_EQ(raw.value("select count(*) from coords"), "1");

    // A camera without positions still loses its markers.
    database.updateMarkers({ { 5, m } }, false);
    database.deleteCamera("gone", false);
    EXPECT_EQ(raw.value("select count(*) from marker"), "0");
}

TEST_F(PositionsTest, ChangingCameras)
{
    createPosition(database, 1, "a", 1);
    createPosition(database, 2, "a", 1);
    createPosition(database, 3, "b", 1);
    Marker m;
    m.flag = true;
    m.camera_id = "a";
    for (int pos : { 1, 2 }) {
        m.pos = pos;
        m.code = pos;
        database.updateMarkers({ { pos, m } }, false);
    }
    // Moves one position and its markers to the new camera; position 1 keeps camera a and its
    // marker.
    database.changeCameraOnSinglePosition(2, "a", "c", false);
    EXPECT_EQ(database.getPositions("a", false), std::vector<int>({ 1 }));
    EXPECT_EQ(database.getPositions("c", false), std::vector<int>({ 2 }));
    std::vector<Marker> markers;
    EXPECT_TRUE(database.getMarker(2, "c", markers, false));
    EXPECT_TRUE(database.getMarker(1, "a", markers, false));

    // Renaming into a camera that already has positions merges them: 1 joins 3 under b, while 2
    // already belongs to c and stays there.
    database.changeCamera("a", "b", false);
    EXPECT_EQ(database.getPositions("b", false), std::vector<int>({ 1, 3 }));
    EXPECT_TRUE(database.getPositions("a", false).empty());
    // The earlier lookups filled this vector; clearing it makes the size below count only the
    // marker found now.
    markers.clear();
    EXPECT_TRUE(database.getMarker(1, "b", markers, false));
    EXPECT_EQ(markers.size(), 1u);
}

TEST_F(PositionsTest, TarvikTimeStamps)
{
    // Each call adds a row, so the second stamp doesn't overwrite the first.
    database.setTarvikTimeStamp();
    database.setTarvikTimeStamp();
    RawDb raw(dbPath, kTestKey, false);
    const auto rows = raw.rows("select datum from tarvik_date");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].size(), 19u); // YYYY-MM-DD HH:MM:SS
    EXPECT_EQ(rows[0][0][10], ' ');
}

TEST_F(PositionsTest, CountIsZeroWhileClosed)
{
    createPosition(database, 1, "a", 1);
    EXPECT_EQ(database.getPositionsCount(false), 1);
    holder.reset();
    // An object that never opened a file reports 0 positions, even though the file used above
    // holds one.
    DbSqlite3 closed;
    EXPECT_EQ(closed.getPositionsCount(false), 0);
}

// Regression: the lists were sized by the largest projector number in the file (2e9: 8 GB; INT_MAX:
// signed overflow).
TEST_F(PositionsTest, HugeProjectorNumbersCostNoMemory)
{
    // The second number is the largest 32-bit int, where adding one to get a list size no longer
    // fits. Each number gets its own new database file.
    for (const long long huge : { 2000000000LL, 2147483647LL }) {
        holder = std::make_unique<DbSqlite3>();
        ASSERT_TRUE(holder->create(path(QString("huge%1.db").arg(huge))));
        DbSqlite3& db = *holder;
        addProjector(db, 0);
        RawDb raw(path(QString("huge%1.db").arg(huge)), kTestKey, false);
        const std::string number = std::to_string(huge);
        // Projector 0 gets value 1 and the huge number value 2, both active, so it would show if
        // the second row landed in any entry.
        ASSERT_EQ(raw.exec("insert into projector(num,name,channel,ip,port) values (" + number
                      + ",'h',0,'',0); insert into positions(position,projector,database,active) values "
                        "(0,0,1,1),(0,"
                      + number + ",2,1)"),
            SQLITE_OK);
        MessageCatcher messages;
        std::vector<bool> active;
        std::vector<int> values;
        db.getPosition(0, active, values, false);
        // Two projector rows give two entries here. The row of the huge number is skipped with a
        // message, and entry 1 stays inactive with value 0.
        EXPECT_EQ(active, std::vector<bool>({ true, false })) << huge;
        EXPECT_EQ(values, std::vector<int>({ 1, 0 })) << huge;
        EXPECT_TRUE(messages.contains("sorel.database",
            QStringLiteral(
                "getPosition: position 0 has a row for projector %1, beyond its 2 entries; skipped")
                .arg(huge)));
    }
}
