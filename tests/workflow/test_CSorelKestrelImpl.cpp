/*
 * Runs worker commands, mainly on a project whose pictures already lie on disk, and checks which
 * outcome signal ends them, with which text, and what the database then holds. The fixture writes
 * dot pictures and strip scans for projectors 0 and 2; a test sets simulation and commandKind and
 * calls processPosition, or calls a slot such as takeAndProcess. Project, folders and database are
 * shared by the commands of one test, so what one command leaves is there for the next unless the
 * test clears it. commandKind must be set before a direct processPosition call, as a cancelled
 * command leaves it at Cancel.
 */
#include "CaptureFolders.h"
#include "WorkerProject.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>

namespace {

using Kind = CSorelKestrelImpl::CommandKind;

// The tests compare these texts as whole strings, so the different spelling in the Tarvik variants
// is part of what is expected.
const char* const kTakeAndProcess
    = "Error in [Take and Process]: image acquisition and processing produced an error.";
const char* const kTakeAndProcessTarvik
    = "Error in [Take and Process]: image aquisition and processing produced an error.";
const char* const kFast
    = "Error in [Fast Take and Process]: image acquisition and processing produced an error.";
const char* const kFastTarvik
    = "Error in [Fast Take and Process]: image aquisition and processing produced an error.";
const char* const kTaking = "Error while taking graycode images.";
const char* const kProcessing = "Error while processing graycode images.";
const char* const kProcessId
    = "Error in [Process ID handling]: Check additional image acquisition settings, e.g. "
      "for structured light scanning.";
const char* const kProcessIdTarvik = "Error in [Process ID handling]: Check additional image aquisition "
                                     "settings, e.g. for structured light scanning.";

// The grid has 25 × 15 dots; at least 99 % of them come back from a clean scene.
constexpr int kEnoughPoints = 372;

// Projectors 0 and 2 (1 deleted) with the pictures of an earlier capture at position 0: dots and strip
// scans of both in the ordinary folders, the dots of projector 2 in the Tarvik folder.
class Dispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hall.ready());
        hall.addFileCamera("7031", pinholeLens(1400, 960, 540));
        SorelProjectKestrel& p = hall.project;
        p.CalibrationMode = 0;
        p.structuredLight.inverse = false; // the scenes hold no inverse frames
        for (auto& entry : p.baseProjectors)
            entry.second->detection.mode = 0;
        // The picture folders written below end in pos_0, so the new position has to get number 0.
        ASSERT_EQ(p.addPosition(QStringLiteral("7031"), { 0, 2 }, 0), 0);
        // Flags are indexed by projector number: Tarvik position 0 selects projector 2 alone,
        // which is why just that projector has a Tarvik capture.
        db().addPosition(0, { false, false, true }, { 0, 0, 0 }, true);
        // Ties the Tarvik position to the camera by its serial;
        // TarvikPicturesWithoutCameraFailOnce replaces this entry to break the tie.
        db().setCal(0, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "7031", true);

        const Tpath path = p.getPath();
        // The captures are written with differing camera arguments: 1 and 3 for the dots, 11 and
        // 13 for the strips, and 7 for the Tarvik dots.
        for (int number : { 0, 2 }) {
            ASSERT_TRUE(capturefolders::writeDotCapture(
                dotFolder(number), capturefolders::camera(number + 1), false));
            ASSERT_TRUE(capturefolders::writeStripScan(
                QDir(path.pict).filePath(QStringLiteral("gray_prj_%1_pos_0").arg(number)),
                capturefolders::camera(number + 11), 4, 0, false));
        }
        ASSERT_TRUE(capturefolders::writeDotCapture(tarvikFolder(2), capturefolders::camera(7), false));
    }

    DbSqlite3& db() { return *hall.project.database; }
    QString dotFolder(int number) const
    {
        return QDir(hall.project.getPath().pict).filePath(QStringLiteral("simul_prj_%1_pos_0").arg(number));
    }
    QString tarvikFolder(int number) const
    {
        return QDir(hall.project.getPath().tarvikPict)
            .filePath(QStringLiteral("tarvik_%1_pos_0").arg(number));
    }
    QString stripFolder(int number) const
    {
        return QDir(hall.project.getPath().pict).filePath(QStringLiteral("gray_prj_%1_pos_0").arg(number));
    }

    // Hides files for one scope.
    struct Hidden
    {
        // Original names of the files that were really renamed; a file that could not be renamed
        // is not listed and so not touched again.
        QStringList files;
        // Renaming back in the destructor also covers a test that leaves the scope early through a
        // failed ASSERT.
        ~Hidden()
        {
            for (const QString& f : files)
                QFile::rename(f + QStringLiteral(".hidden"), f);
        }
        void hide(const QString& f)
        {
            if (QFile::rename(f, f + QStringLiteral(".hidden")))
                files << f;
        }
    };

    // Whether the simulation flags of project, capture objects and camera all equal on.
    bool simulationIs(bool on)
    {
        bool same = hall.project.SIMUL == on && hall.camera->simulation == on;
        for (auto& entry : hall.project.baseProjectors)
            same = same && entry.second->simulation == on;
        return same;
    }

    WorkerProject hall { { 0, 2 } };
};

} // namespace

