/*
 * Drives the screen shape form through its named child widgets, mostly by keys and clicks, and
 * reads back what the fields, pages and mesh hold. The plain fixture covers start values, the
 * derivation between measured and derived fields, the type chooser and the markers; its derivation
 * test feeds one table both to a Python model and to the widget and compares the results. The mesh
 * fixture adds a temporary folder and a handler that records prompts, then covers reading,
 * re-reading, failing and cancelling an import. Children are looked up by object name, so a
 * renamed child shows up at run time, not at build time.
 */
#include "core/project/UserPrompt.h"
#include "tests/channel/BusyDialogCancel.h"
#include "tests/channel/MeshFiles.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Types a value into a field as a user would: select all, type, Return.
void type(QDoubleSpinBox* field, double value)
{
    field->setFocus();
    // Without the selection the typed digits would be inserted into the text already there instead
    // of replacing it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // The text gets as many decimals as the field displays: 2000 is typed as "2000" into a
    // whole-millimetre field and as "2000.0" into one with a single decimal.
    QTest::keyClicks(field, QString::number(value, 'f', field->decimals()));
    // Return ends the edit, so the spin box interprets its text and emits editingFinished.
    QTest::keyClick(field, Qt::Key_Return);
}

// The search covers the whole tree below the widget, so fields on pages that are not current are
// found too. An unknown name gives null, so the names in the tables must match the object names in
// the form.
QDoubleSpinBox* field(SimpleScreenWidget& widget, const QString& name)
{
    return widget.findChild<QDoubleSpinBox*>(name);
}

// Its index counts positions in the offered list, not type numbers: with types 1, 2 and 4 on
// offer, index 2 is type 4.
QComboBox* screenType(const SimpleScreenWidget& widget)
{
    return formChild<QComboBox>(widget, "screenType");
}

// The shape pages, one per type.
QStackedWidget* pages(const SimpleScreenWidget& widget)
{
    return formChild<QStackedWidget>(widget, "stackedWidget");
}

// Holds the path of the mesh in use. A failed or cancelled import must leave the earlier path
// here, which the mesh tests check together with the mesh itself.
QLineEdit* meshFile(const SimpleScreenWidget& widget)
{
    return formChild<QLineEdit>(widget, "mesh_fileName");
}

// The summary has to agree with widget.mesh, so the mesh tests check it after a load, a clear, a
// failure and a cancel.
QLabel* meshInfo(const SimpleScreenWidget& widget)
{
    return formChild<QLabel>(widget, "mesh_info");
}

// The derivations as an independent model with Python's math: fields hold their values rounded to
// whole millimetres and tenths of a degree; a result that is not a number leaves its field. Each
// argument is "shape|field=value;..." after the start values; each line "field=value;..." of the
// derived fields.
const char* const kModel = R"(
import math, sys

def rnd(name, v):
    return float('%.1f' % v) if name in ANGLES else float('%.0f' % v)

ANGLES = {'cylinder_angle', 'dome_pitchMin', 'sphere_pitchMin', 'sphere_pitchMax', 'sphere_heading'}

def div(a, b):
    return a / b if b != 0 else (math.nan if a == 0 else math.inf)

def half(s, t, r):
    try:
        a = math.degrees(math.asin((s / 2) / r))
    except (ValueError, ZeroDivisionError):
        a = math.nan
    if t < r:
        return a
    if r <= t < 2 * r:
        return 180 - a
    return 0.0

def asind(x):
    try:
        return math.degrees(math.asin(x))
    except ValueError:
        return math.nan

