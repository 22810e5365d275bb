/*
 * Tests the fitting dialog from its table of points to the transform and sizes a fit leaves in its
 * members. Points enter through setPoints or an importer, are kept as cell texts with two
 * decimals, and come back rounded through getPoints. A fit writes its progress to stdout, warns in
 * a message box and sets the members only when it finds a shape. Message boxes, file choosers and
 * number inputs are answered by handlers held in Prompts and ImportAnswers, which also record each
 * request. These must be alive before the click or import that triggers the question.
 */
#include "ui/screen/widgets/dlgFitting.h"

#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/screen/FittingFixtures.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using amath::Avec3;
using Points = std::vector<Avec3<double>>;

namespace {

// Every box the dialog shows, answered with `answer`.
struct Prompts
{
    // Requests in the order they were shown, so a test can tell which box came last.
    std::vector<UserPrompt::Request> asked;
    UserPrompt::Button answer = UserPrompt::Ok;
    // Declared last, so the handler starts after the fields it uses and goes before them. The
    // lambda holds `this`, so a Prompts object has to stay where it was created.
    UserPrompt::ScopedHandler handler { [this](const UserPrompt::Request& r) {
        asked.push_back(r);
        return answer;
    } };
};

// The placement and sizes a caller put into the dialog, to see that nothing touched them.
struct Members
{
    amath::Ctransform3D transform;
    double cylinderRadius, cylinderHeight, sphereRadius;

