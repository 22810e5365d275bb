/*
 * Checks world::transformWorld by moving a whole project and comparing every stored row and screen
 * with values worked out here. Rows come from stored(), a map from "table/code" to numbers, and
 * screens from screenFrames(), so each test takes both snapshots before the call and again after
 * it. The moves run from a plain shift, through a full turn and move checked against one matrix,
 * to single parts, no parts and no usable project. Where a move is undone, the inverse flag is set
 * and the same transform passed again. Cache, stale-warp and modified-state effects have tests of
 * their own.
 */
#include "ui/screen/WorldTransform.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"

#include "WorldProject.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <set>

using amath::Avec3;

namespace {

// The stored form keeps seven decimals, so values that went through the database match to that.
constexpr double kStored = 1e-6;

// A copy of a screen's placement, so that it still holds the old values after the screen itself
// has moved. matrix() joins them into one frame, which lets a moved screen be compared with W
// times the old one.
struct ScreenFrame
{
    Avec3<double> position, pivot, scale;
    double heading, pitch, bank;
    Eigen::Matrix4d matrix() const { return frameMatrix(position, pivot, scale, heading, pitch, bank); }
};

// The braces fill the fields by position: the order here has to follow the declarations in
// ScreenFrame, since swapped angles or vectors would still compile.
ScreenFrame frameOf(const Mapping& screen)
{
    const amath::Ctransform3D& t = screen.transform;
    return { t.getPos(), t.getPivot(), t.getScale(), t.getHeading(), t.getPitch(), t.getBank() };
}

std::vector<ScreenFrame> screenFrames(const SorelProject& project)
{
    std::vector<ScreenFrame> frames;
    for (const Mapping* screen : project.screens)
        frames.push_back(frameOf(*screen));
    return frames;
}

// Pivot and scale stay as constructed. The turned-move test relies on their being 0 and 1, because
// it builds its own matrix with those values.
amath::Ctransform3D rigid(const Avec3<double>& position, double heading, double pitch, double bank)
{
    amath::Ctransform3D t;
    t.setPos(position);
    t.setHeading(heading);
    t.setPitch(pitch);
    t.setBank(bank);
    return t;
}

// Takes the three values starting at `first` as a point; with first = 3 these are values 3, 4 and
// 5. The fourth coordinate 1 is what makes the translation of W count.
Eigen::Vector3d applied(const Eigen::Matrix4d& w, const std::vector<double>& values, size_t first)
{
    return (w * Eigen::Vector4d(values[first], values[first + 1], values[first + 2], 1.0)).head<3>();
}

// rfind(..., 0) matches at the start of the key only, so "cal/" does not cover "tarvikcal/5" and
// both prefixes have to be named.
bool isPose(const std::string& key)
{
    return key.rfind("cal/", 0) == 0 || key.rfind("tarvikcal/", 0) == 0;
}

// The rows a move with all parts chosen leaves alone: coordinates of a number without a projector
// record and the reference point whose position is still to be computed.
const std::set<std::string> kUnmoved { "coords/4", "tarvikCoords/14", "referenceCoords/101" };

// The sizes are asserted first, so at() and the index below cannot run past the rows read after
// the move.
void expectRestored(const std::map<std::string, std::vector<double>>& before,
    const std::map<std::string, std::vector<double>>& after)
{
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, values] : before) {
        ASSERT_EQ(after.at(key).size(), values.size()) << key;
        // The rotation vector of a pose is derived from its angles, checked on its own.
        for (size_t i = 0; i < values.size(); ++i) {
            if (!isPose(key) || i < 3 || i >= 6) {
                EXPECT_NEAR(after.at(key)[i], values[i], kStored) << key << " value " << i;
            }
        }
    }
}

} // namespace

using WorldTransformTest = WorldProjectTest;

