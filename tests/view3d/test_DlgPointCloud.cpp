// The point-cloud editor's frame as the operator meets it: the form, the menus, the refresh, the box
// timer, the keys, rubber bands and clicks on the view, the info table and the frame tools' warnings.
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/view3d/CloudPoints.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/view3d/ViewCamera.h"
#include "ui/view3d/widgets/DlgPointCloud.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// Replaces the editor's points and their selection bits by writing the members directly. Neither
// the mesh nor the info table is touched, so a test that reads the table must call updateInfo() or
// act through the dialog first.
void setCloud(DlgPointCloud& dialog, const std::vector<PointNT>& points, std::vector<bool> selection = {})
{
    // PCL's clear() and push_back() keep width and height in step with the points, which a direct
    // write to the points vector would not.
    dialog.m_pointCloud->clear();
    for (const PointNT& p : points)
        dialog.m_pointCloud->push_back(p);
    // Keeps one bit per point. A missing or short selection is filled up with false, so three
    // points with {} give { false, false, false }.
    selection.resize(points.size(), false);
    dialog.m_pointSelection = selection;
}

// The tests give their points distinct x values, so this list tells which points are left and in
// what order.
std::vector<float> xs(const PointCloudT& cloud)
{
    std::vector<float> values;
    for (const PointNT& p : cloud.points)
        values.push_back(p.x);
    return values;
}

// A square of two triangles in the plane y = 0, without texture coordinates.
math::CMesh square()
{
    math::CMesh mesh;
    // The corners run around the square, starting at the lower left as seen by a camera that looks
    // along +Y with Z up.
    mesh.coords = { { -100, 0, -100 }, { 100, 0, -100 }, { 100, 0, 100 }, { -100, 0, 100 } };
    // The normals point along -Y, towards the camera that ShownEditor places in front of the
    // plane.
    mesh.normals = { { 0, -1, 0 }, { 0, -1, 0 }, { 0, -1, 0 }, { 0, -1, 0 } };
    // Three indices make one triangle. Both triangles share vertices 0 and 2 along the diagonal,
    // while vertex 1 belongs to triangle 0 alone and vertex 3 to triangle 1 alone. The deletion
    // and picking tests depend on this.
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    return mesh;
}

// Gives an empty text where the table has no item, so that a comparison fails in the test instead
// of dereferencing null.
QString cell(const DlgPointCloud& dialog, int row, int column)
{
    const QTableWidgetItem* item = formChild<QTableWidget>(dialog, "tw_info")->item(row, column);
    return item ? item->text() : QString();
}

// The dialog shown and active, its view looking along +Y at the origin from 1000 mm, perspective.
class ShownEditor : public ::testing::Test
{
protected:
    // Prepares a real window because keys, shortcuts and mouse positions depend on focus and on
    // the laid-out size of the view. The camera is set last, once the window is active and its
    // pending events are handled.
    void SetUp() override
    {
        dialog = std::make_unique<DlgPointCloud>();
        dialog->resize(1220, 874);
        dialog->show();
        dialog->activateWindow();
        // Shortcuts reach only an active window. The assertion ends the set-up here, so a desktop
        // that refuses activation is reported as such and not as a string of key failures.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        QApplication::processEvents();
        view = formChild<HvlGLWidget>(*dialog, "gl_view");
        view->setPosition({ 0, 0, 0 });
        view->setRotation({ 0, 0, 0 });
        view->setDistance(1000);
        view->setOrthographic(false);
        // Follows the camera setters, since pixel() takes the view matrix, the frustum tangents
        // and the projection kind from this widget.
        view->updateFrustum();
    }

    // Projects a world point in mm to a pixel of the view, using the widget's present camera and
    // size. Tests can thus aim at points without fixed screen coordinates, which would shift with
    // the layout.
    QPoint pixel(double x, double y, double z) const
    {
        amath::Avec2<int> p;
        // A point that can't be projected is reported with EXPECT, because ASSERT can't be used in
        // a function that returns a value.
        EXPECT_TRUE(ViewCamera::worldToPixel(view->view,
            { view->tanLeft, view->tanRight, view->tanBottom, view->tanTop }, view->orthographic,
            view->width(), view->height(), { x, y, z }, p));
        return { p.x, p.y };
    }

    // Plays a whole rubber band: press at one corner, one move to the opposite corner, release
    // there. The same modifiers go with all three events, so the view sees them whichever event it
    // consults.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
    {
        QTest::mousePress(view, Qt::LeftButton, modifiers, from);
        // Built by hand because QTest::mouseMove takes no modifiers. As Qt does for moves, the
        // event names no button as its cause and reports the left one as held.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)), Qt::NoButton,
            Qt::LeftButton, modifiers);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, modifiers, to);
    }

    // Press and release fall on the same pixel with no move between them, which makes this a pick
    // and not a rubber band.
    void click(QPoint at, Qt::KeyboardModifiers modifiers)
    {
        QTest::mousePress(view, Qt::LeftButton, modifiers, at);
        QTest::mouseRelease(view, Qt::LeftButton, modifiers, at);
    }

    // Owns the window and, through Qt's parent chain, the view. Each test gets a fresh fixture, so
    // no selection or camera carries over to the next one.
    std::unique_ptr<DlgPointCloud> dialog;
    // Borrowed from the dialog: valid from SetUp() until the dialog is destroyed, and never to be
    // deleted here.
    HvlGLWidget* view = nullptr;
};

} // namespace