    explicit Members(const dlgFitting& d)
        : transform(d.transform)
        , cylinderRadius(d.cylinderRadius)
        , cylinderHeight(d.cylinderHeight)
        , sphereRadius(d.sphereRadius)
    {
    }
    // Compared without tolerance: a member nobody wrote to is identical, and even a rewrite with a
    // nearly equal value should fail.
    void expectUnchanged(const dlgFitting& d) const
    {
        EXPECT_EQ(d.transform.getPos(), transform.getPos());
        EXPECT_EQ(d.transform.getPivot(), transform.getPivot());
        EXPECT_EQ(d.transform.getScale(), transform.getScale());
        EXPECT_EQ(d.transform.getHeading(), transform.getHeading());
        EXPECT_EQ(d.transform.getPitch(), transform.getPitch());
        EXPECT_EQ(d.transform.getBank(), transform.getBank());
        EXPECT_EQ(d.cylinderRadius, cylinderRadius);
        EXPECT_EQ(d.cylinderHeight, cylinderHeight);
        EXPECT_EQ(d.sphereRadius, sphereRadius);
    }
};

// Each value differs from what a fresh or fitted dialog would plausibly hold, for instance scale 2
// where a plane fit leaves 1, so any write to a member shows.
void presetMembers(dlgFitting& d)
{
    d.transform.setPos(1, 2, 3);
    d.transform.setPivot(4, 5, 6);
    d.transform.setScale(2, 2, 2);
    d.transform.setHeading(10);
    d.transform.setPitch(20);
    d.transform.setBank(30);
    d.cylinderRadius = 1234;
    d.cylinderHeight = 567;
    d.sphereRadius = 890;
}

QString cell(dlgFitting& d, int row, int column)
{
    QAbstractItemModel* model = formChild<QTableView>(d, "pointsTableView")->model();
    return model->data(model->index(row, column)).toString();
}

// The click goes to the viewport because visualRect() answers in its coordinates and the viewport
// receives the table's mouse events. The table needs its layout for this, so the dialog should be
// shown first.
void clickRow(dlgFitting& d, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTableView* table = formChild<QTableView>(d, "pointsTableView");
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// The click returns only when the run is over, or cancelled, so callers can check the results
// straight after it.
void clickFit(dlgFitting& d)
{
    QTest::mouseClick(formChild<QPushButton>(d, "pb_fitting"), Qt::LeftButton);
}

// Six points, the least a fit accepts, all on one level. They span 0 to 1000 in x and y, but their
// mean is (450, 483.3), which tells the middle of the extent from the average.
Points sixOn(double z)
{
    return { { 0, 0, z }, { 1000, 0, z }, { 0, 1000, z }, { 1000, 1000, z }, { 500, 200, z },
        { 200, 700, z } };
}

// In the order of the type box, so the same number serves as name index and as combo index.
const char* const kShapes[] = { "Plane", "Cylinder", "Sphere" };

} // namespace

TEST(dlgFittingForm, WidgetsMenuAndTable)
{
    dlgFitting dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Fitting"));
    QStringList types;
    for (int i = 0; i < formChild<QComboBox>(dialog, "cb_fittingType")->count(); ++i)
        types << formChild<QComboBox>(dialog, "cb_fittingType")->itemText(i);
    EXPECT_EQ(types, (QStringList { "Plane", "Cylinder", "Sphere", "Ellipsoid", "Mesh" }));
    QMenu* menu = formChild<QToolButton>(dialog, "tb_passpoints_add")->menu();
    // Asserted because the menu is used in the lines that follow.
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Add"));
    QStringList actions;
    for (QAction* action : menu->actions())
        actions << action->text();
    EXPECT_EQ(actions,
        (QStringList { "Import Points TXT...", "Import Points Disto3D...", "Import WaveFront Object..." }));
    EXPECT_EQ(formChild<QToolButton>(dialog, "tb_passpoints_add")->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(formChild<QToolButton>(dialog, "tb_passpoints_delete")->shortcut(),
        QKeySequence(QStringLiteral("Del")));
    EXPECT_EQ(formChild<QToolButton>(dialog, "tb_passpoints_deleteAll")->shortcut(),
        QKeySequence(QStringLiteral("Shift+Del")));
    QTableView* table = formChild<QTableView>(dialog, "pointsTableView");
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 3; ++column) {
        // Counts up from 'X': columns 0, 1 and 2 give X, Y and Z.
        EXPECT_EQ(
            table->model()->headerData(column, Qt::Horizontal).toString(), QString(QChar('X' + column)));
        EXPECT_EQ(table->columnWidth(column), 70);
    }
}

TEST(dlgFittingPoints, CellsHoldTwoDecimalsAndRowsAreReplaced)
{
    dlgFitting dialog;
    dialog.setPoints({ { 1, 2, 3 }, { 4, 5, 6 } });
    // The second call has to replace the two rows of the first, not add to them.
    dialog.setPoints({ { 12.3456, -0.004, 1e6 } });
    ASSERT_EQ(formChild<QTableView>(dialog, "pointsTableView")->model()->rowCount(), 1);
    EXPECT_EQ(cell(dialog, 0, 0), QStringLiteral("12.35"));
    EXPECT_EQ(cell(dialog, 0, 1), QStringLiteral("-0.00"));
    EXPECT_EQ(cell(dialog, 0, 2), QStringLiteral("1000000.00"));
    // The points are read from the cell texts, so 12.3456 comes back as 12.35. The text "-0.00"
    // reads as negative zero, which compares equal to 0.
    EXPECT_EQ(dialog.getPoints(), (Points { { 12.35, 0, 1e6 } }));
    // Replacing the rows must leave header and column widths as they were.
    EXPECT_EQ(
        formChild<QTableView>(dialog, "pointsTableView")->model()->headerData(2, Qt::Horizontal).toString(),
        QStringLiteral("Z"));
    EXPECT_EQ(formChild<QTableView>(dialog, "pointsTableView")->columnWidth(2), 70);
}

TEST(dlgFittingFit, FivePointsWarnSixPointsRun)
{
    for (int type = 0; type < 3; ++type) {
        SCOPED_TRACE(kShapes[type]);
        dlgFitting dialog;
        presetMembers(dialog);
        const Members before(dialog);
        formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(type);
        Points points = sixOn(100);
        // Five points, one below the minimum.
        points.pop_back();
        dialog.setPoints(points);
        Prompts prompts;
        {
            // The block ends this capture before the second run starts its own.
            StdoutCapture out;
            clickFit(dialog);
            // Silence shows that the warning came before any fitting started.
            EXPECT_TRUE(out.lines().empty());
        }
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Screen fitting"));
        EXPECT_EQ(prompts.asked[0].text,
            QStringLiteral("%1 fitting requires at least 6 points!").arg(kShapes[type]));
        EXPECT_EQ(prompts.asked[0].icon, UserPrompt::Icon::Warning);
        before.expectUnchanged(dialog);

        // Emptied so that the boxes of the second run do not mix with the warning already checked.
        prompts.asked.clear();
        dialog.setPoints(sixOn(100));
        StdoutCapture out;
        clickFit(dialog);
        ASSERT_FALSE(out.lines().empty());
        // Only the start of the line is compared, because a fit that succeeds ends it with " ==="
        // and one that fails does not. These points lie on a plane, so the other shapes need not
        // succeed.
        EXPECT_EQ(out.lines()[0].rfind("=== " + std::string(kShapes[type]) + " Fitting", 0), 0u);
    }
}

TEST(dlgFittingFit, OtherTypesDoNothing)
{
    // Ellipsoid and Mesh, then -1 for no selection at all.
    for (int type : { 3, 4, -1 }) {
        SCOPED_TRACE(type);
        dlgFitting dialog;
        presetMembers(dialog);
        const Members before(dialog);
        dialog.setPoints(sixOn(100));
        formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(type);
        Prompts prompts;
        StdoutCapture out;
        clickFit(dialog);
        EXPECT_TRUE(prompts.asked.empty());
        EXPECT_TRUE(out.lines().empty());
        before.expectUnchanged(dialog);
    }
}

TEST(dlgFittingFit, FoundPlaneAndCylinderReachTheMembers)
{
    dlgFitting dialog;
    presetMembers(dialog);
    dialog.setPoints(sixOn(100));
    formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(0);
    Prompts prompts;
    {
        StdoutCapture out;
        clickFit(dialog);
        ASSERT_EQ(out.lines().size(), 3u);
        EXPECT_EQ(out.lines()[0], "=== Plane Fitting ===");
    }
    EXPECT_TRUE(prompts.asked.empty());
    // The position is the middle of the points' extent: (0 + 1000) / 2 = 500 in x and y, not the
    // mean of 450 and 483.3.
    EXPECT_NEAR(dialog.transform.getPos().x, 500, 0.01);
    EXPECT_NEAR(dialog.transform.getPos().y, 500, 0.01);
    EXPECT_NEAR(dialog.transform.getPos().z, 100, 0.01);
    // The preset scale 2 and pivot (4, 5, 6) must be gone; left in place they would distort the
    // placement just found.
    EXPECT_EQ(dialog.transform.getScale(), Avec3<double>(1, 1, 1));
    EXPECT_EQ(dialog.transform.getPivot(), Avec3<double>(0, 0, 0));

    // Twelve directions half a radian apart, the last at 5.5, so they go nearly all the way round.
    // Each has a point at z = 0 and one at z = 2000, which makes 24 points on an upright cylinder.
    Points ring;
    for (int i = 0; i < 12; ++i)
        for (double z : { 0.0, 2000.0 })
            ring.emplace_back(3000 * std::cos(i * 0.5), 3000 * std::sin(i * 0.5), z);
    dialog.setPoints(ring);
    formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(1);
    clickFit(dialog);
    EXPECT_NEAR(dialog.cylinderRadius, 3000, 0.05);
    EXPECT_NEAR(dialog.cylinderHeight, 2000, 0.05);
    // The cylinder is placed by its centre, halfway between 0 and 2000.
    EXPECT_NEAR(dialog.transform.getPos().z, 1000, 0.05);
    EXPECT_EQ(dialog.transform.getHeading(), 0);
    // Still the preset: neither the plane nor the cylinder fit may touch the sphere's size.
    EXPECT_EQ(dialog.sphereRadius, 890);
}

TEST(dlgFittingFit, FitThatFindsNothingWarnsAndKeepsTheMembers)
{
    // Six equal points leave the sample consensus without a model.
    for (int type : { 0, 2 }) {
        SCOPED_TRACE(kShapes[type]);
        dlgFitting dialog;
        presetMembers(dialog);
        const Members before(dialog);
        // Six points pass the check on the minimum number, so the failure comes from the fit
        // itself.
        dialog.setPoints(Points(6, Avec3<double>(5, 5, 5)));
        formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(type);
        Prompts prompts;
        StdoutCapture out;
        clickFit(dialog);
        // The failure text names the shape in lower case, while the header line keeps the capital.
        const std::string shape = QString::fromLatin1(kShapes[type]).toLower().toStdString();
        const std::string failure = "Unable to fit " + shape + " to selected points.";
        EXPECT_EQ(out.lines(),
            (std::vector<std::string> { "=== " + std::string(kShapes[type]) + " Fitting", failure }));
        ASSERT_EQ(prompts.asked.size(), 1u);
        EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Screen fitting"));
        EXPECT_EQ(prompts.asked[0].text.toStdString(), failure);
        before.expectUnchanged(dialog);
    }
}

TEST(dlgFittingFit, CancelDropsTheResult)
{
    // Enough points that the sphere's sample consensus outlasts the click on Cancel.
    const FitScene scene = sphereScene(Avec3<double>(0, 0, 2000), 3000, 60, 20000, 1.0, 0.1, 3);
    dlgFitting dialog;
    presetMembers(dialog);
    const Members before(dialog);
    dialog.setPoints(scene.all);
    formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(2);
    bool cancelled = false;
    QTimer poll;
    // clickFit() below blocks, but events are still handled meanwhile, so this timer can look for
    // the progress dialog from within the run. Until that dialog and its button exist the lookup
    // gives null and the next tick tries again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* busy = dialog.findChild<QProgressDialog*>();
        auto* button = busy ? busy->findChild<QPushButton*>() : nullptr;
        if (!button || cancelled)
            return;
        cancelled = true;
        poll.stop();
        QTest::mouseClick(button, Qt::LeftButton);
    });
    poll.start(20);
    Prompts prompts;
    StdoutCapture out;
    clickFit(dialog);
    // If the fit had ended before the click on Cancel, the checks below would prove nothing about
    // cancelling.
    EXPECT_TRUE(cancelled);
    // The fit runs on; its late result must not land either.
    QThreadPool::globalInstance()->waitForDone();
    // A result posted by the worker thread arrives only when events are processed, so this gives a
    // late one its chance to do harm.
    QApplication::processEvents();
    EXPECT_TRUE(out.lines().empty());
    EXPECT_TRUE(prompts.asked.empty());
    before.expectUnchanged(dialog);
}