// With no turn the expected result is plain addition, so each number can be checked by itself
// instead of through a matrix.
TEST_F(WorldTransformTest, HundredAlongXAddsToEveryChosenPartAndInverseTakesItOff)
{
    const auto before = stored();
    const auto screensBefore = screenFrames(project);
    const amath::Ctransform3D move = rigid(Avec3<double>(100, 0, 0), 0, 0, 0);

    // The first flag selects the inverse; the four after it choose reference points, calibration
    // data, camera poses and screens, in that order.
    world::transformWorld(&project, move, false, true, true, true, true);
    const auto after = stored();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [key, values] : before) {
        const std::vector<double>& moved = after.at(key);
        const bool shifts = !kUnmoved.count(key);
        // Points and corners are x, y, z triples; a pose's translation comes first.
        const size_t triples = isPose(key) ? 1 : values.size() / 3;
        for (size_t i = 0; i < values.size(); ++i) {
            // In a row of nine values there are three triples, so indexes 0, 3 and 6 are x. In a
            // pose only the first triple counts, otherwise its heading at index 6 would be
            // expected to grow by 100.
            const bool isX = i % 3 == 0 && i / 3 < triples;
            // The rotation vector of a pose is left to the turned-move test, which compares it
            // with the angles.
            if (isPose(key) && i >= 3 && i < 6)
                continue;
            EXPECT_DOUBLE_EQ(moved[i], values[i] + (shifts && isX ? 100.0 : 0.0)) << key << " value " << i;
        }
    }
    const auto screensAfter = screenFrames(project);
    // The count is asserted because the loop below indexes the snapshots by screen.
    ASSERT_EQ(screensAfter.size(), 3u) << "the project's own screen and the fixture's two";
    for (size_t s = 0; s < screensAfter.size(); ++s) {
        EXPECT_DOUBLE_EQ(screensAfter[s].position.x, screensBefore[s].position.x + 100) << "screen " << s;
        EXPECT_DOUBLE_EQ(screensAfter[s].position.y, screensBefore[s].position.y) << "screen " << s;
        EXPECT_NEAR(screensAfter[s].heading, screensBefore[s].heading, 1e-9) << "screen " << s;
        EXPECT_NEAR(screensAfter[s].pitch, screensBefore[s].pitch, 1e-9) << "screen " << s;
        EXPECT_NEAR(screensAfter[s].bank, screensBefore[s].bank, 1e-9) << "screen " << s;
        EXPECT_EQ(screensAfter[s].pivot, screensBefore[s].pivot) << "screen " << s;
        EXPECT_EQ(screensAfter[s].scale, screensBefore[s].scale) << "screen " << s;
    }

    world::transformWorld(&project, move, true, true, true, true, true);
    expectRestored(before, stored());
    for (size_t s = 0; s < screensBefore.size(); ++s)
        EXPECT_NEAR(screenFrames(project)[s].position.x, screensBefore[s].position.x, 1e-9);
}

