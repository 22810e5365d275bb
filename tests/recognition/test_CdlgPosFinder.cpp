/*
 * Checks the position finder dialog against a synthetic hall whose camera pose is known.
 * PosFinderHall opens the dialog directly on a headless project and compares pose, markers,
 * reprojections and the written point lists with the truth or with a copy taken before the click.
 * FindPositionWindow goes through the main window instead, runs the dialog modally and then reads
 * the database to see what was stored. Failure cases matter as much as success: an unsuccessful
 * search or calculation has to leave the earlier pose and markers in place.
 */
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/widgets/Transform3dEdit.h"
#include "core/project/SorelProjectBase.h"
#include "core/workflow/Tpath.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/workflow/HeadlessProject.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/recognition/PosFinderFiles.h"
#include "ui/recognition/widgets/CdlgPosFinder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <memory>

namespace {

// Finds a widget by its object name. A missing one records a failure and gives null without
// stopping the test, so callers that use the result at once rely on the name being right.
template <typename T> T* child(QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// The headless hall (coded LEDs on surveyed points, camera pictures rendered from the truth, camera in
// simulation) with the dialog of its position 0, opened as the window opens it.
class PosFinderHall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hall.ready());
        ASSERT_TRUE(headless::writeProject(hall, truth));
        hall.project.database->getControlPoints(points);
        // The 24 points are the upper bound for the counts of at least 20 expected in the tests
        // below.
        ASSERT_EQ(points.size(), 24u);
        markers = posfinder::positionMarkers(*hall.project.database, points, 0, "7031", false);
        folder = hall.project.getPath().pos;
    }

    std::unique_ptr<CdlgPosFinder> open(const cv::Vec3d& t, const cv::Vec3d& r, const cv::Vec3d& ypr)
    {
        cv::Vec3d tc = t, rc = r, yc = ypr;
        auto dialog = std::make_unique<CdlgPosFinder>(
            hall.camera, folder, &hall.project.markerControl, 0, markers, points, tc, rc, yc);
        // Threshold and LED choice exist both in config and in a widget, so both are set before
        // init() and start out in agreement.
        dialog->config = hall.project.posFinderConfig;
        child<QSpinBox>(*dialog, "sp_thresh")->setValue(dialog->config.threshold);
        child<QCheckBox>(*dialog, "cb_findLEDMarker")->setChecked(dialog->config.findLEDMarker);
        dialog->init();
        return dialog;
    }

    // The pose and markers of a successful "Find Position".
    std::unique_ptr<CdlgPosFinder> found()
    {
        std::unique_ptr<CdlgPosFinder> dialog
            = open(cv::Vec3d(1, 2, 3), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0));
        // The click is handled before mouseClick() returns, so the dialog handed back already
        // holds its result.
        QTest::mouseClick(child<QPushButton>(*dialog, "pb_findPos"), Qt::LeftButton);
        return dialog;
    }

    WorkerProject hall { { 0, 1 } };
    const headless::Truth truth = headless::truth();
    std::map<int, TcontrolPoint> points;
    std::map<int, Marker> markers;
    QString folder;
};

// Compares exactly, without tolerance, because restored markers must be the same values and not
// merely close ones. Unmeasured coordinates are NaN, which is unequal even to itself, so same()
// counts two NaNs as equal.
void expectSameMarkers(const std::map<int, Marker>& a, const std::map<int, Marker>& b)
{
    ASSERT_EQ(a.size(), b.size());
    const auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
    for (const auto& entry : a) {
        SCOPED_TRACE(entry.first);
        const Marker& m = entry.second;
        const Marker& n = b.at(entry.first);
        EXPECT_EQ(m.flag, n.flag);
        EXPECT_EQ(m.type, n.type);
        EXPECT_EQ(m.x, n.x);
        EXPECT_EQ(m.y, n.y);
        EXPECT_TRUE(same(m.mx, n.mx)) << m.mx << " " << n.mx;
        EXPECT_TRUE(same(m.my, n.my));
        EXPECT_TRUE(same(m.imageX, n.imageX));
        EXPECT_TRUE(same(m.imageY, n.imageY));
    }
}