// Compares the built form with tables of expected values, looked up by object name. Renaming a
// widget therefore breaks this test even when nothing changes on screen.
TEST(DlgPointCloudForm, TextsRangesDefaultsShortcutsAndStartPages)
{
    // The dialog is never shown here, so checks on visibility must use isHidden(), which reports
    // an explicit hide, and not isVisible(), which would be false throughout.
    DlgPointCloud dialog;
    // One row per property, read through Qt's property system. Widgets of different classes can
    // share the table without casts.
    const struct
    {
        const char* object;
        const char* property;
        QVariant value;
    } cases[] = {
        { "DlgPointCloud", "windowTitle", "Pointcloud Conversion" },
        { "gb_data", "title", "Outline" },
        { "tb_passpoints_add", "text", "+" },
        { "tb_passpoints_add", "toolTip", "Add Points" },
        { "tb_passpoints_add", "popupMode", int(QToolButton::InstantPopup) },
        { "tb_passpoints_delete", "text", "-" },
        { "tb_passpoints_delete", "toolTip", "Delete selected Points" },
        { "tb_passpoints_delete", "popupMode", int(QToolButton::DelayedPopup) },
        { "tb_passpoints_deleteAll", "text", "--" },
        { "tb_passpoints_deleteAll", "toolTip", "Delete all points/triangles of currently selected object." },
        { "tb_passpoints_deleteAll", "shortcut", QKeySequence(Qt::SHIFT | Qt::Key_Delete) },
        { "tb_passpoints_export", "text", "--" },
        { "tb_passpoints_export", "toolTip", "Export Points or extracted shape" },
        { "tb_passpoints_export", "popupMode", int(QToolButton::InstantPopup) },
        { "gb_selection", "title", "Selection" },
        { "cb_selectionMode", "currentIndex", 2 },
        { "stackedWidget", "currentIndex", 0 },
        { "label_3", "text", "x" },
        { "label_4", "text", "y" },
        { "label_5", "text", "z" },
        { "sb_xmin", "value", -10000.0 },
        { "sb_ymin", "value", -10000.0 },
        { "sb_zmin", "value", -10000.0 },
        { "sb_xmax", "value", 10000.0 },
        { "sb_ymax", "value", 10000.0 },
        { "sb_zmax", "value", 10000.0 },
        { "sb_zmax", "minimum", -50000.0 },
        { "sb_zmax", "maximum", 50000.0 },
        { "sb_zmax", "singleStep", 10.0 },
        { "sb_zmax", "decimals", 1 },
        { "sb_zmax", "suffix", "mm" },
        { "pb_fitaabb", "text", "fit" },
        { "cb_frontfaceOnly", "text", "Frontface only" },
        { "cb_frontfaceOnly", "checked", false },
        { "pb_invertSelection", "text", "Invert Selection" },
        { "pb_invertSelection", "shortcut", QKeySequence(Qt::CTRL | Qt::Key_I) },
        { "pb_selectCluster", "text", "Select Cluster" },
        { "pb_SOR_filter", "text", "Statistical Outliers" },
        { "pb_distance_filter", "text", "Solitary Points" },
        { "gb_tools", "title", "Tools" },
        { "gb_tools", "minimumWidth", 300 },
        { "tabWidget", "currentIndex", 1 },
        { "pb_reduce", "text", "Reduce Density..." },
        { "pb_calcNormals", "text", "Calculate Normals" },
        { "pb_mergeClouds", "text", "Merge Pointclouds (Develop)" },
        { "pb_setOrigin", "text", "Set Origin" },
        { "pb_setEast", "text", "Set East" },
        { "pb_setNorth", "text", "Set North" },
        { "label_10", "text", "Depth" },
        { "sb_poisson_depth", "minimum", 0 },
        { "sb_poisson_depth", "maximum", 10 },
        { "sb_poisson_depth", "value", 8 },
        { "pb_triangulate", "text", "Triangulate" },
        { "label", "text", "Type:" },
        { "pb_fitting", "text", "Fit" },
        { "sw_fittingParameters", "currentIndex", 0 },
        { "label_20", "text", "tolerance" },
        { "sb_maxFittingDistance", "decimals", 0 },
        { "sb_maxFittingDistance", "maximum", 10000.0 },
        { "sb_maxFittingDistance", "value", 10.0 },
        { "sb_maxFittingDistance", "suffix", " mm" },
        { "label_21", "text", "snap orientation" },
        { "cb_snapOrientation", "enabled", false },
        { "label_14", "text", "reypoints" },
        { "sb_numKeypoints", "maximum", 10000000 },
        { "sb_numKeypoints", "singleStep", 100 },
        { "sb_numKeypoints", "value", 10000 },
        { "label_15", "text", "non max radius" },
        { "sb_nonMaxRadius", "maximum", 1000.0 },
        { "sb_nonMaxRadius", "value", 40.0 },
        { "sb_nonMaxRadius", "enabled", false },
        { "label_17", "text", "samples" },
        { "sp_samples", "maximum", 99 },
        { "sp_samples", "value", 3 },
        { "sp_samples", "enabled", false },
        { "label_16", "text", "sim thresh" },
        { "sb_simThresh", "maximum", 1.0 },
        { "sb_simThresh", "singleStep", 1.0 },
        { "sb_simThresh", "value", 0.9 },
        { "sb_simThresh", "enabled", false },
        { "label_18", "text", "max corr dist" },
        { "sb_maxCorrDist", "maximum", 1000.0 },
        { "sb_maxCorrDist", "value", 20.0 },
        { "sb_maxCorrDist", "suffix", " mm" },
        { "label_19", "text", "inlier perc" },
        { "sb_inlierPerc", "maximum", 100.0 },
        { "sb_inlierPerc", "singleStep", 1.0 },
        { "sb_inlierPerc", "value", 25.0 },
        { "sb_inlierPerc", "suffix", " %" },
        { "pb_poseEstimation", "text", "pose estimation" },
        { "pb_icp", "text", "ICP" },
        { "label_2", "text", "Current shape type not supported." },
        { "tb_view3d_options", "text", "..." },
        { "tb_view3d_options", "popupMode", int(QToolButton::InstantPopup) },
        { "label_pointsize", "text", "Pointsize" },
        { "sb_pointSize", "minimum", 1 },
        { "sb_pointSize", "maximum", 10 },
        { "sb_pointSize", "value", 3 },
        { "label_gain", "text", "Gain" },
        { "sb_gain", "decimals", 2 },
        { "sb_gain", "minimum", 1.0 },
        { "sb_gain", "maximum", 99.99 },
        { "sb_gain", "value", 1.0 },
        { "tb_develop", "text", "Develop" },
        { "tb_develop", "popupMode", int(QToolButton::InstantPopup) },
        { "tb_view3d_perspective", "text", "..." },
        { "tb_view3d_perspective", "popupMode", int(QToolButton::InstantPopup) },
        { "gl_view", "minimumWidth", 200 },
        { "gl_view", "toolTip",
            "Rotat: ALT + Left Mouse Button\nMove: ALT + SHIFT + Left Mouse Button\nZoom: ALT + CTRL + Left "
            "Mouse "
            "Button" },
    };
    for (const auto& c : cases) {
        // findChild() searches only the descendants, so the dialog's own title needs this special
        // case.
        QObject* object = QLatin1String(c.object) == QLatin1String("DlgPointCloud")
            ? &dialog
            : dialog.findChild<QObject*>(QLatin1String(c.object));
        ASSERT_TRUE(object) << c.object;
        const QVariant actual = object->property(c.property);
        // property() returns an invalid variant for a name the object doesn't have. Without this
        // check a misspelt property would go on as an empty value.
        ASSERT_TRUE(actual.isValid()) << c.object << "." << c.property;
        // Doubles are compared as numbers with a small tolerance, so a value such as 0.9 doesn't
        // depend on how it is formatted. Key sequences have their own branch, and the rest are
        // compared as text, where 8 becomes "8" and false becomes "false".
        if (actual.type() == QVariant::Double) {
            EXPECT_DOUBLE_EQ(actual.toDouble(), c.value.toDouble()) << c.object << "." << c.property;
        } else if (actual.userType() == QMetaType::QKeySequence)
            EXPECT_EQ(actual.value<QKeySequence>(), c.value.value<QKeySequence>()) << c.object;
        else
            EXPECT_EQ(actual.toString(), c.value.toString()) << c.object << "." << c.property;
    }

    // The order of the entries matters as much as their texts, since the dialog works with the
    // index: selection mode 1 is "AABB" and fitting type 3 is "Mesh".
    const struct
    {
        const char* combo;
        QStringList items;
    } combos[] = {
        { "cb_selectionMode", { "Navigate", "AABB", "rectangle" } },
        { "cb_fittingType", { "Plane", "Cylinder", "Sphere", "Mesh" } },
        { "cb_snapOrientation", { "snap on y Axis", "snap on nearest Axis", "don't snap" } },
        { "cb_shadingStyle", { "Normals", "Colors", "Intensities", "Curvatures" } },
    };
    for (const auto& c : combos) {
        auto* combo = dialog.findChild<QComboBox*>(QLatin1String(c.combo));
        ASSERT_TRUE(combo) << c.combo;
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // Comparing whole lists also catches an extra or a missing entry.
        EXPECT_EQ(items, c.items) << c.combo;
    }

    const struct
    {
        const char* tab;
        const char* title;
    } tabs[] = { { "tab_manipulation", "Manipulation" }, { "tab_triangulation", "Triangulation" },
        { "tab_registration", "Registration" } };
    // Checks object name and title at each position, because the default tab is given as an index:
    // 1 has to stay the triangulation tab.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            formChild<QTabWidget>(dialog, "tabWidget")->widget(i)->objectName(), QLatin1String(tabs[i].tab));
        EXPECT_EQ(formChild<QTabWidget>(dialog, "tabWidget")->tabText(i), QLatin1String(tabs[i].title));
    }
    // Page 0 serves the plane, cylinder and sphere types and page 2 the mesh type, as
    // TheFittingTypeChoosesItsParameterPage expects, so the pages can't be reordered alone.
    const char* pages[] = { "page_primitives", "page_mesh", "page_unsupported" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(formChild<QStackedWidget>(dialog, "sw_fittingParameters")->widget(i)->objectName(),
            QLatin1String(pages[i]));

    for (const char* name :
        { "cb_selectionMode", "stackedWidget", "tb_develop", "tb_view3d_options", "pb_mergeClouds" })
        EXPECT_TRUE(dialog.findChild<QWidget*>(QLatin1String(name))->isHidden()) << name;
    for (const char* name : { "tb_passpoints_add", "tb_passpoints_delete", "tb_passpoints_deleteAll",
             "tb_passpoints_export", "tb_view3d_options", "tb_view3d_perspective" })
        EXPECT_FALSE(dialog.findChild<QToolButton*>(QLatin1String(name))->icon().isNull()) << name;
    for (const char* name : { "pb_SOR_filter", "pb_distance_filter", "pb_reduce", "pb_calcNormals",
             "pb_triangulate", "pb_fitting", "pb_poseEstimation", "pb_icp", "pb_mergeClouds" })
        EXPECT_TRUE(dialog.findChild<QWidget*>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    QTableWidget* table = formChild<QTableWidget>(dialog, "tw_info");
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_FALSE(table->horizontalHeader()->isVisible() && !table->horizontalHeader()->isHidden());
    // Only isHidden() tells a header switched off in the form from one that is merely not on
    // screen yet.
    EXPECT_TRUE(table->horizontalHeader()->isHidden());
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(table->showGrid());
    EXPECT_EQ(table->horizontalHeader()->defaultSectionSize(), 100);
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Parameter"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
    EXPECT_EQ(cell(dialog, 0, 0), QStringLiteral("Pointcloud"));
    EXPECT_EQ(cell(dialog, 0, 1), QStringLiteral("0"));
    EXPECT_EQ(cell(dialog, 1, 0), QStringLiteral("Shape"));
    // This is the text before the first refresh. Once the table is refreshed the cell counts
    // vertices and triangles instead, as in "(0 vertices, 0 triangles)".
    EXPECT_EQ(cell(dialog, 1, 1), QStringLiteral("(0,0)"));
    // The current row decides which data set the keys, clicks and rubber bands work on: row 0 is
    // the point cloud, row 1 the mesh. A new dialog has to start on the cloud.
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->currentColumn(), 0);

    // The members must agree with the form before the operator touches anything: depth 8, mode 2,
    // and a view already set to draw rectangles.
    EXPECT_EQ(dialog.m_poissonDepth, 8);
    EXPECT_EQ(dialog.m_selectionMode, 2);
    EXPECT_EQ(formChild<HvlGLWidget>(dialog, "gl_view")->interactionMode, HvlGLWidget::SelectRectangle);
    // With a single-shot timer that each box edit restarts, a burst of edits ends in one
    // selection. A repeating timer would go on selecting every 100 ms.
    EXPECT_TRUE(dialog.m_selectionTimer->isSingleShot());
    EXPECT_EQ(dialog.m_selectionTimer->interval(), 100);
}

