/*
 * Runs the window's 3D generation on hall projects written to disk and checks what it leaves in
 * the database, the project flags and the status bar. A loader has to come first in a test,
 * because it fills the window that project() and rows() read from. For a measured hall,
 * takeRunRows() keeps the rows of the full unattended run as the reference and empties the tables,
 * so rows found later can only come from the command under test. Timers watch or abort the
 * progress dialog while the command is still running.
 */
#include "HallCopy.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/WorkerProject.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The headless hall (projectors 0 and 1) in a window, measured and triangulated by one unattended run.
class Generate3dWindowTest : public WindowFixture
{
protected:
    // The checks in here are EXPECT ones because ASSERT needs a function returning void. A failed
    // load is therefore reported, but the test carries on with the window.
    MainWindowKestrel& loadHall(bool measured)
    {
        const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
        EXPECT_FALSE(file.isEmpty());
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(window->loadProject(file));
        if (measured) {
            window->setUnattended(true);
            // The spy has to exist before the trigger, or a run that ends early would go unnoticed
            // and the wait would use up its 240000 ms.
            QSignalSpy ended(window.get(), &MainWindowKestrel::unattendedRunEnded);
            window->findChild<QAction*>(QStringLiteral("actionRunPipeline"))->trigger();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 240000));
            window->setUnattended(false);
            // QList::value() gives a default value when the index is out of range, so a run that
            // timed out yields 0 here instead of a crash.
            EXPECT_EQ(ended.value(0).value(0).toInt(), int(MainWindowKestrel::RunFinished));
        }
        return *window;
    }
    // A hall of projector numbers 3 and 7 (rows 0 and 1) without measurements.
    MainWindowKestrel& loadNumberedHall()
    {
        // The lambda returns nothing, which is what permits ASSERT_TRUE inside it. A failure there
        // leaves the lambda only, not this method.
        const QString folder
            = writeHallCopy(parent, QStringLiteral("numbered"), { 3, 7 }, [](WorkerProject& hall) {
                  hall.addFileCamera("7031", pinholeLens(1000, 960, 540));
                  // The selection, the file camera and the camera database carry the same serial,
                  // since the command finds its camera by serial.
                  hall.project.setSelectedCamera(QStringLiteral("7031"));
                  hall.project.setCameraSystemSimulationMode(true);
                  ASSERT_TRUE(writeCameraDatabase(hall.folder, QStringLiteral("camera.dbz"), { "7031" }));
              });
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        return *window;
    }
    // Dereferences the current project, so it may be called only after a loader has succeeded.
    SorelProjectKestrel& project() { return *window->currentProject(); }
    // The stored rows of a table for a projector, without their row ids.
    Rows rows(const char* table, int projector)
    {
        // A name other than "coords" gets the triangle columns, so table has to be "coords" or
        // "triang". Leaving out the id lets rows that were deleted and stored again compare equal,
        // while ordering by it makes the stored order part of the comparison.
        const std::string columns = std::string(table) == "coords"
            ? "code, x, y, z, err, name"
            : "code0, code1, code2, p0x, p0y, p0z, p1x, p1y, p1z, p2x, p2y, p2z";
        RawDb raw(project().databasePath(), kTestDatabaseKey, false);
        return raw.rows("select " + columns + " from " + table
            + " where projector = " + std::to_string(projector) + " order by id");
    }
    // The rows the run stored for both projectors, then gone from the database.
    std::vector<std::pair<Rows, Rows>> takeRunRows()
    {
        // Index n holds projector n: first its coordinates, second its triangles. This works
        // because loadHall() numbers its projectors 0 and 1.
        std::vector<std::pair<Rows, Rows>> stored;
        for (int n : { 0, 1 }) {
            stored.emplace_back(rows("coords", n), rows("triang", n));
            // Without a lower bound, a run that stored nothing would make the later comparisons
            // pass on empty lists.
            EXPECT_GT(stored.back().first.size(), 300u) << n;
            EXPECT_GT(stored.back().second.size(), 300u) << n;
        }
        project().database->deleteMeasuredCoordsAndTriangles();
        // Both flags start out false, so a test that later finds one true knows that the command
        // set it.
        project().resultsUpToDate = false;
        project().setModified(false);
        return stored;
    }
};

