/*
 * Checks the Reference Points dock of the main window and the tools that work on the rows selected
 * in it. Points go into the project database, a window slot passes them to the dock, real mouse
 * clicks select rows, and a tool's slot is invoked by name with its dialog answered from code.
 * Results are mostly read back from the database as well as from the dock's own list, so that a
 * change which reached just one of them is noticed. The window must be shown and laid out before
 * rows are clicked, and points must be set before they are selected.
 */
#include "GeometryWindowFixture.h"
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/screen/widgets/MarkerImportWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using amath::Avec3;

namespace {

// Builds a point that is not flagged as new, which is the state the comparisons expect of surveyed
// points.
TcontrolPoint point(int code, double x, double y, double z, const char* name = "")
{
    return geometrywindow::referencePoint(code, Avec3<double>(x, y, z), false, name);
}

Avec3<double> at(const TcontrolPoint& p)
{
    return Avec3<double>(p.x, p.y, p.z);
}

// Ten points with codes 11 to 20 whose coordinates carry more than the table's two decimals and no more
// than the seven the database keeps.
std::vector<TcontrolPoint> surveyedPoints()
{
    // For i = 3 this gives code 14, the name P3 and the position 300.23456, -17.98765,
    // 2997.000049. The last decimals of z would vanish in any step that rounds to the two decimals
    // shown.
    std::vector<TcontrolPoint> points;
    for (int i = 0; i < 10; ++i) {
        // The number is parsed from its whole text, giving the double nearest to that decimal.
        // Adding 0.23456 to 300 in code could differ in the last bit and spoil the exact
        // comparisons.
        const auto number = [](const QString& text) { return text.toDouble(); };
        points.push_back(point(11 + i, number(QStringLiteral("%1.23456").arg(100 * i)),
            number(QStringLiteral("-%1.98765").arg(20 - i)),
            number(QStringLiteral("%1.000049").arg(3000 - i)),
            QStringLiteral("P%1").arg(i).toStdString().c_str()));
    }
    return points;
}

MarkerImportWidget* panelOf(MainWindowKestrel& window)
{
    return window.findChild<MarkerImportWidget*>(QStringLiteral("markerSettings"));
}

QTableView* tableOf(MainWindowKestrel& window)
{
    return panelOf(window)->findChild<QTableView*>(QStringLiteral("pointsTableView"));
}

// Clicks the rows of the dock's table in turn, the first plainly, the others with Ctrl held.
void clickRows(MainWindowKestrel& window, const std::vector<int>& rows)
{
    QTableView* table = tableOf(window);
    for (size_t i = 0; i < rows.size(); ++i) {
        const QModelIndex cell = table->model()->index(rows[i], 1);
        // A click is sent to a place in the viewport, so the row has to be scrolled into view
        // before its rectangle is taken.
        table->scrollTo(cell);
        // The plain first click drops any earlier selection. With Ctrl held a click toggles its
        // row, so a row listed twice would end up unselected. The tools take the points as first,
        // second and third, so tests list the rows in that order.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
            table->visualRect(cell).center());
    }
}

// Runs the window's slot by name and hands the modal dialog it opens to `act`, which closes it.
bool runWithDialog(MainWindowKestrel& window, const char* slot, const std::function<void(QDialog&)>& act)
{
    // Invoking by name also reaches slots that are not public, and returns false if there is no
    // such slot or its signature differs. The call blocks until `act` has closed the dialog.
    return withModalDialog([&] { EXPECT_TRUE(QMetaObject::invokeMethod(&window, slot)); }, act);
}

