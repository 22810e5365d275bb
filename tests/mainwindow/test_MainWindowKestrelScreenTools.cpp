/*
 * Drives the main window's screen assistant, screen fitting, point cloud test entry and screen
 * generation through their dialogs, on a hall of projectors 0 and 2 written to disk for the test.
 * A command blocks in the modal dialog it opens, so a callback reads and operates that dialog from
 * inside the call; once it returns, the test checks the project's screens, control points and
 * files. openHall has to run first, because the other helpers work on the window it creates.
 * Message boxes and list choices are answered by scoped handlers, which must stay alive until the
 * command has returned.
 */
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/TriangulationScene.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/ScreenFromFit.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/screen/widgets/MarkerImportWidget.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <pcl/io/pcd_io.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

// What the assistant's dialog showed when it opened.
struct AssistantSeen
{
    // Stays 0 when the command opens no dialog, which is how a test tells a refusal from an opened
    // dialog whose other values can be trusted.
    int count = 0;
    QString title;
    // A combo box without a current entry reports -1, so -2 marks a value that was never read.
    int typeIndex = -2;
    QString page;
    double domeRadius = 0;
};

// Holds the steps shared by the dialog tests. Its value-returning helpers check with EXPECT,
// because the ASSERT macros return without a value and compile only in void functions.
class ScreenAssistantTest : public WindowFixture
{
protected:
    // The hall of projectors 0 and 2, completed by `fill` before it is saved.
    MainWindowKestrel& openHall(const std::function<void(WorkerProject&)>& fill = [](WorkerProject&) {})
    {
        // The fill callback runs inside this call, before the window exists, so whatever it stores
        // is already there when loadProject reads the hall.
        const QString folder = writeHallCopy(parent, QStringLiteral("hall"), { 0, 2 }, fill);
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        window->show();
        // The tests send real mouse and key events, so the window has to be on screen before a
        // helper opens a dialog over it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // Chooses the entry `action` and hands the modal dialog it opens to `act`.
    void trigger(const char* action, const std::function<void(QDialog&)>& act)
    {
        QAction* entry = window->findChild<QAction*>(action);
        EXPECT_TRUE(entry && entry->isEnabled());
        // Triggering the entry does not return until its modal dialog has closed. That is why the
        // dialog's work goes in as a callback instead of following the trigger. A missing entry is
        // reported above and skipped here, not dereferenced.
        if (entry)
            withModalDialog([entry] { entry->trigger(); }, act);
    }

    // Chooses "Screen Assistant...", lets `act` work in its dialog, then presses `button`.
    AssistantSeen runAssistant(
        const std::function<void(QDialog&)>& act, QDialogButtonBox::StandardButton button)
    {
        AssistantSeen seen;
        // The callback may capture locals by reference, since it runs while this call is still
        // blocked. The opening state is read before `act` gets the dialog, so changes made by the
        // test never show up in `seen`.
        trigger("actionScreenAssistant", [&](QDialog& dialog) {
            ++seen.count;
            seen.title = dialog.windowTitle();
            seen.typeIndex = dialog.findChild<QComboBox*>("screenType")->currentIndex();
            seen.page = dialog.findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
            seen.domeRadius = dialog.findChild<QDoubleSpinBox*>("dome_radius")->value();
            act(dialog);
            // The button press comes last because it ends the dialog's loop and lets the blocked
            // trigger return.
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(button), Qt::LeftButton);
        });
        return seen;
    }