TEST_F(PosFinderHall, FindPositionFindsTheCameraOfTheTruth)
{
    // Has to exist before the click to record the prompts raised meanwhile; an empty asked means
    // that the search ran without a message.
    PromptAnswers answers;
    std::unique_ptr<CdlgPosFinder> dialog = found();
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join('\n').toStdString();
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_LT(cv::norm(dialog->translation - truth.cameraCentre[0]), 20.0) << dialog->translation;
    EXPECT_LT(headless::degreesBetween(dialog->rotationVector, truth.cameraRvec[0]), 0.15)
        << dialog->rotationVector;
    // The editor shows the pose.
    EXPECT_NEAR(
        child<Transform3dEdit>(*dialog, "camTransform")->getPosition().x, dialog->translation[0], 0.005);
    // The tolerances leave room for rounding in the editor: 0.005 is half a step of the second
    // decimal, 0.00005 half a step of the fourth.
    EXPECT_NEAR(
        child<Transform3dEdit>(*dialog, "camTransform")->getRotation().z, dialog->yawPitchRoll[2], 0.00005);

    // Every LED in the picture is marked and measured.
    int marked = 0;
    for (const auto& entry : dialog->markers)
        if (entry.second.flag) {
            ++marked;
            EXPECT_FALSE(std::isnan(entry.second.imageX)) << entry.first;
        }
    EXPECT_GE(marked, 20);
    // The list shows a suffix for each marked marker, so counting the suffixes ties the view to
    // the flags in dialog->markers.
    const auto* list = qobject_cast<QStringListModel*>(child<QListView>(*dialog, "lv_passpoints")->model());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->stringList().filter(QStringLiteral(" (marked)")).size(), marked);

    // The reprojection of each control point is OpenCV's projection with the pose found.
    cv::Matx33d rotation;
    cv::Rodrigues(dialog->rotationVector, rotation);
    // The dialog keeps the camera centre C in world coordinates, whereas projectPoints() expects
    // the t of R * X + t, hence t = -R * C. Without rotation, a centre of (1, 2, 3) gives t = (-1,
    // -2, -3).
    const cv::Vec3d tvec = -(rotation * dialog->translation);
    int compared = 0;
    for (const auto& entry : dialog->markers) {
        const TcontrolPoint& p = points.at(entry.first);
        std::vector<cv::Point2d> projected;
        cv::projectPoints(std::vector<cv::Point3d> { { p.x, p.y, p.z } }, dialog->rotationVector, tvec,
            truth.model->cameraMatrix, truth.model->distCoeffs, projected);
        // projectPoints() also returns coordinates for points outside the 1920 x 1080 picture.
        // Those and a border of 10 pixels are left out: x = 1910 is still compared, x = 1915 is
        // not.
        if (projected[0].x < 10 || projected[0].y < 10 || projected[0].x > 1910 || projected[0].y > 1070)
            continue;
        ++compared;
        EXPECT_NEAR(entry.second.reprojectedX, projected[0].x, 1e-6) << entry.first;
        EXPECT_NEAR(entry.second.reprojectedY, projected[0].y, 1e-6) << entry.first;
    }
    // Keeps the loop from passing without having compared enough points.
    EXPECT_GE(compared, 20);

    // The point lists as Python reads them: one line per marked marker, ascending.
    const QString script = QStringLiteral(R"py(
import math, sys
for name in ('pos_0.txt', 'pos_0.imi'):
    rows = [line.split('  ') for line in open(sys.argv[1] + '/' + name).read().splitlines()]
    codes = [int(r[0]) for r in rows]
    assert codes == sorted(codes), codes
    values = [float(v) for r in rows for v in (r[1].strip(), r[2].strip())]
    assert not any(math.isnan(v) for v in values), name
    print(name, len(rows))
)py");
    // A failed assert in the script ends Python with a nonzero code, so the code carries the
    // verdict and errors is printed to explain it.
    int code = 0;
    QString errors;
    const QString out = runPython(script, { folder }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    // arg() replaces both places of %1, so the two files must have the same number of lines: with
    // 24 marked markers the output is "pos_0.txt 24" and "pos_0.imi 24".
    EXPECT_EQ(out.trimmed(), QStringLiteral("pos_0.txt %1\npos_0.imi %1").arg(marked));
}