void accept(QDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// A hall of projector 0 with the surveyed points, loaded in a shown window whose Reference Points dock
// is open.
class MarkersWindowTest : public WindowFixture
{
protected:
    // The database is filled before the window loads the project, so the points arrive in the dock
    // by the normal loading path.
    void SetUp() override
    {
        WindowFixture::SetUp();
        folder = writeHallCopy(parent, QStringLiteral("hall"), { 0 }, [](WorkerProject& hall) {
            ASSERT_TRUE(hall.project.database->setControlPoints(surveyedPoints()));
        });
        // An ASSERT that fails in the callback leaves only the callback, so the failure has to be
        // picked up here.
        ASSERT_FALSE(HasFailure());
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        project = window->currentProject();
        window->resize(1400, 1000);
        window->show();
        window->findChild<QDockWidget*>(QStringLiteral("dockMarker"))->show();
        // Row rectangles and mouse clicks depend on a window that is really on screen and laid
        // out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        panel = panelOf(*window);
        ASSERT_TRUE(panel);
    }

    // The reference points as another reader of the database file sees them, in table order.
    std::vector<TcontrolPoint> stored()
    {
        // Opens the database file separately from the project's own connection, so an edit that
        // was kept in memory but not written would be missed here and fail the test.
        RawDb raw(project->databasePath(), kTestDatabaseKey, false);
        std::vector<TcontrolPoint> points;
        for (const auto& row : raw.rows("select id, code, name, newPoint from referenceCoords order by id")) {
            // Each coordinate as the double it is stored as; the text form would keep 15 digits only.
            const auto coordinate = [&](const char* column) {
                // One query per coordinate, selected by the row's id, because the row list above
                // delivers its values as text.
                return raw.real(
                    std::string("select ") + column + " from referenceCoords where id = " + row[0]);
            };
            points.push_back(geometrywindow::referencePoint(std::stoi(row[1]),
                Avec3<double>(coordinate("x"), coordinate("y"), coordinate("z")), row[3] != "0",
                row[2].c_str()));
        }
        return points;
    }

    // Replaces the project's points and lets the window hand them to the dock again.
    void usePoints(const std::vector<TcontrolPoint>& points)
    {
        // Failing here returns to the test, which carries on; the comparisons that follow then
        // show the old points.
        ASSERT_TRUE(project->database->setControlPoints(points));
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "updateMarkerSettings"));
    }

    // Searches below the panel rather than the window, so that equally named widgets elsewhere are
    // not picked up. The result is null if the name or the type does not match.
    template <typename T> T* child(const char* name) { return panel->findChild<T*>(QLatin1String(name)); }

    QString folder;
    SorelProjectKestrel* project = nullptr;
    MarkerImportWidget* panel = nullptr;
};

void expectSamePoints(const std::vector<TcontrolPoint>& seen, const std::vector<TcontrolPoint>& expected)
{
    // Has to come first and be fatal: the loop uses the same index for both lists and would run
    // past the end of a shorter `expected`.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].code, expected[i].code);
        // Exact: nothing on the way may round what was surveyed.
        EXPECT_EQ(at(seen[i]), at(expected[i]));
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].newPoint, expected[i].newPoint);
    }
}

// Within what the database keeps (seven decimals).
void expectNear(const Avec3<double>& seen, const Avec3<double>& expected, double tolerance = 1e-6)
{
    // Rounding to seven decimals moves a value by at most 0.00000005, so the default tolerance
    // leaves room for the arithmetic of a transform as well.
    EXPECT_NEAR(seen.x, expected.x, tolerance);
    EXPECT_NEAR(seen.y, expected.y, tolerance);
    EXPECT_NEAR(seen.z, expected.z, tolerance);
}

} // namespace

TEST_F(MarkersWindowTest, TheDockHoldsTheProjectsPointsWithTheNewPointFeaturesOff)
{
    EXPECT_EQ(panel->project, project);
    EXPECT_FALSE(panel->addNewMarkersAction->isVisible());
    EXPECT_FALSE(panel->newPointsEnabled);
    // The column stays in the model and is merely hidden, so code that goes through the columns
    // has to skip it.
    EXPECT_TRUE(tableOf(*window)->isColumnHidden(5));
    // Stored in the panel, not only shown: its next change starts from the project's list.
    expectSamePoints(panel->controlPoints, surveyedPoints());
    EXPECT_EQ(tableOf(*window)->model()->rowCount(), 10);
}