    static void type(QDialog& dialog, const char* name, const QString& text)
    {
        // Selecting the old text first makes the typed digits replace it; without that, 2000 would
        // be inserted into the number already shown.
        auto* box = dialog.findChild<QDoubleSpinBox*>(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    RecordingOutputs outputs;
};

} // namespace

// The plane from -1500 to 1500 has to open as a width of 3000 with its bottom at 200. A chord of
// 2000 and a depth of 1000 then give the radius (1000 * 1000 + 1000 * 1000) / (2 * 1000) = 1000.
// Half the chord equals that radius, so the arc reaches 90 degrees to either side. Bottom 100 plus
// height 1500 puts the top at 1600.
TEST_F(ScreenAssistantTest, ChordAndDepthTypedForACylinderReshapeThePlane)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::Orthographic);
    screen->plane.width = { -1500.0, 1500.0 };
    screen->plane.height = { 200.0, 1200.0 };
    // Created after the screen is set up, so the signals of the setup itself are not counted.
    QSignalSpy changed(screen, &Mapping::settingsChanged);

    const AssistantSeen seen = runAssistant(
        [](QDialog& dialog) {
            auto* types = dialog.findChild<QComboBox*>("screenType");
            EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>("plane_width")->value(), 3000.0);
            EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>("plane_bottom")->value(), 200.0);
            types->setFocus();
            // One step down from the planar entry at index 0 has to land on the cylinder; the text
            // check below catches a reordered list before the cylinder boxes are filled.
            QTest::keyClick(types, Qt::Key_Down);
            EXPECT_EQ(types->currentText(), QStringLiteral("Cylinder"));
            type(dialog, "cylinder_s", "2000");
            type(dialog, "cylinder_t", "1000");
            type(dialog, "cylinder_height", "1500");
            type(dialog, "cylinder_bottom", "100");
        },
        QDialogButtonBox::Ok);
    // Stops here when no dialog opened, because the remaining fields would still hold their
    // starting values.
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Screen Assistant"));
    EXPECT_EQ(seen.typeIndex, 0);
    EXPECT_EQ(seen.page, QStringLiteral("pagePlanar"));
    EXPECT_EQ(screen->getMappingType(), Mapping::Cylindrical);
    EXPECT_EQ(screen->cylinder.radius, 1000.0);
    EXPECT_EQ(screen->cylinder.headingMin, -90.0);
    EXPECT_EQ(screen->cylinder.headingMax, 90.0);
    EXPECT_EQ(screen->cylinder.height.min, 100.0);
    EXPECT_EQ(screen->cylinder.height.max, 1600.0);
    // The exact number of signals is left open; what counts is that listeners hear of the change
    // at least once.
    EXPECT_GE(changed.count(), 1);
}

// A dome has no entry in the type list, so the box shows -1 while the dome page and its radius are
// still filled in. Ok without picking a type must then leave the screen alone, as must Cancel
// after picking one.
TEST_F(ScreenAssistantTest, DomeShowsNoTypeAndOkWithoutChoiceOrCancelChangesNothing)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::SphericalPolar);
    screen->sphere.radius = 3000.0;
    const double before = screen->sphere.radius;
    // One spy covers both runs below, so the final count of 0 speaks for the Ok run and the Cancel
    // run together.
    QSignalSpy changed(screen, &Mapping::settingsChanged);

    AssistantSeen seen = runAssistant([](QDialog&) {}, QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.typeIndex, -1);
    EXPECT_EQ(seen.page, QStringLiteral("pageDome"));
    EXPECT_EQ(seen.domeRadius, 3000.0);
    EXPECT_EQ(screen->getMappingType(), Mapping::SphericalPolar);

    // Picking the first type gives Cancel something to discard; cancelling an untouched dialog
    // would prove less.
    seen = runAssistant(
        [](QDialog& dialog) { dialog.findChild<QComboBox*>("screenType")->setCurrentIndex(0); },
        QDialogButtonBox::Cancel);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(screen->getMappingType(), Mapping::SphericalPolar);
    EXPECT_EQ(screen->sphere.radius, before);
    EXPECT_EQ(changed.count(), 0);
}

// For a screen type the assistant cannot edit, the command answers with a message box and opens no
// dialog. The count of 0 shows that the callback never ran, and the type has to survive unchanged.
TEST_F(ScreenAssistantTest, UnsupportedScreenTypeWarns)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(6);
    QStringList shown;
    // The handler records title and text joined by a bar, so one list comparison checks the
    // wording and also that exactly one box was shown.
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    const AssistantSeen seen = runAssistant([](QDialog&) {}, QDialogButtonBox::Ok);
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(shown, QStringList { "Screen Assistant|The current screen typ is not supported." });
    EXPECT_EQ(screen->getMappingType(), 6);
}

namespace {

// What the fitting dialog showed when it opened.
struct FittingSeen
{
    int count = 0;
    QString title;
    int typeIndex = -2;
    // Starts as true because the tests expect the box to be disabled, so a value that was never
    // read cannot pass for the expected one. The -1 for the rows serves the same end, as no table
    // has that many.
    bool typeEnabled = true;
    int rows = -1;
};

// Reuses the hall and the dialog handling of the assistant tests and adds a survey to fit against.
class ScreenFittingTest : public ScreenAssistantTest
{
protected:
    // Chooses "Screen Fitting...", presses Fit when asked, then `button`.
    FittingSeen runFitting(bool fit, QDialogButtonBox::StandardButton button)
    {
        FittingSeen seen;
        trigger("actionFitting", [&](QDialog& dialog) {
            ++seen.count;
            seen.title = dialog.windowTitle();
            auto* types = dialog.findChild<QComboBox*>("cb_fittingType");
            seen.typeIndex = types->currentIndex();
            seen.typeEnabled = types->isEnabled();
            seen.rows = dialog.findChild<QTableView*>("pointsTableView")->model()->rowCount();
            // Fit and the closing button act on the same open dialog, so a test can fit first and
            // then accept or throw away that result.
            if (fit)
                QTest::mouseClick(dialog.findChild<QPushButton*>("pb_fitting"), Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(button), Qt::LeftButton);
        });
        return seen;
    }