for arg in sys.argv[1:]:
    shape, typed = arg.split('|')
    f = {}
    for item in typed.split(';'):
        k, v = item.split('=')
        f[k] = float(v)
    out = []
    if shape == 'cylinder':
        s, t = f['cylinder_s'], f['cylinder_t']
        r = div(s * s / 4 + t * t, 2 * t)
        out = [('cylinder_radius', r), ('cylinder_angle', 2 * half(s, t, r))]
    elif shape == 'dome':
        d, h, b = f['dome_s'], f['dome_height'], f['dome_bottom']
        r = div(d * d / 4 + h * h, 2 * h)
        out = [('dome_radius', r), ('dome_pitchMin', 90 - half(d, h, r)), ('dome_posZ', h + b - r)]
    else:
        s, t, h0, h1 = f['sphere_s'], f['sphere_t'], f['sphere_h0'], f['sphere_h1']
        rho = div(s * s / 4 + t * t, 2 * t)
        r = math.sqrt(rho * rho + h0 * h0)
        out = [('sphere_heading', 2 * half(s, t, rho)), ('sphere_radius', r),
               ('sphere_pitchMin', asind(h0 / r)), ('sphere_pitchMax', asind(h1 / r))]
    print(';'.join('%s=%s' % (k, 'keep' if not math.isfinite(v) else repr(rnd(k, v))) for k, v in out))
)";

// One row is used twice: its values go to the Python model as an argument and are typed into a
// real widget. The known values are fixed numbers checked beside the model's, so a mistake shared
// by model and widget still shows.
struct DerivationCase
{
    // Goes into the failure trace, as the rows run in one test.
    const char* name;
    // Serves as the prefix of the field names and as the branch of the model, where any text other
    // than cylinder or dome ends in the sphere branch.
    const char* shape;
    const char* guess; // the check box, unchecked and checked again so the typed fields are enabled
    std::vector<std::pair<const char*, double>> typed; // in typing order
    std::vector<std::pair<const char*, double>> known; // the values the derivation is known to give
};

// The row order matters, since line i of the model's output is matched with row i. Half circle:
// (2000² / 4 + 1000²) / (2 * 1000) = 1000, and asin(1000 / 1000) = 90 doubles to 180. With depth
// 1500 the radius is 1083.3 and asin gives 67.4; as the depth exceeds the radius, the half angle
// becomes 180 - 67.4 = 112.6, which gives 225.2. With chord 0 the depth equals the diameter, and
// the angle falls to 0.
const DerivationCase kDerivations[] = {
    { "cylinder from the rounded start fields", "cylinder", "cylinder_guess",
        { { "cylinder_s", 2828 }, { "cylinder_t", 586 } },
        { { "cylinder_radius", 1999 }, { "cylinder_angle", 90.0 } } },
    { "cylinder half circle", "cylinder", "cylinder_guess",
        { { "cylinder_s", 2000 }, { "cylinder_t", 1000 } },
        { { "cylinder_radius", 1000 }, { "cylinder_angle", 180.0 } } },
    { "cylinder beyond a half circle", "cylinder", "cylinder_guess",
        { { "cylinder_s", 2000 }, { "cylinder_t", 1500 } },
        { { "cylinder_radius", 1083 }, { "cylinder_angle", 225.2 } } },
    { "cylinder chord 0", "cylinder", "cylinder_guess", { { "cylinder_t", 1000 }, { "cylinder_s", 0 } },
        { { "cylinder_radius", 500 }, { "cylinder_angle", 0.0 } } },
    { "cylinder depth 0 leaves the radius", "cylinder", "cylinder_guess",
        { { "cylinder_s", 2000 }, { "cylinder_t", 0 } }, { { "cylinder_angle", 0.0 } } },
    { "dome", "dome", "dome_guess", { { "dome_s", 3464 }, { "dome_height", 1000 }, { "dome_bottom", 1500 } },
        { { "dome_radius", 2000 }, { "dome_pitchMin", 30.0 }, { "dome_posZ", 500 } } },
    { "dome height 0 leaves the radius", "dome", "dome_guess", { { "dome_s", 3000 }, { "dome_height", 0 } },
        {} },
    { "sphere segment", "sphere", "sphere_guess",
        { { "sphere_s", 2449 }, { "sphere_t", 507 }, { "sphere_h0", -1000 }, { "sphere_h1", 1732 } },
        { { "sphere_heading", 90.0 }, { "sphere_radius", 2000 }, { "sphere_pitchMin", -30.0 },
            { "sphere_pitchMax", 60.0 } } },
    { "sphere segment depth 0 leaves the radius", "sphere", "sphere_guess", { { "sphere_t", 0 } }, {} },
};