// Walks one table of kind, project mode, simulation and hidden files on a single project, so each
// row first puts the mode, the flags and the stored points into a known state.
TEST_F(Dispatch, EveryKindEndsWithOneSignalAndRestoresSimulation)
{
    // Dots takes img_4.jpg out of the three dot folders, and Strips takes GraycodeHor_3.tif out of
    // both strip folders. One absent picture of a series is enough to make the reading of that
    // series fail.
    enum Missing { None, Dots, Strips };
    struct Case
    {
        // A plain number instead of the enum, so that rows can hold 5 and 7, which have to be
        // refused with the same text as Cancel.
        quint32 kind;
        bool tarvik;
        bool simul;
        Missing missing;
        const char* error; // null: runFinished()
    };
    const std::vector<Case> cases {
        { Kind::TakeAndProcess, false, true, None, nullptr },
        { Kind::TakeAndProcess, false, true, Dots, kTakeAndProcess },
        { Kind::TakeImages, false, true, None, nullptr },
        { Kind::TakeImages, false, true, Dots, kTaking },
        { Kind::ProcessImages, false, true, None, nullptr },
        { Kind::ProcessImages, false, true, Dots, kProcessing },
        { Kind::FastTakeAndProcess, false, true, None, nullptr },
        { Kind::FastTakeAndProcess, false, true, Dots, kFast },
        // Only the strip scan decides the strip kinds.
        { Kind::TakeAndProcessStrips, false, true, Dots, nullptr },
        { Kind::TakeAndProcessStrips, false, true, Strips, kTakeAndProcess },
        { Kind::TakeImagesStrips, false, true, Dots, nullptr },
        { Kind::TakeImagesStrips, false, true, Strips, kTakeAndProcess },
        { Kind::ProcessImagesStrips, false, true, None, nullptr },
        { Kind::ProcessImagesStrips, false, true, Strips, kTakeAndProcess },
        { Kind::Cancel, false, true, None, kProcessId },
        { 5, false, true, None, kProcessId },
        // The replaying kinds of a live project switch simulation on and off again, also on failure.
        { Kind::ProcessImages, false, false, None, nullptr },
        { Kind::ProcessImages, false, false, Dots, kProcessing },
        { Kind::ProcessImagesStrips, false, false, None, nullptr },
        { Kind::ProcessImagesStrips, false, false, Strips, kTakeAndProcess },
        { Kind::Cancel, false, false, None, kProcessId },
        // Tarvik projects never scan strips; their texts keep their own spelling.
        { Kind::TakeAndProcess, true, true, None, nullptr },
        { Kind::TakeAndProcess, true, true, Dots, kTakeAndProcessTarvik },
        { Kind::TakeAndProcessStrips, true, true, Strips, nullptr },
        { Kind::TakeAndProcessStrips, true, true, Dots, kTakeAndProcessTarvik },
        { Kind::TakeImages, true, true, Dots, nullptr }, // the pictures' result is not examined
        { Kind::TakeImagesStrips, true, true, Dots, nullptr },
        { Kind::ProcessImages, true, true, Dots, kProcessing },
        { Kind::ProcessImagesStrips, true, true, Dots, kTakeAndProcessTarvik },
        { Kind::FastTakeAndProcess, true, true, None, nullptr },
        { Kind::FastTakeAndProcess, true, true, Dots, kFastTarvik },
        { Kind::Cancel, true, true, None, kProcessIdTarvik },
        { 7, true, true, None, kProcessIdTarvik },
        { Kind::ProcessImages, true, false, None, nullptr },
        { Kind::ProcessImagesStrips, true, false, Dots, kTakeAndProcessTarvik },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.tarvik ? " Tarvik" : "")
                                        << (c.simul ? " SIMUL" : " live") << " missing " << c.missing);
        SorelProjectKestrel& p = hall.project;
        p.tarvikMode = c.tarvik;
        p.setCameraSystemSimulationMode(c.simul);
        // Without this the points of an earlier row could satisfy the count at the end of this
        // one.
        db().deletePoints(0, false);
        db().deleteTarvikPoints(2, 0);
        // Declared inside the loop body so that the pictures are back in place before the next row
        // starts.
        Hidden hidden;
        // Both modes' folders are treated alike; the row's mode decides which of them the worker
        // reads.
        if (c.missing == Dots)
            for (const QString& folder : { dotFolder(0), dotFolder(2), tarvikFolder(2) })
                hidden.hide(QDir(folder).filePath(QStringLiteral("img_4.jpg")));
        if (c.missing == Strips)
            for (int number : { 0, 2 })
                hidden.hide(QDir(stripFolder(number)).filePath(QStringLiteral("GraycodeHor_3.tif")));

        std::vector<bool> selection;
        std::vector<int> numbers;
        // Reads the flags stored for the row's mode: projectors 0 and 2 for an ordinary row,
        // projector 2 alone for a Tarvik row.
        db().getPosition(0, selection, numbers, c.tarvik);
        // Created just before the command, so the spies count this command's signals and none from
        // the preparation.
        Outcome outcome(hall.worker);
        hall.worker.commandKind = c.kind;
        hall.worker.processPosition(0, selection);

        // The sum catches a command that emits both signals or neither; the branch below then
        // tells which one it was.
        EXPECT_EQ(outcome.total(), 1);
        if (c.error) {
            EXPECT_EQ(outcome.failed.count(), 1);
            EXPECT_EQ(outcome.error(), QString::fromLatin1(c.error));
        } else {
            EXPECT_EQ(outcome.finished.count(), 1) << outcome.error().toStdString();
        }
        EXPECT_TRUE(simulationIs(c.simul));

        // The kinds that must leave dots in the database. TakeImages and TakeImagesStrips are left
        // out, as they end without a demand on stored points.
        const bool processesDots = c.kind == Kind::TakeAndProcess || c.kind == Kind::ProcessImages
            || c.kind == Kind::FastTakeAndProcess || c.kind == Kind::TakeAndProcessStrips
            || c.kind == Kind::ProcessImagesStrips;
        // Success alone does not promise points: TakeAndProcessStrips with Dots missing ends with
        // runFinished(). The count is therefore demanded just where no file was hidden.
        if (processesDots && c.missing == None && !c.error) {
            if (c.tarvik) {
                EXPECT_GE(db().getNumberOfPoints(2, 0, true), kEnoughPoints);
            } else {
                EXPECT_GE(db().getNumberOfPoints(0, 0, false), kEnoughPoints);
                EXPECT_GE(db().getNumberOfPoints(2, 0, false), kEnoughPoints);
            }
        }
    }
}