    // Surveyed points on the cylinder of radius 2500 about the vertical through (100, 200), z 0..2000,
    // and one point still to be computed far off it.
    void surveyCylinder(MainWindowKestrel& w)
    {
        // Twelve angles from 0 to 2.75 radians at three heights give 36 points with codes 1 to 36.
        // They cover a bit less than half the circumference, so the fit has to find the axis from
        // one side of the cylinder.
        std::vector<TcontrolPoint> points;
        for (int i = 0; i < 12; ++i)
            for (double z : { 0.0, 1000.0, 2000.0 }) {
                TcontrolPoint p;
                p.code = int(points.size()) + 1;
                p.x = 100 + 2500 * std::cos(i * 0.25);
                p.y = 200 + 2500 * std::sin(i * 0.25);
                p.z = z;
                points.push_back(p);
            }
        // This point must stay out of the fit: the test expects 36 rows in the table, not 37, and
        // a point 90000 away on each axis would pull the result far from the cylinder.
        TcontrolPoint pending;
        pending.code = 999;
        pending.x = pending.y = pending.z = 90000;
        pending.newPoint = true;
        points.push_back(pending);
        // A failed ASSERT leaves just this helper, not the test that called it, so the test would
        // run on without the survey.
        ASSERT_TRUE(w.currentProject()->database->setControlPoints(points));
    }
};

} // namespace

// The fit has to replace radius, height range, position and rotation. The survey spans z from 0 to
// 2000, so the position lands at its middle, 1000, and the heights are counted from there, giving
// -1000 to 1000. The old heading of 40 has to go back to 0.
TEST_F(ScreenFittingTest, CylinderFitReachesTheScreen)
{
    MainWindowKestrel& w = openHall();
    surveyCylinder(w);
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::Cylindrical);
    screen->cylinder.radius = 1000;
    // Scale and pivot get unusual values so that resetting them to defaults would show up in the
    // last two checks.
    screen->transform.setScale(1.5, 1.5, 1.5);
    screen->transform.setPivot(7, 8, 9);
    screen->transform.setHeading(40);

    const FittingSeen seen = runFitting(true, QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Fitting"));
    EXPECT_EQ(seen.typeIndex, 1);
    // The type box is locked to the kind of screen being fitted, here index 1 for a cylinder, so
    // the result always matches the current mapping type.
    EXPECT_FALSE(seen.typeEnabled);
    EXPECT_EQ(seen.rows, 36);
    EXPECT_NEAR(screen->cylinder.radius, 2500, 0.05);
    EXPECT_NEAR(screen->cylinder.height.min, -1000, 0.05);
    EXPECT_NEAR(screen->cylinder.height.max, 1000, 0.05);
    EXPECT_NEAR(screen->transform.getPos().x, 100, 0.05);
    EXPECT_NEAR(screen->transform.getPos().y, 200, 0.05);
    EXPECT_NEAR(screen->transform.getPos().z, 1000, 0.05);
    EXPECT_EQ(screen->transform.getHeading(), 0);
    EXPECT_NEAR(screen->transform.getPitch(), 0, 1e-9);
    // Scale and pivot stay the screen's.
    EXPECT_EQ(screen->transform.getScale(), amath::Avec3<double>(1.5, 1.5, 1.5));
    EXPECT_EQ(screen->transform.getPivot(), amath::Avec3<double>(7, 8, 9));
}

// Covers two ways in which pressing Fit must not reach the screen: the dialog is cancelled after a
// fit, or the fit fails and the dialog is accepted all the same. Radius 3000 and position (1, 2,
// 3) have to survive both.
TEST_F(ScreenFittingTest, CancelAndAFailedFitLeaveTheScreen)
{
    MainWindowKestrel& w = openHall();
    surveyCylinder(w);
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::SphericalPolar);
    screen->sphere.radius = 3000;
    screen->transform.setPos(1, 2, 3);

    FittingSeen seen = runFitting(true, QDialogButtonBox::Cancel);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.typeIndex, 2);
    EXPECT_EQ(screen->sphere.radius, 3000);
    EXPECT_EQ(screen->transform.getPos(), amath::Avec3<double>(1, 2, 3));

    // Six equal points: the sphere fit finds nothing, warns, and Ok keeps the screen.
    std::vector<TcontrolPoint> same(6);
    // The points differ in their codes alone; their coordinates keep the defaults and coincide,
    // which leaves no sphere to determine.
    for (size_t i = 0; i < same.size(); ++i)
        same[i].code = int(i) + 1;
    ASSERT_TRUE(w.currentProject()->database->setControlPoints(same));
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    seen = runFitting(true, QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(shown, QStringList { "Screen fitting|Unable to fit sphere to selected points." });
    EXPECT_EQ(screen->sphere.radius, 3000);
    EXPECT_EQ(screen->transform.getPos(), amath::Avec3<double>(1, 2, 3));
}