// The solver clears the pose it cannot find: the dialog keeps its previous pose, and nothing marked
// still writes two empty point lists.
TEST_F(PosFinderHall, FailedCalculationKeepsThePreviousPose)
{
    // Every component is nonzero and differs from its neighbours, so a pose that was cleared or
    // mixed up would show in the comparisons below.
    const cv::Vec3d t(100, -2500, 1200), r(1.2, 0.1, -0.1), ypr(3, -4, 5);
    std::unique_ptr<CdlgPosFinder> dialog = open(t, r, ypr);
    PromptAnswers answers;
    QTest::mouseClick(child<QPushButton>(*dialog, "pb_calcPos"), Qt::LeftButton);
    // An entry of asked is the title and the text of a prompt joined by "|".
    EXPECT_EQ(answers.asked,
        QStringList { QStringLiteral("Position Calculation Failed|At least six markers must be recognized.\n"
                                     "Place more markers or improve marker recognition.") });
    EXPECT_EQ(dialog->translation, t);
    EXPECT_EQ(dialog->rotationVector, r);
    EXPECT_EQ(dialog->yawPitchRoll, ypr);
    EXPECT_DOUBLE_EQ(child<Transform3dEdit>(*dialog, "camTransform")->getPosition().y, -2500);
    for (const char* name : { "pos_0.txt", "pos_0.imi" }) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        EXPECT_TRUE(file.exists()) << name;
        EXPECT_EQ(file.size(), 0) << name;
    }
    // The owner applied the finder's capture settings; the dialog leaves the camera on its usual ones.
    hall.camera->activeConfiguration = &hall.camera->posfinderConfiguration;
    // The configuration is switched back when the dialog is destroyed, so the check has to come
    // after reset().
    dialog.reset();
    EXPECT_EQ(hall.camera->activeConfiguration, &hall.camera->graycodeConfiguration);
}

TEST_F(PosFinderHall, FindPositionWithoutUsablePointsKeepsPoseAndMarkers)
{
    const cv::Vec3d t(100, -2500, 1200), r(1.2, 0.1, -0.1), ypr(3, -4, 5);
    std::unique_ptr<CdlgPosFinder> dialog = open(t, r, ypr);
    // Every control point still to be surveyed: the detection works, the pose cannot be solved.
    for (auto& entry : dialog->controlPoints)
        entry.second.newPoint = true;
    // A copy by value, taken before the click: the detection may change the dialog's markers, and
    // the failed solution has to bring these back.
    const std::map<int, Marker> before = dialog->markers;
    PromptAnswers answers;
    QTest::mouseClick(child<QPushButton>(*dialog, "pb_findPos"), Qt::LeftButton);
    EXPECT_EQ(answers.asked.size(), 1);
    // Only the title is compared, as the reason given after it is not the subject here.
    EXPECT_TRUE(answers.asked.value(0).startsWith(QStringLiteral("Position Calculation Failed|")));
    EXPECT_EQ(dialog->translation, t);
    EXPECT_EQ(dialog->rotationVector, r);
    EXPECT_EQ(dialog->yawPitchRoll, ypr);
    expectSameMarkers(dialog->markers, before);
    EXPECT_TRUE(dialog->isEnabled());
}