// Compares the recorded output calls of both projectors during one command. With two measurements,
// each output is blanked twice, and after each blanking it is either opened or closed, depending
// on whose turn it is.
TEST_F(Dispatch, BlanksEveryChannelAndLightsOnlyTheMeasuredProjector)
{
    hall.project.setCameraSystemSimulationMode(true);
    // Earlier calls, such as those from the set-up, are already recorded; remembering the length
    // allows the command's own calls to be cut out.
    std::map<int, size_t> before;
    for (int number : { 0, 2 })
        before[number] = hall.outputs.callsOf(number).size();
    Outcome outcome(hall.worker);
    hall.worker.commandKind = Kind::TakeAndProcess;
    hall.worker.processPosition(0, { true, false, true });
    ASSERT_EQ(outcome.finished.count(), 1) << outcome.error().toStdString();

    // The four calls of one blanking, in order. The second blanking is later found by searching
    // for this exact run.
    const std::vector<std::string> blank { "clear 0 0 0", "switchMode 0", "setAlpha 0", "setBeta 0" };
    for (int number : { 0, 2 }) {
        SCOPED_TRACE(number);
        const std::vector<std::string> all = hall.outputs.callsOf(number);
        const std::vector<std::string> calls(all.begin() + std::ptrdiff_t(before[number]), all.end());
        std::vector<std::string> shutter;
        // The search text is also contained in "deactivateProjector", so this one test collects
        // both the opening and the closing calls in their order.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(shutter),
            [](const std::string& call) { return call.find("activateProjector") != std::string::npos; });
        // Projector 0 is measured first, then projector 2.
        EXPECT_EQ(shutter,
            number == 0 ? (std::vector<std::string> { "activateProjector", "deactivateProjector" })
                        : (std::vector<std::string> { "deactivateProjector", "activateProjector" }));
        // Each measurement starts with the blanking of every channel, without a swap.
        std::vector<std::string> start(blank);
        // Four blanking calls and the first shutter call make the 5 calls that are compared below.
        start.push_back(shutter.front());
        ASSERT_GE(calls.size(), start.size());
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), start);
        // Starts after the first 5 calls, so it cannot find the first blanking again. How many
        // calls lie between the two is left open, since the measured projector also shows its
        // patterns.
        const auto second = std::search(calls.begin() + 5, calls.end(), blank.begin(), blank.end());
        ASSERT_NE(second, calls.end());
        // Four calls after the start of the second blanking comes the call that follows it
        // directly, which must be the shutter call of the second measurement.
        EXPECT_EQ(*(second + 4), shutter.back());
    }
}

