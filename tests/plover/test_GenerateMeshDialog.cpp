/*
 * Exercises the mesh dialog from its point table to its wall result, including file import and
 * export, the zoom buttons and the drawn top view. The fixture owns a temporary folder, the dialog
 * and a form helper that reaches the dialog's widgets by name; points enter through setPoints,
 * cell edits, a double click or a file, and come out as table texts, drawn items or resultMesh.
 * Message boxes and file choosers are answered by scoped objects, which must exist before the
 * button or menu entry is triggered. The file tests write or check their data with Python where
 * the exact bytes matter.
 */
#include "MeshDialogForm.h"
#include "PloverWindowFixture.h"

#include "apps/plover/widgets/GenerateMeshDialog.h"
#include "core/project/UserPrompt.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "tests/common/TestUtil.h"
#include "ui/screen/widgets/dlgFitting.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsPathItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using amath::Avec3;

namespace {

class GenerateMeshDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        dialog = std::make_unique<GenerateMeshDialog>();
        form = std::make_unique<MeshDialogForm>(*dialog);
    }
    void TearDown() override
    {
        // The form was built on the dialog, so it goes before the dialog does. The folder goes
        // last, when neither is left to use its files.
        form.reset();
        dialog.reset();
        QDir(folder).removeRecursively();
    }

    // A failed ASSERT leaves only this function, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, which also stops the test.
    void showDialog()
    {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    // Writes the file through Python, so the readers meet bytes no Qt writer made.
    QString pythonFile(const QString& name, const QString& pythonBytes)
    {
        // The bytes come as the source text of a Python bytes literal. Callers double their
        // backslashes so that Python, not the C++ compiler, turns \n or \t into a byte. The path
        // travels as an argument and needs no quoting.
        const QString path = QDir(folder).filePath(name);
        int code = -1;
        QString errors;
        runPython(QStringLiteral("import sys\nopen(sys.argv[1], 'wb').write(%1)\n").arg(pythonBytes),
            { path }, &code, &errors);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one.
        EXPECT_EQ(code, 0) << errors.toStdString();
        return path;
    }

    QGraphicsView* top() { return form->widget<QGraphicsView>("gv_top"); }
    // The horizontal scale of the view; the zoom test compares the vertical one, m22, separately.
    double topScale() { return top()->transform().m11(); }

    QString folder;
    std::unique_ptr<GenerateMeshDialog> dialog;
    std::unique_ptr<MeshDialogForm> form;
};

const QStringList kHeader { "X", "Y", "Z", "U", "V" };

} // namespace

TEST_F(GenerateMeshDialogTest, StartsEmptyWithTheTopViewShown)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Scan - Generate Mesh"));
    EXPECT_EQ(form->rows(), 0);
    EXPECT_EQ(form->header(), kHeader);
    auto* tabs = form->widget<QTabWidget>("tabWidget");
    EXPECT_EQ(tabs->currentWidget()->objectName(), QStringLiteral("tab_top"));
    EXPECT_TRUE(dialog->resultMesh.coords.empty());
    QStringList entries;
    // The texts are gathered in menu order, so the comparison fixes the order of the entries as
    // well as their wording. Other tests trigger the entries by these same texts.
    for (QAction* action : form->widget<QToolButton>("tb_passpoints_add")->menu()->actions())
        entries << action->text();
    EXPECT_EQ(entries,
        (QStringList { "Add Row", "Import Points TXT...", "Import Points CSV...", "Import Points Disto3D...",
            "Import Advanced 3D..." }));
    form->trigger(QStringLiteral("Add Row"));
    ASSERT_EQ(form->rows(), 1);
    // A row added by hand holds "0.0" in every cell, while points set from code are written with
    // two decimals.
    EXPECT_EQ(form->row(0), (QStringList { "0.0", "0.0", "0.0", "0.0", "0.0" }));
}

// At its default size every column of the table and the fit's choice can be read whole.
TEST_F(GenerateMeshDialogTest, TheTableAndTheFitChoiceAreReadableAtTheDefaultSize)
{
    ASSERT_NO_FATAL_FAILURE(showDialog());
    EXPECT_EQ(dialog->size(), QSize(867, 589));
    QHeaderView* header = form->table->horizontalHeader();
    ASSERT_EQ(header->count(), 5);
    // The viewport leaves out the row header and any vertical scroll bar, so this is the width the
    // columns really have.
    const int shown = form->table->viewport()->width();
    for (int column = 0; column < header->count(); ++column) {
        SCOPED_TRACE(column);
        // A negative position would mean the column is scrolled off to the left; the next check
        // keeps its right edge inside the viewport.
        EXPECT_GE(header->sectionViewportPosition(column), 0);
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), shown);
    }
    auto* fit = form->widget<QComboBox>("cb_interpolationType");
    for (int item = 0; item < fit->count(); ++item) {
        // Each entry is made current before measuring, so the check covers the box with every text
        // it can show.
        fit->setCurrentIndex(item);
        EXPECT_GE(fit->width(), fit->sizeHint().width()) << fit->itemText(item).toStdString();
    }
}

