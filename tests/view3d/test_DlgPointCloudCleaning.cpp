// The point-cloud editor's cleaning, thinning, normals, meshing and merging as the operator meets them:
// the buttons and the menu entry, their questions, Cancel, and what each leaves in the editor.
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/view3d/CleaningScenes.h"
#include "ui/view3d/widgets/DlgPointCloud.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextStream>
#include <QThreadPool>
#include <QWidget>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace cleaningScenes;

// Gives the editor a mesh to keep or lose: three vertices and one triangle, so a kept mesh shows
// as 3 coordinates and a one-entry triangle selection.
math::CMesh triangle()
{
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 100, 0, 0 }, { 0, 100, 0 } };
    mesh.uvs = { { 0, 0 }, { 0, 0 }, { 0, 0 } };
    mesh.normals = { { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
    mesh.indices = { 0, 1, 2 };
    return mesh;
}

// One question as the editor put it.
struct Asked
{
    QString title;
    QString label;
    QStringList items; // item questions only
    bool integer = false;
    // For an item question this holds the row of the current item, not a number the operator would
    // see.
    double value = 0;
    // Limits, decimals and step come with number questions; an item question leaves them at 0, and
    // its expected entry must do the same.
    double minimum = 0;
    double maximum = 0;
    int decimals = 0;
    double step = 0;
};

// Compares the doubles without tolerance, so an expected default, limit or step has to be the very
// value the editor passes. The vector comparison in the first test uses this operator.
bool operator==(const Asked& a, const Asked& b)
{
    return a.title == b.title && a.label == b.label && a.items == b.items && a.integer == b.integer
        && a.value == b.value && a.minimum == b.minimum && a.maximum == b.maximum && a.decimals == b.decimals
        && a.step == b.step;
}

// GoogleTest finds this through the argument's namespace, so it has to stay next to Asked. Without
// it a failed comparison would print the object as raw bytes.
void PrintTo(const Asked& a, std::ostream* out)
{
    *out << a.title.toStdString() << " / " << a.label.toStdString() << " " << a.items.join(',').toStdString()
         << (a.integer ? " int " : " decimal ") << a.value << " [" << a.minimum << ", " << a.maximum << "] "
         << a.decimals << " " << a.step;
}

// Runs a shown editor whose prompts are answered in code. Number and item questions are recorded
// in asked and answered through answer(); message boxes end up in warnings and are confirmed with
// Ok. The handlers capture this and use the members above them, and since members are destroyed in
// reverse order, the handlers go before the dialog and the lists they touch.
class DlgPointCloudCleaning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = std::make_unique<DlgPointCloud>();
        dialog->resize(1220, 874);
        dialog->show();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks into a
        // window that is not on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        numbers
            = std::make_unique<UserPrompt::ScopedNumberHandler>([this](const UserPrompt::NumberRequest& r) {
                  Asked a;
                  a.title = r.title;
                  a.label = r.label;
                  a.integer = r.kind == UserPrompt::NumberRequest::Kind::Integer;
                  a.value = r.value;
                  a.minimum = r.minimum;
                  a.maximum = r.maximum;
                  // An integer question has no meaningful decimals, so they are stored as 0, which
                  // is what the expected integer questions hold.
                  a.decimals = a.integer ? 0 : r.decimals;
                  a.step = r.step;
                  asked.push_back(a);
                  // The question has to belong to the editor window. A mismatch is recorded, but
                  // the question is still answered so that the test goes on.
                  EXPECT_EQ(r.parent, dialog.get());
                  return answer(r.value);
              });
        // Item questions draw from the same queue of doubles as number questions. The number is
        // taken as a row: with the fields listed in entries(), an answer of 2 picks "normal_z".
        items = std::make_unique<UserPrompt::ScopedItemHandler>([this](const UserPrompt::ItemRequest& r) {
            Asked a;
            a.title = r.title;
            a.label = r.label;
            a.items = r.items;
            a.value = r.current;
            EXPECT_FALSE(r.editable);
            EXPECT_EQ(r.parent, dialog.get());
            asked.push_back(a);
            const std::optional<double> row = answer(r.current);
            // An empty answer is passed on as Cancel. A row outside the list gives an empty text,
            // because value() does not fail on a bad index.
            return row ? std::optional<QString>(r.items.value(int(*row))) : std::nullopt;
        });
        // Returns at once, so a message box cannot block the test; the title is kept in front of
        // the text to let a test compare both in one string.
        boxes = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& r) {
            warnings.push_back(r.title + QStringLiteral(": ") + r.text);
            return UserPrompt::Ok;
        });
    }

    void TearDown() override
    {
        // A cancelled worker still running must not spill into the next test.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
        // With the pool idle, this delivers what the workers posted to the main thread while the
        // dialog still exists; the fixture destroys it after TearDown.
        QApplication::processEvents();
    }

    // The next answer: a queued one (none cancels), else the question's default.
    std::optional<double> answer(double preset)
    {
        // An empty queue means that the operator accepts what is offered, so a test that queues
        // nothing runs through all the questions on their defaults.
        if (answers.empty())
            return preset;
        // Copied before the pop, which would leave a reference to the front element dangling.
        const std::optional<double> next = answers.front();
        answers.pop_front();
        return next;
    }

    // Refills the existing cloud object instead of replacing it, so a test that compares cloud
    // pointers has to take its pointer after this call.
    void setCloud(const std::vector<PointNT>& points)
    {
        dialog->m_pointCloud->clear();
        for (const PointNT& p : points)
            dialog->m_pointCloud->push_back(p);
        // Tests write to m_pointSelection by index right after setCloud, so the flags have to be
        // sized to the new points here.
        dialog->resetSelection();
        dialog->updateGUI();
    }

    // Brings the button's page to the front first, as the operator must before the button can be
    // reached.
    void clickOn(QWidget* tab, QAbstractButton* button)
    {
        formChild<QTabWidget>(*dialog, "tabWidget")->setCurrentWidget(tab);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Looks the entry up by its visible text, so a changed menu text ends in the failure below
    // instead of a silent pass.
    void triggerFilterRange()
    {
        for (QAction* action : dialog->m_developMenu->actions()) {
            // Leaves the function on the first match, which is what keeps the failure after the
            // loop from being recorded.
            if (action->text() == QLatin1String("Filter Range..."))
                return action->trigger();
        }
        ADD_FAILURE() << "no entry Filter Range...";
    }

    // What each entry asks, in order, and how it is reached.
    struct Entry
    {
        const char* name;
        // Runs the entry as a whole: its questions are answered inside this call by the handlers,
        // so asked can be read as soon as it returns.
        std::function<void()> trigger;
        // The questions in the order they are put. One with a non-empty items list is an item
        // question and needs a row as its answer.
        std::vector<Asked> questions;
    };
    // Builds the table anew on each call. The triggers capture this, so the entries must not
    // outlive the fixture.
    std::vector<Entry> entries()
    {
        // An integer question has 0 decimals and a step of 1; the aggregate is filled by position,
        // so the order has to follow the members of Asked.
        const auto whole = [](const char* title, const char* label, double value, double min, double max) {
            return Asked { title, label, {}, true, value, min, max, 0, 1 };
        };
        const auto decimal = [](const char* title, const char* label, double value, double min, double max,
                                 int decimals, double step) {
            return Asked { title, label, {}, false, value, min, max, decimals, step };
        };
        // The order of the names matters, because answers select by row: row 0, "normal_x", is the
        // default, row 2 is "normal_z" and row 5 is "r".
        Asked field { "Scan Settings",
            "Resolution: ", { "normal_x", "normal_y", "normal_z", "intensity", "curvature", "r", "red" },
            false, 0, 0, 0, 0, 0 };
        return {
            { "Statistical Outliers",
                [this] {
                    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_SOR_filter"), Qt::LeftButton);
                },
                { whole("Statistical Outlier Removal", "Neighbors:", 50, 10, 1000),
                    decimal("Statistical Outlier Removal", "Deviation:", 2.0, 0.1, 10, 1, 1) } },
            { "Solitary Points",
                [this] {
                    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_distance_filter"), Qt::LeftButton);
                },
                { decimal("Radius Outlier", "Radius in mm:", 50, 0, 1000, 1, 1),
                    whole("Radius Outlier", "Min neighbours:", 5, 1, 50) } },
            { "Filter Range...", [this] { triggerFilterRange(); },
                { field, decimal("Filter", "Min value:", 0.5, -1, 1, 2, 0.01),
                    decimal("Filter", "Max value:", 1.0, -1, 1, 2, 0.01) } },
            { "Reduce Density...",
                [this] {
                    clickOn(formChild<QWidget>(*dialog, "tab_manipulation"),
                        formChild<QPushButton>(*dialog, "pb_reduce"));
                },
                { decimal("Point distance", "Distance in mm", 10, 1, 1000, 1, 1) } },
        };
    }

    std::unique_ptr<DlgPointCloud> dialog;
    // Grows with each question of a test, so it is cleared before a trigger whose questions are
    // compared or counted.
    std::vector<Asked> asked;
    // Used from the front, one per question; std::nullopt cancels that question.
    std::deque<std::optional<double>> answers;
    QStringList warnings;
    std::unique_ptr<UserPrompt::ScopedNumberHandler> numbers;
    std::unique_ptr<UserPrompt::ScopedItemHandler> items;
    std::unique_ptr<UserPrompt::ScopedHandler> boxes;
};

} // namespace