// A maximised window on a 1920 x 1200 screen, the dock opened from the View menu beside the others:
// the table shows most points of the survey, all its columns whole.
TEST_F(MarkersWindowTest, TheDockShowsItsTableWholeInAMaximisedWindow)
{
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("dockMarker"));
    // Hidden first so that the menu entry has to bring the dock back, placing it as a user would
    // get it.
    dock->hide();
    window->setWorkspaceDefault();
    window->resize(1920, 1200);
    QAction* entry = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("menuView"))->actions())
        if (action->text() == QLatin1String("Reference Points"))
            entry = action;
    ASSERT_TRUE(entry);
    entry->trigger();
    ASSERT_TRUE(dock->isVisible());
    // Lets the pending resize and layout events run. The sizes read below would otherwise be those
    // from before the dock opened.
    QCoreApplication::processEvents();
    QTableView* table = tableOf(*window);
    QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 10);
    // Most of the survey in view at once, not two rows.
    const QRect eighth = table->visualRect(model->index(7, 1));
    EXPECT_TRUE(table->viewport()->rect().contains(eighth))
        << eighth.bottom() << " below " << table->viewport()->height();
    // Every shown column whole, the coordinates' texts not elided.
    for (int column = 0; column < model->columnCount(); ++column) {
        if (table->isColumnHidden(column))
            continue;
        SCOPED_TRACE(column);
        // Position plus width is the column's right edge. Beyond the viewport's width it would be
        // cut off or need scrolling sideways.
        EXPECT_LE(
            table->columnViewportPosition(column) + table->columnWidth(column), table->viewport()->width());
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, column).data().toString();
            // Compares with the bare text width, without the margins a cell adds, so this is the
            // least a column needs.
            EXPECT_GE(table->columnWidth(column), table->fontMetrics().horizontalAdvance(text))
                << text.toStdString();
        }
    }
}

TEST_F(MarkersWindowTest, AResetEmptiesTheDock)
{
    window->resetProject();
    // Compared with whatever the window now holds, since the dock must not keep pointing at the
    // project from before the reset.
    EXPECT_EQ(panel->project, window->currentProject());
    EXPECT_TRUE(panel->controlPoints.empty());
    EXPECT_EQ(tableOf(*window)->model()->rowCount(), 0);
}