// The table's choosers start in the folder the window gives and then where the last file was chosen.
TEST_F(GenerateMeshDialogTest, TheChoosersStartInTheGivenFolderThenInTheLastOne)
{
    const QString start = QDir(folder).filePath(QStringLiteral("project"));
    const QString other = QDir(folder).filePath(QStringLiteral("survey"));
    ASSERT_TRUE(QDir().mkpath(start) && QDir().mkpath(other));
    const QString points = QDir(other).filePath(QStringLiteral("points.txt"));
    {
        // The block closes the file, which flushes the text to disk before the import opens it.
        QFile file(points);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1 2 3\n4 5 6\n");
    }
    dialog->setStartFolder(start);
    std::vector<QString> asked;
    // The first request is answered with the points file, the later ones with an empty name, which
    // stands for a cancelled chooser.
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked.push_back(request.folder);
        return asked.size() == 1 ? points : QString();
    });
    form->trigger(QStringLiteral("Import Points TXT..."));
    EXPECT_EQ(form->rows(), 2);
    form->trigger(QStringLiteral("Import Points CSV..."));
    form->trigger(QStringLiteral("Import Points Disto3D..."));
    QTest::mouseClick(form->widget<QPushButton>("pb_export"), Qt::LeftButton);
    // The first chooser opens in the given folder. Choosing a file in "survey" moves the next one
    // there, and the cancelled requests leave it unchanged. The export chooser shares that folder
    // with the imports.
    EXPECT_EQ(asked, (std::vector<QString> { start, other, other, other }));
}