// Cancels in the middle of a command: projector 0 is finished and stored, projector 2 is never
// stored, and the command still ends with exactly one signal, the error.
TEST_F(Dispatch, CancelFailsTheCommandAndKeepsTheProjectorsDone)
{
    hall.project.setCameraSystemSimulationMode(true);
    // The first projector's stored result marks the project changed; the cancel comes from there.
    QObject::connect(&hall.project, &SorelProjectBase::settingsChanged, &hall.worker,
        &CSorelKestrelImpl::cancelProcessing);
    struct Case
    {
        quint32 kind;
        const char* error;
    };
    // The three kinds each report the cancel with their own failure text, as there is no separate
    // text for it.
    for (const Case& c :
        { Case { Kind::TakeAndProcess, kTakeAndProcess }, Case { Kind::ProcessImages, kProcessing },
            Case { Kind::TakeAndProcessStrips, kTakeAndProcess } }) {
        SCOPED_TRACE(c.kind);
        // Clears the previous round, so that the points of projector 0 are from this round and the
        // 0 for projector 2 means something.
        db().deletePoints(0, false);
        Outcome outcome(hall.worker);
        hall.worker.commandKind = c.kind;
        hall.worker.processPosition(0, { true, false, true });
        EXPECT_EQ(outcome.total(), 1);
        EXPECT_EQ(outcome.error(), QString::fromLatin1(c.error));
        EXPECT_GE(db().getNumberOfPoints(0, 0, false), kEnoughPoints);
        EXPECT_EQ(db().getNumberOfPoints(2, 0, false), 0);
        // The cancel works by overwriting the kind, so the kind has to be set anew in each round.
        EXPECT_EQ(hall.worker.commandKind, quint32(Kind::Cancel));
        EXPECT_TRUE(simulationIs(true));
    }
    // The kind stays 0 until a command slot sets it: a direct call fails as an unknown kind.
    Outcome outcome(hall.worker);
    hall.worker.processPosition(0, { true, false, true });
    EXPECT_EQ(outcome.total(), 1);
    EXPECT_EQ(outcome.error(), QString::fromLatin1(kProcessId));
}

