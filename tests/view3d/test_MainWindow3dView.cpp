/*
 * Drives the 3D tab of a real MainWindowKestrel through clicks and menu entries, then checks the
 * drawn pixels, the display lists and the camera state. The fixture writes a hall project with
 * known points to disk before the window loads it, so the expected pixel of each point can be
 * computed. Selection changes reach the view through a timer, so tests wait after them before they
 * grab a picture or read lists; menu actions are checked straight away. Tests that look at the 3D
 * view call show3dTab first, because it brings up the GL context.
 */
#include "ViewPose.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/SorelProjectBase.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QGraphicsView>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

// Four measured points of projector 7 (row 1) in the plane y = 0, one per corner, errors 0, 50, 100, 150.
const Eigen::Vector3d kCorners[4]
    = { { -2000, 0, 1500 }, { 2000, 0, 1500 }, { -2000, 0, -1500 }, { 2000, 0, -1500 } };
// Parallel to kCorners: the error at index i belongs to the corner at index i.
const double kErrors[4] = { 0, 50, 100, 150 };

// Adds the hall and the view pointer to WindowFixture, from which it takes the folder and the
// window.
class Window3dTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The list shows projectors 3 and 7 as rows 0 and 1. The callback fills the database while
        // the copy is being written, so the points are there when the window loads it.
        const QString folder = writeHallCopy(
            parent, QStringLiteral("hall"), { 3, 7 }, [](WorkerProject& hall) {
                std::vector<amath::Avec3<double>> points;
                for (const Eigen::Vector3d& p : kCorners)
                    points.emplace_back(p.x(), p.y(), p.z());
                // Ids, points and errors go in as three lists of equal length; kErrors + 4 is the
                // end of the range, not a fifth value.
                hall.project.database->setCoords(7, { 701, 702, 703, 704 }, points, { kErrors, kErrors + 4 });
            });
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        window->resize(1200, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The lookup goes by object name, so renaming the widget makes it return null and fails
        // the set-up.
        view = window->findChild<HvlGLWidget*>(QStringLiteral("view3d"));
        ASSERT_TRUE(view);
    }

    // The 3D tab shown as a user opens it, its view set up and the pending rebuild done.
    void show3dTab()
    {
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        tabs->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("tab_3D")));
        // Runs the event loop long enough for the tab to be shown and for the rebuild timer to
        // fire.
        QTest::qWait(300);
        ASSERT_TRUE(view->isValid()) << "no GL context: the program runs inside xvfb-run";
    }

    // The timer whose timeout marks one deferred rebuild; null if the window has no child of that
    // name.
    QTimer* rebuildTimer() const { return window->findChild<QTimer*>(QStringLiteral("view3dTimer")); }

    // The first click goes without a modifier and so replaces the old selection; the others hold
    // Ctrl and add to it. An empty list clicks nothing and leaves the selection as it was.
    void selectRows(const std::vector<int>& rows)
    {
        auto* list = window->findChild<QListView*>(QStringLiteral("lv_projector"));
        for (size_t i = 0; i < rows.size(); ++i) {
            // visualRect is in viewport coordinates, so the click has to go to the viewport and
            // not to the list itself.
            const QRect cell = list->visualRect(list->model()->index(rows[i], 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                cell.center());
        }
    }

    // Finds an entry by its exact text in the options menu or one submenu level below it. Gives
    // null when nothing matches, so a renamed entry crashes those callers that trigger the result
    // directly.
    QAction* menuEntry(const QString& text) const
    {
        QMenu* options = window->findChild<QToolButton*>(QStringLiteral("tb_view3d_options"))->menu();
        for (QAction* action : options->actions()) {
            if (action->text() == text)
                return action;
            if (action->menu())
                for (QAction* inner : action->menu()->actions())
                    if (inner->text() == text)
                        return inner;
        }
        return nullptr;
    }

    // The pixel of a world point in the view's default pose (centre 0, distance 10000, all angles 0).
    QPoint pixelOf(const Eigen::Vector3d& world) const
    {
        const ViewPose pose { Eigen::Vector3d::Zero(), 10000.0, 0.0, 0.0, 0.0 };
        // In view coordinates y is the depth, x goes right and z goes up, as the divisions by
        // v.y() below show.
        const Eigen::Vector3d v = pose.toView(world);
        // Focal length in pixels for a vertical opening of 45 degrees. With a view 800 wide and
        // 600 high, f = 300 / tan(22.5°) = 724.3, so a view point (-2000, 10000, 1500) lands at
        // column 400 - 144.9, floored to 255, and row 300 - 108.6, floored to 191. The row
        // subtracts because image rows count downwards.
        const double f = (view->height() / 2.0) / std::tan(45.0 / 2.0 * M_PI / 180.0);
        return QPoint(int(std::floor(view->width() / 2.0 + f * v.x() / v.y())),
            int(std::floor(view->height() / 2.0 - f * v.z() / v.y())));
    }

    // The pixel of the 3 x 3 around `at` nearest to the colour.
    static QColor nearest(const QImage& image, QPoint at, const QColor& colour)
    {
        QColor best;
        // Above the largest possible distance of 3 * 255 = 765, so the first pixel looked at is
        // always taken.
        int bestDistance = 1 << 30;
        // Searching the neighbours allows for a drawn point that lies one pixel off the computed
        // place. The point must be at least one pixel inside the image.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QColor c = image.pixelColor(at + QPoint(dx, dy));
                const int d = std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue());
                // Strictly less, so of several equally near pixels the first one scanned wins.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = c;
                }
            }
        return best;
    }

    // Belongs to the window; the fixture must not delete it.
    HvlGLWidget* view = nullptr;
};

} // namespace