// GoogleTest builds a new fixture for each test, so the widget starts with its default values
// every time. It stays unshown until a test calls show().
class SimpleScreenWidgetTest : public ::testing::Test
{
protected:
    SimpleScreenWidget widget;
};

} // namespace

// Reads the state right after construction, before anything is typed or shown.
TEST_F(SimpleScreenWidgetTest, StartsOnThePlaneWithTheDerivedMeasures)
{
    EXPECT_EQ(screenType(widget)->currentText(), QStringLiteral("Plane"));
    EXPECT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pagePlanar"));
    // The start list leaves out type 0, which setAvailableTypes can still offer, as a later test
    // does. The mesh fixture relies on this list when it picks index 4.
    EXPECT_EQ(widget.availableTypes, (std::vector<int> { 1, 2, 3, 4, 5 }));
    // The shapes fit a radius of 2000. For the cylinder at 90 degrees the chord is 2 * 2000 * sin
    // 45 = 2828.4 and the depth 2000 * (1 - cos 45) = 585.8, shown as 2828 and 586. The dome
    // centre lies at 1000 + 1500 - 2000 = 500.
    const std::map<QString, QString> shown {
        { "plane_height", "1000 mm" },
        { "plane_width", "2000 mm" },
        { "plane_bottom", "1000 mm" },
        { "cylinder_s", "2828 mm" },
        { "cylinder_t", "586 mm" },
        { "cylinder_radius", "2000 mm" },
        { "cylinder_angle", "90.0 °" },
        { "sphere_s", "2449 mm" },
        { "sphere_t", "507 mm" },
        { "sphere_h0", "-1000 mm" },
        { "sphere_h1", "1732 mm" },
        { "dome_s", "3464 mm" },
        { "dome_height", "1000 mm" },
        { "dome_bottom", "1500 mm" },
        { "dome_posZ", "500 mm" },
    };
    // Comparing the text instead of the value also pins the unit and the number of decimals.
    for (const auto& entry : shown)
        EXPECT_EQ(field(widget, entry.first)->text(), entry.second) << entry.first.toStdString();
    EXPECT_EQ(meshInfo(widget)->text(), QStringLiteral("Triangles: 0 Vertices: 0 UVs: 0 Normals: 0"));
    EXPECT_TRUE(widget.mesh.coords.empty());
}

