/*
 * Drives the fitting dialog with real mouse clicks and checks which mesh vertices become table
 * rows. The fixture gives the dialog a flat grid and looks straight at its middle; pixelOf turns a
 * point in millimetres into the widget pixel to click. The results are read back from the dialog's
 * points, the table's selection and the two label clouds of the view. Picking needs a current GL
 * context, so the window must be exposed first.
 */
#include "ui/screen/widgets/dlgFitting.h"
#include "ui/view3d/ViewCamera.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>

using amath::Avec3;

namespace {

// A 1 m square in the plane Y = 0, vertices every 250 mm (row-major in x, then z), facing the view.
math::CMesh grid()
{
    math::CMesh mesh;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            mesh.coords.emplace_back(250.0 * i, 0.0, 250.0 * j);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Vertex k lies at x = 250 × (k % 5), z = 250 × (k / 5), so 6 is (250, 0, 250) and 18
            // is (750, 0, 750). Both triangles of a cell wind so that their normal points to -Y,
            // where the eye stands at heading 0.
            const long a = j * 5 + i;
            mesh.indices.insert(mesh.indices.end(), { a, a + 1, a + 6, a, a + 6, a + 5 });
        }
    return mesh;
}

class FittingPicking : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "picking needs the xcb platform (QT_QPA_PLATFORM=xcb under xvfb-run)";
        mesh = grid();
        dialog.setMesh(mesh);
        dialog.ui_type()->setCurrentIndex(4);
        dialog.resize(900, 600);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        view = dialog.findChild<HvlGLWidget*>("gl_view");
        ASSERT_TRUE(view && view->isValid()) << "the view has no GL context";
        view->setPosition({ 0.5, 0.0, 0.5 });
        view->setDistance(3.0);
        view->setRotation({ 0.0, 0.0, 0.0 });
        QApplication::processEvents();
    }

    // The widget pixel of a point in millimetres.
    QPoint pixelOf(const Avec3<double>& p) const
    {
        // Uses the view's present transform and tangents, so call it after the camera is set.
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        amath::Avec2<int> pixel;
        const ViewCamera::Tangents t { view->tanLeft, view->tanRight, view->tanBottom, view->tanTop };
        EXPECT_TRUE(ViewCamera::worldToPixel(
            view->view, t, view->orthographic, view->width(), view->height(), p * 0.001, pixel));
        return QPoint(pixel.x, pixel.y);
    }

    void click(const QPoint& pixel) { QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, pixel); }

    // Gives -1 when no row or more than one is selected, so a comparison with a row number also
    // proves that the selection is single.
    int selectedRow() const
    {
        const QModelIndexList rows = table()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    QTableView* table() const { return dialog.findChild<QTableView*>("pointsTableView"); }

    // The dialog's type box through its public form, without including the form here.
    struct Dialog : dlgFitting
    {
        QComboBox* ui_type() { return findChild<QComboBox*>("cb_fittingType"); }
    } dialog;
    math::CMesh mesh;
    // Owned by the dialog as its child; null until SetUp finds it.
    HvlGLWidget* view = nullptr;
};

} // namespace

TEST_F(FittingPicking, ClickOnAVertexAddsItExactly)
{
    for (int k : { 6, 12, 18, 7 }) {
        SCOPED_TRACE(k);
        click(pixelOf(mesh.coords[size_t(k)]));
        const std::vector<Avec3<double>> points = dialog.getPoints();
        ASSERT_FALSE(points.empty());
        // Compared exactly: the click is cut to whole pixels, so a point computed from the ray
        // would miss the vertex slightly. The row must hold the vertex itself.
        EXPECT_EQ(points.back(), mesh.coords[size_t(k)]);
        EXPECT_EQ(selectedRow(), int(points.size()) - 1);
    }
    EXPECT_EQ(dialog.getPoints().size(), 4u);
}

TEST_F(FittingPicking, ClickNearARowSelectsItAndAddsNothing)
{
    click(pixelOf(mesh.coords[6]));
    click(pixelOf(mesh.coords[18]));
    ASSERT_EQ(dialog.getPoints().size(), 2u);
    // A few pixels beside the first row's vertex, far from every other vertex.
    click(pixelOf(mesh.coords[6]) + QPoint(4, -4));
    // The second click left row 1 selected, so row 0 can only come from this third click.
    EXPECT_EQ(dialog.getPoints().size(), 2u);
    EXPECT_EQ(selectedRow(), 0);
}

TEST_F(FittingPicking, ClickBesideTheMeshAddsNothing)
{
    // 300 mm left of the square's edge, then 400 mm above its upper edge.
    click(pixelOf(Avec3<double>(-300, 0, 500)));
    click(pixelOf(Avec3<double>(500, 0, 1400)));
    EXPECT_TRUE(dialog.getPoints().empty());
}

TEST_F(FittingPicking, CloudLabelsCountRowsFromOneAndFollowDeletion)
{
    dialog.setPoints({ { 0, 0, 0 }, { 250, 0, 0 }, { 500, 0, 0 } });
    ASSERT_EQ(view->clouds.size(), 2u);
    EXPECT_TRUE(view->clouds[0].labels.isEmpty());
    EXPECT_EQ(view->clouds[1].labels, (QStringList { "1", "2", "3" }));
    EXPECT_EQ(view->clouds[1].labelCount, 3);
    // Selecting moves a point from the second cloud to the first, but it keeps its row number as
    // label.
    table()->selectRow(0);
    EXPECT_EQ(view->clouds[0].labels, QStringList { "1" });
    EXPECT_EQ(view->clouds[1].labels, (QStringList { "2", "3" }));
    dialog.on_tb_passpoints_delete_clicked();
    // A row still selected would have its label in the first cloud, so the selection is cleared
    // before both labels are expected in the second.
    table()->clearSelection();
    EXPECT_EQ(view->clouds[1].labels, (QStringList { "1", "2" }));
    ASSERT_EQ(view->clouds[1].labelCount, 2);
    // The former second row, x = 250 mm, now leads the cloud in metres.
    EXPECT_FLOAT_EQ(view->clouds[1].labelPoints[0], 0.25f);
}