TEST_F(GenerateMeshDialogTest, CtrlClickSelectsRowsThatDelAndShiftDelRemove)
{
    ASSERT_NO_FATAL_FAILURE(showDialog());
    dialog->setPoints({ { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 }, { 10, 11, 12 } });
    EXPECT_EQ(form->row(0), (QStringList { "1.00", "2.00", "3.00", "0.0", "0.0" }));
    // The plain click selects row 1 and the Ctrl-click adds row 3, so the selection has a gap.
    form->clickRow(1);
    form->clickRow(3, Qt::ControlModifier);
    EXPECT_EQ(form->table->selectionModel()->selectedRows(0).size(), 2);

    // A shortcut presses its button visibly; the click comes when the button is released.
    auto* remove = form->widget<QToolButton>("tb_passpoints_delete");
    auto* clear = form->widget<QToolButton>("tb_passpoints_deleteAll");
    QTest::keyClick(form->table, Qt::Key_Delete);
    EXPECT_TRUE(remove->isDown());
    // Waits for the release, since the rows are still there while the button is down. Rows 1 and 3
    // (X 4 and 10) must go and X 1 and 7 stay; removing row 1 moves the old row 3 up to row 2,
    // which a removal by stale index would miss.
    QTRY_VERIFY(!remove->isDown());
    ASSERT_EQ(form->rows(), 2);
    EXPECT_EQ(form->row(0).first(), QStringLiteral("1.00"));
    EXPECT_EQ(form->row(1).first(), QStringLiteral("7.00"));
    // Nothing selected: Del removes nothing.
    form->table->clearSelection();
    QTest::keyClick(form->table, Qt::Key_Delete);
    // The shortcut still presses the button with nothing selected, so the unchanged row count is
    // the outcome of a real click.
    EXPECT_TRUE(remove->isDown());
    QTRY_VERIFY(!remove->isDown());
    EXPECT_EQ(form->rows(), 2);

    QTest::keyClick(form->table, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(clear->isDown());
    QTRY_VERIFY(!clear->isDown());
    EXPECT_EQ(form->rows(), 0);
    // Clearing takes the rows only; the column titles have to survive it.
    EXPECT_EQ(form->header(), kHeader);
}

TEST_F(GenerateMeshDialogTest, ZoomButtonsHalveDownToOneSixteenthAndDoubleBackToOne)
{
    // The steps build on one another: each scale is the result of all the clicks before it, so
    // reordering the entries changes the expected numbers.
    const std::vector<std::pair<const char*, double>> steps {
        { "tb_view_plus", 1.0 }, // at 1 it stays 1
        { "tb_view_minus", 0.5 },
        { "tb_view_minus", 0.25 },
        { "tb_view_minus", 0.125 },
        { "tb_view_minus", 0.0625 },
        { "tb_view_minus", 0.0625 }, // at 1/16 it stays
        { "tb_view_plus", 0.125 },
        { "tb_view_plus", 0.25 },
        { "tb_view_plus", 0.5 },
        { "tb_view_plus", 1.0 },
        { "tb_view_minus", 0.5 },
        { "tb_view_minus", 0.25 },
        { "tb_view_norm", 1.0 },
        { "tb_view_norm", 1.0 },
    };
    for (const auto& [button, scale] : steps) {
        form->click(button);
        // An exact comparison is fine here, because 1 down to 1/16 are powers of two and halving
        // or doubling them loses nothing.
        EXPECT_EQ(topScale(), scale) << button;
        EXPECT_EQ(top()->transform().m22(), scale) << button;
    }
}

TEST_F(GenerateMeshDialogTest, ADoubleClickOnTheSceneAddsItsPointWithYUp)
{
    QGraphicsScene* scene = top()->scene();
    ASSERT_TRUE(scene);
    // The event is built by hand and sent straight to the scene, so neither a shown window nor the
    // view's mapping from pixels to scene takes part.
    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
    click.setScenePos(QPointF(12.5, -30));
    click.setButton(Qt::LeftButton);
    click.setButtons(Qt::LeftButton);
    QApplication::sendEvent(scene, &click);
    ASSERT_EQ(form->rows(), 1);
    // Scene Y grows downwards and the table's Y upwards, so -30 becomes 30. A clicked point keeps
    // the short form "12.5" instead of the two decimals of setPoints.
    EXPECT_EQ(form->row(0), (QStringList { "12.5", "30", "0.0", "0.0", "0.0" }));
    // The new point is drawn in the top view at once.
    EXPECT_EQ(scene->items(QPointF(12.5, -30)).size(), 1);
}

TEST_F(GenerateMeshDialogTest, TheTopViewDrawsSelectedPointsWhiteOthersGreyAndTheReferenceBlack)
{
    ASSERT_NO_FATAL_FAILURE(showDialog());
    // One triangle whose lower edge runs along scene y = 40 (table Y = -40).
    dialog->setReference({ { 3, { { -40, -40, 0 }, { 40, -40, 0 }, { 0, 40, 0 } } } });
    // The second point lies at height 500, which must not move it in the top view: only X and Y
    // decide where it is drawn.
    dialog->setPoints({ { 10, 10, 0 }, { -10, 0, 500 } });
    form->clickRow(0);

    // Scene -50 .. 50 onto 100 x 100 pixels: pixel (x + 50, y + 50) is scene (x, y).
    QImage picture(100, 100, QImage::Format_RGB32);
    // Red is not among the expected colours, so a pixel the scene failed to paint would fail the
    // checks.
    picture.fill(Qt::red);
    {
        // The painter has to be gone before the pixels are read, hence the block around it.
        QPainter painter(&picture);
        top()->scene()->render(&painter, QRectF(0, 0, 100, 100), QRectF(-50, -50, 100, 100));
    }
    // Pixel (50, 65) is scene (0, 15), well inside the triangle, so the background grey there
    // proves that the reference is outlined and not filled.
    EXPECT_EQ(picture.pixelColor(50, 65), QColor(128, 128, 128)); // inside the triangle: nothing
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(128, 128, 128));
    // Table (10, 10) is scene (10, -10), and adding 50 to both gives pixel (60, 40).
    EXPECT_EQ(picture.pixelColor(60, 40), QColor(Qt::white)); // selected (10, 10)
    EXPECT_EQ(picture.pixelColor(40, 50), QColor(192, 192, 192)); // (-10, 0)
    // Scene y = 40 is pixel row 90. The loop accepts black in any of the rows 88 to 91, so the
    // exact placing of a thin line does not decide the test.
    bool edge = false;
    for (int y = 88; y <= 91; ++y)
        edge = edge || picture.pixelColor(50, y) == QColor(Qt::black);
    EXPECT_TRUE(edge) << "no black reference edge at scene y = 40";

    // Ctrl-click adds the second point: both white now.
    form->clickRow(1, Qt::ControlModifier);
    {
        QPainter painter(&picture);
        top()->scene()->render(&painter, QRectF(0, 0, 100, 100), QRectF(-50, -50, 100, 100));
    }
    EXPECT_EQ(picture.pixelColor(40, 50), QColor(Qt::white));
}