// Reads each menu through the button that opens it, then drives the shading menu in both
// directions to see that it stays in step with its combo box.
TEST(DlgPointCloudForm, MenusHoldTheirEntriesAllEnabled)
{
    DlgPointCloud dialog;
    const struct
    {
        const char* button;
        const char* title;
        QStringList entries; // "" stands for a separator
        QStringList disabled;
    } menus[] = {
        { "tb_passpoints_add", "Add",
            { "Import Points PCL...", "Import Points PTS...", "Import Points PLY...", "Import Points XYZ...",
                "Import Points TXT...", "Import Points Leica Disto3D...", "Import Scan Leica Nova...",
                "Import Mesh..." },
            {} },
        { "tb_passpoints_delete", "Remove", { "Delete selected", "Delete unselected" }, {} },
        { "tb_passpoints_export", "Export",
            { "Export Points PCL...", "Export Points PTS...", "Export Points TXT...", "Export Points XYZ...",
                "Export Selected Points PCL...", "Export Selected Points PTS...",
                "Export Selected Points TXT...", "Export Selected Points XYZ...", "Export Mesh OBJ..." },
            {} },
        { "tb_develop", "Develop",
            { "Filter Range...", "Import Points for stitching PCL...", "Import Points OBJ...", "Fit Cloud",
                "Show GL Info" },
            {} },
        { "tb_view3d_options", "3DView Options", { "Shading Style" }, {} },
        { "tb_view3d_perspective", "Perspective",
            { "Back", "Front", "Left", "Right", "Top", "Bottom", "", "Reset", "Origin" }, {} },
    };
    for (const auto& m : menus) {
        QMenu* menu = dialog.findChild<QToolButton*>(QLatin1String(m.button))->menu();
        ASSERT_TRUE(menu) << m.button;
        EXPECT_EQ(menu->title(), QLatin1String(m.title));
        // A tool button doesn't take ownership of its menu, so having the dialog as parent is what
        // gets the menu deleted.
        EXPECT_EQ(menu->parent(), &dialog);
        QStringList entries;
        QStringList disabled;
        for (QAction* action : menu->actions()) {
            // A separator is noted as an empty string. It takes a place in the list, so its
            // position between "Bottom" and "Reset" is checked too.
            entries << (action->isSeparator() ? QString() : action->text());
            if (!action->isEnabled())
                disabled << action->text();
        }
        // The entries are compared in order, which the lookups by index further down rely on.
        EXPECT_EQ(entries, m.entries) << m.title;
        EXPECT_EQ(disabled, m.disabled) << m.title;
    }
    const QList<QAction*> remove = formChild<QToolButton>(dialog, "tb_passpoints_delete")->menu()->actions();
    // Delete and Ctrl+Delete belong to these two actions, while Shift+Delete belongs to the
    // tb_passpoints_deleteAll button. Giving one key to two of them would make the shortcut
    // ambiguous, and Qt would then trigger neither as usual.
    EXPECT_EQ(remove[0]->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(remove[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));

    // The shading actions pick the style the drawing reads, one at a time.
    QMenu* shading = formChild<QToolButton>(dialog, "tb_view3d_options")->menu()->actions()[0]->menu();
    ASSERT_TRUE(shading);
    const QList<QAction*> styles = shading->actions();
    ASSERT_EQ(styles.size(), 4);
    const QStringList texts { "Normals", "Colors", "Intensities", "Curvatures" };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(styles[i]->text(), texts[i]);
        EXPECT_TRUE(styles[i]->isCheckable());
        // "Normals" is the only style checked at the start, matching the first entry of the combo
        // box.
        EXPECT_EQ(styles[i]->isChecked(), i == 0);
    }
    // From menu to combo box: triggering the third action must set index 2 and uncheck the first.
    styles[2]->trigger();
    EXPECT_EQ(formChild<QComboBox>(dialog, "cb_shadingStyle")->currentIndex(), 2);
    EXPECT_FALSE(styles[0]->isChecked());
    // From combo box to menu: a change made there has to move the check mark as well, or the menu
    // would show a style that isn't drawn.
    formChild<QComboBox>(dialog, "cb_shadingStyle")->setCurrentIndex(1);
    EXPECT_TRUE(styles[1]->isChecked());
    EXPECT_FALSE(styles[2]->isChecked());
}