TEST(dlgFittingDelete, SelectedRowsGoOthersStay)
{
    dlgFitting dialog;
    // Shown so that the rows have a place on screen for the clicks to hit.
    dialog.show();
    dialog.setPoints({ { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 } });
    // Nothing selected: nothing goes.
    QTest::mouseClick(formChild<QToolButton>(dialog, "tb_passpoints_delete"), Qt::LeftButton);
    EXPECT_EQ(dialog.getPoints().size(), 4u);

    clickRow(dialog, 0);
    // Control adds row 2 to the selection instead of replacing row 0.
    clickRow(dialog, 2, Qt::ControlModifier);
    QTest::mouseClick(formChild<QToolButton>(dialog, "tb_passpoints_delete"), Qt::LeftButton);
    // Points 1 and 3 go. Removing row 0 first moves point 3 up to row 1, so a deletion that then
    // still took row 2 would leave 2 and 3 instead.
    EXPECT_EQ(dialog.getPoints(), (Points { { 2, 0, 0 }, { 4, 0, 0 } }));

    QTest::mouseClick(formChild<QToolButton>(dialog, "tb_passpoints_deleteAll"), Qt::LeftButton);
    EXPECT_TRUE(dialog.getPoints().empty());
    // The header has to survive the emptied table as well.
    EXPECT_EQ(
        formChild<QTableView>(dialog, "pointsTableView")->model()->headerData(0, Qt::Horizontal).toString(),
        QStringLiteral("X"));
    EXPECT_EQ(formChild<QTableView>(dialog, "pointsTableView")->columnWidth(0), 70);
}