TEST_F(GenerateMeshDialogTest, SetReferenceNumbersCornersAcrossProjectors)
{
    // Projector 7 brings six corners, that is two triangles, and is listed before projector 2 with
    // one. The input order thus differs from the ascending order expected in the path.
    dialog->setReference(
        { { 7, { { 10, 0, 0 }, { 20, 0, 0 }, { 10, 10, 0 }, { 30, 0, 0 }, { 40, 0, 0 }, { 30, 10, 0 } } },
            { 2, { { 0, 0, 0 }, { 5, 0, 0 }, { 0, 5, 0 } } } });
    // Three outlines are drawn into one path: the top view holds that path only.
    const QList<QGraphicsItem*> items = top()->scene()->items();
    ASSERT_EQ(items.size(), 1);
    const auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(items.first());
    ASSERT_TRUE(path);
    // Projector 2 comes first (ascending numbers): its triangle starts the path at (0, -0).
    EXPECT_EQ(path->path().elementAt(0).x, 0.0);
    // Each triangle takes four elements, a move to its first corner and three lines that close it;
    // three triangles make 12. Projector 2 has elements 0 to 3 and projector 7 has 4 to 11.
    ASSERT_EQ(path->path().elementCount(), 12);
    EXPECT_EQ(path->path().elementAt(1).x, 5.0);
    // Table Y 5 is drawn at scene y -5, the same flip as for the points.
    EXPECT_EQ(path->path().elementAt(2).y, -5.0);
    // Corner 3 is projector 7's first.
    EXPECT_TRUE(path->path().elementAt(4).isMoveTo());
    EXPECT_EQ(path->path().elementAt(4).x, 10.0);
    // Element 8 starts projector 7's second triangle, whose first corner has X 30.
    EXPECT_EQ(path->path().elementAt(8).x, 30.0);
}

// The wall of two points a metre apart, one metre high, overscan 0.1.
TEST_F(GenerateMeshDialogTest, GenerateWallBuildsTheBandAndTellsItsAspectRatio)
{
    // Created before the click, so that it records the message the dialog raises.
    MeshDialogBoxes boxes;
    dialog->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
    form->click("pb_generateWall");
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Generate Wall"));
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("The generated wall has an aspect ratio of 1:1"));
    const math::CMesh& wall = dialog->resultMesh;
    // The band is a grid of 4 by 4 points: the wall's own corners plus a border on every side. Its
    // 3 by 3 cells have two triangles each, so the index count is 9 * 2 * 3 = 54.
    ASSERT_EQ(wall.coords.size(), 16u);
    EXPECT_EQ(wall.indices.size(), 54u);
    EXPECT_EQ(wall.uvs.size(), 16u);
    EXPECT_TRUE(wall.normals.empty());
    // The inner two values are the wall itself and the outer two the border. U runs with X, where
    // 10 beyond an end of 1000 gives 0.01; V runs from the top down, where 100 above a height of
    // 1000 gives -0.1.
    const double xs[] = { -10, 0, 1000, 1010 };
    const double us[] = { -0.01, 0, 1, 1.01 };
    const double zs[] = { 1100, 1000, 0, -100 };
    const double vs[] = { -0.1, 0, 1, 1.1 };
    for (size_t r = 0; r < 4; ++r)
        for (size_t k = 0; k < 4; ++k) {
            // Points are stored row by row from the top. For r = 1 and k = 2 the index is 6, which
            // is the top right corner of the wall: X 1000, Z 1000, U 1, V 0.
            const size_t i = r * 4 + k;
            EXPECT_NEAR(wall.coords[i].x, xs[k], 1e-9) << i;
            EXPECT_NEAR(wall.coords[i].z, zs[r], 1e-9) << i;
            EXPECT_NEAR(wall.uvs[i].x, us[k], 1e-12) << i;
            EXPECT_NEAR(wall.uvs[i].y, vs[r], 1e-12) << i;
        }
    // Twice gives the same wall, not two.
    form->click("pb_generateWall");
    // The mesh is replaced on each run; appending would give 32 points.
    EXPECT_EQ(dialog->resultMesh.coords.size(), 16u);
}

