// The cutting-rectangle tools of the 2D window as a user runs them: layouts typed into their dialogs,
// export into a folder read back by Python's csv module, import of good and hostile files.
#include "PloverWindowFixture.h"

#include "core/database/DbSqlite3.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using amath::Avec2;
using amath::Avec3;

namespace {

// The stored rectangle of a projector, as the layouts and the import set it.
struct Rect
{
    // x and y are the centre of the rectangle, width and height its extents before the turn, and
    // rotation is in degrees. The left third of an area from 0 to 1 is { 1/6, 0.5, 1/3, 1, 0 }. A
    // strip 0.2 wide and 1 high that is turned by 90 is stored with width 1 and height 0.2,
    // because the turn exchanges the two on screen.
    double x, y, width, height, rotation;
};

// Replaces a field's text by typing, as a user does; no Return, which would close the dialog.
void typeInto(QWidget* field, const QString& text)
{
    // A failed ASSERT here returns from this helper only. The calling test goes on with the
    // failure recorded, so a missing field does not end the test by itself.
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Only spin boxes have their old text selected, so that the typed keys replace it. Without the
    // selection the digits would be inserted into the value already shown.
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        box->selectAll();
    QTest::keyClicks(field, text);
}

// Picks a combo box item by stepping down to it with the arrow key.
void pickItem(QComboBox* combo, const QString& text)
{
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    // Starting at the first item lets the steps down reach any item, whatever was chosen before.
    // The loop is bounded by the item count, so a text that the box does not hold ends in the
    // failed comparison below instead of an endless loop.
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < combo->count() && combo->currentText() != text; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentText(), text);
}

void clickButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    // The search is by type alone, so it takes the first button box found in the dialog. That
    // serves both layout dialogs without knowing the names of their boxes.
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(which), Qt::LeftButton);
}

// Points on the default screen (the plane y = 1000 spanning x and z from -1000 to 1000), projector k a
// little to the right of projector k - 1; affine in the pixels, so every warp is well fitted.
std::function<Avec3<double>(double, double)> onPlane(int k)
{
    // For projector 0, pixel x from 0 to 1920 gives -900 to 60 and pixel y from 0 to 1080 gives z
    // from 600 to -372. Each further projector moves 200 to the right, so projector 5 would end at
    // x = 1060, beyond the edge of the screen at 1000.
    return [k](double x, double y) { return Avec3<double>(-900 + 200 * k + 0.5 * x, 1000, 600 - 0.9 * y); };
}

// Every question box the tools show, answered with Ok.
class Warnings
{
public:
    // The callback captures this, so an instance has to stay where it was built. Tests therefore
    // keep it as a local variable whose scope covers the actions they watch.
    Warnings()
        : handler([this](const UserPrompt::Request& request) {
            requests.push_back(request);
            return UserPrompt::Ok;
        })
    {
    }
    std::vector<UserPrompt::Request> requests;

private:
    // Declared after requests, so that the list exists before the callback can be called and is
    // destroyed only after the handler is gone.
    UserPrompt::ScopedHandler handler;
};

} // namespace

// Each test calls open() first, since the other helpers work on the window it makes. Layouts are
// then run through layout() and checked with expectFrames(). Tests that expect nothing to change
// call markFrames() before the action and expectMarked() after it.
class PloverCutting : public PloverWindowTest
{
protected:
    // A window with a project of `channels` projectors; with `measured` each has measured pairs, so it
    // has warps and mapping data.
    void open(int channels, bool measured = false)
    {
        // The counter gives each project a name of its own, because a test with a table of cases
        // calls open() several times on one fixture.
        const QString name = QStringLiteral("cut%1").arg(++projects);
        const QString file = writeProject(name, channels, [measured](SorelProjectKestrel& p) {
            if (!measured)
                return;
            // Pairs are stored under the projector's number but placed by its index, so
            // neighbouring projectors in the list lie side by side whatever their numbers are.
            for (size_t k = 0; k < p.projectors.size(); ++k)
                storeMeasuredPairs(
                    *p.database, p.projectors[k].num, pixelLattice(1920, 1080, 6, 5), onPlane(int(k)));
            p.database->updateCoordsCache();
        });
        // One connection to a project's database at a time.
        window.reset();
        ASSERT_TRUE(makeWindow().loadProject(file));
        ASSERT_TRUE(window->isProjectLoaded());
    }