namespace {

// The dialog's file chooser answered with `file`, its number input with `scale` (none: cancelled).
struct ImportAnswers
{
    QString file;
    // An empty optional stands for a cancelled number input.
    std::optional<double> scale = 1.0;
    std::vector<UserPrompt::FileRequest> files;
    std::vector<UserPrompt::NumberRequest> numbers;
    // Returns the path as it is set at the moment of the question, so a test can change `file`
    // between imports. An empty path stands for a cancelled chooser.
    UserPrompt::ScopedFileHandler fileHandler { [this](const UserPrompt::FileRequest& r) {
        files.push_back(r);
        return file;
    } };
    UserPrompt::ScopedNumberHandler numberHandler { [this](const UserPrompt::NumberRequest& r) {
        numbers.push_back(r);
        return scale;
    } };
};

// Placed in the table before an import, to tell rows that were kept from rows that were replaced
// or emptied.
const Points kKept { { 7, 7, 7 } };

} // namespace

TEST(dlgFittingImport, TextFile)
{
    const QString folder = makeTempDir();
    dlgFitting dialog;
    dialog.setPoints(kKept);
    ImportAnswers answers;
    // The leading P of the second line is skipped and its trailing blank does no harm; the third
    // line has two numbers only and gives no point.
    answers.file = writeTestFile(folder, QStringLiteral("p.txt"), "1 2 3\nP 4 5 6 \n9 9\n");
    dialog.importPoints();
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].caption, QStringLiteral("Select PointCloud"));
    EXPECT_EQ(answers.files[0].filter, QStringLiteral("Text Files (*.txt)"));
    EXPECT_EQ(dialog.getPoints(), (Points { { 1, 2, 3 }, { 4, 5, 6 } }));

    // Not opened (cancelled or missing): a debug line, the rows stay.
    for (const QString& file : { QString(), QDir(folder).filePath(QStringLiteral("missing.txt")) }) {
        dialog.setPoints(kKept);
        answers.file = file;
        MessageCatcher messages;
        dialog.importPoints();
        EXPECT_TRUE(messages.contains(QStringLiteral("Failed to open file for reading.")));
        EXPECT_EQ(dialog.getPoints(), kKept);
    }
    // A file that opens but holds nothing counts as an import of no points, unlike one that cannot
    // be opened, and so empties the table.
    answers.file = writeTestFile(folder, QStringLiteral("empty.txt"), QByteArray());
    dialog.importPoints();
    EXPECT_TRUE(dialog.getPoints().empty());
    QDir(folder).removeRecursively();
}

