/*
 * Runs whole pipelines without a user on a simulated project and measures the results. The first
 * test compares the camera poses and 3D points in the database with the known geometry of the
 * scene, then runs again and expects the same row counts. The second takes the pictures of one
 * position away and follows the failure into the error flag, the messages and the log. A run is
 * init, then the event loop until the end; the error flag has to be read before shutdown, which
 * clears it.
 */
#include "HeadlessProject.h"
#include "PipelineFixture.h"
#include "WorkerProject.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/Pipeline.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>

#include <algorithm>
#include <map>

namespace {

// Counts the rows through a connection of its own, so it sees what was really committed to the
// database file.
std::map<std::string, long long> rowCounts(const QString& database)
{
    RawDb raw(database, kTestDatabaseKey, false);
    std::map<std::string, long long> counts;
    for (const char* table : { "gray", "points", "coords", "triang", "cal", "markers" })
        counts[table] = raw.integer(std::string("select count(*) from ") + table);
    return counts;
}

// The calling order of the command-line run: prepare, init, run from the event loop, outcome, shutdown.
bool runOnce(WorkerProject& hall, Pipeline& pipeline)
{
    hall.worker.prepareRunPipeline();
    if (pipeline.initialized())
        pipeline.shutdown();
    if (!pipeline.init(hall.project.PosInvokeAction.toLocal8Bit().toStdString()))
        return false;
    const bool ended = pipelinefixture::runToEnd(pipeline, 240000);
    const bool ok = ended && !pipeline.isWithError();
    pipeline.shutdown();
    return ok;
}

TEST(PipelineHeadless, UnattendedRunFindsPosesPointsAndMeshes)
{
    WorkerProject hall { { 0, 1 } };
    const headless::Truth truth = headless::truth();
    ASSERT_TRUE(headless::writeProject(hall, truth));
    DbSqlite3& db = *hall.project.database;

    Pipeline pipeline(&hall.worker);
    pipeline.setInteractive(false);
    ModalWatchdog watchdog;
    MessageCatcher messages;
    ASSERT_TRUE(runOnce(hall, pipeline)) << messages.messages().join('\n').toStdString();
    EXPECT_TRUE(watchdog.seen.isEmpty()) << watchdog.seen.join(',').toStdString();
    EXPECT_TRUE(hall.project.resultsUpToDate);

    for (int n : { 0, 1 }) {
        SCOPED_TRACE(n);
        cv::Vec3d t, r, angles;
        std::string camera;
        ASSERT_TRUE(db.getCal(n, t, r, angles, camera, false));
        // The camera may be off by less than 10 in the units of the scene and its direction by
        // less than 0.2 degrees, each against the entry of truth with the same number.
        EXPECT_LT(cv::norm(t - truth.cameraCentre[size_t(n)]), 10.0) << t;
        EXPECT_LT(headless::degreesBetween(r, truth.cameraRvec[size_t(n)]), 0.2) << r;
    }

    for (int projector : { 0, 1 }) {
        SCOPED_TRACE(projector);
        std::vector<unsigned long> grayCodes;
        std::vector<amath::Avec2<int>> pixels;
        db.getGray(projector, grayCodes, pixels, false);
        // Ties each gray code to the true screen point of its projector pixel, so a stored 3D
        // point can be compared by its code although the two tables may differ in order and size.
        std::map<unsigned long, cv::Vec3d> expected;
        for (size_t i = 0; i < grayCodes.size() && i < pixels.size(); ++i)
            expected[grayCodes[i]] = truth.screenPoint(projector, pixels[i].x, pixels[i].y);
        std::vector<unsigned long> codes;
        std::vector<cv::Vec3d> points;
        db.getCoords(projector, codes, points);
        // Nearly every dot of the 25 × 15 grid.
        EXPECT_GE(codes.size(), 360u);
        std::vector<double> errors, heights;
        for (size_t i = 0; i < codes.size(); ++i) {
            const auto found = expected.find(codes[i]);
            ASSERT_NE(found, expected.end()) << codes[i];
            errors.push_back(cv::norm(points[i] - found->second));
            heights.push_back(std::abs(points[i][2]));
        }
        ASSERT_FALSE(errors.empty());
        std::sort(errors.begin(), errors.end());
        std::sort(heights.begin(), heights.end());
        // Projector 1 is seen from both positions, projector 0 once: its dots are put on the screen.
        EXPECT_LT(errors[errors.size() / 2], 2.0);
        EXPECT_LT(errors[errors.size() * 95 / 100], 5.0);
        if (projector == 0) {
            // The last sorted height is the largest distance from the plane z = 0, so this limit
            // holds for each point of projector 0.
            EXPECT_LT(heights.back(), 0.5);
        }

        std::vector<cv::Vec3d> corners;
        std::vector<unsigned long> indices;
        db.getTriangles(projector, corners, indices);
        EXPECT_GT(indices.size(), 300u);
    }

    // A second run replaces what the first stored.
    const std::map<std::string, long long> first = rowCounts(hall.project.databasePath());
    ASSERT_TRUE(runOnce(hall, pipeline)) << messages.messages().join('\n').toStdString();
    // Rows added instead of replaced would make the counts grow. The check below keeps two empty
    // runs from passing as equal; 360 points for each of two projectors already give 720.
    EXPECT_EQ(rowCounts(hall.project.databasePath()), first);
    EXPECT_GT(first.at("coords"), 700);
}

} // namespace

// The same hall with the dot pictures of position 1 gone: its capture fails and says so in the log.
TEST(PipelineHeadless, FailedCaptureIsLoggedAsFailure)
{
    WorkerProject hall { { 0, 1 } };
    ASSERT_TRUE(headless::writeProject(hall, headless::truth()));
    ASSERT_TRUE(QDir(QDir(hall.project.getPath().pict).filePath(QStringLiteral("simul_prj_1_pos_1")))
                    .removeRecursively());
    Pipeline pipeline(&hall.worker);
    pipeline.setInteractive(false);
    ModalWatchdog watchdog;
    MessageCatcher messages;
    ASSERT_TRUE(pipeline.init("process images"));
    ASSERT_TRUE(pipelinefixture::runToEnd(pipeline, 240000));
    EXPECT_TRUE(pipeline.isWithError());
    EXPECT_TRUE(watchdog.seen.isEmpty());
    EXPECT_EQ(messages.count(QStringLiteral("####################\tERROR\t##################")), 1);
    const QJsonArray log = pipelinefixture::readRunLog(
        QDir(hall.project.projectFolder).filePath(QStringLiteral("fsm/fsm_log.json")));
    ASSERT_FALSE(log.isEmpty());
    // The last entry is the one that matters: the run ends at the failed capture, so no later step
    // may log after it.
    const QJsonObject last = log.last().toObject().value("event").toObject().value("Description").toObject();
    EXPECT_EQ(last.value("step").toString(), QStringLiteral("process"));
    EXPECT_EQ(last.value("command").toString(), QStringLiteral("process images"));
    EXPECT_EQ(last.value("result").toString(), QStringLiteral("Failure"));
}