TEST_F(Window3dTest, MeasuredPointsShowTheirErrorColoursAtTheirPixels)
{
    show3dTab();
    selectRows({ 1 });
    QTest::qWait(300);
    const QImage picture = view->grabFramebuffer();
    // Error 0 gives blue, 50 green and 100 red. The fourth point has 150 and is red as well, so
    // the scale does not go on beyond 100.
    const QColor expected[4] = { Qt::blue, Qt::green, Qt::red, Qt::red };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QColor seen = nearest(picture, pixelOf(kCorners[i]), expected[i]);
        EXPECT_NEAR(seen.red(), expected[i].red(), 8);
        EXPECT_NEAR(seen.green(), expected[i].green(), 8);
        EXPECT_NEAR(seen.blue(), expected[i].blue(), 8);
    }

    // "Show Measured Points" off: the points go.
    menuEntry(QStringLiteral("Show Measured Points"))->trigger();
    const QImage hidden = view->grabFramebuffer();
    const QColor seen = nearest(hidden, pixelOf(kCorners[0]), Qt::blue);
    // The same distance measure as in nearest, taken to pure blue. As nearest returns the bluest
    // match, a value above 100 means that none of the nine pixels is close to blue.
    EXPECT_GT(std::abs(seen.blue() - 255) + seen.red() + seen.green(), 100);
}

TEST_F(Window3dTest, ThreeQuickSelectionChangesRebuildOnce)
{
    show3dTab();
    QTimer* timer = rebuildTimer();
    ASSERT_TRUE(timer);
    // Counts timeouts, which stand for rebuilds; a restarted timer that has not run out adds
    // nothing.
    QSignalSpy rebuilds(timer, &QTimer::timeout);
    selectRows({ 0 });
    selectRows({ 1 });
    // Two clicks, so four selection changes arrive in all before the wait, and each has to restart
    // or join the pending timer.
    selectRows({ 0, 1 });
    QTest::qWait(400);
    EXPECT_EQ(rebuilds.count(), 1);
    ASSERT_GE(view->clouds.size(), 1u);
    // The one rebuild shows the last selection.
    const QImage picture = view->grabFramebuffer();
    // Corner 0 belongs to projector 7, so a rebuild that had stopped at the first selection, row 0
    // alone, would show no blue here.
    const QColor seen = nearest(picture, pixelOf(kCorners[0]), Qt::blue);
    EXPECT_NEAR(seen.blue(), 255, 8);
}

TEST_F(Window3dTest, ARebuildKeepsTheListsOfUnchangedScreensAndCamerasAndRemakesThePoints)
{
    show3dTab();
    selectRows({ 1 });
    QTest::qWait(300);
    // Collects the list numbers of all mappings and then all cameras, so comparing two results
    // catches a changed number as well as a slot added or removed.
    const auto lists = [this] {
        std::vector<int> made;
        for (const auto* kind : { &view->mappings, &view->cameras })
            for (const GLSceneObject& slot : *kind)
                made.push_back(slot.list);
        return made;
    };
    const std::vector<int> before = lists();
    ASSERT_GE(view->clouds.size(), 1u);
    // Kept as a number, not a reference, because the rebuild may replace the vector's contents.
    const int points = view->clouds[0].list;
    selectRows({ 0 });
    QTest::qWait(300);
    EXPECT_EQ(lists(), before);
    EXPECT_NE(view->clouds[0].list, points);
    // The kept lists still draw: the first camera's glyph is there after the rebuild.
    ASSERT_GE(view->cameras.size(), 1u);
    // glIsList asks the current context, so the view's own context has to be made current first.
    view->makeCurrent();
    EXPECT_TRUE(glIsList(GLuint(view->cameras[0].list)));
}