// A search that cannot take its pictures leaves the markers as they were before it.
TEST_F(PosFinderHall, FailedSearchesRestoreTheMarkers)
{
    std::unique_ptr<CdlgPosFinder> dialog = found();
    const std::map<int, Marker> before = dialog->markers;
    // Without marked markers at the start, a search that wiped them would go unnoticed.
    ASSERT_GE(posfinder::markedIds(before).size(), 20u);
    // In simulation the camera picture comes from this file, so with it gone the searches below
    // cannot take their pictures.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("pos_0.png"))));

    const struct
    {
        const char* button;
        // Written straight into config.findLEDMarker before the click, so the check box is not
        // involved.
        bool findLeds;
        const char* message;
    } cases[] = {
        // Without the LED search the marked LEDs are detected again; that search fails.
        { "pb_findPos", false, "An error occurred during marker detection (problems with marker control?)." },
        { "pb_findPos", true, "An error occurred during marker detection (problems with marker control?)." },
        { "pb_findMarker", true,
            "An error occurred during marker detection (problems with marker control?)." },
        { "pb_findLEDMarker", true,
            "Error while capturing the LED marker sequence. \n Maybe there is a communication problem with "
            "the Camera or LED controller." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        dialog->config.findLEDMarker = c.findLeds;
        // A new recorder for each case, so asked holds the prompts of this click alone.
        PromptAnswers answers;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
        // These prompts have no title, so the entry begins with the separator.
        EXPECT_EQ(answers.asked, QStringList { QLatin1String("|") + QLatin1String(c.message) });
        // Also the precondition of the next case, which starts from the markers this one left
        // behind.
        expectSameMarkers(dialog->markers, before);
        EXPECT_TRUE(dialog->isEnabled());
    }
}

// The window's Find Position in the hall: OK stores pose and markers, Cancel and the close button only
// the settings.
class FindPositionWindow : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        file = writeLoadableHall(parent, QStringLiteral("hall"));
        ASSERT_FALSE(file.isEmpty());
        // A window of an earlier test may have quit the application, after which every dialog's own
        // event loop returns at once; a turn of the main loop clears that.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        // Returns as soon as the queued timer calls exit(0) from inside the loop; without that
        // timer it would keep running.
        QCoreApplication::exec();
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(window->loadProject(file));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Position 0 chosen in the positions table, as the user chooses it.
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("tw_positions"));
        ASSERT_TRUE(table);
        ASSERT_GE(table->rowCount(), 1);
        ASSERT_EQ(table->item(0, 0)->text(), QStringLiteral("0"));
        // Column 0 holds the position number, so the row is what selects position 0. The next
        // check makes sure that the window followed the table.
        table->setCurrentCell(0, 1);
        ASSERT_EQ(window->currentPosition, 0);
        database = window->currentProject()->databasePath();
    }

    // Runs Find Position and hands its dialog to act.
    void findPosition(const std::function<void(CdlgPosFinder&)>& act)
    {
        // Clicks the button inside withModalDialog(), because the click does not return while the
        // modal dialog is open; the second lambda works on the dialog meanwhile. The action passed
        // in is expected to end the dialog itself, by OK, Escape or close().
        auto* entry = window->findChild<QPushButton*>(QStringLiteral("pb_findPosition"));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->isEnabled());
        // A failed ASSERT in the lambda leaves only the lambda. The flag shows whether the right
        // dialog appeared and act was reached.
        bool acted = false;
        EXPECT_TRUE(withModalDialog([&] { entry->click(); },
            [&](QDialog& dialog) {
                auto* finder = qobject_cast<CdlgPosFinder*>(&dialog);
                ASSERT_TRUE(finder);
                EXPECT_EQ(finder->windowTitle(), QStringLiteral("Find Position 0"));
                acted = true;
                act(*finder);
            }));
        EXPECT_TRUE(acted);
    }

    QString file;
    QString database;
    headless::Truth truth = headless::truth();
};