// Works in two passes over the table: the first collects one argument per row for a single Python
// run, the second types the rows into widgets and compares them with the output lines.
TEST_F(SimpleScreenWidgetTest, TypedMeasuresGiveRadiusAndAnglesAsPythonsMath)
{
    QStringList args;
    for (const DerivationCase& c : kDerivations) {
        // Each case starts from a fresh widget: its start fields complete what the case types.
        SimpleScreenWidget fresh;
        QStringList typed;
        const QString prefix = QString::fromLatin1(c.shape) + "_";
        // Derived fields of the shape go along as well; the model just reads the ones its branch
        // needs.
        for (QDoubleSpinBox* box : fresh.findChildren<QDoubleSpinBox*>())
            if (box->objectName().startsWith(prefix))
                typed << box->objectName() + "=" + QString::number(box->value(), 'f', 1);
        // The typed values must come after the start values: the model stores the items in a
        // dictionary, where a later entry replaces an earlier one with the same name.
        for (const auto& entry : c.typed)
            typed << QString::fromLatin1(entry.first) + "=" + QString::number(entry.second, 'f', 1);
        args << QString::fromLatin1(c.shape) + "|" + typed.join(';');
    }
    int code = 0;
    QString errors;
    const QStringList lines
        = runPython(QString::fromUtf8(kModel), args, &code, &errors).trimmed().split('\n');
    // A code of -1 stands for a missing interpreter and skips the test; it has to be tested before
    // the assertion below, which would report it as a failure.
    if (code == -1)
        GTEST_SKIP() << "no python3";
    ASSERT_EQ(code, 0) << errors.toStdString();
    // Guards the indexing below, which expects one output line per row.
    ASSERT_EQ(lines.size(), int(std::size(kDerivations)));

    for (std::size_t i = 0; i < std::size(kDerivations); ++i) {
        const DerivationCase& c = kDerivations[i];
        SCOPED_TRACE(c.name);
        // This widget must start out like the one whose fields were sent to the model, because a
        // row need not type every measure. The dome row with height 0, for example, leaves
        // dome_bottom at its start value.
        SimpleScreenWidget fresh;
        fresh.show();
        // A field that the last typed value leaves keeps what the value before it derived.
        std::map<QString, double> before;
        for (const auto& entry : c.typed) {
            // The snapshot is taken again before every typed value, so after the loop it holds the
            // state just before the last one. In the row with cylinder depth 0, typing the chord
            // 2000 over the start depth 586 gives a radius of 1146; the depth 0 then divides by
            // zero, and 1146 has to stay.
            for (QDoubleSpinBox* box : fresh.findChildren<QDoubleSpinBox*>())
                before[box->objectName()] = box->value();
            QDoubleSpinBox* box = field(fresh, entry.first);
            // Typing needs the measured set enabled, which is how the widget starts.
            ASSERT_TRUE(box->isEnabled()) << entry.first;
            type(box, entry.second);
            // Catches a value that the field clamps or rejects, which would make the comparison
            // with the model meaningless.
            ASSERT_EQ(box->value(), entry.second) << entry.first;
        }
        for (const QString& item : lines[int(i)].split(';')) {
            const QStringList pair = item.split('=');
            ASSERT_EQ(pair.size(), 2);
            const double shownValue = field(fresh, pair[0])->value();
            // The model prints "keep" for a result that is infinite or not a number. The other
            // fields of that line are still compared: with cylinder depth 0 the radius is kept
            // while the angle becomes 0.
            if (pair[1] == QLatin1String("keep"))
                EXPECT_EQ(shownValue, before[pair[0]]) << pair[0].toStdString();
            else
                EXPECT_DOUBLE_EQ(shownValue, pair[1].toDouble()) << pair[0].toStdString();
        }
        for (const auto& entry : c.known)
            EXPECT_DOUBLE_EQ(field(fresh, entry.first)->value(), entry.second) << entry.first;
    }
}

// A checked box enables the measured fields and disables the derived ones, and an unchecked box
// does the reverse, so exactly one of the two sets can be typed into.
TEST_F(SimpleScreenWidgetTest, GuessBoxesSwitchWhichSetIsTyped)
{
    struct Case
    {
        const char* box;
        std::vector<const char*> measured;
        std::vector<const char*> derived;
    };
    const Case cases[] = {
        { "cylinder_guess", { "cylinder_s", "cylinder_t" }, { "cylinder_radius", "cylinder_angle" } },
        { "sphere_guess", { "sphere_s", "sphere_t", "sphere_h0", "sphere_h1" },
            { "sphere_radius", "sphere_heading", "sphere_pitchMin", "sphere_pitchMax" } },
        { "dome_guess", { "dome_s", "dome_height", "dome_bottom" },
            { "dome_radius", "dome_pitchMin", "dome_posZ" } },
    };
    widget.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QCheckBox* box = widget.findChild<QCheckBox*>(c.box);
        // The first round clicks only if the box starts unchecked. The next two switch away and
        // back, so both directions are covered.
        for (bool checked : { true, false, true }) {
            if (box->isChecked() != checked) {
                // A mouse click needs a visible target, so the page holding the box is brought to
                // the front first.
                pages(widget)->setCurrentWidget(box->parentWidget());
                // The click lands near the left edge, on the indicator. A check box can be wider
                // than its label, and a click in its middle may then fall beside the part that
                // reacts.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            }
            ASSERT_EQ(box->isChecked(), checked);
            for (const char* name : c.measured)
                EXPECT_EQ(field(widget, name)->isEnabled(), checked) << name;
            for (const char* name : c.derived)
                EXPECT_EQ(field(widget, name)->isEnabled(), !checked) << name;
        }
    }
}