TEST_F(MarkersWindowTest, DockEditsReachTheProjectDatabaseUnrounded)
{
    const struct
    {
        const char* what;
        std::function<void()> act;
        std::function<std::vector<TcontrolPoint>()> expected;
    } cases[] = {
        { "delete rows 5, 2 and 9",
            [this] {
                // Clicked out of order on purpose. The codes are 11 plus the row, so 16, 13 and 20
                // must go. Removing row 2 first and then row 5 of the shortened list would wrongly
                // take code 17.
                clickRows(*window, { 5, 2, 9 });
                QTest::mouseClick(child<QToolButton>("tb_passpoints_delete"), Qt::LeftButton);
            },
            [] {
                std::vector<TcontrolPoint> left;
                for (const TcontrolPoint& p : surveyedPoints())
                    if (p.code != 16 && p.code != 13 && p.code != 20)
                        left.push_back(p);
                return left;
            } },
        { "rename and renumber row 4",
            [this] {
                clickRows(*window, { 4 });
                auto* name = child<QLineEdit>("le_name");
                name->setFocus();
                name->selectAll();
                QTest::keyClicks(name, QStringLiteral("Pillar"));
                child<QSpinBox>("sb_code")->setValue(77);
                // Return in the name field applies the new code too, although that was set in
                // another widget, so both values must reach the same row.
                QTest::keyClick(name, Qt::Key_Return);
            },
            [] {
                std::vector<TcontrolPoint> points = surveyedPoints();
                points[4].name = "Pillar";
                points[4].code = 77;
                return points;
            } },
        { "clear the list",
            [this] { QTest::mouseClick(child<QToolButton>("tb_passpoints_deleteAll"), Qt::LeftButton); },
            [] { return std::vector<TcontrolPoint>(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usePoints(surveyedPoints());
        // Created after the points are set, so that it counts the reports of the edit alone. How
        // many reports one edit makes is left open.
        QSignalSpy changes(panel, &MarkerImportWidget::markersChanged);
        c.act();
        EXPECT_GE(changes.count(), 1);
        expectSamePoints(stored(), c.expected());
        // The dock's own list is compared as well: its next edit starts from there, and a
        // difference would be written over the database.
        expectSamePoints(panel->controlPoints, c.expected());
    }
}

TEST_F(MarkersWindowTest, CancelledAddDialogsWriteNothing)
{
    QMenu* add = child<QToolButton>("tb_passpoints_add")->menu();
    ASSERT_TRUE(add);
    for (const char* entry : { "Add Single Marker...", "Generate Markers..." }) {
        SCOPED_TRACE(entry);
        QAction* action = nullptr;
        for (QAction* a : add->actions())
            if (a->text() == QLatin1String(entry))
                action = a;
        ASSERT_TRUE(action);
        // Every box, chooser and input is cancelled, and so is any dialog of the panel's own.
        UserPrompt::setUnattended(true);
        // Triggering the entry blocks while a dialog is open, so the cancel has to come from a
        // timer that fires inside the dialog's own event loop. It repeats, so a dialog that opens
        // later or after another one is rejected too.
        QTimer reject;
        QObject::connect(&reject, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        reject.start(20);
        QSignalSpy changes(panel, &MarkerImportWidget::markersChanged);
        action->trigger();
        reject.stop();
        // Switched back before the checks, since the setting is global and would otherwise carry
        // over into later tests.
        UserPrompt::setUnattended(false);
        EXPECT_EQ(changes.count(), 0);
        expectSamePoints(stored(), surveyedPoints());
        expectSamePoints(panel->controlPoints, surveyedPoints());
    }
}

TEST_F(MarkersWindowTest, TheExportWritesTheDocksPoints)
{
    // Points the host hands over without a change report are the dock's, not yet the database's.
    const std::vector<TcontrolPoint> shown = { point(5, 1.5, -2.25, 1e6, "A"), point(1034, 0.00004, 7, 8) };
    panel->assignControlPoints(shown);
    const QString file = QDir(folder).filePath(QStringLiteral("points.txt"));
    const QString expected = QDir(folder).filePath(QStringLiteral("expected.txt"));
    // The reference file comes from the same export function, called directly. The test therefore
    // pins which points are handed over, not the text format itself.
    ASSERT_TRUE(MarkerImportWidget::exportPasspointsTXT(expected, shown));
    std::vector<UserPrompt::FileRequest> asked;
    {
        UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
            asked.push_back(request);
            return file;
        });
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "exportReferencePoints"));
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Save as"));
    EXPECT_EQ(readFile(file), readFile(expected));
    // Two empty files would be equal as well, so the comparison above needs this.
    EXPECT_FALSE(readFile(file).isEmpty());
}

TEST_F(MarkersWindowTest, SelectedDockRowsPutTheOriginOntoThreePoints)
{
    // Off the table's two decimals, so that rounded points would miss the origin by 1.23 µm.
    const double x0 = 100.00123;
    // Rows 1 to 3 are the ones selected. Row 0 stays unselected and shows that the whole world
    // moves, not just the chosen points.
    const std::vector<TcontrolPoint> points = { point(1, 500.0, 20.0, 30.0), point(2, x0, 0.0, 0.0),
        point(3, x0, 10.0, 0.0), point(4, x0, 0.0, 10.0) };
    const struct
    {
        int mode;
        double target;
        // Where the first, second and third selected point and the unselected point land.
        Avec3<double> expected[4];
    } cases[] = {
        // Moved by -x0 along x, neither turned nor scaled.
        { 0, 0.0, { { 0, 0, 0 }, { 0, 10, 0 }, { 0, 0, 10 }, { 500.0 - x0, 20, 30 } } },
        // The first two end up 20 mm apart: everything scaled by 2 about the first point.
        { 0, 20.0, { { 0, 0, 0 }, { 0, 20, 0 }, { 0, 0, 20 }, { 2 * (500.0 - x0), 40, 60 } } },
        // Second point to the right, third above: the x axis runs along y of the hall.
        { 2, 0.0, { { 0, 0, 0 }, { 10, 0, 0 }, { 0, 0, 10 }, { 20, -(500.0 - x0), 30 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.target);
        // The case before has moved the stored points, so each case starts again from the same
        // list.
        usePoints(points);
        clickRows(*window, { 1, 2, 3 });
        QString title;
        EXPECT_TRUE(runWithDialog(*window, "adjustOrigin3Points", [&](QDialog& dialog) {
            title = dialog.windowTitle();
            dialog.findChild<QComboBox*>()->setCurrentIndex(c.mode);
            dialog.findChild<QDoubleSpinBox*>()->setValue(c.target);
            accept(dialog);
        }));
        EXPECT_EQ(title, QStringLiteral("Adjust Origin"));
        const std::vector<TcontrolPoint> moved = stored();
        ASSERT_EQ(moved.size(), 4u);
        for (int i = 0; i < 3; ++i)
            expectNear(at(moved[size_t(i + 1)]), c.expected[i]);
        expectNear(at(moved[0]), c.expected[3]);
        // The dock shows the moved points.
        expectSamePoints(panel->controlPoints, moved);
    }
}

TEST_F(MarkersWindowTest, SixSelectedRowsCarryTheSourcePointsOntoTheTargets)
{
    // Targets twice as far apart as the sources and turned by 90 degrees about z.
    const std::vector<TcontrolPoint> points = { point(1, 10.00123, 20.00456, 30.00789),
        point(2, 10.00123, 120.00456, 30.00789), point(3, 10.00123, 20.00456, 130.00789), point(4, 0, 0, 0),
        point(5, -200, 0, 0), point(6, 0, 0, 200) };
    usePoints(points);
    clickRows(*window, { 0, 1, 2, 3, 4, 5 });
    // Starts as true so that the check below fails if the dialog's function never ran.
    bool scaleShown = true;
    EXPECT_TRUE(runWithDialog(*window, "adjustOrigin3PointsArbitrary", [&](QDialog& dialog) {
        scaleShown = dialog.findChild<QCheckBox*>(QStringLiteral("cb_scale"))->isChecked();
        accept(dialog);
    }));
    EXPECT_FALSE(scaleShown);
    const std::vector<TcontrolPoint> moved = stored();
    ASSERT_EQ(moved.size(), 6u);
    // Without scaling the sources land on T0, on the line T0-T1 100 mm out and in the targets' plane.
    expectNear(at(moved[0]), { 0, 0, 0 });
    // The second source was 100 from the first along y. The quarter turn points it along -x, and
    // as the scale box is off it stops at -100 instead of reaching the target at -200.
    expectNear(at(moved[1]), { -100, 0, 0 });
    expectNear(at(moved[2]), { 0, 0, 100 });
}

TEST_F(MarkersWindowTest, TrackingWithIdenticalTriplesResetsTheScreensPlacement)
{
    // Points 4 to 6 repeat points 1 to 3, so the transform from source to target is the identity.
    // The three are not on one line, so they define a frame.
    const std::vector<TcontrolPoint> points = { point(1, 10.00123, 20.00456, 30.00789),
        point(2, 410.5, 20.25, 30.125), point(3, 10.75, 20.5, 900.5), point(4, 10.00123, 20.00456, 30.00789),
        point(5, 410.5, 20.25, 30.125), point(6, 10.75, 20.5, 900.5) };
    usePoints(points);
    Mapping* screen = project->screens.at(0);
    // Every part of the placement is moved off its neutral value first. If the identity were
    // merely combined with the old placement, these values would survive and the checks would
    // fail.
    screen->transform.setPos(1000.0, -50.0, 20.0);
    screen->transform.setHeading(30.0);
    screen->transform.setScale(3.0, 3.0, 3.0);
    // Connected after the set-up above, so the changes made there are not counted.
    QSignalSpy changed(screen, &Mapping::settingsChanged);
    clickRows(*window, { 0, 1, 2, 3, 4, 5 });
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "trackingTest"));
    EXPECT_GE(changed.count(), 1);
    expectNear(screen->transform.getPos(), { 0, 0, 0 }, 1e-6);
    EXPECT_NEAR(screen->transform.getHeading(), 0.0, 1e-9);
    EXPECT_NEAR(screen->transform.getPitch(), 0.0, 1e-9);
    EXPECT_NEAR(screen->transform.getBank(), 0.0, 1e-9);
    expectNear(screen->transform.getScale(), { 1, 1, 1 }, 1e-12);
    // The world itself stays.
    expectSamePoints(stored(), points);
}

TEST_F(MarkersWindowTest, AWrongSelectionOrACancelChangesNothing)
{
    const std::vector<TcontrolPoint> points = surveyedPoints();
    const struct
    {
        const char* slot;
        std::vector<int> rows;
        // Null marks the cases with an accepted selection: the tool opens its dialog, which is
        // cancelled, and no message is expected.
        const char* title;
        const char* text;
    } cases[] = {
        { "adjustOrigin3Points", { 1, 2 }, "Adjust Origin", "Please select 3 reference points!" },
        { "adjustOrigin3Points", { 1, 2, 3, 4, 5, 6 }, "Adjust Origin", "Please select 3 reference points!" },
        { "adjustOrigin3PointsArbitrary", { 1, 2, 3, 4 }, "Adjust Origin",
            "Please select 3 reference points!" },
        { "trackingTest", { 1, 2, 3 }, "Tracking Test",
            "Please select 6 reference points! 3 source and 3 target points." },
        // Cancelled dialogs (answered below) and a refused frame.
        { "adjustOrigin3Points", { 1, 2, 3 }, nullptr, nullptr },
        { "adjustOrigin3PointsArbitrary", { 1, 2, 3 }, nullptr, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " with " + std::to_string(c.rows.size()));
        usePoints(points);
        clickRows(*window, c.rows);
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
            asked.push_back(request);
            return UserPrompt::Ok;
        });
        if (c.title) {
            // No dialog helper is needed here: the message goes to the handler, which answers at
            // once, so the call does not block.
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), c.slot));
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].title, QLatin1String(c.title));
            EXPECT_EQ(asked[0].text, QLatin1String(c.text));
        } else {
            EXPECT_TRUE(runWithDialog(*window, c.slot, [](QDialog& dialog) { dialog.reject(); }));
            EXPECT_TRUE(asked.empty());
        }
        expectSamePoints(stored(), points);
    }

    // Three points on one line give no frame: refused with a warning, nothing moved.
    usePoints({ point(1, 0, 0, 0), point(2, 0, 10, 0), point(3, 0, 20, 0) });
    clickRows(*window, { 0, 1, 2 });
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
        asked.push_back(request);
        return UserPrompt::Ok;
    });
    // The count is right, so the dialog opens and is confirmed. The refusal comes only after that,
    // as one warning.
    EXPECT_TRUE(runWithDialog(*window, "adjustOrigin3Points", accept));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Adjust Origin"));
    expectSamePoints(stored(), { point(1, 0, 0, 0), point(2, 0, 10, 0), point(3, 0, 20, 0) });
}