TEST_F(GenerateMeshDialogTest, AWallWithoutLengthHeightOrPointsWarnsAndKeepsThePreviousWall)
{
    MeshDialogBoxes boxes;
    dialog->setPoints({ { 0, 0, 0 }, { 2000, 0, 0 } });
    form->click("pb_generateWall");
    ASSERT_EQ(dialog->resultMesh.coords.size(), 16u);
    // A copy, because resultMesh itself is what the failed attempts below could change.
    const math::CMesh first = dialog->resultMesh;

    struct Case
    {
        const char* what;
        std::vector<Avec3<double>> points;
        double heightMin, heightMax;
        QString text; // empty: any warning text
    };
    // The first three cases give no length to build along, and the last has length but a height of
    // 700 - 700 = 0. Only the "too few points" text is fixed.
    const Case cases[] = {
        { "one point", { { 5, 5, 5 } }, 0, 1000, QStringLiteral("Add at least two points.") },
        { "no point", {}, 0, 1000, QStringLiteral("Add at least two points.") },
        { "all points equal", { { 5, 5, 5 }, { 5, 5, 5 }, { 5, 5, 5 } }, 0, 1000, {} },
        { "equal heights", { { 0, 0, 0 }, { 1000, 0, 0 } }, 700, 700, {} },
    };
    for (const Case& c : cases) {
        boxes.asked.clear();
        dialog->setPoints(c.points);
        // Both heights are set in every case, so no case depends on what an earlier one left in
        // the boxes.
        form->widget<QDoubleSpinBox>("sb_heightMin")->setValue(c.heightMin);
        form->widget<QDoubleSpinBox>("sb_heightMax")->setValue(c.heightMax);
        form->click("pb_generateWall");
        ASSERT_EQ(boxes.asked.size(), 1u) << c.what;
        // The warning is titled with a small "wall" while the success message has "Generate Wall",
        // so the title alone tells the two outcomes apart.
        EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Generate wall")) << c.what;
        EXPECT_EQ(boxes.asked[0].icon, UserPrompt::Icon::Warning) << c.what;
        if (!c.text.isEmpty()) {
            EXPECT_EQ(boxes.asked[0].text, c.text) << c.what;
        }
        // The sizes must agree before the loop indexes both meshes, so a difference ends the test
        // here.
        ASSERT_EQ(dialog->resultMesh.coords.size(), first.coords.size()) << c.what;
        for (size_t i = 0; i < first.coords.size(); ++i) {
            EXPECT_EQ(dialog->resultMesh.coords[i].x, first.coords[i].x) << c.what;
            EXPECT_EQ(dialog->resultMesh.uvs[i].x, first.uvs[i].x) << c.what;
        }
    }
}

// "nan", "inf" and "1e999" are numbers to QString::toDouble; the table counts them as 0.
TEST_F(GenerateMeshDialogTest, CellsThatAreNoFiniteNumbersCountAsZeroInTheWall)
{
    MeshDialogBoxes boxes;
    form->trigger(QStringLiteral("Add Row"));
    form->trigger(QStringLiteral("Add Row"));
    // With the unusable texts counted as 0, the rows read (0, 0, 0) and (1000, 0, 0). That is the
    // plain wall of length 1000, so the ratio is 1:1 again and no cell may leak a NaN or an
    // infinity into the mesh.
    const QStringList first { "nan", "-inf", "1e999", "x", "nan" };
    const QStringList second { "1000", "inf", "abc", "0", "0" };
    for (int c = 0; c < 5; ++c) {
        form->setCell(0, c, first[c]);
        form->setCell(1, c, second[c]);
    }
    form->click("pb_generateWall");
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, QStringLiteral("The generated wall has an aspect ratio of 1:1"));
    ASSERT_EQ(dialog->resultMesh.coords.size(), 16u);
    for (const Avec3<double>& p : dialog->resultMesh.coords) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_EQ(p.y, 0.0);
    }
    // Points 0 and 3 are the ends of the top row, 10 beyond the wall on either side.
    EXPECT_NEAR(dialog->resultMesh.coords[0].x, -10, 1e-9);
    EXPECT_NEAR(dialog->resultMesh.coords[3].x, 1010, 1e-9);
}

TEST_F(GenerateMeshDialogTest, GenerateMeshWithTooFewPointsWarnsAndLeavesTheResultEmpty)
{
    MeshDialogBoxes boxes;
    dialog->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
    // Two points are enough for a wall but not for a mesh, whichever of these two fits is chosen.
    for (int type : { 0, 1 }) {
        boxes.asked.clear();
        form->widget<QComboBox>("cb_interpolationType")->setCurrentIndex(type);
        form->click("pb_generateMesh");
        ASSERT_EQ(boxes.asked.size(), 1u) << type;
        EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Generate Mesh"));
        EXPECT_EQ(boxes.asked[0].icon, UserPrompt::Icon::Warning);
    }
    // The dialog is new and no run succeeded, so the result must still be empty; the two table
    // rows are untouched.
    EXPECT_TRUE(dialog->resultMesh.coords.empty());
    EXPECT_TRUE(dialog->resultMesh.indices.empty());
    EXPECT_EQ(form->rows(), 2);
}