    // This refers into the current window. open() replaces that window, so a reference kept from
    // before such a call would dangle.
    SorelProject2d& model() { return window->project; }
    std::vector<int> numbers()
    {
        // The numbers come in the order of the project's projector list. expectFrames() relies on
        // that order when it pairs them with the expected rectangles.
        std::vector<int> result;
        for (const ProjectorData& record : model().projectors)
            result.push_back(record.num);
        return result;
    }

    // Runs Layout Cutting Rectangles with `type` chosen and `act` working the layout dialog; false when no
    // layout dialog came.
    bool layout(const QString& type, const std::function<void(QDialog&)>& act)
    {
        // Answers the question for the layout type, which comes before the layout dialog. The
        // handler is local, so it serves this one run only.
        UserPrompt::ScopedItemHandler items(
            [&](const UserPrompt::ItemRequest& request) -> std::optional<QString> {
                // Requests add up over calls of layout(). A test that counts them has to clear the
                // list before each run.
                itemRequests.push_back(request);
                return type;
            });
        EXPECT_TRUE(child<QAction>("actionOrganizeCuttingRectangles")->isEnabled());
        // The trigger does not return while the dialog is open, so the work on the dialog is
        // handed over as act and carried out from inside the call.
        return withModalDialog([&] { child<QAction>("actionOrganizeCuttingRectangles")->trigger(); }, act);
    }

    // Compares the frames in projector order. Besides the rectangle itself, a laid out frame must
    // have its pivot at half the unrotated extents and must no longer be marked as generated
    // automatically. Positions and extents may differ by 1e-6, while the rotation has to match
    // exactly.
    void expectFrames(const std::vector<Rect>& expected, const char* name)
    {
        const std::vector<int> nums = numbers();
        // Checked before the loop, which indexes nums with the positions of expected.
        ASSERT_EQ(nums.size(), expected.size()) << name;
        for (size_t k = 0; k < expected.size(); ++k) {
            const CuttingData frame = model().getClipFrame(nums[k]);
            const Rect& e = expected[k];
            EXPECT_NEAR(frame.transform.getPos().x, e.x, 1e-6) << name << " projector " << k;
            EXPECT_NEAR(frame.transform.getPos().y, e.y, 1e-6) << name << " projector " << k;
            EXPECT_NEAR(frame.width, e.width, 1e-6) << name << " projector " << k;
            EXPECT_NEAR(frame.height, e.height, 1e-6) << name << " projector " << k;
            EXPECT_NEAR(frame.transform.getPivot().x, e.width / 2, 1e-6) << name << " projector " << k;
            EXPECT_NEAR(frame.transform.getPivot().y, e.height / 2, 1e-6) << name << " projector " << k;
            EXPECT_EQ(frame.transform.getRot(), e.rotation) << name << " projector " << k;
            EXPECT_FALSE(frame.autoGenerate) << name << " projector " << k;
        }
    }

    // Frames that no layout gives, kept by the refusing cases.
    void markFrames()
    {
        // The fractions are exact in binary, so they can be compared without a tolerance later.
        // The x position contains the projector number, which tells frames of different projectors
        // apart. autoGenerate is set to true because layouts and imports leave it false, so an
        // unwanted change shows there too.
        for (int num : numbers()) {
            CuttingData frame = model().getClipFrame(num);
            frame.transform.setPos(0.125 + num, 0.375);
            frame.transform.setPivot(0.0625, 0.125);
            frame.transform.setRot(30);
            frame.width = 0.125f;
            frame.height = 0.25f;
            frame.autoGenerate = true;
            model().setClipFrame(num, frame);
        }
        // The marks are read back from the model instead of being kept from the loop above, so
        // expectMarked() compares two answers of the same getter.
        marks.clear();
        for (int num : numbers())
            marks[num] = model().getClipFrame(num);
    }
    void expectMarked(int num, const std::string& name)
    {
        // Every comparison is exact, since a frame left alone has to be identical and not merely
        // close. at() throws for a projector that markFrames() has not seen.
        const CuttingData frame = model().getClipFrame(num);
        const CuttingData& mark = marks.at(num);
        EXPECT_EQ(frame.transform.getPos(), mark.transform.getPos()) << name;
        EXPECT_EQ(frame.transform.getPivot(), mark.transform.getPivot()) << name;
        EXPECT_EQ(frame.transform.getRot(), mark.transform.getRot()) << name;
        EXPECT_EQ(frame.width, mark.width) << name;
        EXPECT_EQ(frame.height, mark.height) << name;
        EXPECT_EQ(frame.autoGenerate, mark.autoGenerate) << name;
    }