// A reference mesh has no shape to fit, so a warning takes the place of the dialog. The helper is
// told not to press Fit, and its callback is expected never to run.
TEST_F(ScreenFittingTest, UnsupportedScreenTypeWarns)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::ReferenceMesh);
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    const FittingSeen seen = runFitting(false, QDialogButtonBox::Ok);
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(shown, QStringList { "Screen Fitting|Current Screentype not supported" });
}

namespace {

// Every file below `folder` by its path there, with its bytes.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    // Paths relative to the folder serve as keys, so comparing two such maps detects an added,
    // removed, renamed or altered file. Folders themselves are not listed, so a new empty one
    // would go unnoticed.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = readFile(path);
    }
    return files;
}

} // namespace

// The Develop menu exists only in development builds; elsewhere there is no "Test PCL..." to choose.
TEST_F(ScreenAssistantTest, TestPclOpensAnEmptyEditorAndCancelLeavesTheProjectFiles)
{
    MainWindowKestrel& w = openHall();
    // The entries are looked up by their visible text, and the lookup of the test entry covers the
    // whole window. A build without the menu can thereby show that the entry is not hanging around
    // elsewhere.
    QAction* develop = nullptr;
    for (QAction* menu : w.menuBar()->actions())
        if (menu->text() == QLatin1String("Develop"))
            develop = menu;
    QAction* entry = nullptr;
    for (QAction* action : w.findChildren<QAction*>())
        if (action->text() == QLatin1String("Test PCL..."))
            entry = action;
    // Without the menu, the absence of the entry is all there is to check, and the test ends as
    // passed.
    if (!develop) {
        EXPECT_FALSE(entry);
        return;
    }
    ASSERT_TRUE(entry);
    ASSERT_TRUE(develop->menu()->actions().contains(entry));
    ASSERT_TRUE(entry->isEnabled());
    const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
    const std::map<QString, QByteArray> before = filesBelow(folder);
    // An empty snapshot would make the comparison at the end succeed for a folder that was never
    // found.
    ASSERT_FALSE(before.empty());
    // The ASSERTs in the callback leave just the callback. This flag tells the test whether a
    // dialog of the expected class was really reached.
    bool seen = false;
    EXPECT_TRUE(withModalDialog([&] { entry->trigger(); },
        [&](QDialog& dialog) {
            auto* editor = qobject_cast<DlgPointCloud*>(&dialog);
            ASSERT_TRUE(editor);
            seen = true;
            EXPECT_EQ(editor->windowTitle(), QStringLiteral("Pointcloud Conversion"));
            EXPECT_FALSE(editor->parent());
            EXPECT_EQ(editor->m_pointCloud->size(), 0u);
            EXPECT_TRUE(editor->m_mesh.coords.empty());
            auto* buttons = editor->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(buttons);
            buttons->button(QDialogButtonBox::Cancel)->click();
        }));
    EXPECT_TRUE(seen);
    // Cancelling must leave the hall on disk byte for byte as it was.
    EXPECT_EQ(filesBelow(folder), before);
}