TEST(dlgFittingImport, DistoFixtureWithItsNumbers)
{
    dlgFitting dialog;
    ImportAnswers answers;
    answers.file = fixturePath("disto_points.csv");
    StdoutCapture out;
    dialog.importPointsLaicaCSV();
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].filter, QStringLiteral("Disto 3D Files (*.csv)"));
    EXPECT_EQ(dialog.getPoints(),
        (Points {
            { 0, 0, 0 }, { 500, 0, 0 }, { 250, 750, 125 }, { -125, -500, 1250 }, { 1000, 1500, -500 } }));
    // The last line starts with 12 although it is the fifth point, so the printed number is not
    // the row's position in the table.
    EXPECT_EQ(out.lines(),
        (std::vector<std::string> { "0: 0, 0, 0", "1: 500, 0, 0", "2: 250, 750, 125", "3: -125, -500, 1250",
            "12: 1000, 1500, -500" }));
}

TEST(dlgFittingImport, UnopenableFileKeepsTheRowsEmptyFileEmptiesThem)
{
    const QString folder = makeTempDir();
    const QString missing = QDir(folder).filePath(QStringLiteral("missing"));
    for (bool obj : { false, true }) {
        SCOPED_TRACE(obj ? "obj" : "disto");
        dlgFitting dialog;
        dialog.setPoints(kKept);
        ImportAnswers answers;
        Prompts prompts;
        // For the OBJ import this answers the question about flipping; together with the default
        // scale of 1 it lets the run get through to the end.
        prompts.answer = UserPrompt::No;
        answers.file = missing;
        obj ? dialog.importPointsOBJ() : dialog.importPointsLaicaCSV();
        EXPECT_EQ(dialog.getPoints(), kKept);
        // back() needs at least one box. Only the last one is looked at, so earlier questions do
        // not matter here.
        ASSERT_FALSE(prompts.asked.empty());
        EXPECT_EQ(prompts.asked.back().icon, UserPrompt::Icon::Warning);
        EXPECT_TRUE(prompts.asked.back().text.contains(missing));

        // Now the file opens, and having no content it replaces the kept row with nothing.
        answers.file = writeTestFile(folder, QStringLiteral("empty"), QByteArray());
        obj ? dialog.importPointsOBJ() : dialog.importPointsLaicaCSV();
        EXPECT_TRUE(dialog.getPoints().empty());
    }
    QDir(folder).removeRecursively();
}