// Walks through the fitting types in an order that makes every step a real change, because
// setCurrentIndex() emits nothing when the index stays the same.
TEST(DlgPointCloudForm, TheFittingTypeChoosesItsParameterPage)
{
    DlgPointCloud dialog;
    const struct
    {
        int type;
        int page;
        // Whether the snap choice is enabled; of the four types only 2 does so. It is compared on
        // page 0 alone, so the value in the type 3 rows has no effect.
        bool snap;
    } cases[] = { { 3, 2, false }, { 2, 0, true }, { 1, 0, false }, { 3, 2, false }, { 0, 0, false } };
    // The form starts at type 0, so type 0 comes last, after a visit to type 3. Had it come first,
    // no signal would be sent and the row would only test the initial state.
    for (const auto& c : cases) {
        formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(c.type);
        EXPECT_EQ(formChild<QStackedWidget>(dialog, "sw_fittingParameters")->currentIndex(), c.page)
            << c.type;
        if (c.page == 0) {
            EXPECT_EQ(formChild<QComboBox>(dialog, "cb_snapOrientation")->isEnabled(), c.snap) << c.type;
        }
    }
}

// Pins down what "active" means throughout the editor: the selected points or, when none is
// selected, all of them. It then checks that appending points refreshes the info table.
TEST(DlgPointCloudContent, ActiveCopyAppendAndInfoTable)
{
    const std::vector<PointNT> three { point(1, 0, 0), point(2, 0, 0), point(3, 0, 0) };
    const struct
    {
        // The first and last rows give the same active points for opposite reasons: nothing
        // selected falls back to the whole cloud, while everything selected names it outright.
        std::vector<bool> selection;
        std::vector<float> active;
    } cases[] = {
        { { false, false, false }, { 1, 2, 3 } },
        { { false, true, false }, { 2 } },
        { { true, true, true }, { 1, 2, 3 } },
    };
    for (const auto& c : cases) {
        DlgPointCloud dialog;
        setCloud(dialog, three, c.selection);
        const PointCloudT::Ptr copy = dialog.getCopyOfActivePoints();
        EXPECT_EQ(xs(*copy), c.active);
        // The copy has to be a valid unorganised PCL cloud: one row, with the width equal to the
        // number of points.
        EXPECT_EQ(copy->height, 1u);
        EXPECT_EQ(copy->width, c.active.size());
        std::vector<float> positions;
        // Despite its name, getSelectedPoints() follows the same rule and returns all points when
        // none is selected.
        for (const auto& p : dialog.getSelectedPoints())
            positions.push_back(float(p.x));
        EXPECT_EQ(positions, c.active);
        // Writing to the copy must not reach the editor's cloud, so the points can't be shared
        // between the two.
        copy->points[0].x = 99;
        EXPECT_EQ(xs(*dialog.m_pointCloud), (std::vector<float> { 1, 2, 3 }));
    }

    DlgPointCloud dialog;
    // A marker text. If it is gone after the next call, the table was rewritten even though that
    // call added no points.
    formChild<QTableWidget>(dialog, "tw_info")->setItem(0, 1, new QTableWidgetItem(QStringLiteral("stale")));
    // Two null pointers form an empty range, which must be accepted and still refresh both rows.
    dialog.appendCloudPoints(nullptr, nullptr);
    EXPECT_EQ(cell(dialog, 0, 1), QStringLiteral("0"));
    EXPECT_EQ(cell(dialog, 1, 1), QStringLiteral("(0 vertices, 0 triangles)"));
    // The arguments are a half-open range: the second points one past the last element, so + 3
    // takes all three points.
    dialog.appendCloudPoints(three.data(), three.data() + 3);
    EXPECT_EQ(cell(dialog, 0, 1), QStringLiteral("3"));
    // Appended points arrive unselected, and the bits grow along with the cloud.
    EXPECT_EQ(dialog.m_pointSelection, std::vector<bool>(3, false));
    EXPECT_EQ(dialog.m_pointCloud->width, 3u);
    dialog.m_mesh = square();
    // Needed because assigning the mesh directly tells the dialog nothing. Six indices divided by
    // three give the two triangles expected in the text.
    dialog.updateInfo();
    EXPECT_EQ(cell(dialog, 1, 1), QStringLiteral("(4 vertices, 2 triangles)"));
}