namespace {

// Both projectors stand inside a cylinder of radius 3000 about the vertical through (0, 5000) and look
// towards -y, so the origin lies outside it: normals turned towards the projectors point into it.
constexpr double kWallRadius = 3000.0;
// Only x and y of this point enter the calculations, since the axis is vertical and the wall is
// treated as endless in height.
const amath::Avec3<double> kWallAxis(0.0, 5000.0, 0.0);

// Square pixels of 1920 x 1080: 25 degrees either side across, as many pixels per tangent up and down.
SceneProjector insideProjector(int number, const amath::Avec3<double>& position)
{
    // Half of the 1920 pixels across spans tan 25 degrees = 0.466, so the 540 pixels of half the
    // height span 0.466 * 540 / 960 = 0.262, which is about 14.7 degrees.
    const double vertical = std::atan(std::tan(25.0 * M_PI / 180.0) * 540.0 / 960.0) * 180.0 / M_PI;
    return { number, { position, { 180.0, 0.0, 0.0 } }, 25.0, 25.0, vertical, vertical };
}

// Where the projector pixel's ray meets the cylinder wall in front of it.
amath::Avec3<double> onWall(const SceneProjector& projector, double px, double py)
{
    // Solves a * t^2 + b * t + c = 0 for the distance t along the ray, using x and y alone because
    // the wall is vertical. The projector stands inside the circle, so c is negative, the root is
    // real and the two solutions have opposite signs; the plus sign picks the one in front. From
    // (-300, 5000) straight along -y, c = 90000 - 9000000 and t is about 2985, so the ray hits at
    // y of about 2015. A vertical ray would make a zero and has no solution here.
    const amath::Avec3<double>& o = projector.pose.position;
    const amath::Avec3<double> d = (TriangulationScene::planePoint(projector, px, py) - o).normalized();
    const double ox = o.x - kWallAxis.x, oy = o.y - kWallAxis.y;
    const double a = d.x * d.x + d.y * d.y;
    const double b = 2.0 * (ox * d.x + oy * d.y);
    const double c = ox * ox + oy * oy - kWallRadius * kWallRadius;
    const double t = (-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
    return o + d * t;
}

// Adds a hall with measured pairs and a scan of a known wall, so that the contents of the editor
// and the fitted cylinder can be checked against geometry computed in this test.
class ScreenGenerationTest : public ScreenAssistantTest
{
protected:
    // Projectors 0 and 2 with their pairs on the wall and two reference points; projector 0 also has a
    // scan of the wall written by the point library.
    MainWindowKestrel& openScannedHall()
    {
        // Has to name the same folder as openHall does, since the tests take their file snapshots
        // from this path.
        hallFolder = QDir(parent).filePath(QStringLiteral("hall"));
        return openHall([this](WorkerProject& hall) {
            // Each projector gets 12 x 8 = 96 pairs, every pixel matched with the point where its
            // own ray meets the wall. Both sets therefore lie on one surface although the
            // projectors stand apart.
            for (const SceneProjector& p : { scanned, measured })
                storeMeasuredPairs(*hall.project.database, p.number, pixelLattice(1920, 1080, 12, 8),
                    [&p](double x, double y) { return onWall(p, x, y); });
            hall.project.database->updateCoordsCache();
            std::vector<TcontrolPoint> points(2);
            // The gap between the codes is deliberate input for the test that adds points: new
            // codes must follow 1005, and neither the number of points nor the gap after 7 would
            // lead to 1006.
            points[0].code = 7;
            points[1].code = 1005;
            points[1].x = 10;
            EXPECT_TRUE(hall.project.database->setControlPoints(points));
            pcl::PointCloud<pcl::PointXYZI> scan;
            // The lattice of 60 x 34 pixels gives 2040 scan points, seen from projector 0.
            for (const amath::Avec2<int>& pixel : pixelLattice(1920, 1080, 60, 34)) {
                const amath::Avec3<double> p = onWall(scanned, pixel.x, pixel.y);
                pcl::PointXYZI point;
                // The scan stores single precision. Around 5000 neighbouring values lie about
                // 0.0005 apart, so later comparisons of coordinates need a tolerance.
                point.x = float(p.x);
                point.y = float(p.y);
                point.z = float(p.z);
                point.intensity = 7.0f;
                scan.push_back(point);
            }
            scanPoints = scan.size();
            // The function returns 0 on success. Writing the scan inside the fill callback puts it
            // among the hall's files before the window loads them.
            EXPECT_EQ(pcl::io::savePCDFileBinary(
                          QDir(hall.project.getPath().body).filePath("scan3d_0.pcd").toStdString(), scan),
                0);
        });
    }

    // Invokes the slot by name, hands the editor (not the progress dialogs of its loading) to `act`, and
    // answers the choice with `choice` (none: cancelled). Whether the editor opened is returned.
    bool generate(const std::function<void(DlgPointCloud&)>& act, std::optional<QString> choice)
    {
        // Each request is kept as well as answered, so a test can check what was offered and also
        // that no question came at all.
        const UserPrompt::ScopedItemHandler items([&](const UserPrompt::ItemRequest& request) {
            choices.push_back(request);
            return choice;
        });
        bool opened = false;
        // The slot runs directly in this thread, so the call returns only after the editor has
        // closed and the choice has been answered. The EXPECT also fails if no slot of that name
        // can be invoked.
        withModalDialog([this] { EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "generateScreen")); },
            [&](QDialog& dialog) {
                // The cast needs no check of its own because the filter passed last accepts
                // nothing but this editor class.
                auto& editor = static_cast<DlgPointCloud&>(dialog);
                opened = true;
                act(editor);
                // A failed check leaves it open; closing it spares the wait for the guard.
                if (editor.isVisible())
                    editor.reject();
            },
            [](QDialog& dialog) { return qobject_cast<DlgPointCloud*>(&dialog) != nullptr; });
        return opened;
    }