TEST(dlgFittingImport, ObjScaleFlipAndEveryCancel)
{
    const QString folder = makeTempDir();
    // Only the first line gives a point: the v line with four numbers, the normal and the face add
    // none.
    const QString path
        = writeTestFile(folder, QStringLiteral("m.obj"), "v 1 2 3\nv 1 2 3 4\nvn 0 0 1\nf 1 1 1\n");
    dlgFitting dialog;
    ImportAnswers answers;
    answers.file = path;
    answers.scale = 10.0;
    Prompts prompts;
    prompts.answer = UserPrompt::Yes;
    dialog.importPointsOBJ();
    // Scaled by 10 the vertex is (10, 20, 30), and the flip then swaps y and z to (10, 30, 20).
    EXPECT_EQ(dialog.getPoints(), (Points { { 10, 30, 20 } }));
    ASSERT_EQ(answers.files.size(), 1u);
    EXPECT_EQ(answers.files[0].caption, QStringLiteral("Select File"));
    EXPECT_EQ(answers.files[0].filter, QStringLiteral("WaveFront Object (*.obj)"));
    ASSERT_EQ(answers.numbers.size(), 1u);
    // A reference into the recorded requests. The next import appends to that vector and may move
    // its elements, so it must not be used after that.
    const UserPrompt::NumberRequest& scale = answers.numbers[0];
    EXPECT_EQ(scale.title, QStringLiteral("Scale"));
    EXPECT_EQ(scale.label, QStringLiteral("Scale: "));
    EXPECT_EQ(scale.value, 1.0);
    EXPECT_EQ(scale.minimum, 0.0);
    EXPECT_EQ(scale.maximum, 2147583647.0);
    EXPECT_EQ(scale.decimals, 3);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].title, QStringLiteral("Flip coordinate axes?"));
    EXPECT_EQ(prompts.asked[0].text, QStringLiteral("Flip yz?"));
    EXPECT_EQ(prompts.asked[0].buttons, UserPrompt::Yes | UserPrompt::No | UserPrompt::Cancel);
    EXPECT_EQ(prompts.asked[0].defaultButton, UserPrompt::Yes);

    prompts.answer = UserPrompt::No;
    dialog.importPointsOBJ();
    // Without the flip the axes keep the file's order, and the row from the first import is
    // replaced.
    EXPECT_EQ(dialog.getPoints(), (Points { { 10, 20, 30 } }));

    // Cancel at the flip, the scale and the file: the rows stay.
    dialog.setPoints(kKept);
    prompts.answer = UserPrompt::Cancel;
    dialog.importPointsOBJ();
    EXPECT_EQ(dialog.getPoints(), kKept);
    answers.scale.reset();
    dialog.importPointsOBJ();
    EXPECT_EQ(dialog.getPoints(), kKept);
    answers.file.clear();
    dialog.importPointsOBJ();
    dialog.importPointsLaicaCSV();
    EXPECT_EQ(dialog.getPoints(), kKept);
    QDir(folder).removeRecursively();
}