TEST_F(WorldTransformTest, TurnedMoveIsOneMatrixOnEveryPartAndTheInverseRestoresThem)
{
    const auto before = stored();
    const auto screensBefore = screenFrames(project);
    // All three angles differ from zero, so a wrong order of the rotations would show.
    const Avec3<double> position(1200, -350, 80);
    const double heading = 33, pitch = -12, bank = 7;
    // The expected matrix comes from frameMatrix and not from the transform handed to the call,
    // which keeps the two sides of the comparison apart.
    const Eigen::Matrix4d w = frameMatrix(position, { 0, 0, 0 }, { 1, 1, 1 }, heading, pitch, bank);

    QSignalSpy screenSignals(project.screens[1], &Mapping::settingsChanged);
    world::transformWorld(&project, rigid(position, heading, pitch, bank), false, true, true, true, true);
    EXPECT_EQ(screenSignals.count(), 1);

    const auto after = stored();
    for (const auto& [key, values] : before) {
        const std::vector<double>& moved = after.at(key);
        // Rows left alone must be equal to the last digit, without a tolerance.
        if (kUnmoved.count(key)) {
            EXPECT_EQ(moved, values) << key;
            continue;
        }
        if (!isPose(key)) {
            for (size_t first = 0; first < values.size(); first += 3)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(moved[first + c], applied(w, values, first)[c], kStored) << key;
            continue;
        }
        // A pose turns with the world: its new frame is W times the old one.
        const Eigen::Matrix4d oldPose = frameMatrix(
            { values[0], values[1], values[2] }, { 0, 0, 0 }, { 1, 1, 1 }, values[6], values[7], values[8]);
        const Eigen::Matrix4d newPose = frameMatrix(
            { moved[0], moved[1], moved[2] }, { 0, 0, 0 }, { 1, 1, 1 }, moved[6], moved[7], moved[8]);
        // Whole frames are compared because different angles can describe the same rotation.
        // isApprox measures relative to the size of the matrices, so large translations widen the
        // allowed difference.
        EXPECT_TRUE(newPose.isApprox(w * oldPose, kStored)) << key << "\n" << newPose << "\n" << w * oldPose;
        // Built from the angles read back after the move, so this checks that values 3 to 5 and 6
        // to 8 of a row still describe one rotation.
        const Avec3<double> rotation = rigid({ 0, 0, 0 }, moved[6], moved[7], moved[8]).getPhiThetaCappa();
        EXPECT_NEAR(moved[3], rotation.x, kStored) << key;
        EXPECT_NEAR(moved[4], rotation.y, kStored) << key;
        EXPECT_NEAR(moved[5], rotation.z, kStored) << key;
    }
    // Both screens, pivot and scale included, stand where W puts them.
    const auto screensAfter = screenFrames(project);
    for (size_t s = 0; s < screensAfter.size(); ++s) {
        // Screens never pass through the database's seven decimals, hence the much tighter
        // tolerance.
        EXPECT_TRUE(screensAfter[s].matrix().isApprox(w * screensBefore[s].matrix(), 1e-12))
            << "screen " << s;
        EXPECT_EQ(screensAfter[s].pivot, screensBefore[s].pivot);
        EXPECT_EQ(screensAfter[s].scale, screensBefore[s].scale);
    }

    world::transformWorld(&project, rigid(position, heading, pitch, bank), true, true, true, true, true);
    expectRestored(before, stored());
    for (size_t s = 0; s < screensBefore.size(); ++s) {
        const ScreenFrame back = screenFrames(project)[s];
        EXPECT_NEAR((back.position - screensBefore[s].position).length(), 0, 1e-9) << "screen " << s;
        EXPECT_NEAR(back.heading, screensBefore[s].heading, 1e-9) << "screen " << s;
        EXPECT_NEAR(back.pitch, screensBefore[s].pitch, 1e-9) << "screen " << s;
        EXPECT_NEAR(back.bank, screensBefore[s].bank, 1e-9) << "screen " << s;
    }
}

TEST_F(WorldTransformTest, EachPartMovesOnlyItsOwnRows)
{
    struct Case
    {
        const char* name;
        std::array<bool, 4> parts; // reference points, calibration data, camera positions, screens
        // Keys whose rows must change. A row that is not listed must stay exactly as it was.
        std::set<std::string> moved;
        bool screensMove;
    };
    const std::vector<Case> cases {
        { "reference points with the old storage under -1", { true, false, false, false },
            { "coords/1", "tarvikCoords/11", "referenceCoords/100" }, false },
        { "calibration data of every record and every triangle", { false, true, false, false },
            { "coords/2", "coords/3", "tarvikCoords/12", "tarvikCoords/13", "triang/1", "triang/2" }, false },
        { "camera and Tarvik camera poses", { false, false, true, false },
            { "cal/0", "cal/1", "tarvikcal/5" }, false },
        { "screens", { false, false, false, true }, {}, true },
        { "nothing", { false, false, false, false }, {}, false },
    };
    // Heading turns x and y only, so z grows by 250 whatever the point. No moved row can therefore
    // come out equal to its old self by chance.
    const amath::Ctransform3D move = rigid(Avec3<double>(0, 0, 250), 90, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the undo of the case before may leave small rounding
        // differences.
        const auto before = stored();
        const auto screensBefore = screenFrames(project);
        world::transformWorld(&project, move, false, c.parts[0], c.parts[1], c.parts[2], c.parts[3]);
        const auto after = stored();
        // Compares two truths, so it fails both when a listed row stays and when another one
        // moves.
        for (const auto& [key, values] : before)
            EXPECT_EQ(after.at(key) != values, c.moved.count(key) == 1) << key;
        const auto screensAfter = screenFrames(project);
        for (size_t s = 0; s < screensAfter.size(); ++s)
            EXPECT_EQ(screensAfter[s].position.z != screensBefore[s].position.z, c.screensMove)
                << "screen " << s;
        // Puts the parts back so that the next case does not start from a moved project.
        world::transformWorld(&project, move, true, c.parts[0], c.parts[1], c.parts[2], c.parts[3]);
    }
}