    int projects = 0;
    std::vector<UserPrompt::ItemRequest> itemRequests;
    std::map<int, CuttingData> marks;
};

// Runs a table of layouts, each on a new project, through the real type question and the real
// dialog, and compares the stored frames with values worked out by hand.
TEST_F(PloverCutting, RowAndColumnLayoutsTypedIntoTheDialog)
{
    struct Case
    {
        const char* name;
        int projectors;
        const char* type;
        const char* overlap;
        const char* rotation;
        // One entry per projector, in the order of the project's list.
        std::vector<Rect> expected;
    };
    const double d = 2.8; // three rectangles less two overlaps of 0.1
    // With n rectangles and overlap o, one rectangle takes 1 / (n - (n - 1) * o) of the row and
    // the next centre is (1 - o) of that further on. Three at 0.1 give a size of 1 / 2.8 = 0.357
    // and centres at 0.179, 0.5 and 0.821. At overlap 1 the step is 0 and all three cover the
    // whole area. Quarter turns exchange width and height; a half turn does not.
    const std::vector<Case> cases = {
        { "three side by side", 3, "Horizontal", "0", "0",
            { { 1 / 6.0, 0.5, 1 / 3.0, 1, 0 }, { 0.5, 0.5, 1 / 3.0, 1, 0 },
                { 5 / 6.0, 0.5, 1 / 3.0, 1, 0 } } },
        { "three overlapping", 3, "Horizontal", "0.1", "0",
            { { 0.5 / d, 0.5, 1 / d, 1, 0 }, { 0.5, 0.5, 1 / d, 1, 0 }, { 1 - 0.5 / d, 0.5, 1 / d, 1, 0 } } },
        { "whole overlap", 3, "Horizontal", "1", "0",
            { { 0.5, 0.5, 1, 1, 0 }, { 0.5, 0.5, 1, 1, 0 }, { 0.5, 0.5, 1, 1, 0 } } },
        { "two turned a quarter", 2, "Horizontal", "0.1", "90",
            { { 0.5 / 1.9, 0.5, 1, 1 / 1.9, 90 }, { 1 - 0.5 / 1.9, 0.5, 1, 1 / 1.9, 90 } } },
        { "three in a column turned back", 3, "Vertical", "0.1", "-90",
            { { 0.5, 0.5 / d, 1 / d, 1, -90 }, { 0.5, 0.5, 1 / d, 1, -90 },
                { 0.5, 1 - 0.5 / d, 1 / d, 1, -90 } } },
        { "two in a column upside down", 2, "Vertical", "0", "180",
            { { 0.5, 0.25, 1, 0.5, 180 }, { 0.5, 0.75, 1, 0.5, 180 } } },
    };
    for (const Case& c : cases) {
        // A failed ASSERT inside open() would return from open() alone. The wrapper ends the test
        // as well, so no later line uses a window without a project.
        ASSERT_NO_FATAL_FAILURE(open(c.projectors));
        // The fixture lives through the whole table, so requests of the case before would break
        // the count of one below.
        itemRequests.clear();
        const bool shown = layout(QString::fromLatin1(c.type), [&](QDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), QStringLiteral("SimpleLayoutDialog")) << c.name;
            typeInto(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_overlap")),
                QString::fromLatin1(c.overlap));
            pickItem(
                dialog.findChild<QComboBox*>(QStringLiteral("cb_rotation")), QString::fromLatin1(c.rotation));
            clickButton(dialog, QDialogButtonBox::Ok);
        });
        // False would mean that no dialog came. In that case the lambda with its checks would not
        // have run, and the case could pass them by silence.
        ASSERT_TRUE(shown) << c.name;
        ASSERT_EQ(itemRequests.size(), 1u) << c.name;
        EXPECT_EQ(itemRequests[0].title, QStringLiteral("Layout Cutting Rectangles"));
        EXPECT_EQ(itemRequests[0].label, QStringLiteral("Layout Type:"));
        EXPECT_EQ(itemRequests[0].items, (QStringList { "Horizontal", "Vertical", "Grid" }));
        EXPECT_FALSE(itemRequests[0].editable);
        expectFrames(c.expected, c.name);
        EXPECT_TRUE(model().isModified()) << c.name;
    }
}