// Runs each entry once on its defaults to record the full list of questions, then once per
// question with Cancel at that place. An entry with three questions therefore runs four times.
TEST_F(DlgPointCloudCleaning, EachEntryAsksItsQuestionsAndCancelAtAnyOfThemChangesNothing)
{
    std::vector<PointNT> points = flatPatch(20, 2);
    // Points 0, 3, 6 and so on get an upward normal. Point 7, which is marked below, gets 0
    // because 7 % 3 is 1, so a "normal_z" filter from 0.5 would not mark it.
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i].normal_z = (i % 3 == 0) ? 1.0f : 0.0f;
    for (const Entry& entry : entries()) {
        SCOPED_TRACE(entry.name);
        setCloud(points);
        dialog->m_pointSelection[7] = true;
        asked.clear();
        // No answers are queued here, so the defaults are accepted and the entry gets as far as
        // its last question.
        entry.trigger();
        EXPECT_EQ(asked, entry.questions);
        for (std::size_t cancelAt = 0; cancelAt < entry.questions.size(); ++cancelAt) {
            SCOPED_TRACE(cancelAt);
            // The run on the defaults, or the previous round, may have changed points and marks,
            // so each round starts from the same cloud.
            setCloud(points);
            dialog->m_pointSelection[7] = true;
            // Comparing the pointer also catches a cloud that was replaced by one with equal
            // points.
            const PointCloudT* held = dialog->m_pointCloud.get();
            asked.clear();
            // Makes room for the answers before the Cancel. For "Filter Range..." with cancelAt 2
            // the queue becomes 0.0 (row 0), 0.5, Cancel.
            answers.assign(cancelAt, std::nullopt);
            for (std::size_t i = 0; i < cancelAt; ++i)
                answers[i] = entry.questions[i].items.isEmpty() ? entry.questions[i].value : 0.0;
            answers.push_back(std::nullopt);
            entry.trigger();
            // If the entry stopped early, answers left in the queue would otherwise go to the
            // first questions of the next round.
            answers.clear();
            // The cancelled question counts as asked, and none may follow it: Cancel at the second
            // question leaves two in the list.
            EXPECT_EQ(asked.size(), cancelAt + 1);
            EXPECT_EQ(dialog->m_pointCloud.get(), held);
            EXPECT_EQ(dialog->m_pointCloud->size(), points.size());
            EXPECT_EQ(marked(dialog->m_pointSelection), std::vector<std::size_t> { 7 });
        }
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(DlgPointCloudCleaning, OnAnEmptyCloudEveryEntryEndsEmptyWithoutAMessage)
{
    // "Calculate Normals" is added here with an empty question list, as it asks nothing and so has
    // no place for a Cancel in the test above.
    std::vector<Entry> all = entries();
    all.push_back({ "Calculate Normals",
        [this] {
            clickOn(formChild<QWidget>(*dialog, "tab_manipulation"),
                formChild<QPushButton>(*dialog, "pb_calcNormals"));
        },
        {} });
    for (const Entry& entry : all) {
        SCOPED_TRACE(entry.name);
        setCloud({});
        entry.trigger();
        EXPECT_TRUE(dialog->m_pointCloud->empty());
        EXPECT_TRUE(dialog->m_pointSelection.empty());
        // Row 0 of the table shows the number of points as text, so the display has to follow the
        // cloud down to zero.
        EXPECT_EQ(formChild<QTableWidget>(*dialog, "tw_info")->item(0, 1)->text(), QStringLiteral("0"));
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Each case marks two points beforehand, runs one filter and compares the complete list of marked
// indices, so a filter that adds to the old selection fails.
TEST_F(DlgPointCloudCleaning, MarkingFiltersReplaceTheSelectionByWhatTheyMark)
{
    // A dense cube and ten far points; then six points within 10 mm of each other and five such points.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> inside(-100.0f, 100.0f);
    std::vector<PointNT> points;
    // 3000 points in a 200 mm cube are one per 2667 mm³. A ball of 50 mm radius holds some 196 of
    // them, and about an eighth of that at a corner, well above the 5 neighbours asked for.
    for (int i = 0; i < 3000; ++i)
        points.push_back(point(inside(random), inside(random), inside(random)));
    std::vector<std::size_t> far, fives;
    for (int i = 0; i < 10; ++i) {
        // The size before the push is the index the new point will get; fives is filled the same
        // way.
        far.push_back(points.size());
        // The points climb a wide spiral. Neighbours are about 1773 mm apart in the plane and 800
        // mm in height, roughly 1945 mm in all, so none has another within 50 mm.
        points.push_back(point(3000.0f * std::cos(0.6f * i), 3000.0f * std::sin(0.6f * i), 800.0f * (i - 5)));
    }
    // Taken before the two small groups are added, so the statistical case sees just the cube and
    // the far points.
    const std::vector<PointNT> cubeAndFar = points;
    // Six points span 10 mm, so each has five others in reach and just meets the minimum of 5.
    // They must stay unmarked.
    for (int i = 0; i < 6; ++i)
        points.push_back(point(600.0f + 2.0f * i, 0.0f, 0.0f));
    // Here each point has four others in reach, one short of the minimum, so all five must be
    // marked. Together the two groups pin the limit and show that a point does not count itself.
    for (int i = 0; i < 5; ++i) {
        fives.push_back(points.size());
        points.push_back(point(-600.0f, 2.0f * i, 0.0f));
    }
    // Normals rising from 0° to 90° across the cube's points in order.
    std::vector<std::size_t> steep;
    for (std::size_t i = 0; i < 3000; ++i) {
        // The steps are about 0.03°, and the offset keeps them off the exact limit: point 999 lies
        // just below 30° and point 1000 just above. The last angle passes 90° slightly, but its
        // sine still rounds to 1.0f and stays inside the upper bound.
        const double elevation = double(i) / 2999.0 * M_PI / 2.0 + 1e-4;
        points[i].normal_x = float(std::cos(elevation));
        points[i].normal_z = float(std::sin(elevation));
        // The sine of 30° is 0.5, the lower bound of the filter case below, so points 1000 to 2999
        // are expected.
        if (elevation >= M_PI / 6.0)
            steep.push_back(i);
    }
    // The far points have indices 3000 to 3009 and the group of five 3016 to 3020, so the joined
    // list stays ascending, as the comparison needs.
    std::vector<std::size_t> solitary = far;
    solitary.insert(solitary.end(), fives.begin(), fives.end());

    const struct
    {
        const char* entry;
        // In question order; for "Filter Range..." the first number is the row of the field.
        std::vector<std::optional<double>> answers;
        // A reference, so the vectors above have to outlive the table.
        const std::vector<PointNT>& points;
        std::vector<std::size_t> expected;
    } cases[] = {
        { "Statistical Outliers", { 50, 2.0 }, cubeAndFar, far },
        { "Solitary Points", { 50, 5 }, points, solitary },
        // "normal_z" from 0.5 to 1: at least 30° above the horizontal.
        { "Filter Range...", { 2, 0.5, 1.0 }, points, steep },
        // The colour has no field "r".
        { "Filter Range...", { 5, -1.0, 1.0 }, points, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        setCloud(c.points);
        // Point 3 is in none of the expected lists, so its old mark has to go in each case.
        dialog->m_pointSelection[3] = true;
        dialog->m_pointSelection[c.points.size() - 1] = true;
        answers.assign(c.answers.begin(), c.answers.end());
        for (const Entry& entry : entries()) {
            // Compares the text, since equal literals need not share one address.
            if (QLatin1String(entry.name) == QLatin1String(c.entry))
                entry.trigger();
        }
        // Answers left over mean that the entry asked fewer questions than the case provides for.
        EXPECT_TRUE(answers.empty()) << "not every answer was asked for";
        EXPECT_EQ(dialog->m_pointCloud->size(), c.points.size());
        EXPECT_EQ(dialog->m_pointSelection.size(), c.points.size());
        EXPECT_EQ(marked(dialog->m_pointSelection), c.expected);
    }

    // Deleting after the outlier filter leaves the cube.
    setCloud(cubeAndFar);
    answers = { 50, 2.0 };
    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_SOR_filter"), Qt::LeftButton);
    // Takes away the ten marked points, 3010 - 10 = 3000, and the table has to follow.
    dialog->deleteSelected();
    EXPECT_EQ(dialog->m_pointCloud->size(), 3000u);
    EXPECT_EQ(formChild<QTableWidget>(*dialog, "tw_info")->item(0, 1)->text(), QStringLiteral("3000"));
}

// Writes the points to a file, lets a short Python script count the occupied cubes, and expects
// that many points after the reduction. The count is thus reached without the library under test.
TEST_F(DlgPointCloudCleaning, ReduceDensityLeavesOnePointPerOccupiedCubeAsPythonCountsThem)
{
    // Points inside the 10 mm cells, never near a cell's face, so float and Python agree on every cube.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> cell(-40, 40);
    // Keeps a point at least 0.5 mm from its cell's faces. The faces of 20 and 50 mm cubes are
    // also faces of 10 mm cells, so this margin holds for the larger leaves too.
    std::uniform_real_distribution<float> within(0.5f, 9.5f);
    std::vector<PointNT> scattered;
    // The integer division squeezes the height to 11 layers, -5 to 5. The language does not fix
    // the order in which the arguments draw their random numbers, which does no harm, since both
    // counts use the same points.
    for (int i = 0; i < 20000; ++i)
        scattered.push_back(point(10.0f * cell(random) + within(random),
            10.0f * cell(random) + within(random), 10.0f * (cell(random) / 8) + within(random)));
    const struct
    {
        const char* name;
        std::vector<PointNT> points;
        std::vector<double> leaves;
    } cases[] = {
        { "scattered", scattered, { 10.0, 20.0, 50.0 } },
        // More 10 mm cubes than one grid of the point library can number.
        { "far corners", farCornerPatches(20000, 19), { 10.0 } },
    };
    const QString folder = makeTempDir();
    const QString file = QDir(folder).filePath(QStringLiteral("points.txt"));
    for (const auto& c : cases) {
        {
            // The inner scope closes the file, and so flushes it, before Python opens it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            QTextStream text(&out);
            // Nine significant digits are enough to bring a float back to the same value.
            text.setRealNumberPrecision(9);
            for (const PointNT& p : c.points)
                text << p.x << ' ' << p.y << ' ' << p.z << '\n';
        }
        for (const double leaf : c.leaves) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(leaf));
            int code = 0;
            QString errors;
            // Rounds down, not towards zero, so -5 and 5 at a leaf of 10 fall into cubes -1 and 0
            // instead of sharing one. The set keeps each cube once.
            const QString counted = runPython(
                QStringLiteral("import sys, math\n"
                               "leaf = float(sys.argv[2])\n"
                               "cubes = set()\n"
                               "for line in open(sys.argv[1]):\n"
                               "    cubes.add(tuple(math.floor(float(v) / leaf) for v in line.split()))\n"
                               "print(len(cubes))\n"),
                { file, QString::number(leaf) }, &code, &errors);
            // A code of -1 is taken as no Python at all, which skips the test; a script that ran
            // and failed is an error below.
            if (code == -1)
                GTEST_SKIP() << "python3 not available";
            ASSERT_EQ(code, 0) << errors.toStdString();
            setCloud(c.points);
            dialog->m_pointSelection[1] = true;
            dialog->m_mesh = triangle();
            // Sizes the triangle flags to the mesh just set, so that index 0 exists on the next
            // line.
            dialog->resetSelection();
            dialog->m_triangleSelection[0] = true;
            answers = { leaf };
            clickOn(formChild<QWidget>(*dialog, "tab_manipulation"),
                formChild<QPushButton>(*dialog, "pb_reduce"));
            EXPECT_EQ(dialog->m_pointCloud->size(), counted.trimmed().toULong());
            // The old flags no longer fit the thinned cloud: the selection has to have the new
            // size with nothing marked.
            EXPECT_EQ(dialog->m_pointSelection, std::vector<bool>(dialog->m_pointCloud->size(), false));
            EXPECT_EQ(dialog->m_triangleSelection, std::vector<bool> { false });
            EXPECT_EQ(formChild<QTableWidget>(*dialog, "tw_info")->item(0, 1)->text(), counted.trimmed());
        }
    }
    QDir(folder).removeRecursively();
}

// Checks that the normals alone change: positions, colours and intensities are compared exactly,
// point by point, which also proves that the order is kept.
TEST_F(DlgPointCloudCleaning, CalculateNormalsTurnsAFlatPatchTowardsTheViewpointAndKeepsTheRest)
{
    const std::vector<PointNT> points = flatPatch(60, 2);
    setCloud(points);
    dialog->m_pointSelection[5] = true;
    clickOn(
        formChild<QWidget>(*dialog, "tab_manipulation"), formChild<QPushButton>(*dialog, "pb_calcNormals"));
    EXPECT_TRUE(asked.empty()) << "normals ask nothing";
    ASSERT_EQ(dialog->m_pointCloud->size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PointNT& p = (*dialog->m_pointCloud)[i];
        // A plane's normal can point either way, so the sign matters here: it has to be +1, not
        // just of length 1.
        ASSERT_NEAR(p.normal_z, 1.0f, 1e-3f) << i;
        ASSERT_EQ(p.getVector3fMap(), points[i].getVector3fMap()) << i;
        ASSERT_EQ(p.rgba, points[i].rgba) << i;
        ASSERT_EQ(p.intensity, points[i].intensity) << i;
    }
    EXPECT_EQ(marked(dialog->m_pointSelection), std::vector<std::size_t> { 5 });
}

// Cancels from inside the running progress dialog and then checks twice: the cloud object at once,
// and its normals after the worker has ended.
TEST_F(DlgPointCloudCleaning, CancelOfNormalsLeavesCloudMeshAndSelectionsAsTheyWere)
{
    // Large enough that the work is still running when Cancel is pressed after its first blocks.
    const std::vector<PointNT> points = flatPatch(1400, 2);
    setCloud(points);
    dialog->m_pointSelection[9] = true;
    dialog->m_mesh = triangle();
    // A pattern that is neither empty nor all false, so that a reset of the selections would show.
    dialog->m_verticeSelection = { false, true, false };
    dialog->m_triangleSelection = { true };
    const PointCloudT* held = dialog->m_pointCloud.get();
    bool sawBar = false;
    // The first callable starts the work, the second acts on the progress dialog while it is up.
    const bool acted = withModalDialog(
        [&] {
            clickOn(formChild<QWidget>(*dialog, "tab_manipulation"),
                formChild<QPushButton>(*dialog, "pb_calcNormals"));
        },
        [&](QDialog& progress) {
            auto* bar = qobject_cast<QProgressDialog*>(&progress);
            // A fatal check leaves just this lambda. sawBar is then still false, so the test fails
            // outside as well.
            ASSERT_NE(bar, nullptr);
            // Once blocks are done, a worker writing the editor's own cloud would show.
            sawBar = bar->windowTitle() == QLatin1String("Calculate Normals")
                && QTest::qWaitFor([bar] { return bar->value() > 0; }, 10000);
            auto* cancel = progress.findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
    EXPECT_TRUE(acted) << "no progress dialog showed";
    EXPECT_TRUE(sawBar);
    EXPECT_EQ(dialog->m_pointCloud.get(), held);
    ASSERT_EQ(dialog->m_pointCloud->size(), points.size());
    // A cancelled worker may still be busy. Waiting for it makes the normals safe to read and
    // catches a write that comes late.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    // Delivers a result the worker may have posted at its end, which must not reach the editor
    // after a Cancel.
    QApplication::processEvents();
    for (std::size_t i = 0; i < points.size(); ++i)
        ASSERT_EQ((*dialog->m_pointCloud)[i].normal_z, 0.0f) << i;
    EXPECT_EQ(marked(dialog->m_pointSelection), std::vector<std::size_t> { 9 });
    EXPECT_EQ(dialog->m_mesh.coords.size(), 3u);
    EXPECT_EQ(dialog->m_verticeSelection, (std::vector<bool> { false, true, false }));
    EXPECT_EQ(dialog->m_triangleSelection, std::vector<bool> { true });
}

// Two spheres lie in the cloud and just the small one is selected, so the place of the vertices
// tells which points were meshed.
TEST_F(DlgPointCloudCleaning, TriangulateMeshesTheSelectedPointsAtTheChosenDepth)
{
    std::vector<PointNT> points = sphere(8000, 1000.0f, { 0.0f, 0.0f, 0.0f });
    const std::vector<PointNT> small = sphere(8000, 300.0f, { 3000.0f, 0.0f, 0.0f });
    points.insert(points.end(), small.begin(), small.end());
    setCloud(points);
    for (std::size_t i = 8000; i < points.size(); ++i)
        dialog->m_pointSelection[i] = true;
    // A position, a heading and a shape type other than the mesh, so that their change after the
    // click can be seen.
    dialog->m_shapeTransform.setPos(10.0, 20.0, 30.0);
    dialog->m_shapeTransform.setHeading(15.0);
    formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(1);
    formChild<QTabWidget>(*dialog, "tabWidget")
        ->setCurrentWidget(formChild<QWidget>(*dialog, "tab_triangulation"));
    QSpinBox* depth = formChild<QSpinBox>(*dialog, "sb_poisson_depth");
    depth->setFocus();
    // The old depth has to be selected, or the typed digit would be added to it; Return then ends
    // the editing, which carries the value to m_poissonDepth.
    depth->selectAll();
    QTest::keyClicks(depth, QStringLiteral("6"));
    QTest::keyClick(depth, Qt::Key_Return);
    ASSERT_EQ(dialog->m_poissonDepth, 6);
    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_triangulate"), Qt::LeftButton);

    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    const math::CMesh& mesh = dialog->m_mesh;
    ASSERT_GT(mesh.indices.size(), 300u);
    for (const amath::Avec3<double>& v : mesh.coords) {
        // Distance from the centre of the small sphere. A vertex from the large one would be at
        // least 2000 mm away, far outside the 3 mm allowed.
        const double r = std::sqrt((v.x - 3000.0) * (v.x - 3000.0) + v.y * v.y + v.z * v.z);
        ASSERT_NEAR(r, 300.0, 3.0) << "a vertex off the selected sphere";
    }
    EXPECT_EQ(mesh.normals.size(), mesh.coords.size());
    EXPECT_EQ(dialog->m_verticeSelection, std::vector<bool>(mesh.coords.size(), false));
    // Three indices make one triangle, so there is one flag per three indices.
    EXPECT_EQ(dialog->m_triangleSelection, std::vector<bool>(mesh.indices.size() / 3, false));
    EXPECT_EQ(formChild<QComboBox>(*dialog, "cb_fittingType")->currentText(), QStringLiteral("Mesh"));
    EXPECT_EQ(dialog->m_shapeTransform.getPos(), amath::Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(dialog->m_shapeTransform.getHeading(), 0.0);
    EXPECT_EQ(formChild<QTableWidget>(*dialog, "tw_info")->item(1, 1)->text(),
        QStringLiteral("(%1 vertices, %2 triangles)").arg(mesh.coords.size()).arg(mesh.indices.size() / 3));
    EXPECT_EQ(dialog->m_pointCloud->size(), points.size());
}

// Each case starts with a mesh, a marked triangle and a moved shape, and expects exactly one
// warning with all of these unchanged.
TEST_F(DlgPointCloudCleaning, TriangulateWithoutASurfaceWarnsAndKeepsTheMesh)
{
    std::vector<PointNT> bare = sphere(4000, 1000.0f, { 0.0f, 0.0f, 0.0f });
    // Positions stay valid, so the missing normals are the sole reason for the refusal.
    for (PointNT& p : bare)
        p.getNormalVector3fMap() = Eigen::Vector3f::Zero();
    const struct
    {
        const char* name;
        std::vector<PointNT> points;
        // The depth cases use points with normals, so that the depth is what stops them. 4 is the
        // largest refused value, next to the 5 that the message names.
        int depth;
        const char* warning;
    } cases[] = {
        { "no normals", bare, 6,
            "Triangulate: The points have no normals; calculate the normals first. The mesh stays as it "
            "was." },
        { "depth 0", sphere(4000, 1000.0f, { 0.0f, 0.0f, 0.0f }), 0,
            "Triangulate: A depth of 0 gives no surface; choose a depth of 5 or more. The mesh stays as it "
            "was." },
        { "depth 1", sphere(4000, 1000.0f, { 0.0f, 0.0f, 0.0f }), 1,
            "Triangulate: A depth of 1 gives no surface; choose a depth of 5 or more. The mesh stays as it "
            "was." },
        { "depth 4", sphere(4000, 1000.0f, { 0.0f, 0.0f, 0.0f }), 4,
            "Triangulate: A depth of 4 gives no surface; choose a depth of 5 or more. The mesh stays as it "
            "was." },
        { "no points", {}, 6,
            "Triangulate: The points have no normals; calculate the normals first. The mesh stays as it "
            "was." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCloud(c.points);
        dialog->m_mesh = triangle();
        dialog->resetSelection();
        dialog->m_triangleSelection[0] = true;
        dialog->m_shapeTransform.setPos(10.0, 20.0, 30.0);
        formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(1);
        formChild<QSpinBox>(*dialog, "sb_poisson_depth")->setValue(c.depth);
        // setValue does not signal the end of editing, so the slot is called by hand to pass the
        // depth on.
        dialog->on_sb_poisson_depth_editingFinished();
        // Whatever the preparation reported is dropped, so the list holds the click's own warning.
        warnings.clear();
        formChild<QTabWidget>(*dialog, "tabWidget")
            ->setCurrentWidget(formChild<QWidget>(*dialog, "tab_triangulation"));
        QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_triangulate"), Qt::LeftButton);
        EXPECT_EQ(warnings, QStringList { QString::fromUtf8(c.warning) });
        EXPECT_EQ(dialog->m_mesh.coords.size(), 3u);
        EXPECT_EQ(dialog->m_mesh.indices, (std::vector<long> { 0, 1, 2 }));
        EXPECT_EQ(dialog->m_triangleSelection, std::vector<bool> { true });
        EXPECT_EQ(dialog->m_shapeTransform.getPos(), amath::Avec3<double>(10.0, 20.0, 30.0));
        EXPECT_EQ(formChild<QComboBox>(*dialog, "cb_fittingType")->currentIndex(), 1);
    }
}

// Merges three points into two, then clicks again to show that the emptied stitching cloud adds
// nothing more.
TEST_F(DlgPointCloudCleaning, MergeAppendsTheStitchingCloudUnselectedOnce)
{
    setCloud({ point(1, 0, 0), point(2, 0, 0) });
    dialog->m_pointSelection[1] = true;
    for (float x : { 10.0f, 20.0f, 30.0f })
        dialog->m_stitchCloud->push_back(point(x, 5.0f, 0.0f));
    dialog->m_keyPoints = { { 1, 2, 3 } };
    dialog->m_inlierPoints = { { 4, 5, 6 } };
    formChild<QTabWidget>(*dialog, "tabWidget")
        ->setCurrentWidget(formChild<QWidget>(*dialog, "tab_manipulation"));
    formChild<QPushButton>(*dialog, "pb_mergeClouds")->click();
    // Bound after the click, so it is valid even if merging puts a new cloud object in place.
    const PointCloudT& cloud = *dialog->m_pointCloud;
    ASSERT_EQ(cloud.size(), 5u);
    // An unordered cloud has its size as width and a height of 1; appended points have to keep
    // these in step.
    EXPECT_EQ(cloud.width, 5u);
    EXPECT_EQ(cloud.height, 1u);
    EXPECT_EQ(cloud[2].x, 10.0f);
    EXPECT_EQ(cloud[4].x, 30.0f);
    // The mark on the old second point survives, and the three appended points get flags that are
    // off.
    EXPECT_EQ(dialog->m_pointSelection, (std::vector<bool> { false, true, false, false, false }));
    EXPECT_TRUE(dialog->m_stitchCloud->empty());
    EXPECT_EQ(dialog->m_stitchCloud->width, 0u);
    EXPECT_EQ(dialog->m_stitchCloud->height, 0u);
    EXPECT_TRUE(dialog->m_keyPoints.empty());
    EXPECT_TRUE(dialog->m_inlierPoints.empty());
    EXPECT_EQ(formChild<QTableWidget>(*dialog, "tw_info")->item(0, 1)->text(), QStringLiteral("5"));

    formChild<QPushButton>(*dialog, "pb_mergeClouds")->click();
    EXPECT_EQ(dialog->m_pointCloud->size(), 5u);
}