TEST_F(Generate3dWindowTest, StoresTheRowsOfTheAutomaticRun)
{
    MainWindowKestrel& w = loadHall(true);
    const auto stored = takeRunRows();
    QAction* generate = w.findChild<QAction*>(QStringLiteral("actionGenerate3d"));
    ASSERT_TRUE(generate);
    EXPECT_TRUE(generate->isEnabled());
    // Outlier rejection has to be off here, because it may drop coordinate rows and the comparison
    // below expects every row of the run.
    ASSERT_FALSE(project().RANSAC);
    // Nothing waits after this call, so the command has to finish inside trigger(), or the rows
    // and the message would be read too early.
    generate->trigger();
    for (int n : { 0, 1 }) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rows("coords", n), stored[size_t(n)].first);
        EXPECT_EQ(rows("triang", n), stored[size_t(n)].second);
    }
    // Each arg() fills the lowest marker still open, so the order is points then triangles of
    // projector 0, then the same of projector 1.
    EXPECT_EQ(w.statusBar()->currentMessage(),
        QStringLiteral("Generate 3D done: projector 0: %1 points, %2 triangles; projector 1: %3 points, %4 "
                       "triangles")
            .arg(stored[0].first.size())
            .arg(stored[0].second.size())
            .arg(stored[1].first.size())
            .arg(stored[1].second.size()));
    EXPECT_TRUE(project().resultsUpToDate);
    EXPECT_TRUE(project().isModified());
    // findChildren() also returns hidden dialogs, so closing the progress dialog is not enough; it
    // must no longer be a child of the window.
    EXPECT_TRUE(w.findChildren<QProgressDialog*>().isEmpty());
}

TEST_F(Generate3dWindowTest, UpdateCoordsStoresTheCoordinatesAlone)
{
    MainWindowKestrel& w = loadHall(true);
    const auto stored = takeRunRows();
    // Calls by name through the meta-object system, which returns false if updateCoords is not
    // invokable that way.
    ASSERT_TRUE(QMetaObject::invokeMethod(&w, "updateCoords"));
    for (int n : { 0, 1 }) {
        SCOPED_TRACE(n);
        EXPECT_EQ(rows("coords", n), stored[size_t(n)].first);
        EXPECT_TRUE(rows("triang", n).empty());
    }
    // takeRunRows() cleared this flag, and it has to stay cleared while the triangles are still
    // missing.
    EXPECT_FALSE(project().resultsUpToDate);
}