    static void press(DlgPointCloud& editor, QDialogButtonBox::StandardButton button)
    {
        // The click closes the editor, so callbacks read what they need from it beforehand and
        // press last.
        QTest::mouseClick(formChild<QDialogButtonBox>(editor, "buttonBox")->button(button), Qt::LeftButton);
    }

    std::vector<TcontrolPoint> storedPoints() const
    {
        std::vector<TcontrolPoint> points;
        window->currentProject()->database->getControlPoints(points);
        return points;
    }

    // The projectors stand 300 and about 412 away from the axis, well within the radius of 3000,
    // as onWall requires. The numbers have to be those of projectors in the hall.
    SceneProjector scanned = insideProjector(0, { -300.0, 5000.0, 1000.0 });
    SceneProjector measured = insideProjector(2, { 400.0, 5100.0, 900.0 });
    size_t scanPoints = 0;
    QString hallFolder;
    std::vector<UserPrompt::ItemRequest> choices;
};

bool developMenuShown(MainWindowKestrel& w)
{
    for (QAction* menu : w.menuBar()->actions())
        if (menu->text() == QLatin1String("Develop"))
            return true;
    return false;
}

} // namespace

// Follows a scan the whole way: the editor opens with the points of the other projector and the
// scan, a cylinder is fitted, and "Add Screen" turns it into a new screen. The new screen must
// equal the editor's values exactly, while the comparison with the real wall allows for the error
// of the fit.
TEST_F(ScreenGenerationTest, TheEditorHoldsTheScanAndTheOthersPointsAndACylinderBecomesANewScreen)
{
    MainWindowKestrel& w = openScannedHall();
    ASSERT_EQ(scanPoints, 2040u);
    const size_t screensBefore = w.currentProject()->screens.size();
    const bool develop = developMenuShown(w);
    std::vector<amath::Avec2<int>> pixels;
    std::vector<amath::Avec3<double>> measuredPoints;
    // Reads the expected points of projector 2 from the project before the editor opens; 12 x 8
    // pixels make the 96 below.
    w.currentProject()->getCoordPairs(2, pixels, measuredPoints, false, false);
    ASSERT_EQ(measuredPoints.size(), 96u);

    FittedShape fitted;
    const bool opened = generate(
        [&](DlgPointCloud& editor) {
            EXPECT_FALSE(editor.parent());
            EXPECT_EQ(formChild<QComboBox>(editor, "cb_fittingType")->currentText(), QStringLiteral("Mesh"));
            EXPECT_EQ(formChild<QTabWidget>(editor, "tabWidget")->currentIndex(), 1);
            EXPECT_EQ(formChild<QToolButton>(editor, "tb_develop")->isHidden(), !develop);
            EXPECT_EQ(formChild<QPushButton>(editor, "pb_mergeClouds")->isHidden(), !develop);
            // Projector 2's measured points first, then the scan; projector 0's own pairs stay out.
            const PointCloudT& cloud = *editor.m_pointCloud;
            // That is 96 + 2040 = 2136 points. Stopping on a mismatch also protects the indexing
            // in the loop below.
            ASSERT_EQ(cloud.size(), measuredPoints.size() + scanPoints);
            for (size_t i = 0; i < measuredPoints.size(); ++i)
                EXPECT_NEAR(
                    (amath::Avec3<double>(cloud[i].x, cloud[i].y, cloud[i].z) - measuredPoints[i]).length(),
                    0.0, 1e-3);
            // Normals turned towards the projector inside the wall, not towards the origin outside it.
            int inwards = 0;
            for (const PointNT& point : cloud) {
                // The vector from the axis to the point is the outward direction. At (0, 2000) the
                // inward one is (0, 1), so a correct normal gives 1, and one turned towards the
                // origin gives -1. The limit 0.9 allows about 26 degrees of deviation.
                const Eigen::Vector2d radial(point.x - kWallAxis.x, point.y - kWallAxis.y);
                if (Eigen::Vector2d(point.normal_x, point.normal_y).dot(-radial.normalized()) > 0.9)
                    ++inwards;
            }
            // Of the 2136 normals, up to 96 may miss the limit, which leaves room for poor
            // estimates without letting a cloud turned the wrong way pass.
            EXPECT_GE(inwards, int(scanPoints));

            // The editor opens on "Mesh", so the shape has to be chosen before Fit is pressed.
            formChild<QComboBox>(editor, "cb_fittingType")->setCurrentIndex(FittedShape::Cylinder);
            QTest::mouseClick(formChild<QPushButton>(editor, "pb_fitting"), Qt::LeftButton);
            // The fitted values are copied while the editor is still open, because the checks
            // after generate() can no longer rely on it.
            fitted.shapeTransform = editor.m_shapeTransform;
            fitted.cylinderRadius = editor.m_cylinderRadius;
            fitted.cylinderHeightMin = editor.m_cylinderHeightMin;
            fitted.cylinderHeightMax = editor.m_cylinderHeightMax;
            fitted.cylinderHeadingMin = editor.m_cylinderHeadingMin;
            fitted.cylinderHeadingMax = editor.m_cylinderHeadingMax;
            press(editor, QDialogButtonBox::Ok);
        },
        QStringLiteral("Add Screen"));
    ASSERT_TRUE(opened);
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0].title, QStringLiteral("Extraction"));
    EXPECT_EQ(choices[0].label, QStringLiteral("Import As"));
    EXPECT_EQ(choices[0].items, (QStringList { "Update Current Screen", "Add Screen", "Add Points" }));
    EXPECT_EQ(choices[0].current, 0);
    EXPECT_FALSE(choices[0].editable);

    ASSERT_EQ(w.currentProject()->screens.size(), screensBefore + 1);
    const Mapping& screen = *w.currentProject()->screens.back();
    EXPECT_EQ(screen.getMappingType(), Mapping::Cylindrical);
    EXPECT_EQ(screen.cylinder.radius, fitted.cylinderRadius);
    EXPECT_EQ(screen.cylinder.height.min, fitted.cylinderHeightMin);
    EXPECT_EQ(screen.cylinder.height.max, fitted.cylinderHeightMax);
    EXPECT_EQ(screen.cylinder.headingMin, fitted.cylinderHeadingMin);
    EXPECT_EQ(screen.cylinder.headingMax, fitted.cylinderHeadingMax);
    EXPECT_EQ(screen.transform.getPos(), fitted.shapeTransform.getPos());
    EXPECT_EQ(screen.transform.getHeading(), fitted.shapeTransform.getHeading());
    EXPECT_EQ(screen.transform.getPitch(), fitted.shapeTransform.getPitch());
    EXPECT_EQ(screen.transform.getBank(), fitted.shapeTransform.getBank());
    // A new screen takes position and rotation from the fit but starts with neutral scale and the
    // pivot of a fresh Mapping.
    EXPECT_EQ(screen.transform.getScale(), amath::Avec3<double>(1.0, 1.0, 1.0));
    EXPECT_EQ(screen.transform.getPivot(), Mapping().transform.getPivot());
    // The fit found the wall: its radius, a vertical axis through its centre line.
    EXPECT_NEAR(screen.cylinder.radius, kWallRadius, 5.0);
    // The fitted axis may point up or down, so the absolute value of z is compared; it has to be
    // within half a degree of vertical.
    const Eigen::Vector3d axis = screen.transform.getRotation() * Eigen::Vector3d::UnitZ();
    EXPECT_GT(std::abs(axis.z()), std::cos(0.5 * M_PI / 180.0));
    EXPECT_NEAR(screen.transform.getPos().x, kWallAxis.x, 10.0);
    EXPECT_NEAR(screen.transform.getPos().y, kWallAxis.y, 10.0);
    EXPECT_EQ(w.findChild<QComboBox*>("cb_screens")->count(), int(screensBefore + 1));
}