// Captures position 0 twice, the second time with a picture gone. The equal count shows that a
// failed detection does not cost the points already stored.
TEST_F(Dispatch, FailedRecaptureKeepsTheStoredPoints)
{
    hall.project.setCameraSystemSimulationMode(true);
    Outcome first(hall.worker);
    hall.worker.takeAndProcess(0);
    ASSERT_EQ(first.finished.count(), 1) << first.error().toStdString();
    const int stored = db().getNumberOfPoints(0, 0, false);
    ASSERT_GE(stored, kEnoughPoints);

    // Removed for good rather than hidden, because no later command needs it and the project
    // folder goes with the fixture.
    QFile::remove(QDir(dotFolder(0)).filePath(QStringLiteral("img_4.jpg")));
    Outcome second(hall.worker);
    hall.worker.takeAndProcess(0);
    EXPECT_EQ(second.total(), 1);
    EXPECT_EQ(second.error(), QString::fromLatin1(kTakeAndProcess));
    EXPECT_EQ(db().getNumberOfPoints(0, 0, false), stored);
}

// Another program is writing the database (it holds the write lock, reads still work) while a new
// result of projector 0 is stored.
TEST_F(Dispatch, UnstoredResultFailsTheCommandAndKeepsThePreviousOneWhole)
{
    hall.project.setCameraSystemSimulationMode(true);
    Outcome first(hall.worker);
    hall.worker.takeAndProcess(0);
    ASSERT_EQ(first.finished.count(), 1) << first.error().toStdString();
    // A second connection to the same database file, which can hold a lock against the worker's
    // connection and read the rows independently of it.
    RawDb other(hall.project.databasePath(), kTestDatabaseKey, false);
    // The tags 'g' and 'p' keep the rows of the two tables apart, and the ordering by tag and code
    // gives both reads the same sequence, so they can be compared as vectors.
    const std::string rowsOfProjector0
        = "select 'g', code, x, y from gray where projector=0 union all "
          "select 'p', code, x, y from points where projector=0 and pos=0 order by 1, 2";
    const auto before = other.rows(rowsOfProjector0);
    // The full grid of 25 × 15 = 375 decoded dots plus at least 372 sightings, so 747 rows or
    // more. This makes sure that there is a real result to lose.
    ASSERT_GE(before.size(), size_t(375 + kEnoughPoints));

    // The lock outlasts any wait of the connection; no wait keeps the test short.
    sqlite3_busy_timeout(db().db, 0);
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the worker's
    // store is bound to meet it.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    MessageCatcher messages;
    Outcome second(hall.worker);
    hall.worker.commandKind = Kind::TakeAndProcess;
    // Selects projector 0 alone, so the command has a single result to store and its failure
    // decides the outcome.
    hall.worker.processPosition(0, { true, false, false });
    EXPECT_EQ(second.total(), 1);
    EXPECT_EQ(second.error(), QString::fromLatin1(kTakeAndProcess));
    EXPECT_TRUE(messages.contains("sorel.workflow",
        QStringLiteral("Projector 0, position 0: the result was not stored in the project database")))
        << messages.messages().join('\n').toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("database is locked); the previous result is kept.")));
    ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
    // Whole rows of both tables are compared instead of counts, so a result replaced in one table
    // but not in the other would show as well.
    EXPECT_EQ(other.rows(rowsOfProjector0), before);
}