TEST(dlgFittingLook, GrabWithPoints)
{
    // A check that the dialog can be drawn with a filled table and view; how the picture looks is
    // not compared.
    dlgFitting dialog;
    Points points;
    for (int i = 0; i < 30; ++i)
        points.emplace_back(i * 123.456, -i * 10.5, 1000 + i);
    dialog.setPoints(points);
    formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(1);
    dialog.show();
    EXPECT_FALSE(dialog.grab().isNull());
}

namespace {

// The label points and texts of each cloud the dialog's view holds.
std::vector<std::pair<std::vector<float>, QStringList>> viewClouds(const dlgFitting& dialog)
{
    std::vector<std::pair<std::vector<float>, QStringList>> clouds;
    // labelPoints holds three floats per label, so the range ends after 3 * labelCount of them.
    // They are copied out, which lets a snapshot be compared after the view has rebuilt its
    // clouds.
    for (const GLPointCloud& c : formChild<HvlGLWidget>(dialog, "gl_view")->clouds)
        clouds.emplace_back(std::vector<float>(c.labelPoints, c.labelPoints + 3 * c.labelCount), c.labels);
    return clouds;
}

} // namespace

// The cloud setPoints shows is built from the values it wrote into the cells; it must be the one
// built from the cells read back, also where two decimals round half-way cases and large values.
TEST(dlgFittingPoints, CloudOfNewPointsIsTheCloudOfTheirRows)
{
    dlgFitting dialog;
    // The view needs an OpenGL context, so the dialog is shown and its events are handled before
    // any points are set.
    dialog.show();
    QApplication::processEvents();
    ASSERT_TRUE(formChild<HvlGLWidget>(dialog, "gl_view")->isValid())
        << "no OpenGL context: the view keeps no clouds";
    // 0.125 lies exactly between two steps of two decimals, whereas 2.675 has no exact binary
    // form. At 1e15 a double still holds the half. Negative zero and 1e-9 cover numbers that
    // vanish when rounded.
    const Points points { { 0.125, 2.675, -0.005 }, { 1e15 + 0.5, -123456.785, 1e-9 }, { 7, -0.0, 0.015 } };
    dialog.setPoints(points);
    // Taken before the rebuild below, which replaces what the view shows.
    const auto shown = viewClouds(dialog);
    dialog.updateGLPointCloud(); // from the cells' texts
    EXPECT_EQ(shown, viewClouds(dialog));
    ASSERT_EQ(shown.size(), 2u);
    // The second cloud carries the row labels, counted from 1.
    EXPECT_EQ(shown[1].second, (QStringList { "1", "2", "3" }));
    const Points rows = dialog.getPoints();
    ASSERT_EQ(shown[1].first.size(), 9u);
    // Point i starts at 3 * i, so its y sits one further: index 4 for the second row. The view
    // holds thousandths of the table's values, here compared as floats made from the rounded rows
    // and not from the points passed in.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(shown[1].first[3 * i + 1], float(rows[i].y * 0.001)) << i;
}