TEST_F(GenerateMeshDialogTest, TextAndCsvImportsReadFilesPythonWrote)
{
    MeshDialogBoxes boxes;
    // Five lines, three rows. A leading name such as P7 is dropped, runs of blanks and a trailing
    // \r do no harm, and "3e2" reads as 300. The line with two numbers and the one separated by
    // tabs give no row, and numbers that are not finite become 0.
    const QString text = pythonFile(QStringLiteral("points.txt"),
        QStringLiteral("b'1 2 3\\nP7   1000.5 -2 3e2\\r\\n4 5\\n6\\t7\\t8\\nnan 1e999 inf\\n'"));
    {
        FileChooserAnswers chooser(text);
        form->trigger(QStringLiteral("Import Points TXT..."));
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Select PointCloud"));
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Text Files (*.txt)"));
        EXPECT_EQ(chooser.requests[0].mode, UserPrompt::FileMode::Open);
    }
    EXPECT_EQ(form->allRows(),
        (std::vector<QStringList> { { "1.00", "2.00", "3.00", "0.0", "0.0" },
            { "1000.50", "-2.00", "300.00", "0.0", "0.0" }, { "0.00", "0.00", "0.00", "0.0", "0.0" } }));

    // The first line is taken as a header and gives no row. P1 is dropped as a name, and the empty
    // field in the third line is passed over, which leaves 7, 8, 9, 0.1 and 0.2. The last line is
    // too short.
    const QString csv = pythonFile(QStringLiteral("points.csv"),
        QStringLiteral("b'1;2;3;4;5\\nP1;1000;2000;3000;0.5;0.25\\n7;8;;9;0.1;0.2\\n1;2;3\\n'"));
    {
        FileChooserAnswers chooser(csv);
        form->trigger(QStringLiteral("Import Points CSV..."));
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("CSV Files (*.csv)"));
    }
    // The three rows of the text import are gone: an import replaces the table. Coordinates get
    // two decimals here, U and V six.
    EXPECT_EQ(form->allRows(),
        (std::vector<QStringList> { { "1000.00", "2000.00", "3000.00", "0.500000", "0.250000" },
            { "7.00", "8.00", "9.00", "0.100000", "0.200000" } }));

    const QString advanced = pythonFile(QStringLiteral("shape.csv"),
        QStringLiteral("b'x;y;z;u;v;column;row\\n1.234567;-2;3e1;0.5;nan;0;0\\n1;2;3;4;5;6\\n'"));
    {
        FileChooserAnswers chooser(advanced);
        form->trigger(QStringLiteral("Import Advanced 3D..."));
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Select Advanced3D"));
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Advanced3D File (*.csv)"));
    }
    // This import keeps the file's texts as they are, so "3e1" and even "nan" reach the table
    // unchanged. The line with six fields gives no row.
    EXPECT_EQ(form->allRows(), (std::vector<QStringList> { { "1.234567", "-2", "3e1", "0.5", "nan" } }));
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(GenerateMeshDialogTest, ExportWritesTheTableThatTheCsvImportReadsBack)
{
    MeshDialogBoxes boxes;
    dialog->setPoints({ { 1, 2, 3 }, { -4.5, 5.25, 6 } });
    form->setCell(1, 3, QStringLiteral("0.125"));
    form->setCell(1, 4, QStringLiteral("0.75"));
    const QString file = QDir(folder).filePath(QStringLiteral("export.csv"));
    {
        FileChooserAnswers chooser(file);
        form->click("pb_export");
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].mode, UserPrompt::FileMode::Save);
        EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Select File"));
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("CSV Files (*.csv)"));
    }
    EXPECT_TRUE(boxes.asked.empty());
    int code = -1;
    QString errors;
    // Python reads the raw bytes, so the check on line ends is not blurred by text-mode
    // conversion, and its csv module then splits the fields independently of the dialog's reader.
    const QString rows
        = runPython(QStringLiteral("import sys, csv\n"
                                   "data = open(sys.argv[1], 'rb').read()\n"
                                   "assert data.endswith(b'\\n') and b'\\r' not in data\n"
                                   "for r in csv.reader(data.decode('utf-8').splitlines(), delimiter=';'):\n"
                                   "    print('|'.join(r))\n"),
            { file }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    // The header line ends with a separator, hence the empty sixth field after "v"; the data lines
    // have exactly five fields.
    EXPECT_EQ(rows, QStringLiteral("x|y|z|u|v|\n1.00|2.00|3.00|0.0|0.0\n-4.50|5.25|6.00|0.125|0.75\n"));

    // Empties the table, so that the rows compared below can only have come from the file.
    form->click("tb_passpoints_deleteAll");
    {
        FileChooserAnswers chooser(file);
        form->trigger(QStringLiteral("Import Points CSV..."));
    }
    EXPECT_EQ(form->allRows(),
        (std::vector<QStringList> { { "1.00", "2.00", "3.00", "0.000000", "0.000000" },
            { "-4.50", "5.25", "6.00", "0.125000", "0.750000" } }));
}