TEST_F(Generate3dWindowTest, TheOutlierRejectionRemovesDotsSeenTwoColumnsAside)
{
    MainWindowKestrel& w = loadHall(true);
    // Only the emptying matters here. The run's rows are no reference, since the sightings are
    // altered below.
    takeRunRows();
    // Projector 0 is seen from position 0 alone; some of its dots get the sighting of the dot two
    // columns to the right, which puts them two dot spacings aside on the screen.
    std::set<std::string> swapped;
    {
        // raw goes out of scope at the end of this block, before generate3d() reads the altered
        // points.
        RawDb raw(project().databasePath(), kTestDatabaseKey, false);
        // Gray-code pixels by row and column number.
        const Rows gray = raw.rows("select code, x, y from gray where projector = 0");
        // The sorted set turns pixel x values into column numbers by their rank: with x values 10,
        // 30 and 50, a pixel at x = 50 gets column 2. The row part of the grid key stays the plain
        // y value.
        std::set<int> xs;
        for (const auto& row : gray)
            xs.insert(std::stoi(row[1]));
        ASSERT_GT(xs.size(), 3u);
        std::map<std::pair<int, int>, std::string> grid;
        for (const auto& row : gray)
            grid[{ std::stoi(row[2]), int(std::distance(xs.begin(), xs.find(std::stoi(row[1])))) }] = row[0];
        const Rows seen = raw.rows("select code from points where projector = 0 and pos = 0");
        std::set<std::string> sighted;
        for (const auto& row : seen)
            sighted.insert(row[0]);
        // The copy is taken before any update, so each altered dot receives its partner's original
        // sighting whatever the order of updates. Being a temp table, it exists for this
        // connection only.
        ASSERT_EQ(
            raw.exec(
                "create temp table seen as select code, x, y from points where projector = 0 and pos = 0"),
            0);
        int index = 0;
        for (const auto& [at, code] : grid) {
            const auto partner = grid.find({ at.first, at.second + 2 });
            // The index advances only for dots that passed the tests before it, as || stops at the
            // first true one. It picks the eligible dots 3, 13, 23 and so on, one in ten, so the
            // wrong sightings stay a small minority.
            if (partner == grid.end() || !sighted.count(code) || !sighted.count(partner->second)
                || index++ % 10 != 3)
                continue;
            const std::string from = "(select %1 from seen where code = " + partner->second + ")";
            const auto of = [&](const char* c) { return QString::fromStdString(from).arg(c).toStdString(); };
            ASSERT_EQ(raw.exec("update points set x = " + of("x") + ", y = " + of("y")
                          + " where projector = 0 and pos = 0 and code = " + code),
                0);
            swapped.insert(code);
        }
    }
    // Needs at least 204 eligible dots, because the 21st pick falls on index 203.
    ASSERT_GT(swapped.size(), 20u);

    // Both runs use the same altered sightings, first without and then with rejection, so a
    // difference between them comes from RANSAC alone.
    w.generate3d();
    const Rows all = rows("coords", 0);
    project().RANSAC = true;
    w.generate3d();
    const Rows kept = rows("coords", 0);
    Rows expected;
    for (const auto& row : all)
        if (!swapped.count(row[0]))
            expected.push_back(row);
    // The swapped dots must still have been triangulated in the first run, or their absence from
    // the second would prove nothing about the rejection.
    EXPECT_EQ(all.size(), expected.size() + swapped.size());
    EXPECT_EQ(kept, expected);
    EXPECT_TRUE(project().resultsUpToDate);
}

TEST_F(Generate3dWindowTest, AbortAfterOneProjectorLeavesTheOthersAndTheResultsOutdated)
{
    MainWindowKestrel& w = loadHall(true);
    const auto stored = takeRunRows();
    // What projector 1 holds before: the command must not reach it.
    project().database->setCoords(1, { 42ul }, { amath::Avec3<double>(1.0, 2.0, 3.0) }, { 0.5 });
    const Rows before = rows("coords", 1);
    QTimer abort;
    QString seen;
    // A zero interval fires whenever the event loop is free, so this handler gets its turn while
    // generate3d() processes events with its dialog open. It holds references to locals, which is
    // fine because the timer is stopped before they go.
    QObject::connect(&abort, &QTimer::timeout, [&] {
        for (QProgressDialog* progress : w.findChildren<QProgressDialog*>()) {
            // Keeps the latest label, so the check after the run also shows that no later step's
            // label was caught once Abort was clicked.
            seen = progress->labelText();
            // The steps of projector 0 pass untouched, so its rows are complete when the abort
            // comes.
            if (seen != QLatin1String("Triangulating Projector 1"))
                continue;
            for (QPushButton* button : progress->findChildren<QPushButton*>())
                if (button->text() == QLatin1String("Abort"))
                    button->click();
        }
    });
    abort.start(0);
    w.generate3d();
    abort.stop();
    EXPECT_EQ(seen, QStringLiteral("Triangulating Projector 1"));
    EXPECT_EQ(rows("coords", 0), stored[0].first);
    EXPECT_EQ(rows("triang", 0), stored[0].second);
    EXPECT_EQ(rows("coords", 1), before);
    EXPECT_TRUE(rows("triang", 1).empty());
    EXPECT_FALSE(project().resultsUpToDate);
    // The project counts as modified because projector 0 was already replaced, yet its results
    // stay outdated because projector 1 was not.
    EXPECT_TRUE(project().isModified());
    EXPECT_EQ(w.statusBar()->currentMessage(),
        QStringLiteral("Generate 3D cancelled: projector 0: %1 points, %2 triangles")
            .arg(stored[0].first.size())
            .arg(stored[0].second.size()));
}