TEST_F(WorldTransformTest, NothingChosenStillRebuildsCachesAndMarksWarpsStale)
{
    DbSqlite3& db = *project.database;
    // Fills the cache with the old values first; otherwise the direct writes below could show up
    // without any rebuild.
    db.updateCoordsCache();
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    // A row written behind the cache's back shows only once the cache is rebuilt.
    ASSERT_EQ(raw().exec("update coords set x = 55 where code = 2"), 0);
    ASSERT_EQ(raw().exec("update tarvikCoords set x = 66 where code = 12"), 0);
    // Taken after the direct writes, so that these do not count as changes made by the run.
    const auto before = stored();
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);

    world::transformWorld(
        &project, rigid(Avec3<double>(100, 0, 0), 0, 0, 0), false, false, false, false, false);
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(project.imageWarpsValid);
    EXPECT_FALSE(project.cameraWarpsValid);
    EXPECT_FALSE(project.idealWarpsValid);
    EXPECT_TRUE(db.coordsCacheValid);
    EXPECT_TRUE(db.tarvikCoordsCacheValid);
    std::vector<unsigned long> codes;
    std::vector<Avec3<double>> points;
    std::vector<double> errors;
    std::vector<std::string> names;
    db.getCoords(0, codes, points, errors, names, true);
    ASSERT_EQ(points.size(), 1u);
    // Only the direct write put 55 there, so reading it through the database object proves the
    // rebuild.
    EXPECT_EQ(points[0].x, 55);
    db.getTarvikCoords(0, codes, points, errors, true);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 66);
    // Rebuilt caches and stale warps are no change to the project, so it must not ask to be saved.
    EXPECT_EQ(modified.count(), 0);
    EXPECT_FALSE(project.isModified());
}

TEST_F(WorldTransformTest, CalibrationDataMarksTheProjectModifiedOnce)
{
    QSignalSpy settings(&project, &SorelProjectBase::settingsChanged);
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);
    world::transformWorld(&project, rigid(Avec3<double>(1, 0, 0), 0, 0, 0), false, false, true, false, false);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(modified.count(), 1);
    // The number of settings reports is left open; one is enough. The modified state, in contrast,
    // may be reported just once.
    EXPECT_GE(settings.count(), 1);
    // The inverse run changes the data again, but the project is already modified and the state
    // does not switch a second time.
    world::transformWorld(&project, rigid(Avec3<double>(1, 0, 0), 0, 0, 0), true, false, true, false, false);
    EXPECT_EQ(modified.count(), 1) << "already marked";
}

TEST(WorldTransformWithoutProject, NullOrClosedProjectIsLeftAlone)
{
    world::transformWorld(nullptr, amath::Ctransform3D(), false, true, true, true, true);
    SorelProject closed; // database object without a file
    // Starts at x = 5, so a move that slipped through would show as 105.
    closed.addScreen(Mapping::Cylindrical)->transform.setPos(5, 0, 0);
    world::transformWorld(&closed, rigid(Avec3<double>(100, 0, 0), 0, 0, 0), false, true, true, true, true);
    EXPECT_EQ(closed.screens.back()->transform.getPos().x, 5);
}