// Edits the box ten times in quick succession and counts the timeouts. The strict checks apply
// only when the machine kept pace, while the final selection must be right in either case.
TEST(DlgPointCloudContent, ABurstOfBoxEditsSelectsOnce100msAfterTheLast)
{
    DlgPointCloud dialog;
    // The starting bits are the exact opposite of the expected result, so there is no doubt
    // whether the box selection has run.
    setCloud(dialog, { point(-500, 0, 0), point(0, 0, 0), point(500, 0, 0) }, { true, false, false });
    QSignalSpy fired(dialog.m_selectionTimer, &QTimer::timeout);
    QElapsedTimer sinceLast;
    // A loaded machine may stretch a gap past the interval; such a gap may fire once of its own.
    int stalls = 0;
    for (int edit = 0; edit < 10; ++edit) {
        // The limit is 95 and not 100 because a coarse 100 ms timer may already fire that early.
        // There is no gap before the first edit, so edit 0 is left out.
        if (edit > 0 && sinceLast.elapsed() >= 95)
            ++stalls;
        // Started before the edit starts the timer, so the time it measures is never shorter.
        sinceLast.start();
        formChild<QDoubleSpinBox>(dialog, "sb_xmin")->setValue(-1000 + 100 * edit); // the last edit: -100
        QTest::qWait(8);
    }
    // Also covers the gap after the last edit, which the loop doesn't measure. If that one was too
    // long, the timer may have fired already and the checks for "not yet" would be unfair.
    const bool steady = stalls == 0 && sinceLast.elapsed() < 95;
    if (steady) {
        EXPECT_EQ(fired.count(), 0);
        // Still the old selection while the timer runs.
        EXPECT_EQ(dialog.m_pointSelection, (std::vector<bool> { true, false, false }));
        ASSERT_TRUE(fired.wait(1000));
        // A coarse timer may fire up to 5 % early, and its clock and ours round apart.
        EXPECT_GE(sinceLast.elapsed(), 90);
    }
    // Waits well past another interval. A delayed machine gets time for its last timeout, and a
    // steady run would show a second, unwanted one in the count below.
    QTest::qWait(250);
    // The last lower bound is -1000 + 100 * 9 = -100, so the point at -500 falls outside while
    // those at 0 and 500 lie inside.
    EXPECT_EQ(dialog.m_pointSelection, (std::vector<bool> { false, true, true }));
    // Each stalled gap may add a timeout of its own, so the exact count holds only for a steady
    // run.
    if (steady) {
        EXPECT_EQ(fired.count(), 1);
    } else
        EXPECT_LE(fired.count(), 2 + stalls);
}

// Follows the box from an empty cloud through a fit to the selection modes. The order matters,
// because each step starts from the box and the bits the previous one left behind.
TEST(DlgPointCloudContent, FitWidensTheBoxByOneAndTheAabbModeFitsAndSelects)
{
    DlgPointCloud dialog;
    // Lists the three lower bounds first and then the three upper ones, always in the order x, y,
    // z.
    const auto bounds = [&] {
        return std::vector<double> { formChild<QDoubleSpinBox>(dialog, "sb_xmin")->value(),
            formChild<QDoubleSpinBox>(dialog, "sb_ymin")->value(),
            formChild<QDoubleSpinBox>(dialog, "sb_zmin")->value(),
            formChild<QDoubleSpinBox>(dialog, "sb_xmax")->value(),
            formChild<QDoubleSpinBox>(dialog, "sb_ymax")->value(),
            formChild<QDoubleSpinBox>(dialog, "sb_zmax")->value() };
    };
    // Without data the boxes clamp to an empty range and nothing is selected.
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_fitaabb"), Qt::LeftButton);
    // With no points, the lower bounds end up above the upper ones. The spin boxes limit them to
    // 50000 and -50000, which leaves an inverted box that no point can lie in.
    EXPECT_EQ(bounds(), (std::vector<double> { 50000, 50000, 50000, -50000, -50000, -50000 }));

    setCloud(dialog, { point(-20, 5, 7), point(30, -5, 9), point(0, 0, 8) });
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_fitaabb"), Qt::LeftButton);
    // In x the points span -20 to 30, which becomes -21 to 31. Likewise -5 to 5 in y becomes -6 to
    // 6, and 7 to 9 in z becomes 6 to 10.
    EXPECT_EQ(bounds(), (std::vector<double> { -21, -6, 6, 31, 6, 10 }));
    // The fit selects at once, without waiting for the box timer. The margin of one keeps the
    // outermost points clearly inside the box.
    EXPECT_EQ(dialog.m_pointSelection, std::vector<bool>(3, true));

    // "AABB" navigates and selects inside the fitted box; the others drop the selection.
    formChild<QDoubleSpinBox>(dialog, "sb_xmax")->setValue(10);
    formChild<QComboBox>(dialog, "cb_selectionMode")->setCurrentIndex(0);
    EXPECT_EQ(formChild<HvlGLWidget>(dialog, "gl_view")->interactionMode, HvlGLWidget::Navigate);
    EXPECT_EQ(dialog.m_pointSelection, std::vector<bool>(3, false));
    // A partial selection set by hand, so that the full one expected next can only come from the
    // box and not from bits left alone.
    dialog.m_pointSelection = { false, false, true };
    formChild<QComboBox>(dialog, "cb_selectionMode")->setCurrentIndex(1);
    EXPECT_EQ(dialog.m_selectionMode, 1);
    EXPECT_EQ(formChild<HvlGLWidget>(dialog, "gl_view")->interactionMode, HvlGLWidget::Navigate);
    EXPECT_EQ(dialog.m_pointSelection, std::vector<bool>(3, true));
    formChild<QComboBox>(dialog, "cb_selectionMode")->setCurrentIndex(2);
    EXPECT_EQ(formChild<HvlGLWidget>(dialog, "gl_view")->interactionMode, HvlGLWidget::SelectRectangle);
    EXPECT_EQ(dialog.m_pointSelection, std::vector<bool>(3, false));
}