// Mesh and pose are planted straight into the editor, which makes the expected screen exact and
// needs no fit. The screen has to be changed in place: the number of screens stays the same, and
// the first one becomes a reference mesh. Here the editor's scale of 2 is carried over too.
TEST_F(ScreenGenerationTest, UpdateCurrentScreenTakesTheEditorsMeshAndPose)
{
    MainWindowKestrel& w = openScannedHall();
    const size_t screensBefore = w.currentProject()->screens.size();
    amath::Ctransform3D pose;
    pose.setPos(10, 20, 30);
    pose.setHeading(15);
    pose.setScale(2, 2, 2);
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 100, 0, 0 }, { 0, 100, 0 } };
    mesh.indices = { 0, 1, 2 };
    ASSERT_TRUE(generate(
        [&](DlgPointCloud& editor) {
            editor.m_mesh = mesh;
            editor.m_shapeTransform = pose;
            press(editor, QDialogButtonBox::Ok);
        },
        QStringLiteral("Update Current Screen")));
    ASSERT_EQ(w.currentProject()->screens.size(), screensBefore);
    const Mapping& screen = *w.currentProject()->screens[0];
    EXPECT_EQ(screen.getMappingType(), Mapping::ReferenceMesh);
    EXPECT_EQ(screen.referenceMesh.indices, mesh.indices);
    EXPECT_EQ(screen.referenceMesh.coords.size(), 3u);
    EXPECT_EQ(screen.transform.getPos(), amath::Avec3<double>(10, 20, 30));
    EXPECT_EQ(screen.transform.getHeading(), 15.0);
    EXPECT_EQ(screen.transform.getScale(), amath::Avec3<double>(2, 2, 2));
}