// Number 1 is selected although it was deleted. The flag must not slide on to the next existing
// projector: 1 is skipped with a single message, 0 and 2 are measured, and the command succeeds.
TEST_F(Dispatch, SelectionFlagsAreProjectorNumbers)
{
    hall.project.setCameraSystemSimulationMode(true);
    MessageCatcher messages;
    Outcome outcome(hall.worker);
    hall.worker.commandKind = Kind::TakeAndProcess;
    hall.worker.processPosition(0, { true, true, true });
    EXPECT_EQ(outcome.finished.count(), 1) << outcome.error().toStdString();
    EXPECT_EQ(outcome.total(), 1);
    EXPECT_EQ(
        messages.count(QStringLiteral("Projector 1 is selected but has no capture object: skipped.")), 1);
    EXPECT_GE(db().getNumberOfPoints(0, 0, false), kEnoughPoints);
    EXPECT_GE(db().getNumberOfPoints(2, 0, false), kEnoughPoints);
    EXPECT_EQ(db().getNumberOfPoints(1, 0, false), 0);
    // New points make the computed 3D data stale, so storing them has to clear this flag and mark
    // the project as changed.
    EXPECT_FALSE(hall.project.resultsUpToDate);
    EXPECT_TRUE(hall.project.modified);
}

TEST_F(Dispatch, TarvikPicturesWithoutCameraFailOnce)
{
    hall.project.setCameraSystemSimulationMode(true);
    hall.project.tarvikMode = true;
    // Replaces the camera of Tarvik position 0 by a serial that no camera of the project has.
    db().deleteCal(0, true);
    db().setCal(0, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "9999", true);
    MessageCatcher messages;
    Outcome outcome(hall.worker);
    // Unlike pictures that are missing, which a Tarvik TakeImages lets pass in the table above, a
    // camera that cannot be selected fails the command.
    hall.worker.takeImages(0);
    EXPECT_EQ(outcome.total(), 1);
    EXPECT_EQ(outcome.error(), QString::fromLatin1(kTaking));
    EXPECT_EQ(messages.count(QStringLiteral("Can't select current camera.")), 1);
}

TEST(CSorelKestrelImpl, PrepareRunPipelineClearsOnlyTheTarvikCoordinates)
{
    WorkerProject hall({ 0 });
    ASSERT_TRUE(hall.ready());
    DbSqlite3& db = *hall.project.database;
    using P = amath::Avec3<double>;
    // One dot of projector 0 in each table under the same code; a code's first digit is the
    // projector number plus one.
    db.setTarvikCoords(0, { 1000000UL }, { P(1, 2, 3) }, { 0.5 }, 3);
    db.setCoords(0, { 1000000UL }, { P(4, 5, 6) }, { 0.1 });
    hall.worker.prepareRunPipeline();
    std::vector<unsigned long> codes;
    std::vector<P> points;
    std::vector<double> errors;
    db.getTarvikCoords(0, codes, points, errors, false);
    EXPECT_TRUE(codes.empty());
    std::vector<cv::Vec3d> coords;
    db.getCoords(0, codes, coords);
    EXPECT_EQ(codes.size(), 1u);

    // A worker without a project has no database to clear; it must log that once and return.
    CSorelKestrelImpl without(nullptr);
    MessageCatcher messages;
    without.prepareRunPipeline();
    EXPECT_EQ(messages.count(
                  QStringLiteral("Error delete tarvikpoints and tarvikcoords. Reason: no database object")),
        1);
}

TEST(CSorelKestrelImpl, ProjectWithoutProjectorsSucceedsAtOnce)
{
    // An empty list leads to no channels, and ready() still holds because 0 projectors were asked
    // for.
    WorkerProject hall({});
    ASSERT_TRUE(hall.ready());
    for (quint32 kind :
        { quint32(Kind::TakeAndProcess), quint32(Kind::TakeImages), quint32(Kind::ProcessImages),
            quint32(Kind::FastTakeAndProcess), quint32(Kind::TakeAndProcessStrips),
            quint32(Kind::TakeImagesStrips), quint32(Kind::ProcessImagesStrips) }) {
        SCOPED_TRACE(kind);
        Outcome outcome(hall.worker);
        hall.worker.commandKind = kind;
        // Position 3 was never added. With an empty selection there is nothing to measure, so
        // every kind here ends well without needing it.
        hall.worker.processPosition(3, {});
        EXPECT_EQ(outcome.total(), 1);
        EXPECT_EQ(outcome.finished.count(), 1) << outcome.error().toStdString();
        // Also holds for the two processing kinds, which switch simulation on for the replay in a
        // live project.
        EXPECT_FALSE(hall.project.SIMUL);
    }
}