TEST_F(Generate3dWindowTest, WithoutACameraOfTheSelectedSerialNothingHappens)
{
    MainWindowKestrel& w = loadHall(false);
    project().database->setCoords(0, { 42ul }, { amath::Avec3<double>(1.0, 2.0, 3.0) }, { 0.5 });
    const Rows before = rows("coords", 0);
    // A camera named as the selection does not count: cameras go by serial.
    ASSERT_EQ(project().cameras.size(), 1u);
    // Device name and model name now both equal the selection while the serial does not, so a
    // lookup by either name would wrongly succeed.
    project().cameras[0]->deviceName = project().cameras[0]->modelName = QStringLiteral("elsewhere");
    project().selectedCamera = QStringLiteral("elsewhere");
    project().resultsUpToDate = false;
    project().setModified(false);
    w.generate3d();
    // The old row has to survive, so the missing camera must be noticed before any stored rows are
    // replaced.
    EXPECT_EQ(rows("coords", 0), before);
    EXPECT_FALSE(project().resultsUpToDate);
    EXPECT_FALSE(project().isModified());
    EXPECT_EQ(w.statusBar()->currentMessage(),
        QStringLiteral("Generate 3D computed nothing: the project has no selected camera."));
}

// Too few measured points make no mesh; the status bar says so for each projector.
TEST_F(Generate3dWindowTest, TheStatusBarSaysWhyNoMeshWasMade)
{
    MainWindowKestrel& w = loadHall(false);
    // This hall was loaded without a run, so both projectors have 0 points, below the 3 that one
    // triangle needs.
    w.findChild<QAction*>(QStringLiteral("actionGenerate3d"))->trigger();
    EXPECT_EQ(w.statusBar()->currentMessage(),
        QStringLiteral("Generate 3D made no mesh: projector 0: 0 points, too few for a mesh (3 needed); "
                       "projector 1: 0 points, too few for a mesh (3 needed)"));
    EXPECT_TRUE(rows("triang", 0).empty());
}

TEST_F(Generate3dWindowTest, ProjectorsAreAddressedByTheirNumbers)
{
    MainWindowKestrel& w = loadNumberedHall();
    ASSERT_EQ(project().projectors.size(), 2u);
    // Rows under every number; those of the list indices 0 and 1 belong to no projector here.
    for (int n : { 0, 1, 3, 7 }) {
        project().database->setCoords(n, { 42ul }, { amath::Avec3<double>(1.0, 2.0, 3.0) }, { 0.5 });
        project().database->setTriangles(n, { amath::Svec3<unsigned long>(1, 2, 3) },
            { amath::Avec3<double>(0, 0, 0) }, { amath::Avec3<double>(1, 0, 0) },
            { amath::Avec3<double>(0, 0, 1) });
    }
    // With nothing measured, the outlier rejection also has to cope with an empty set of dots.
    project().RANSAC = true;
    project().structuredLight.useGraycode = true;
    QStringList labels;
    QTimer watch;
    // Collects each distinct label that is visible when the timer fires. Short steps may slip by,
    // so the checks below ask only whether certain labels are contained.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QProgressDialog* progress : w.findChildren<QProgressDialog*>())
            if (!labels.contains(progress->labelText()))
                labels << progress->labelText();
    });
    watch.start(0);
    MessageCatcher messages;
    w.generate3d();
    watch.stop();
    // Nothing is measured: the numbered projectors' rows are replaced by none.
    for (int n : { 3, 7 }) {
        EXPECT_TRUE(rows("coords", n).empty()) << n;
        EXPECT_TRUE(rows("triang", n).empty()) << n;
    }
    // A command that took list indices for projector numbers would have emptied these rows and
    // left those of 3 and 7.
    for (int n : { 0, 1 }) {
        EXPECT_EQ(rows("coords", n).size(), 1u) << n;
        EXPECT_EQ(rows("triang", n).size(), 1u) << n;
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Triangulating Projector 3")))
        << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Triangulating Projector 7")))
        << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Process Scan Projector 7")))
        << labels.join('|').toStdString();
    EXPECT_FALSE(messages.contains(QStringLiteral("there is no projector with number")));
    // A run that finds no points still counts as complete, unlike one without a camera or one that
    // was aborted.
    EXPECT_TRUE(project().resultsUpToDate);
}

} // namespace