// Goes the other way from typing: radius and angle are set from code, and chord and depth must
// follow although the radius field is disabled.
TEST_F(SimpleScreenWidgetTest, OwnersSetTheCylinderAndOnlyDerivedFieldsFollow)
{
    ASSERT_FALSE(formChild<QDoubleSpinBox>(widget, "cylinder_radius")->isEnabled());
    // At 90 degrees a radius of 1000 gives the chord 1414.2 and the depth 292.9.
    widget.setCylinderRadius(1000);
    EXPECT_EQ(formChild<QDoubleSpinBox>(widget, "cylinder_s")->text(), QStringLiteral("1414 mm"));
    EXPECT_EQ(formChild<QDoubleSpinBox>(widget, "cylinder_t")->text(), QStringLiteral("293 mm"));
    widget.setCylinderAngle(180);
    // The exact 2000 and 1000 show that the radius was not derived back from the rounded fields.
    // From 1414 and 293 it would come out as 999.5, shown as 999, and the half circle would then
    // measure 1998 by 999.
    EXPECT_EQ(formChild<QDoubleSpinBox>(widget, "cylinder_s")->value(), 2000);
    EXPECT_EQ(formChild<QDoubleSpinBox>(widget, "cylinder_t")->value(), 1000);

    std::map<QString, double> before;
    for (QDoubleSpinBox* box : widget.findChildren<QDoubleSpinBox*>())
        before[box->objectName()] = box->value();
    widget.show();
    // These fields feed no derivation, so typing into them must change nothing but themselves.
    const char* const unconnected[] = { "sphere_posZ", "plane_height", "plane_width", "plane_bottom",
        "cylinder_height", "cylinder_bottom" };
    for (const char* name : unconnected) {
        pages(widget)->setCurrentWidget(field(widget, name)->parentWidget());
        type(field(widget, name), 1234);
        // Records the typed value as the expected one, so the loop below can compare every spin
        // box and notice a change in any other.
        before[name] = 1234;
    }
    for (QDoubleSpinBox* box : widget.findChildren<QDoubleSpinBox*>())
        EXPECT_EQ(box->value(), before[box->objectName()]) << box->objectName().toStdString();
}

// Offering a list of types fills the chooser in that order, and the page follows the type behind
// the chosen entry rather than its index.
TEST_F(SimpleScreenWidgetTest, AvailableTypesFillTheChooserAndPickPages)
{
    widget.show();
    widget.setAvailableTypes({ 1, 2, 4 });
    QStringList names;
    for (int i = 0; i < screenType(widget)->count(); ++i)
        names << screenType(widget)->itemText(i);
    EXPECT_EQ(names, (QStringList { "Plane", "Cylinder", "Sphere Segment" }));
    EXPECT_EQ(screenType(widget)->currentIndex(), 0);
    EXPECT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pagePlanar"));

    screenType(widget)->setFocus();
    // Two steps down lead from index 0 to index 2, which here is type 4 and therefore the sphere
    // page.
    QTest::keyClick(screenType(widget), Qt::Key_Down);
    QTest::keyClick(screenType(widget), Qt::Key_Down);
    EXPECT_EQ(screenType(widget)->currentText(), QStringLiteral("Sphere Segment"));
    EXPECT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pageSphere"));

    // With nothing to choose, the page shown last stays in place.
    widget.setAvailableTypes({});
    EXPECT_EQ(screenType(widget)->count(), 0);
    EXPECT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pageSphere"));

    widget.setAvailableTypes({ 0, 5 });
    EXPECT_EQ(screenType(widget)->itemText(0), QStringLiteral("Perspective"));
    EXPECT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pageSphere"))
        << "type 0 has no page";
    // Index 1 is type 5 in this list, so the page changes to the mesh.
    screenType(widget)->setCurrentIndex(1);
    EXPECT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pageMesh"));
}