// A cell emptied by the user is saved as the 0 it counts as, so the reopened table has every row.
TEST_F(GenerateMeshDialogTest, AnEmptyCellKeepsItsRowThroughExportAndImport)
{
    MeshDialogBoxes boxes;
    dialog->setPoints({ { 1.5, 2, 3.5 }, { 4, 5, 6 }, { 7, 8, 9 } });
    // The CSV import passes over empty fields. A blank written as a blank would leave only four
    // values in the line, and the whole row would be lost on reading.
    form->setCell(0, 1, QString());
    form->setCell(2, 4, QString());
    const QString file = QDir(folder).filePath(QStringLiteral("export.csv"));
    {
        FileChooserAnswers chooser(file);
        form->click("pb_export");
    }
    form->click("tb_passpoints_deleteAll");
    ASSERT_EQ(form->rows(), 0);
    {
        FileChooserAnswers chooser(file);
        form->trigger(QStringLiteral("Import Points CSV..."));
    }
    // The blank Y comes back as "0.00" and the blank V as "0.000000", each in the format of its
    // column.
    EXPECT_EQ(form->allRows(),
        (std::vector<QStringList> { { "1.50", "0.00", "3.50", "0.000000", "0.000000" },
            { "4.00", "5.00", "6.00", "0.000000", "0.000000" },
            { "7.00", "8.00", "9.00", "0.000000", "0.000000" } }));
    EXPECT_TRUE(boxes.asked.empty());
}