// Clicks each frame tool with zero, two and again two active points, then with exactly one. A
// refusal must leave both the cloud and the selection as they were.
TEST(DlgPointCloudContent, FrameToolsWarnUnlessExactlyOnePointIsActive)
{
    const struct
    {
        // The second row has no selection and so counts as two active points. The third has three
        // points, but two of them are selected.
        std::vector<PointNT> points;
        std::vector<bool> selection;
    } refused[] = {
        { {}, {} },
        { { point(1, 2, 3), point(4, 5, 6) }, { false, false } },
        { { point(1, 2, 3), point(4, 5, 6), point(7, 8, 9) }, { true, false, true } },
    };
    const struct
    {
        const char* button;
        const char* title;
    } tools[]
        = { { "pb_setOrigin", "Set Origin" }, { "pb_setEast", "Set East" }, { "pb_setNorth", "Set North" } };
    for (const auto& c : refused)
        for (const auto& tool : tools) {
            // A new dialog for each of the nine combinations keeps one tool's outcome from
            // affecting the next.
            DlgPointCloud dialog;
            setCloud(dialog, c.points, c.selection);
            PromptAnswers answers;
            QTest::mouseClick(dialog.findChild<QPushButton*>(QLatin1String(tool.button)), Qt::LeftButton);
            // Each prompt is recorded as title and text joined by "|". Comparing the whole list
            // also makes sure the operator is warned only once.
            EXPECT_EQ(answers.asked,
                QStringList { QLatin1String(tool.title) + QStringLiteral("|Please select a single point.") });
            std::vector<float> before;
            for (const PointNT& p : c.points)
                before.push_back(p.x);
            EXPECT_EQ(xs(*dialog.m_pointCloud), before);
            EXPECT_EQ(dialog.m_pointSelection, c.selection);
        }

    // One selected point of several, or the only point: the tool acts on it.
    DlgPointCloud dialog;
    setCloud(dialog, { point(3, 4, 5), point(1, 1, 1) }, { true, false });
    PromptAnswers answers;
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_setEast"), Qt::LeftButton);
    EXPECT_TRUE(answers.asked.isEmpty());
    // The point (3, 4, 5) lies sqrt(9 + 16) = 5 from the Z axis. Set East turns the cloud about
    // that axis until the point is on +X, giving (5, 0, 5) with its height unchanged.
    EXPECT_NEAR(dialog.m_pointCloud->points[0].x, 5.0f, 1e-5);
    EXPECT_NEAR(dialog.m_pointCloud->points[0].y, 0.0f, 1e-5);
    EXPECT_NEAR(dialog.m_pointCloud->points[0].z, 5.0f, 1e-5);
    // A lone point needs no selection: with no bit set all points are active, and here that is
    // exactly one.
    setCloud(dialog, { point(3, 4, 5) });
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_setOrigin"), Qt::LeftButton);
    EXPECT_TRUE(answers.asked.isEmpty());
    // Set Origin shifts the cloud so that the active point itself lands on (0, 0, 0).
    EXPECT_TRUE(dialog.m_pointCloud->points[0].getVector3fMap().isZero());
}

// Here an empty selection doesn't fall back to all points, as a cluster needs a seed to grow from.
// The wording matches that of the frame tools, although several selected points are accepted, as
// the next test shows.
TEST(DlgPointCloudContent, SelectClusterWithoutASelectedPointWarns)
{
    DlgPointCloud dialog;
    setCloud(dialog, { point(0, 0, 0), point(1, 0, 0) });
    PromptAnswers answers;
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_selectCluster"), Qt::LeftButton);
    EXPECT_EQ(answers.asked, QStringList { QStringLiteral("Select Cluster|Please select a single point.") });
    EXPECT_EQ(dialog.m_pointSelection, (std::vector<bool> { false, false }));
}

// The grids come as close as 14.1 mm, from (10, y, 0) to (0, y, 10), which is no farther than
// diagonal neighbours within one grid. Their normals are perpendicular, however, and the cluster
// has to stay on the floor.
TEST_F(ShownEditor, SelectClusterGrowsFromTheLowestSelectedPointAndKeepsEarlierBits)
{
    // Two perpendicular 10 × 10 grids meeting at x = 0: the floor z = 0 first, then the wall x = 0.
    std::vector<PointNT> points;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            // Floor point i, j gets index 10 * i + j. Starting at x = 10 keeps the floor from
            // sharing any point with the wall.
            PointNT p = point(10.0f + 10 * i, 10.0f * j, 0);
            p.normal_z = 1;
            points.push_back(p);
        }
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            // Wall point i, j gets index 100 + 10 * i + j, so bits 0 to 99 are the floor and 100
            // to 199 the wall.
            PointNT p = point(0, 10.0f * j, 10.0f + 10 * i);
            p.normal_x = 1;
            points.push_back(p);
        }
    std::vector<bool> selection(200, false);
    // Index 37 is i = 3, j = 7, the point (40, 70, 0) in the middle of the floor. As the lowest
    // set bit, it is the one the cluster grows from.
    selection[37] = true; // the seed, on the floor
    // Index 150 is the point (0, 0, 60). Growing from it as well would select the whole wall.
    selection[150] = true; // on the wall, kept
    setCloud(*dialog, points, selection);
    PromptAnswers answers;
    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_selectCluster"), Qt::LeftButton);
    EXPECT_TRUE(answers.asked.isEmpty());
    std::vector<bool> expected(200, false);
    // The whole floor is selected, while on the wall only the bit set beforehand remains.
    std::fill(expected.begin(), expected.begin() + 100, true);
    expected[150] = true;
    EXPECT_EQ(dialog->m_pointSelection, expected);
}