TEST_F(Window3dTest, RightLooksFromTheSideOrthographicallyAndResetReturns)
{
    show3dTab();
    QAction* right = menuEntry(QStringLiteral("Right"));
    // Checks the pointer before using it, then that the entry can be triggered; a disabled action
    // would do nothing.
    ASSERT_TRUE(right && right->isEnabled());
    right->trigger();
    EXPECT_EQ(view->view.getHeading(), -90.0);
    EXPECT_TRUE(view->orthographic);
    menuEntry(QStringLiteral("Reset"))->trigger();
    EXPECT_EQ(view->view.getHeading(), 0.0);
    EXPECT_FALSE(view->orthographic);
    // The pivot's y is the viewing distance, back at the default of 10000 that pixelOf also
    // assumes.
    EXPECT_EQ(view->view.getPivot().y, 10000.0);
}

// Concerns the flat graphicsView and not the 3D view, so the 3D tab is never opened.
TEST_F(Window3dTest, ZoomButtonsDoubleToFourAndHalveToOneThirtySecond)
{
    auto* graphics = window->findChild<QGraphicsView*>(QStringLiteral("graphicsView"));
    auto* fit = window->findChild<QToolButton*>(QStringLiteral("tb_view_fit"));
    // Presses a tool button by object name and returns the horizontal scale that results, which
    // lets each check name the button and the expected zoom together.
    const auto click = [this](const char* name) {
        QTest::mouseClick(window->findChild<QToolButton*>(QLatin1String(name)), Qt::LeftButton);
        return window->findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->transform().m11();
    };
    // Fixes the starting scale at 1, whatever loading and showing the window has left.
    click("tb_view_norm");
    EXPECT_EQ(click("tb_view_plus"), 2.0);
    EXPECT_FALSE(fit->isChecked());
    EXPECT_EQ(click("tb_view_plus"), 4.0);
    // The upper limit: the second press at 4 changes nothing.
    EXPECT_EQ(click("tb_view_plus"), 4.0);
    EXPECT_EQ(click("tb_view_norm"), 1.0);
    // Five presses halve 1 down to 1/32 = 0.03125 and the sixth stays there. Exact comparison
    // works because powers of two have no rounding error.
    for (const double expected : { 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.03125 })
        EXPECT_EQ(click("tb_view_minus"), expected);
    click("tb_view_fit");
    EXPECT_TRUE(fit->isChecked());
    EXPECT_NE(graphics->transform().m11(), 0.03125);
}

TEST_F(Window3dTest, ReferencePointsSelectedInTheDockAreDrawnLargeAndWhite)
{
    const std::vector<TcontrolPoint> points = { { 5, -2000, 0, 1500, "A", false },
        { 6, 2000, 0, 1500, "B", false }, { 7, 0, 0, -1500, "C", false } };
    // Written straight to the open project's database, so the window has to be told separately to
    // read the points again.
    ASSERT_TRUE(window->currentProject()->database->setControlPoints(points));
    // Called by name through the meta object, so the method must stay a slot or invokable with
    // this spelling; otherwise the call returns false.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "updateMarkerSettings"));
    // The table needs to be laid out on screen before its cells have a rectangle to click.
    window->findChild<QDockWidget*>(QStringLiteral("dockMarker"))->show();
    show3dTab();
    auto* table = window->findChild<QWidget*>(QStringLiteral("markerSettings"))
                      ->findChild<QTableView*>(QStringLiteral("pointsTableView"));
    ASSERT_TRUE(table);
    // Row 1 is the second point, B with number 6.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
        table->visualRect(table->model()->index(1, 1)).center());
    // The selection reaches the view through the deferred rebuild.
    QTest::qWait(300);
    ASSERT_GE(view->clouds.size(), 5u);
    // Cloud 3 holds the unselected points and cloud 4 the selected ones; a label is the name, a
    // blank and the number.
    EXPECT_EQ(view->clouds[3].labels, QStringList({ QStringLiteral("A 5"), QStringLiteral("C 7") }));
    EXPECT_EQ(view->clouds[4].labels, QStringList({ QStringLiteral("B 6") }));
    const QImage picture = view->grabFramebuffer();
    const QColor white = nearest(picture, pixelOf({ 2000, 0, 1500 }), Qt::white);
    // The smallest channel decides, so 247 means that all three lie within 8 of full white.
    EXPECT_GE(std::min({ white.red(), white.green(), white.blue() }), 247);
    const QColor grey(168, 168, 168);
    for (const Eigen::Vector3d& unselected :
        { Eigen::Vector3d(-2000, 0, 1500), Eigen::Vector3d(0, 0, -1500) }) {
        const QColor seen = nearest(picture, pixelOf(unselected), grey);
        EXPECT_NEAR(seen.red(), grey.red(), 8);
        EXPECT_NEAR(seen.blue(), grey.blue(), 8);
    }
}