TEST_F(SimpleScreenWidgetTest, MarkersHideAndShowTogether)
{
    widget.show();
    // The list is fetched once and used throughout, because the buttons are hidden and shown
    // again, not rebuilt.
    const QList<QRadioButton*> buttons = widget.findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 18);
    for (const char* first : { "plane_marker0", "cylinder_marker0", "sphere_marker0" })
        EXPECT_TRUE(widget.findChild<QRadioButton*>(first)->isChecked()) << first;
    widget.setMarkersVisible(false);
    // isHidden() reports whether the button itself was hidden. isVisible() would not do here, as
    // it is false for every button on a page that is not current.
    for (QRadioButton* button : buttons)
        EXPECT_TRUE(button->isHidden()) << button->objectName().toStdString();
    widget.setMarkersVisible(true);
    for (QRadioButton* button : buttons)
        EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
}

namespace {

// The member order matters: members are destroyed in reverse, so the widget goes first, then the
// prompt handler, and last the list the handler writes to.
class SimpleScreenWidgetMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        // Prompts are recorded as "title|text" and answered with Ok, so no message box blocks the
        // test and a test can also check that none was asked for.
        boxes = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& request) {
            shown << request.title + "|" + request.text;
            return UserPrompt::Ok;
        });
        widget.show();
        // Index 4 is the fifth entry of the start list, type 5, whose page is the mesh.
        screenType(widget)->setCurrentIndex(4);
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // Writing a name again replaces the file, which the re-read test uses to change a mesh behind
    // the widget's back.
    QString write(const QString& name, const QByteArray& text) { return writeFile(folder, name, text); }

    // Types the path into the file field and leaves it with Return, as a user does.
    void typePath(const QString& path)
    {
        meshFile(widget)->setFocus();
        QTest::keyClick(meshFile(widget), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(meshFile(widget), path);
        QTest::keyClick(meshFile(widget), Qt::Key_Return);
    }

    // Gives the largest coordinate on x for axis 0, y for 1 and z for anything else. An empty mesh
    // returns the start value -1e300, which no expected value matches.
    double largest(int axis) const
    {
        double m = -1e300;
        for (const amath::Avec3<double>& p : widget.mesh.coords)
            m = std::max(m, axis == 0 ? p.x : axis == 1 ? p.y : p.z);
        return m;
    }

    QString folder;
    QStringList shown;
    std::unique_ptr<UserPrompt::ScopedHandler> boxes;
    SimpleScreenWidget widget;
};

} // namespace