TEST_F(FindPositionWindow, OkStoresThePoseAndTheMarkers)
{
    findPosition([](CdlgPosFinder& finder) {
        EXPECT_EQ(child<QSpinBox>(finder, "sp_thresh")->value(), 30);
        QTest::mouseClick(child<QPushButton>(finder, "pb_findPos"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(finder, "pb_ok"), Qt::LeftButton);
    });
    // Reads the tables directly and not through the project's objects, so only what really reached
    // the database counts.
    RawDb raw(database, kTestDatabaseKey, false);
    ASSERT_EQ(raw.open(), 0);
    // Every pose row of the position holds the pose found.
    const auto cal = raw.rows("select tx, ty, tz, rx, ry, rz, camera_id from cal where pos=0");
    ASSERT_FALSE(cal.empty());
    for (const auto& row : cal) {
        const cv::Vec3d t(std::stod(row[0]), std::stod(row[1]), std::stod(row[2]));
        const cv::Vec3d r(std::stod(row[3]), std::stod(row[4]), std::stod(row[5]));
        EXPECT_LT(cv::norm(t - truth.cameraCentre[0]), 20.0) << t;
        EXPECT_LT(headless::degreesBetween(r, truth.cameraRvec[0]), 0.15) << r;
        EXPECT_EQ(row[6], "7031");
    }
    // Type 5 is the coded LED, and at least 20 of the 24 have to be stored with it.
    EXPECT_GE(raw.integer("select count(*) from marker where pos=0 and camera_id='7031' and type=5"), 20);
    // Only measured markers get a row; one without a pixel position is left out instead of being
    // stored with null.
    EXPECT_EQ(raw.integer("select count(*) from marker where pos=0 and (mx is null or my is null)"), 0);
    // The names of the control points go along with the markers.
    EXPECT_EQ(raw.value("select name from marker where pos=0 and code=5"), "LED5");

    // The next Find Position starts from what was stored: found markers marked with their measured
    // pixel, the others not found.
    std::map<int, TcontrolPoint> points;
    DbSqlite3& db = *window->currentProject()->database;
    db.getControlPoints(points);
    const std::map<int, Marker> again = posfinder::positionMarkers(db, points, 0, "7031", false);
    // Every control point gets an entry whether or not it has a stored marker, so the sizes match
    // even if some LEDs were not found.
    ASSERT_EQ(again.size(), points.size());
    const long long stored = raw.integer("select count(*) from marker where pos=0");
    // One row in the table stands for one marked marker, which is how the flag survives without
    // being compared itself.
    EXPECT_EQ(static_cast<long long>(posfinder::markedIds(again).size()), stored);
    for (const auto& entry : again) {
        const Marker& m = entry.second;
        EXPECT_EQ(m.name, points.at(entry.first).name);
        EXPECT_EQ(m.pos, 0);
        if (!m.flag) {
            EXPECT_TRUE(std::isnan(m.mx));
            continue;
        }
        EXPECT_EQ(m.type, 5);
        // The pixel has to come back from the database as it was stored, tested for each marker by
        // its code.
        EXPECT_DOUBLE_EQ(
            m.mx, raw.real("select mx from marker where pos=0 and code=" + std::to_string(entry.first)));
    }
}

TEST_F(FindPositionWindow, CancelAndCloseKeepOnlyTheSettings)
{
    // group_concat folds tx, ty, tz and rx of all pose rows of the position into one string, so a
    // change in any of these values or in the number of rows shows in a single comparison.
    const std::string calBefore
        = RawDb(database, kTestDatabaseKey, false)
              .value("select group_concat(tx || ' ' || ty || ' ' || tz || ' ' || rx) from cal where pos=0");
    const struct
    {
        const char* name;
        // The values differ from each other and from the 30 the hall starts with, so a threshold
        // left over from the previous case cannot pass for this one.
        int threshold;
        std::function<void(CdlgPosFinder&)> leave;
    } cases[] = {
        { "Escape", 77, [](CdlgPosFinder& finder) { QTest::keyClick(&finder, Qt::Key_Escape); } },
        { "close button", 91, [](CdlgPosFinder& finder) { finder.close(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the flag found set afterwards comes from this run of the
        // dialog.
        window->currentProject()->setModified(false);
        findPosition([&](CdlgPosFinder& finder) {
            // The search gives the dialog a new pose and markers, so there is something that
            // leaving without OK has to discard.
            QTest::mouseClick(child<QPushButton>(finder, "pb_findPos"), Qt::LeftButton);
            // Set after the search, so the unusual threshold has no influence on the detection.
            child<QSpinBox>(finder, "sp_thresh")->setValue(c.threshold);
            c.leave(finder);
        });
        EXPECT_EQ(window->currentProject()->posFinderConfig.threshold, c.threshold);
        EXPECT_TRUE(window->currentProject()->isModified());
        RawDb raw(database, kTestDatabaseKey, false);
        // Counts the whole table, not just position 0: the hall starts without markers, and a
        // cancelled search must add none.
        EXPECT_EQ(raw.integer("select count(*) from marker"), 0);
        EXPECT_EQ(
            raw.value("select group_concat(tx || ' ' || ty || ' ' || tz || ' ' || rx) from cal where pos=0"),
            calBefore);
    }
}

} // namespace