// Five projectors go into a grid of 2 x 2. The fifth is placed where a third row would be, so its
// rectangle reaches beyond the area instead of being wrapped or squeezed in.
TEST_F(PloverCutting, GridLayoutTypedIntoTheDialogGoesOnBelowTheCorner)
{
    ASSERT_NO_FATAL_FAILURE(open(5));
    const bool shown = layout(QStringLiteral("Grid"), [&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("GridLayoutDialog"));
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("sb_columns")), QStringLiteral("2"));
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("sb_rows")), QStringLiteral("2"));
        typeInto(
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_horizontalOverlap")), QStringLiteral("0.1"));
        typeInto(
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_verticalOverlap")), QStringLiteral("0.1"));
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(shown);
    // Two cells less one overlap of 0.1 make 1.9 cell sizes in either direction. The centres of
    // neighbouring cells are 0.9 cell sizes apart.
    const double w = 1 / 1.9;
    const double near = 0.5 * w, far = 0.5 * w + 0.9 * w;
    expectFrames({ { near, near, w, w, 0 }, { far, near, w, w, 0 }, { near, far, w, w, 0 },
                     { far, far, w, w, 0 }, { near, 0.5 * w + 2 * 0.9 * w, w, w, 0 } },
        "2 x 2 of five");
    // Plain numbers check the test's own formulas as well: 0.5 / 1.9, 1.4 / 1.9 and, for the third
    // row, 2.3 / 1.9 = 1.2105, which is below the bottom edge at 1.
    EXPECT_NEAR(near, 0.263157, 1e-6);
    EXPECT_NEAR(far, 0.736842, 1e-6);
    EXPECT_NEAR(model().getClipFrame(numbers()[4]).transform.getPos().y, 1.210526, 1e-6);

    // An area of its own, turned a quarter: the cells exchange width and height.
    const bool again = layout(QStringLiteral("Grid"), [&](QDialog& dialog) {
        // The rows field is left alone here. The expected result has one row, so the 2 typed into
        // the earlier dialog must not carry over.
        typeInto(dialog.findChild<QSpinBox*>(QStringLiteral("sb_columns")), QStringLiteral("3"));
        typeInto(
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_horizontalOverlap")), QStringLiteral("0"));
        // With a single row the overlap does not change the cell height of 1. It does set the step
        // to the next row, 1 * (1 - 0.5) = 0.5, which takes the fifth centre from 0.1 to 0.6.
        typeInto(
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_verticalOverlap")), QStringLiteral("0.5"));
        typeInto(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_left")), QStringLiteral("0.2"));
        typeInto(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_top")), QStringLiteral("-0.4"));
        typeInto(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_right")), QStringLiteral("0.8"));
        typeInto(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_bottom")), QStringLiteral("0.6"));
        pickItem(dialog.findChild<QComboBox*>(QStringLiteral("cb_rotation")), QStringLiteral("90"));
        clickButton(dialog, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(again);
    // One row: 3 columns of 0.2 over 0.2..0.8; the height 1 over one row, the fifth in row 1 half a cell
    // down.
    expectFrames({ { 0.3, 0.1, 1, 0.2, 90 }, { 0.5, 0.1, 1, 0.2, 90 }, { 0.7, 0.1, 1, 0.2, 90 },
                     { 0.3, 0.6, 1, 0.2, 90 }, { 0.5, 0.6, 1, 0.2, 90 } },
        "3 x 1 turned");
}

// Goes through each point at which a user can back out: the layout dialogs, the question for the
// type and the folder choosers of import and export.
TEST_F(PloverCutting, CancelLeavesEveryRectangleAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(open(3));
    markFrames();
    // Cleared after the frames were marked, so that the check at the end reports only what the
    // cancelled tools did.
    model().setModified(false);
    for (const char* type : { "Horizontal", "Vertical", "Grid" }) {
        const bool shown = layout(QString::fromLatin1(type), [&](QDialog& dialog) {
            // The first double spin box is taken without a name, because the row and column dialog
            // and the grid dialog name their fields differently. An edit has to be pending, or
            // cancelling would prove nothing.
            typeInto(dialog.findChild<QDoubleSpinBox*>(), QStringLiteral("0.3"));
            clickButton(dialog, QDialogButtonBox::Cancel);
        });
        EXPECT_TRUE(shown) << type;
    }
    {
        // No type is chosen, so no layout dialog is expected and the action is triggered directly.
        UserPrompt::ScopedItemHandler cancel([](const UserPrompt::ItemRequest&) { return std::nullopt; });
        child<QAction>("actionOrganizeCuttingRectangles")->trigger();
    }
    {
        FileChooserAnswers cancel { QString() };
        child<QAction>("actionImportCuttingRectangles")->trigger();
        child<QAction>("actionExportCuttingRectangles")->trigger();
        // Both tools must have asked, otherwise the unchanged frames would only show that the
        // actions did nothing.
        EXPECT_EQ(cancel.requests.size(), 2u);
    }
    for (int num : numbers())
        expectMarked(num, "cancelled");
    EXPECT_FALSE(model().isModified());
    EXPECT_TRUE(QDir(model().projectFolder).entryList({ QStringLiteral("cutting_*") }).isEmpty());
}

// Lays out, exports, reads the files with a foreign parser, lays out differently and imports. The
// second layout matters: without it the import could do nothing and the frames would still match.
TEST_F(PloverCutting, ExportReadByPythonAndImportedBack)
{
    ASSERT_NO_FATAL_FAILURE(open(3, true));
    ASSERT_TRUE(layout(QStringLiteral("Horizontal"), [&](QDialog& dialog) {
        typeInto(dialog.findChild<QDoubleSpinBox*>(QStringLiteral("sb_overlap")), QStringLiteral("0.15"));
        pickItem(dialog.findChild<QComboBox*>(QStringLiteral("cb_rotation")), QStringLiteral("90"));
        clickButton(dialog, QDialogButtonBox::Ok);
    }));
    // The row is 3 - 0.3 = 2.7 rectangles long, so each takes 0.370370 and the centres are at
    // 0.185185, 0.5 and 0.814815. None but the middle one is a short decimal, which makes the
    // rounding in the files visible.
    const double d = 3 - 0.15 * 2;
    const std::vector<Rect> laid
        = { { 0.5 / d, 0.5, 1, 1 / d, 90 }, { 0.5, 0.5, 1, 1 / d, 90 }, { 1 - 0.5 / d, 0.5, 1, 1 / d, 90 } };
    expectFrames(laid, "laid out");

    const QString folder = QDir(parent).filePath(QStringLiteral("cuts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Warnings warnings;
    {
        // The chooser answers are local to this block, so the count of one belongs to the export
        // alone. The import below has its own.
        FileChooserAnswers answers(folder);
        child<QAction>("actionExportCuttingRectangles")->trigger();
        ASSERT_EQ(answers.requests.size(), 1u);
        EXPECT_EQ(answers.requests[0].mode, UserPrompt::FileMode::Folder);
        EXPECT_EQ(answers.requests[0].caption, QStringLiteral("Select Folder"));
        EXPECT_EQ(answers.requests[0].folder, model().projectFolder);
    }
    EXPECT_TRUE(warnings.requests.empty());
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Export finished"));

    // Python's csv module: one header of 15 names, one row of 17 numbers, no line end after it.
    const char* script = R"(
import csv, sys
folder = sys.argv[1]
for number in sys.argv[2:]:
    path = folder + "/cutting_" + number + ".csv"
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    assert not text.endswith("\n"), "line end after the row"
    rows = list(csv.reader(text.splitlines(), delimiter=";"))
    assert len(rows) == 2, rows
    assert rows[0] == "posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y".split(";")
    assert len(rows[1]) == 17, rows[1]
    print(" ".join(rows[1][:7]))
)";
    // The script takes the folder first and the projector numbers after it, and prints one line
    // per number in the same order. Line k therefore belongs to laid[k].
    QStringList args { folder };
    for (int num : numbers())
        args << QString::number(num);
    // Starts as a failure, so a run that does not set the code cannot pass for a success.
    int exitCode = -1;
    QString errors;
    const QString printed = runPython(QString::fromLatin1(script), args, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    const QStringList lines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (int k = 0; k < 3; ++k) {
        const QStringList values = lines[k].split(QLatin1Char(' '));
        ASSERT_EQ(values.size(), 7);
        const Rect& e = laid[size_t(k)];
        // The order follows the first seven header names: position, rotation, extents, pivot.
        const double expected[] = { e.x, e.y, e.rotation, e.width, e.height, e.width / 2, e.height / 2 };
        for (int i = 0; i < 7; ++i) {
            // Half a unit of the fourth decimal is the most that rounding can add: 0.185185 is
            // written as 0.1852, which is off by 0.000015.
            EXPECT_NEAR(values[i].toDouble(), expected[i], 0.5e-4) << "projector " << k << " value " << i;
            // The part after the point must have four digits even for whole numbers, so a rotation
            // of 90 has to read 90.0000. A decimal comma would leave this part empty and fail.
            EXPECT_EQ(values[i].section(QLatin1Char('.'), 1).size(), 4) << values[i].toStdString();
        }
    }

    // Back from the files after another layout: the written values, pivots at half the extent.
    ASSERT_TRUE(layout(
        QStringLiteral("Vertical"), [&](QDialog& dialog) { clickButton(dialog, QDialogButtonBox::Ok); }));
    {
        FileChooserAnswers answers(folder);
        child<QAction>("actionImportCuttingRectangles")->trigger();
        ASSERT_EQ(answers.requests.size(), 1u);
        EXPECT_EQ(answers.requests[0].mode, UserPrompt::FileMode::Folder);
        EXPECT_EQ(answers.requests[0].caption, QStringLiteral("Import Cutting Rectangles"));
        EXPECT_EQ(answers.requests[0].folder, model().projectFolder);
    }
    EXPECT_TRUE(warnings.requests.empty());
    const std::vector<int> nums = numbers();
    for (size_t k = 0; k < 3; ++k) {
        const CuttingData frame = model().getClipFrame(nums[k]);
        const Rect& e = laid[k];
        EXPECT_NEAR(frame.transform.getPos().x, e.x, 0.5e-4) << k;
        EXPECT_NEAR(frame.transform.getPos().y, e.y, 0.5e-4) << k;
        EXPECT_EQ(frame.transform.getRot(), 90.0) << k;
        EXPECT_NEAR(frame.width, e.width, 0.5e-4) << k;
        EXPECT_NEAR(frame.height, e.height, 0.5e-4) << k;
        // Compared with the extents as stored after the import, so the pivot must be exactly half
        // of them and not just close to the laid out value.
        EXPECT_EQ(frame.transform.getPivot(), Avec2<double>(frame.width / 2.0f, frame.height / 2.0f)) << k;
        EXPECT_FALSE(frame.autoGenerate) << k;
    }
}

TEST_F(PloverCutting, AnExportThatCannotWriteSaysSoInsteadOfFinished)
{
    ASSERT_NO_FATAL_FAILURE(open(2, true));
    // This folder does not exist yet; it is created on the way to the one inside it.
    const QString folder = QDir(parent).filePath(QStringLiteral("taken"));
    // A folder where the second projector's file should go.
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("cutting_%1.csv").arg(numbers()[1]))));
    Warnings warnings;
    FileChooserAnswers answers(folder);
    // A message that is still showing from an earlier step must not decide the comparison below.
    window->statusBar()->clearMessage();
    child<QAction>("actionExportCuttingRectangles")->trigger();
    EXPECT_NE(window->statusBar()->currentMessage(), QStringLiteral("Export finished"));
    ASSERT_EQ(warnings.requests.size(), 1u);
    EXPECT_EQ(warnings.requests[0].icon, UserPrompt::Icon::Warning);
    // The first projector's file is complete by the time the second fails, and it stays in place.
    EXPECT_TRUE(
        QFileInfo(QDir(folder).filePath(QStringLiteral("cutting_%1.csv").arg(numbers()[0]))).isFile());
}

// In each case the first projector gets a good file and the second a bad one or none. The good one
// has to be imported, the other projector has to keep its frame, and the user is told once.
TEST_F(PloverCutting, FilesThatDoNotHoldARectangleKeepTheirProjectorsWithOneWarning)
{
    struct Case
    {
        // Also used as the name of the case's folder, so names have to differ from each other and
        // be valid in a path.
        const char* name;
        QByteArray bytes; // the second projector's file; the first gets a good one
        // Separates no file at all from a file without content, since bytes is empty in both
        // cases.
        bool missing;
    };
    const QByteArray header(
        "posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y\n");
    // The first seven values make up the rectangle, so six are one too few. The nan and 1e999 rows
    // have all seven, but one is not a number and the other is beyond the range of a double.
    const std::vector<Case> cases = {
        { "six fields", header + "0.1;0.2;0;0.3;0.4;0.15", false },
        { "header only", header, false },
        { "empty", "", false },
        { "nan", header + "nan;0.2;0;0.3;0.4;0.15;0.2", false },
        { "1e999", header + "0.1;0.2;0;1e999;0.4;0.15;0.2", false },
        { "missing", "", true },
    };
    ASSERT_NO_FATAL_FAILURE(open(2));
    const std::vector<int> nums = numbers();
    for (const Case& c : cases) {
        const QString folder = QDir(parent).filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeBytes(QDir(folder).filePath(QStringLiteral("cutting_%1.csv").arg(nums[0])),
            header + "0.3;0.6;45;0.2;0.4;0.1;0.2;0;0;0;0;0;0;0;0;0;0"));
        if (!c.missing) {
            ASSERT_TRUE(
                writeBytes(QDir(folder).filePath(QStringLiteral("cutting_%1.csv").arg(nums[1])), c.bytes));
        }
        // Both frames are marked anew for each case. Otherwise the first projector would still
        // hold the imported values from the case before, and an import that did nothing would
        // pass.
        markFrames();
        Warnings warnings;
        FileChooserAnswers answers(folder);
        child<QAction>("actionImportCuttingRectangles")->trigger();
        // Handler and list are new in each round, so this counts the warnings of a single import.
        ASSERT_EQ(warnings.requests.size(), 1u) << c.name;
        EXPECT_EQ(warnings.requests[0].icon, UserPrompt::Icon::Warning);
        EXPECT_EQ(warnings.requests[0].title, QStringLiteral("Cutting Import"));
        EXPECT_EQ(warnings.requests[0].text,
            QStringLiteral("Could not import valid cutting data for all projectors."));
        EXPECT_EQ(warnings.requests[0].buttons, int(UserPrompt::Ok));
        const CuttingData first = model().getClipFrame(nums[0]);
        EXPECT_EQ(first.transform.getPos(), Avec2<double>(0.3, 0.6)) << c.name;
        EXPECT_EQ(first.transform.getRot(), 45.0) << c.name;
        EXPECT_FALSE(first.autoGenerate) << c.name;
        expectMarked(nums[1], c.name);
    }

    // An empty folder: one warning, nothing changed.
    const QString empty = QDir(parent).filePath(QStringLiteral("no files"));
    ASSERT_TRUE(QDir().mkpath(empty));
    // Now both projectors lack a file, and still one warning covers them together.
    markFrames();
    Warnings warnings;
    FileChooserAnswers answers(empty);
    child<QAction>("actionImportCuttingRectangles")->trigger();
    EXPECT_EQ(warnings.requests.size(), 1u);
    for (int num : nums)
        expectMarked(num, "empty folder");
}

TEST_F(PloverCutting, AProjectWithoutProjectorsStoresNothingAndDoesNotWarn)
{
    // With no projectors there is nothing that can fail to import. This is unlike the empty folder
    // above, where projectors without files do cause a warning.
    ASSERT_NO_FATAL_FAILURE(open(0));
    ASSERT_TRUE(model().projectors.empty());
    // Cleared before the layout, so the last check covers both the confirmed dialog and the
    // import.
    model().setModified(false);
    ASSERT_TRUE(layout(
        QStringLiteral("Horizontal"), [&](QDialog& dialog) { clickButton(dialog, QDialogButtonBox::Ok); }));
    Warnings warnings;
    FileChooserAnswers answers(parent);
    child<QAction>("actionImportCuttingRectangles")->trigger();
    EXPECT_TRUE(warnings.requests.empty());
    EXPECT_TRUE(model().clipFrames.empty());
    EXPECT_FALSE(model().isModified());
}