TEST_F(SimpleScreenWidgetMeshTest, TypedFileIsReadInMetresWithYUpAndCounted)
{
    ASSERT_EQ(pages(widget)->currentWidget(), formChild<QWidget>(widget, "pageMesh"));
    EXPECT_EQ(formChild<QComboBox>(widget, "mesh_units")->currentText(), QStringLiteral("meter"));
    EXPECT_EQ(
        formChild<QComboBox>(widget, "mesh_axis")->currentText(), QStringLiteral("x-right, y-up, z-back"));
    const QString path = write("square.obj", kSquare);
    typePath(path);
    ASSERT_EQ(widget.mesh.coords.size(), 4u);
    // In metres a file unit becomes 1000 mm. With y up the file's y runs along the mesh's z, so a
    // flat square in the file's x-y plane stands upright with y = 0.
    for (const amath::Avec3<double>& p : widget.mesh.coords) {
        EXPECT_EQ(p.y, 0.0);
        EXPECT_TRUE(p.x == 0.0 || p.x == 1000.0);
        EXPECT_TRUE(p.z == 0.0 || p.z == 1000.0);
    }
    // Turning the file's x to x and y to z takes its z to -y, which is where the normals point.
    for (const amath::Avec3<double>& n : widget.mesh.normals)
        EXPECT_TRUE(n.x == 0.0 && n.y == -1.0 && n.z == 0.0);
    EXPECT_EQ(meshInfo(widget)->text(), QStringLiteral("Triangles: 2 Vertices: 4 UVs: 0 Normals: 4"));
    EXPECT_EQ(meshFile(widget)->text(), path);
    EXPECT_TRUE(shown.isEmpty());

    // A new unit reads the file again: the file, changed meanwhile, decides, not the last result.
    write("square.obj", "v 0 0 0\nv 2 0 0\nv 2 2 0\nf 1 2 3\n");
    formChild<QComboBox>(widget, "mesh_units")->setFocus();
    QTest::keyClick(formChild<QComboBox>(widget, "mesh_units"), Qt::Key_Up); // centimeter
    ASSERT_EQ(formChild<QComboBox>(widget, "mesh_units")->currentText(), QStringLiteral("centimeter"));
    // Three vertices instead of four prove that the file was read again; scaling the stored mesh
    // would have kept four.
    EXPECT_EQ(widget.mesh.coords.size(), 3u);
    // The coordinate 2 is 20 mm in centimetres, and 2 mm after the next step up.
    EXPECT_EQ(largest(0), 20.0);
    EXPECT_EQ(largest(2), 20.0);
    QTest::keyClick(formChild<QComboBox>(widget, "mesh_units"), Qt::Key_Up); // millimeter
    EXPECT_EQ(largest(0), 2.0);
    formChild<QComboBox>(widget, "mesh_axis")->setFocus();
    QTest::keyClick(formChild<QComboBox>(widget, "mesh_axis"), Qt::Key_Down); // x-left, y-up, z-front
    // With x to the left the file's 2 becomes -2, so the largest x is the 0 of the first vertex,
    // while the height on z stays 2.
    EXPECT_EQ(largest(1), 0.0);
    EXPECT_EQ(largest(2), 2.0);
    EXPECT_EQ(largest(0), 0.0);

    // Clearing the name empties the mesh without a word.
    QTest::keyClick(meshFile(widget), Qt::Key_A, Qt::ControlModifier);
    // Backspace deletes the selection. typePath with an empty path would press no key between the
    // selection and Return and so leave the old name.
    QTest::keyClick(meshFile(widget), Qt::Key_Backspace);
    QTest::keyClick(meshFile(widget), Qt::Key_Return);
    ASSERT_TRUE(meshFile(widget)->text().isEmpty());
    EXPECT_TRUE(widget.mesh.coords.empty());
    EXPECT_EQ(meshInfo(widget)->text(), QStringLiteral("Triangles: 0 Vertices: 0 UVs: 0 Normals: 0"));
    EXPECT_TRUE(shown.isEmpty());
}