// Runs each editing key once with the cloud as the current row and once with the mesh. The data
// set that isn't current must come through unchanged.
TEST_F(ShownEditor, KeysDeleteInvertAndEmptyTheCurrentDataSet)
{
    const std::vector<PointNT> four { point(0, 0, 0), point(1, 0, 0), point(2, 0, 0), point(3, 0, 0) };
    // Points 0 and 2 are selected. Del therefore leaves x = 1 and 3, and Ctrl+Del leaves 0 and 2,
    // which stay selected.
    const std::vector<bool> cloudBits { true, false, true, false };
    const struct
    {
        int row;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<float> points; // cloud row: the x left; mesh row: unused
        std::vector<bool> bits; // cloud row: points; mesh row: vertices
        std::vector<long> indices; // mesh row
        std::vector<bool> triangles; // mesh row
    } cases[] = {
        { 0, Qt::Key_Delete, Qt::NoModifier, { 1, 3 }, { false, false }, {}, {} },
        { 0, Qt::Key_Delete, Qt::ControlModifier, { 0, 2 }, { true, true }, {}, {} },
        { 0, Qt::Key_Delete, Qt::ShiftModifier, {}, {}, {}, {} },
        { 0, Qt::Key_I, Qt::ControlModifier, { 0, 1, 2, 3 }, { false, true, false, true }, {}, {} },
        // Triangle 1 (vertices 0, 2, 3) selected: vertex 3 is left without a triangle by Del.
        { 1, Qt::Key_Delete, Qt::NoModifier, {}, { false, false, false }, { 0, 1, 2 }, { false } },
        { 1, Qt::Key_Delete, Qt::ControlModifier, {}, { true, true, true }, { 0, 1, 2 }, { true } },
        { 1, Qt::Key_Delete, Qt::ShiftModifier, {}, {}, {}, {} },
        { 1, Qt::Key_I, Qt::ControlModifier, {}, { false, true, false, false }, { 0, 1, 2, 0, 2, 3 },
            { true, false } },
    };
    for (const auto& c : cases) {
        // Adds the key and the row to any failure message, since all cases share the same checks.
        SCOPED_TRACE(QKeySequence(int(c.key) | int(c.modifiers)).toString().toStdString());
        SCOPED_TRACE(c.row);
        // Comes before the data is set, because changing the row drops the selections.
        formChild<QTableWidget>(*dialog, "tw_info")->setCurrentCell(c.row, 0);
        setCloud(*dialog, four, cloudBits);
        dialog->m_mesh = square();
        dialog->m_triangleSelection = { false, true };
        dialog->m_verticeSelection = { true, false, true, true };
        // The key must go to a widget inside the active window for the shortcuts of the actions
        // and buttons to be considered.
        formChild<QTableWidget>(*dialog, "tw_info")->setFocus();
        QTest::keyClick(formChild<QTableWidget>(*dialog, "tw_info"), c.key, c.modifiers);
        // A button's shortcut clicks it after its press animation.
        QTest::qWait(250);
        // Holds after every key, on both rows: one bit per point, one per vertex and one per
        // triangle. An edit that changed the data but not the bits would leave later edits
        // indexing wrongly.
        EXPECT_EQ(dialog->m_pointSelection.size(), dialog->m_pointCloud->size());
        EXPECT_EQ(dialog->m_verticeSelection.size(), dialog->m_mesh.coords.size());
        EXPECT_EQ(dialog->m_triangleSelection.size(), dialog->m_mesh.indices.size() / 3);
        if (c.row == 0) {
            EXPECT_EQ(xs(*dialog->m_pointCloud), c.points);
            EXPECT_EQ(dialog->m_pointCloud->width, c.points.size());
            EXPECT_EQ(dialog->m_pointSelection, c.bits);
            EXPECT_EQ(dialog->m_mesh.coords.size(), 4u);
            // Deleting has to update the count in the table too. Inverting changes no count, and
            // setCloud() doesn't refresh the table, so that case isn't checked.
            if (c.key == Qt::Key_Delete) {
                EXPECT_EQ(cell(*dialog, 0, 1), QString::number(c.points.size()));
            }
        } else {
            // Vertices without a triangle are dropped and the others renumbered. Ctrl+Del keeps
            // triangle 1 with vertices 0, 2, 3, and once vertex 1 is gone its indices read 0, 1,
            // 2.
            EXPECT_EQ(dialog->m_mesh.indices, c.indices);
            EXPECT_EQ(dialog->m_verticeSelection, c.bits);
            EXPECT_EQ(dialog->m_triangleSelection, c.triangles);
            if (c.key == Qt::Key_Delete) {
                // The square starts without texture coordinates, yet after a deletion there must
                // be one entry per remaining vertex: three after Del, none after Shift+Del.
                EXPECT_EQ(dialog->m_mesh.uvs.size(), dialog->m_mesh.coords.size());
            }
            EXPECT_EQ(dialog->m_pointCloud->size(), 4u);
        }
    }
}

// With nothing selected, "Delete unselected" would take the whole mesh if carried out literally.
// The editor must leave the mesh and its bits alone instead.
TEST_F(ShownEditor, DeletingFromAMeshWithNothingSelectedKeepsMeshAndSelections)
{
    formChild<QTableWidget>(*dialog, "tw_info")->setCurrentCell(1, 0);
    dialog->m_mesh = square();
    // Sizes the bits for the mesh just assigned, all of them false: two triangles and four
    // vertices.
    dialog->resetSelection();
    formChild<QTableWidget>(*dialog, "tw_info")->setFocus();
    QTest::keyClick(formChild<QTableWidget>(*dialog, "tw_info"), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialog->m_mesh.indices, (std::vector<long> { 0, 1, 2, 0, 2, 3 }));
    EXPECT_EQ(dialog->m_triangleSelection, std::vector<bool>(2, false));
    EXPECT_EQ(dialog->m_verticeSelection, std::vector<bool>(4, false));
    // Were everything marked now, this Del would empty the mesh.
    QTest::keyClick(formChild<QTableWidget>(*dialog, "tw_info"), Qt::Key_Delete);
    EXPECT_EQ(dialog->m_mesh.indices, (std::vector<long> { 0, 1, 2, 0, 2, 3 }));
    EXPECT_EQ(dialog->m_mesh.coords.size(), 4u);
}

// The selection may only be dropped when the current row changes, not whenever the current cell
// does.
TEST_F(ShownEditor, AClickBesideTheSelectionInTheSameRowKeepsIt)
{
    setCloud(*dialog, { point(0, 0, 0), point(1, 0, 0) }, { true, false });
    // Fills the table before the clicks, which look up the items to find their positions.
    dialog->updateInfo();
    QTableWidget* table = formChild<QTableWidget>(*dialog, "tw_info");
    // Clicks go to the viewport because an item view receives its mouse events there and
    // visualItemRect() is given in its coordinates.
    const auto clickCell = [&](int row, int column) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
            table->visualItemRect(table->item(row, column)).center());
    };
    // Moves from column 0 to column 1 of the cloud row. The current cell changes but the data set
    // doesn't, so the bits stay.
    clickCell(0, 1);
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->currentColumn(), 1);
    EXPECT_EQ(dialog->m_pointSelection, (std::vector<bool> { true, false }));
    // Moves on to the mesh row, and this change of data set clears the selection.
    clickCell(1, 1);
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(dialog->m_pointSelection, (std::vector<bool> { false, false }));
}