TEST_F(MarkersWindowTest, TheDevelopEntriesReachTheirToolsWhereTheDevelopMenuExists)
{
    QMenu* develop = nullptr;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->text() == QLatin1String("Develop"))
            develop = menu->menu();
    // The skip leaves the test here, so the loop below can rely on the menu.
    if (!develop)
        GTEST_SKIP() << "built without the development tools";
    for (const char* text : { "Adjust Origin 3Points Arbitrary...", "Test Tracking..." }) {
        SCOPED_TRACE(text);
        QAction* entry = nullptr;
        for (QAction* action : develop->actions())
            if (action->text() == QLatin1String(text))
                entry = action;
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->isEnabled());
        // Nothing selected: the tool answers with its warning.
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
            asked.push_back(request);
            return UserPrompt::Ok;
        });
        // With no rows selected the tool stops at its message and opens no dialog that would block
        // the test. One request proves the entry is connected.
        entry->trigger();
        EXPECT_EQ(asked.size(), 1u);
    }
}

// The reference points selected in the dock get new positions from the markers the posed positions saw.
class SelectedTriangulationTest : public geometrywindow::GeometryWindowTest
{
};

TEST_F(SelectedTriangulationTest, OnlyTheSelectedPointsArePlacedAndLoseTheirNewFlag)
{
    using geometrywindow::pointsInFront;
    using geometrywindow::referencePoint;
    const std::vector<Avec3<double>> truth = pointsInFront(4, 17);
    // A position far from the truth for all four points, so that a moved point can be told from an
    // untouched one.
    const Avec3<double> stale(1.0, 2.0, 3.0);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        const int code = 600 + int(i);
        list.push_back(referencePoint(code, stale, true, "p"));
        // Each point is seen from three positions, which is the 3 expected in the log message
        // further down.
        for (int position : { 0, 1, 2 })
            see(code, position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "updateMarkerSettings"));
    window->resize(1400, 1000);
    window->show();
    window->findChild<QDockWidget*>(QStringLiteral("dockMarker"))->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Rows 2 and 0 carry the codes 602 and 600. They are neither adjacent nor clicked in table
    // order, so taking a range or the first two rows would fail.
    clickRows(*window, { 2, 0 });

    const char* slot = "triangulateSelectedReferencePoints";
    // Cancelled first: the question is asked once and the stored points must all still be at the
    // old position.
    const std::vector<UserPrompt::Request> asked = runAnswering(slot, UserPrompt::Cancel);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Triangulate Selected Reference Points"));
    EXPECT_EQ(asked[0].text,
        QStringLiteral("This will permanently change global position of currently selected reference "
                       "points.\nContinue?"));
    EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
    for (const auto& entry : storedPoints())
        EXPECT_EQ(at(entry.second), stale);

    // Starts catching after the cancelled run, so the messages belong to the confirmed one.
    MessageCatcher log;
    runAnswering(slot, UserPrompt::Ok);
    const std::map<int, TcontrolPoint> stored = storedPoints();
    for (size_t i = 0; i < truth.size(); ++i) {
        const int code = 600 + int(i);
        SCOPED_TRACE(code);
        const TcontrolPoint& p = stored.at(code);
        const bool selected = i == 0 || i == 2;
        if (selected) {
            EXPECT_NEAR((at(p) - truth[i]).length(), 0.0, 1e-6);
            EXPECT_TRUE(log.contains(
                QStringLiteral("Updated reference point  %1 (marked on  3  positions)").arg(code)));
        } else {
            EXPECT_EQ(at(p), stale);
            // The code of an unselected point must not turn up in any message, so such points are
            // not even reported.
            EXPECT_EQ(log.count(QString::number(code)), 0);
        }
        // Placing a point clears its new flag. The unselected points keep theirs and can still be
        // placed later.
        EXPECT_EQ(p.newPoint, !selected);
        EXPECT_EQ(p.name, "p");
    }
    // The dock shows the database's list again.
    ASSERT_EQ(panelOf(*window)->controlPoints.size(), truth.size());
    // Row 2 was among the selected ones, so its new position shows that the dock was refreshed and
    // does not still hold the old list.
    EXPECT_NEAR((at(panelOf(*window)->controlPoints[2]) - truth[2]).length(), 0.0, 1e-6);
}