// A chooser that was cancelled changes nothing and says nothing; a chosen file that cannot be read or
// written is named in a warning, and the table stays.
TEST_F(GenerateMeshDialogTest, FilesThatCannotBeOpenedWarnAndKeepTheTableCancelIsSilent)
{
    MeshDialogBoxes boxes;
    dialog->setPoints({ { 1, 2, 3 } });
    // Taken as cell texts, so that a mere reformatting of the numbers would also count as a
    // change.
    const std::vector<QStringList> kept = form->allRows();
    const QString missing = QDir(folder).filePath(QStringLiteral("missing.txt"));
    const QString entries[]
        = { QStringLiteral("Import Points TXT..."), QStringLiteral("Import Points CSV..."),
              QStringLiteral("Import Points Disto3D..."), QStringLiteral("Import Advanced 3D...") };
    for (const QString& entry : entries) {
        // An empty answer is a cancel, "missing" names a file that does not exist, and the folder
        // exists but cannot be read as a file. Each of the four entries meets all three.
        for (const QString& answer : { QString(), missing, folder }) {
            boxes.asked.clear();
            FileChooserAnswers chooser(answer);
            form->trigger(entry);
            EXPECT_EQ(chooser.requests.size(), 1u);
            EXPECT_EQ(form->allRows(), kept) << entry.toStdString() << " " << answer.toStdString();
            if (answer.isEmpty()) {
                EXPECT_TRUE(boxes.asked.empty()) << entry.toStdString();
            } else {
                ASSERT_EQ(boxes.asked.size(), 1u) << entry.toStdString() << " " << answer.toStdString();
                EXPECT_EQ(boxes.asked[0].icon, UserPrompt::Icon::Warning);
                EXPECT_TRUE(boxes.asked[0].text.contains(answer)) << boxes.asked[0].text.toStdString();
            }
        }
    }

    // The parent folders do not exist, and the check after the loop makes sure the export did not
    // create them along with the file.
    const QString unwritable = QDir(folder).filePath(QStringLiteral("no/such/folder/points.csv"));
    for (const QString& answer : { QString(), unwritable, folder }) {
        boxes.asked.clear();
        FileChooserAnswers chooser(answer);
        form->click("pb_export");
        if (answer.isEmpty()) {
            EXPECT_TRUE(boxes.asked.empty());
        } else {
            ASSERT_EQ(boxes.asked.size(), 1u) << answer.toStdString();
            EXPECT_EQ(boxes.asked[0].icon, UserPrompt::Icon::Warning);
            EXPECT_TRUE(boxes.asked[0].text.contains(answer)) << boxes.asked[0].text.toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(unwritable));
    EXPECT_EQ(form->allRows(), kept);
}

// One Disto 3D reader serves both point dialogs: the same file gives the same points in each.
TEST_F(GenerateMeshDialogTest, ADistoExportGivesTheSamePointsHereAsInTheFittingDialog)
{
    MeshDialogBoxes boxes;
    // 19 fields a line; the origin line (blank type) moves the points after it.
    const QString line = QStringLiteral("%1;P_%2;%3;%4;%5;;;;;;;;;;;;;;x\\n");
    // The origin is (1.0, 2.0, 0.5) and becomes the first row at zero. Point 2 lies 0.5 and 0.25
    // away from it, and times 1000 that gives 500 and 250. The "Lin" line and the one with "nan"
    // are there so that both dialogs have to treat unusual lines alike.
    const QString bytes = QStringLiteral("b'") + line.arg(" ", "1", "1.0", "2.0", "0.5")
        + line.arg("Pt", "2", "1.5", "2.25", "0.5") + line.arg("Lin", "3", "9", "9", "9")
        + line.arg("Pt", "4", "nan", "1", "1") + line.arg("Pt", "5", "0.001", "-1", "2.5")
        + QStringLiteral("'");
    const QString file = pythonFile(QStringLiteral("disto.csv"), bytes);

    {
        FileChooserAnswers chooser(file);
        form->trigger(QStringLiteral("Import Points Disto3D..."));
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].filter, QStringLiteral("Disto 3D Files (*.csv)"));
    }
    // Only the first two rows are spelled out; whatever the remaining lines yield is covered by
    // the comparison with the fitting dialog.
    ASSERT_GE(form->rows(), 2);
    EXPECT_EQ(form->row(0), (QStringList { "0.00", "0.00", "0.00", "0.0", "0.0" }));
    EXPECT_EQ(form->row(1), (QStringList { "500.00", "250.00", "0.00", "0.0", "0.0" }));

    dlgFitting fitting;
    auto* fittingTable = fitting.findChild<QTableView*>(QStringLiteral("pointsTableView"));
    ASSERT_TRUE(fittingTable);
    {
        FileChooserAnswers chooser(file);
        // The fitting dialog's menu holds the same entry.
        QAction* entry = nullptr;
        // The entry is searched by its text through the menu of every tool button, since the test
        // has no object name for it. It stays null if none matches, which the assertion below
        // catches before the trigger.
        for (QToolButton* button : fitting.findChildren<QToolButton*>())
            if (button->menu())
                for (QAction* action : button->menu()->actions())
                    if (action->text() == QLatin1String("Import Points Disto3D..."))
                        entry = action;
        ASSERT_TRUE(entry);
        entry->trigger();
    }
    QAbstractItemModel* theirs = fittingTable->model();
    // Equal row counts come first, so the loop cannot read past the end of the other table. Only
    // the first three columns, the coordinates, are compared.
    ASSERT_EQ(theirs->rowCount(), form->rows());
    for (int r = 0; r < form->rows(); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(theirs->index(r, c).data().toString(), form->row(r)[c]) << r << " " << c;
    EXPECT_TRUE(boxes.asked.empty());
}

// The shape grid an Advanced 3D export writes comes back as the texts it wrote.
TEST_F(GenerateMeshDialogTest, AnAdvanced3dShapeFileKeepsItsTextsInTheTable)
{
    const QString file = QDir(folder).filePath(QStringLiteral("shape.csv"));
    // The exporter writes four decimals, so 1000.125 is stored as "1000.1250". The import must
    // hand that text on without the two-decimal format of the other imports.
    ASSERT_TRUE(GenericAdvanced3dExporter::writeShapeCSV(
        file, { { 1, -2.5, 3 }, { 1000.125, 0, -7 } }, { { 0, 1 }, { 0.5, 0.25 } }, 2, 1));
    FileChooserAnswers chooser(file);
    form->trigger(QStringLiteral("Import Advanced 3D..."));
    EXPECT_EQ(form->allRows(),
        (std::vector<QStringList> { { "1.0000", "-2.5000", "3.0000", "0.0000", "1.0000" },
            { "1000.1250", "0.0000", "-7.0000", "0.5000", "0.2500" } }));
    // The texts count as their numbers wherever the dialog reads them.
    MeshDialogBoxes boxes;
    form->click("pb_generateWall");
    ASSERT_EQ(dialog->resultMesh.coords.size(), 16u);
    // Point 0 is the border, so point 1 is where the wall itself begins: X 1 and Y -2.5 of the
    // first row, read back from "1.0000" and "-2.5000".
    EXPECT_NEAR(dialog->resultMesh.coords[1].x, 1.0, 1e-9);
    EXPECT_NEAR(dialog->resultMesh.coords[1].y, -2.5, 1e-9);
}