// Covers how a band combines with the earlier bits: no modifier replaces them, Shift adds, Ctrl
// removes, and both together keep only what lies in the band and was selected before.
TEST_F(ShownEditor, RubberBandsCombineByModifiers)
{
    // Four points across the view, 200 mm apart in x, in the plane the camera looks at.
    setCloud(*dialog, { point(-300, 0, 0), point(-100, 0, 0), point(100, 0, 0), point(300, 0, 0) });
    // Projected once for all cases, because a rubber band leaves the camera where it is.
    const QPoint p[] = { pixel(-300, 0, 0), pixel(-100, 0, 0), pixel(100, 0, 0), pixel(300, 0, 0) };
    // Gives the two corners of a band from one point to another, 15 pixels wider on every side so
    // that the end points lie clearly inside.
    const auto around = [&](int first, int last) {
        return std::make_pair(p[first] + QPoint(-15, -15), p[last] + QPoint(15, 15));
    };
    const struct
    {
        std::vector<bool> before;
        int first;
        int last;
        Qt::KeyboardModifiers modifiers;
        // For Shift and Ctrl over points 1 to 3, { true, true, false, true } becomes { false,
        // true, false, true }: point 0 is outside the band, and point 2 was not selected before.
        std::vector<bool> after;
    } cases[] = {
        { { true, false, false, true }, 1, 2, Qt::NoModifier, { false, true, true, false } },
        { { true, false, false, false }, 1, 2, Qt::ShiftModifier, { true, true, true, false } },
        { { true, true, true, false }, 1, 2, Qt::ControlModifier, { true, false, false, false } },
        { { true, true, false, true }, 1, 3, Qt::ShiftModifier | Qt::ControlModifier,
            { false, true, false, true } },
        // A modifier beside Shift and Ctrl still intersects; Alt alone would navigate.
        { { false, true, true, false }, 2, 3, Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier,
            { false, false, true, false } },
    };
    for (const auto& c : cases) {
        // Set anew for every case, so the rows are independent of each other and of their order.
        dialog->m_pointSelection = c.before;
        const auto [from, to] = around(c.first, c.last);
        drag(from, to, c.modifiers);
        EXPECT_EQ(dialog->m_pointSelection, c.after) << c.first << ".." << c.last << " " << int(c.modifiers);
    }
    // A drag from the lower right to the upper left selects the same.
    dialog->m_pointSelection.assign(4, false);
    const auto [from, to] = around(0, 1);
    // The corners are swapped, so the band has to be put in order before points are tested against
    // it.
    drag(to, from, Qt::NoModifier);
    EXPECT_EQ(dialog->m_pointSelection, (std::vector<bool> { true, true, false, false }));
}

// On the mesh row a band selects triangles, and vertices only as corners of those triangles.
// Enclosing a vertex is not enough to select it.
TEST_F(ShownEditor, ARubberBandOnTheMeshRowTakesWholeTrianglesOnly)
{
    // Making the mesh current comes first, as the row change resets the selections.
    formChild<QTableWidget>(*dialog, "tw_info")->setCurrentCell(1, 0);
    dialog->m_mesh = square();
    dialog->resetSelection();
    const QPoint margin(15, 15);
    // Vertices 1 and 2 alone complete no triangle.
    drag(pixel(100, 0, 100) - margin, pixel(100, 0, -100) + margin, Qt::NoModifier);
    EXPECT_EQ(dialog->m_triangleSelection, (std::vector<bool> { false, false }));
    // Both vertices were inside the band, yet they stay unselected because neither triangle was
    // enclosed completely.
    EXPECT_EQ(dialog->m_verticeSelection, std::vector<bool>(4, false));
    // From the upper left corner, vertex 3, to the lower right one, vertex 1, with a margin
    // outwards, so all four corners are enclosed.
    drag(pixel(-100, 0, 100) - margin, pixel(100, 0, -100) + margin, Qt::NoModifier);
    EXPECT_EQ(dialog->m_triangleSelection, (std::vector<bool> { true, true }));
    EXPECT_EQ(dialog->m_verticeSelection, std::vector<bool>(4, true));
    // The cloud is empty here, and a band on the mesh must not create any point bits.
    EXPECT_EQ(dialog->m_pointSelection.size(), 0u);
}

// Each click starts from the selection the previous one left, so the rows form a sequence and
// can't be reordered or removed one by one.
TEST_F(ShownEditor, ClicksPickAddRemoveAndClear)
{
    setCloud(*dialog, { point(-200, 0, 0), point(0, 0, 0), point(200, 0, 0) });
    const struct
    {
        int target; // -1: empty space
        Qt::KeyboardModifiers modifiers;
        // Ctrl on the unselected point 2 changes nothing, as it only removes and doesn't toggle. A
        // miss with Shift held keeps the selection, while a plain miss clears it.
        std::vector<bool> after;
    } cases[] = {
        { 1, Qt::NoModifier, { false, true, false } },
        { 0, Qt::ShiftModifier, { true, true, false } },
        { 2, Qt::ControlModifier, { true, true, false } },
        { 2, Qt::ShiftModifier, { true, true, true } },
        { 1, Qt::ControlModifier, { true, false, true } },
        { 2, Qt::NoModifier, { false, false, true } },
        { -1, Qt::ShiftModifier, { false, false, true } },
        { -1, Qt::NoModifier, { false, false, false } },
    };
    for (const auto& c : cases) {
        // Targets 0, 1 and 2 map to x = -200, 0 and 200. Empty space is aimed at halfway between
        // two points and 150 mm above their line, away from all of them.
        const QPoint at = c.target < 0 ? pixel(100, 0, 150) : pixel(200.0 * (c.target - 1), 0, 0);
        click(at, c.modifiers);
        EXPECT_EQ(dialog->m_pointSelection, c.after) << c.target << " " << int(c.modifiers);
    }
}

// Picks with the same modifiers as on the cloud, but by the surface under the cursor: the clicks
// land inside the triangles, far from any vertex.
TEST_F(ShownEditor, AClickOnATriangleSelectsItAndItsCorners)
{
    formChild<QTableWidget>(*dialog, "tw_info")->setCurrentCell(1, 0);
    dialog->m_mesh = square();
    dialog->resetSelection();
    // Inside triangle 0 (0, 1, 2), the lower right half of the square.
    click(pixel(50, 0, -50), Qt::NoModifier);
    // The shared diagonal runs along x = z. The click at x = 50, z = -50 is below it and hits
    // triangle 0, and the one at x = -50, z = 50 is above it and hits triangle 1.
    EXPECT_EQ(dialog->m_triangleSelection, (std::vector<bool> { true, false }));
    EXPECT_EQ(dialog->m_verticeSelection, (std::vector<bool> { true, true, true, false }));
    // Shift adds triangle 1; Ctrl takes triangle 0 and its corners away again.
    click(pixel(-50, 0, 50), Qt::ShiftModifier);
    EXPECT_EQ(dialog->m_triangleSelection, (std::vector<bool> { true, true }));
    click(pixel(50, 0, -50), Qt::ControlModifier);
    EXPECT_EQ(dialog->m_triangleSelection, (std::vector<bool> { false, true }));
    // Removing triangle 0 clears all three of its corners, including 0 and 2, which the still
    // selected triangle 1 also uses. Only vertex 3 keeps its bit.
    EXPECT_EQ(dialog->m_verticeSelection, (std::vector<bool> { false, false, false, true }));
    // A plain click beside the mesh clears.
    click(pixel(400, 0, 300), Qt::NoModifier);
    // The square ends at 100 mm in x and z, so the click at (400, 0, 300) hits nothing and clears
    // triangles and vertices alike.
    EXPECT_EQ(dialog->m_triangleSelection, (std::vector<bool> { false, false }));
    EXPECT_EQ(dialog->m_verticeSelection, std::vector<bool>(4, false));
}