// Runs the import twice in one window. The first run offers all 2136 points, is refused with a
// warning and must not touch the files; the second selects three and has to store them.
TEST_F(ScreenGenerationTest, AddPointsAppendsTheActivePointsAfterTheLargestCodeOrWarns)
{
    MainWindowKestrel& w = openScannedHall();
    const QString folder = hallFolder;
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });

    // Nothing selected: every point is active, far more than a hundred.
    const std::map<QString, QByteArray> before = filesBelow(folder);
    ASSERT_TRUE(generate(
        [](DlgPointCloud& editor) { press(editor, QDialogButtonBox::Ok); }, QStringLiteral("Add Points")));
    EXPECT_EQ(shown,
        QStringList { "Import Points|Too many or no points selected. Please select up to 100 points." });
    EXPECT_EQ(storedPoints().size(), 2u);
    EXPECT_EQ(filesBelow(folder), before);

    std::vector<amath::Avec3<double>> chosen;
    ASSERT_TRUE(generate(
        [&](DlgPointCloud& editor) {
            ASSERT_GT(editor.m_pointCloud->size(), 200u);
            // Index 5 lies among the 96 measured points at the front of the cloud, 100 and 200 in
            // the scan behind them, so both sources are covered.
            for (const size_t i : { 5u, 100u, 200u })
                editor.m_pointSelection[i] = true;
            // Taken before Ok, in the order in which the editor hands them out, which is also the
            // order expected of the new codes.
            chosen = editor.getSelectedPoints();
            press(editor, QDialogButtonBox::Ok);
        },
        QStringLiteral("Add Points")));
    ASSERT_EQ(chosen.size(), 3u);
    const std::vector<TcontrolPoint> stored = storedPoints();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(w.findChild<MarkerImportWidget*>("markerSettings")->controlPoints.size(), 5u);
    std::map<int, TcontrolPoint> byCode;
    // Keyed by code so that the checks do not depend on the order in which the database returns
    // the points.
    for (const TcontrolPoint& point : stored)
        byCode[point.code] = point;
    // The largest stored code is 1005, so the three points must carry 1006, 1007 and 1008.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(byCode.count(1006 + i)) << i;
        const TcontrolPoint& added = byCode[1006 + i];
        // The database keeps the coordinates to a few decimals.
        EXPECT_NEAR(
            (amath::Avec3<double>(added.x, added.y, added.z) - chosen[size_t(i)]).length(), 0.0, 1e-3);
        EXPECT_FALSE(added.newPoint);
        EXPECT_TRUE(added.name.empty());
    }
    // Still the one warning of the first run; the successful import shows none.
    EXPECT_EQ(shown.size(), 1);
}

// Cancelling at either stage has to leave screens, points and files untouched. With the editor
// cancelled, the choice must not even be asked for; with the editor accepted, it is asked once and
// answered with nothing.
TEST_F(ScreenGenerationTest, CancelInTheEditorOrTheChoiceChangesNothing)
{
    MainWindowKestrel& w = openScannedHall();
    const std::map<QString, QByteArray> before = filesBelow(hallFolder);
    const size_t screens = w.currentProject()->screens.size();
    const int type = w.currentProject()->screens[0]->getMappingType();
    struct Case
    {
        const char* name;
        QDialogButtonBox::StandardButton button;
        std::optional<QString> choice;
        size_t choicesAsked;
    };
    const Case cases[] = {
        { "editor cancelled", QDialogButtonBox::Cancel, QStringLiteral("Add Screen"), 0 },
        { "choice cancelled", QDialogButtonBox::Ok, std::nullopt, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture collects requests across calls, so without clearing, the second case would
        // include those of the first.
        choices.clear();
        ASSERT_TRUE(generate(
            [&](DlgPointCloud& editor) {
                // A changed shape and pose give the editor something that could wrongly reach the
                // project.
                formChild<QComboBox>(editor, "cb_fittingType")->setCurrentIndex(FittedShape::Plane);
                editor.m_shapeTransform.setPos(1, 2, 3);
                press(editor, c.button);
            },
            c.choice));
        EXPECT_EQ(choices.size(), c.choicesAsked);
        EXPECT_EQ(w.currentProject()->screens.size(), screens);
        EXPECT_EQ(w.currentProject()->screens[0]->getMappingType(), type);
        EXPECT_EQ(storedPoints().size(), 2u);
        EXPECT_EQ(filesBelow(hallFolder), before);
    }
}