// A failed import must report once and leave mesh, path and summary as the last good read set
// them, so that the four always describe the same file.
TEST_F(SimpleScreenWidgetMeshTest, FailedReadsShowTheReasonAndKeepTheMesh)
{
    const QString good = write("square.obj", kSquare);
    typePath(good);
    ASSERT_EQ(widget.mesh.coords.size(), 4u);
    const math::CMesh before = widget.mesh;
    const QString info = meshInfo(widget)->text();
    struct Case
    {
        const char* name;
        QString path;
    };
    // Single precision ends near 3.4e38, so 1e39 parses as a double but does not fit the narrower
    // type.
    const Case cases[] = {
        { "missing file", QDir(folder).filePath("absent.obj") },
        { "coordinate beyond single precision",
            write("huge.obj", "v 0 0 0\nv 1e39 0 0\nv 1 1 0\nf 1 2 3\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        // Calling the import directly leaves the file field untouched, so the field is still
        // expected to name the good file.
        widget.importReferenceMesh(c.path);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Import Mesh|Import failed:\n")))
            << shown[0].toStdString();
        // There must be a reason after the fixed words, but its wording is left open.
        EXPECT_GT(shown[0].size(), QStringLiteral("Import Mesh|Import failed:\n").size());
        EXPECT_EQ(points(widget.mesh.coords), points(before.coords));
        EXPECT_EQ(widget.mesh.indices, before.indices);
        EXPECT_EQ(meshFile(widget)->text(), good);
        EXPECT_EQ(meshInfo(widget)->text(), info);
    }
}

TEST_F(SimpleScreenWidgetMeshTest, ChooserOffersAllFormatsAndCancelChangesNothing)
{
    const QString good = write("square.obj", kSquare);
    std::vector<UserPrompt::FileRequest> asked;
    // Captured by reference, so the test changes the chooser's answer between clicks; an empty
    // answer means cancel.
    QString answer;
    const UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked.push_back(request);
        return answer;
    });
    QTest::mouseClick(formChild<QPushButton>(widget, "mesh_load"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Open);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Load Geometry"));
    EXPECT_TRUE(asked[0].selectedFilter.startsWith(QStringLiteral("All Formats (*.obj *.stl")));
    // The preselected filter has to match one of the ";;" parts word for word. It differs from the
    // first entry in the list, which is the WaveFront one.
    EXPECT_TRUE(asked[0].filter.split(";;").contains(asked[0].selectedFilter));
    EXPECT_TRUE(asked[0].filter.startsWith(QStringLiteral("WaveFront Object (*.obj);;")));
    EXPECT_TRUE(widget.mesh.coords.empty());
    EXPECT_TRUE(meshFile(widget)->text().isEmpty());

    answer = good;
    QTest::mouseClick(formChild<QPushButton>(widget, "mesh_load"), Qt::LeftButton);
    EXPECT_EQ(widget.mesh.coords.size(), 4u);
    EXPECT_EQ(meshFile(widget)->text(), good);
    // The second request was made before any mesh was loaded, so it has no start folder. The third
    // one, below, starts from the path loaded by the second.
    EXPECT_EQ(asked.back().folder, QString());
    answer.clear();
    QTest::mouseClick(formChild<QPushButton>(widget, "mesh_load"), Qt::LeftButton);
    EXPECT_EQ(asked.back().folder, good);
    EXPECT_EQ(widget.mesh.coords.size(), 4u);
    EXPECT_TRUE(shown.isEmpty());
}

// The import runs on a pool thread behind a busy dialog. After a cancel the caller goes on at
// once, and the finished read must not touch the widget.
TEST_F(SimpleScreenWidgetMeshTest, CancelledSlowReadKeepsTheMeshAndDropsTheLateResult)
{
    const QString good = write("square.obj", kSquare);
    typePath(good);
    ASSERT_EQ(widget.mesh.coords.size(), 4u);
    // The grid must take long enough to read for the busy dialog to appear; the assertion on
    // busy.seen tells when it did not.
    const QString slow = write("grid.obj", gridObj(500));

    BusyDialogCancel busy(&widget);
    widget.importReferenceMesh(slow);
    busy.stop();
    ASSERT_TRUE(busy.seen) << "the read was over before the busy dialog showed";
    EXPECT_EQ(busy.title, QStringLiteral("Import Mesh"));
    // Cancel does not wait for the read.
    EXPECT_GT(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_EQ(widget.mesh.coords.size(), 4u);
    EXPECT_EQ(meshFile(widget)->text(), good);

    // The read runs on; when it ends, its mesh goes nowhere.
    QThreadPool::globalInstance()->waitForDone(60000);
    // Delivers events the finished worker may have queued for this thread. Without this the checks
    // below would run before a late result had its chance to arrive.
    QApplication::processEvents();
    EXPECT_EQ(widget.mesh.coords.size(), 4u);
    EXPECT_EQ(meshFile(widget)->text(), good);
    EXPECT_EQ(meshInfo(widget)->text(), QStringLiteral("Triangles: 2 Vertices: 4 UVs: 0 Normals: 4"));
    EXPECT_TRUE(shown.isEmpty());
}
