/*
 * Drives a form of twelve spin boxes for position, rotation, scale and pivot, both as its owner
 * does, by setting values, and as a user does, by sending keys. Boxes and labels are found by
 * object name, and one table of fields gives the order for the tab chain, the signals and the
 * expected values. A SignalLog attached to the form separates the two kinds of change: setting a
 * value may raise valueChanged() alone, while a finished edit raises the field's own signal and
 * then editingFinished().
 */
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/widgets/Transform3dEdit.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <iterator>
#include <utility>

using amath::Avec3;
using amath::Ctransform3D;

namespace {

// Ties a box's object name to the signal its edit raises. The member pointer is what gets
// connected, and the name is what the log records, since a pointer cannot be printed in a failure
// message.
struct Field
{
    const char* box;
    void (Transform3dEdit::*signal)();
    const char* signalName;
};

// In tab order, which is also the order of the form's columns.
const Field kFields[] = {
    { "posX", &Transform3dEdit::positionXEdited, "positionXEdited" },
    { "posY", &Transform3dEdit::positionYEdited, "positionYEdited" },
    { "posZ", &Transform3dEdit::positionZEdited, "positionZEdited" },
    { "heading", &Transform3dEdit::headingEdited, "headingEdited" },
    { "pitch", &Transform3dEdit::pitchEdited, "pitchEdited" },
    { "bank", &Transform3dEdit::bankEdited, "bankEdited" },
    { "scaleX", &Transform3dEdit::scaleXEdited, "scaleXEdited" },
    { "scaleY", &Transform3dEdit::scaleYEdited, "scaleYEdited" },
    { "scaleZ", &Transform3dEdit::scaleZEdited, "scaleZEdited" },
    { "pivotX", &Transform3dEdit::pivotXEdited, "pivotXEdited" },
    { "pivotY", &Transform3dEdit::pivotYEdited, "pivotYEdited" },
    { "pivotZ", &Transform3dEdit::pivotZEdited, "pivotZEdited" },
};

QDoubleSpinBox* box(Transform3dEdit& edit, const char* name)
{
    auto* found = edit.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
    // The fatal gtest assertions work in void functions only, so a missing box is recorded as a
    // failure and still returned as null. A caller that goes on to use the box has to check it.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The expected texts have a decimal point whatever the machine's locale.
void useCLocale(Transform3dEdit& edit)
{
    edit.setLocale(QLocale::c());
}

// The field signals and editingFinished() by name in the order they came; valueChanged() counted apart.
struct SignalLog
{
    explicit SignalLog(Transform3dEdit& edit)
    {
        // The lambda copies f and keeps a pointer to this log, so the log has to stay where it was
        // constructed while the form can still emit.
        for (const Field& f : kFields)
            QObject::connect(
                &edit, f.signal, &context, [this, f] { edits << QString::fromLatin1(f.signalName); });
        QObject::connect(&edit, &Transform3dEdit::editingFinished, &context,
            [this] { edits << QStringLiteral("editingFinished"); });
        QObject::connect(&edit, &Transform3dEdit::valueChanged, &context, [this] { ++valueChanges; });
    }
    void clear()
    {
        edits.clear();
        valueChanges = 0;
    }

    QStringList edits;
    int valueChanges = 0;
    // Declared last, so the connections go before the log they write to.
    QObject context;
};

// What a user does: select the box's text, type over it and press Return.
void typeAndReturn(QDoubleSpinBox* box, const char* text)
{
    // Selecting everything first makes the typed text replace the old value. The keys then arrive
    // one at a time, so the box can refuse a single character, and Return finishes the edit.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::fromLatin1(text));
    QTest::keyClick(box, Qt::Key_Return);
}

// Every one of the twelve values set, none of them round.
Ctransform3D sampleTransform()
{
    // The values fit the decimals of the boxes, one for millimetres, two for angles and four for
    // scale, so a trip through the form loses nothing and can be compared closely.
    Ctransform3D model;
    model.setPos(1234.5, -250.0, 3000.2);
    model.setHeading(45.25);
    model.setPitch(-12.5);
    model.setBank(7.75);
    model.setScale(1.5, 0.25, -2.0);
    model.setPivot(10.0, 20.5, -30.1);
    return model;
}

TEST(Transform3dEdit, FreshFormShowsDefaultsInFourRowsOfEightColumns)
{
    Transform3dEdit edit;
    useCLocale(edit);
    EXPECT_EQ(edit.windowTitle(), QStringLiteral("Form"));
    auto* grid = edit.findChild<QGridLayout*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->columnCount(), 8);
    auto cellOf = [grid](QWidget* w) {
        // Row and column start at -1, which is no cell of the grid. The spans are needed for the
        // call but not used.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
        return std::make_pair(row, column);
    };

    const struct
    {
        const char* label;
        const char* text;
        int column;
    } headings[] = {
        { "label_position", "Position", 1 },
        { "label_rotation", "Rotation", 3 },
        { "label_scale", "Scale", 5 },
        { "label_pivot", "Pivot", 7 },
    };
    for (const auto& h : headings) {
        auto* label = edit.findChild<QLabel*>(QString::fromLatin1(h.label));
        ASSERT_NE(label, nullptr) << h.label;
        EXPECT_EQ(label->text(), QString::fromLatin1(h.text));
        EXPECT_EQ(cellOf(label), std::make_pair(0, h.column)) << h.label;
        EXPECT_EQ(grid->columnStretch(h.column), 1) << h.label;
        // The column to the left holds the axis labels; without stretch it stays narrow and the
        // extra width goes to the boxes.
        EXPECT_EQ(grid->columnStretch(h.column - 1), 0) << h.label;
    }

    const struct
    {
        const char* box;
        int row, column;
        const char* label;
        const char* labelText;
        // The expected text also fixes the decimals and the suffix: one decimal with mm, two with
        // the degree sign, four for scale.
        const char* shown;
        const char* toolTip;
    } cells[] = {
        { "posX", 1, 1, "label_posX", "X:", "0.0 mm", "X" },
        { "posY", 2, 1, "label_posY", "Y:", "0.0 mm", "Y (Depth)" },
        { "posZ", 3, 1, "label_posZ", "Z:", "0.0 mm", "Z (Height)" },
        { "heading", 1, 3, "label_heading", "H:", "0.00°", "Heading (Yaw)" },
        { "pitch", 2, 3, "label_pitch", "P:", "0.00°", "Pitch" },
        { "bank", 3, 3, "label_bank", "B:", "0.00°", "Bank (Roll)" },
        { "scaleX", 1, 5, "label_scaleX", "X:", "1.0000", "X" },
        { "scaleY", 2, 5, "label_scaleY", "Y:", "1.0000", "Y" },
        { "scaleZ", 3, 5, "label_scaleZ", "Z:", "1.0000", "Z" },
        { "pivotX", 1, 7, "label_pivotX", "X:", "0.0 mm", "X" },
        { "pivotY", 2, 7, "label_pivotY", "Y:", "0.0 mm", "Y" },
        { "pivotZ", 3, 7, "label_pivotZ", "Z:", "0.0 mm", "Z" },
    };
    for (const auto& c : cells) {
        QDoubleSpinBox* b = box(edit, c.box);
        ASSERT_NE(b, nullptr);
        // The degree sign takes two bytes in UTF-8, which fromLatin1() would turn into two
        // characters.
        EXPECT_EQ(b->text(), QString::fromUtf8(c.shown)) << c.box;
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(c.toolTip)) << c.box;
        EXPECT_EQ(b->buttonSymbols(), QAbstractSpinBox::NoButtons) << c.box;
        EXPECT_TRUE(b->isAccelerated()) << c.box;
        EXPECT_EQ(b->correctionMode(), QAbstractSpinBox::CorrectToNearestValue) << c.box;
        EXPECT_EQ(cellOf(b), std::make_pair(c.row, c.column)) << c.box;
        auto* label = edit.findChild<QLabel*>(QString::fromLatin1(c.label));
        ASSERT_NE(label, nullptr) << c.label;
        EXPECT_EQ(label->text(), QString::fromLatin1(c.labelText));
        EXPECT_EQ(cellOf(label), std::make_pair(c.row, c.column - 1)) << c.label;
    }
    EXPECT_EQ(edit.getPosition(), Avec3<double>(0, 0, 0));
    EXPECT_EQ(edit.getRotation(), Avec3<double>(0, 0, 0));

    // Tab runs down each column, left to right.
    QStringList chain;
    QWidget* const first = box(edit, "posX");
    QWidget* w = first;
    // Qt's focus chain is a ring, so the walk ends when it comes back to posX. It also passes
    // through widgets that are not spin boxes, such as labels, and the cast leaves those out.
    do {
        if (qobject_cast<QDoubleSpinBox*>(w))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != first);
    QStringList expected;
    for (const Field& f : kFields)
        expected << QString::fromLatin1(f.box);
    EXPECT_EQ(chain, expected);
}

TEST(Transform3dEdit, RangesDecimalsAndWrapping)
{
    // A value set by the owner is clamped to the range and rounded to the box's decimals; a step past a
    // limit stops there, or wraps for the angles.
    const struct
    {
        const char* box;
        double set;
        Qt::Key key; // Qt::Key_unknown: no step
        // What is left after setting and stepping. A step is one unit of the last decimal: pivotZ
        // rounds 1.23456 to 1.2, and Down takes off 0.1 to give 1.1. Heading at 360 would step to
        // 360.01 and wraps to -360, while posX at its limit stays there.
        double value;
        const char* shown;
    } cases[] = {
        { "posX", 9999999, Qt::Key_Up, 9999999, "9999999.0 mm" },
        { "posY", -9999999, Qt::Key_Down, -9999999, "-9999999.0 mm" },
        { "posZ", 1.23456, Qt::Key_unknown, 1.2, "1.2 mm" },
        { "posZ", 1e9, Qt::Key_unknown, 9999999, "9999999.0 mm" },
        { "posX", 0.5, Qt::Key_Up, 0.6, "0.6 mm" },
        { "heading", 360, Qt::Key_Up, -360, "-360.00°" },
        { "pitch", -360, Qt::Key_Down, 360, "360.00°" },
        { "bank", 360, Qt::Key_Up, -360, "-360.00°" },
        { "heading", 1.23456, Qt::Key_unknown, 1.23, "1.23°" },
        { "pitch", 10, Qt::Key_Up, 10.01, "10.01°" },
        { "scaleX", 100, Qt::Key_Up, 100, "100.0000" },
        { "scaleY", -100, Qt::Key_Down, -100, "-100.0000" },
        { "scaleZ", 250, Qt::Key_unknown, 100, "100.0000" },
        { "scaleY", 1.23456, Qt::Key_unknown, 1.2346, "1.2346" },
        { "scaleZ", 1, Qt::Key_Down, 0.9999, "0.9999" },
        { "pivotX", 9999999, Qt::Key_Up, 9999999, "9999999.0 mm" },
        { "pivotY", -1e9, Qt::Key_unknown, -9999999, "-9999999.0 mm" },
        { "pivotZ", 1.23456, Qt::Key_Down, 1.1, "1.1 mm" },
    };
    for (const auto& c : cases) {
        Transform3dEdit edit;
        useCLocale(edit);
        QDoubleSpinBox* b = box(edit, c.box);
        ASSERT_NE(b, nullptr);
        b->setValue(c.set);
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(b, c.key);
        EXPECT_DOUBLE_EQ(b->value(), c.value) << c.box << " " << c.set;
        EXPECT_EQ(b->text(), QString::fromUtf8(c.shown)) << c.box << " " << c.set;
    }
}

TEST(Transform3dEdit, OwnerSettingAValueEmitsOnlyValueChanged)
{
    Transform3dEdit edit;
    SignalLog log(edit);
    for (const Field& f : kFields) {
        QDoubleSpinBox* b = box(edit, f.box);
        ASSERT_NE(b, nullptr);
        // 2.5 differs from the defaults 0 and 1 and lies within the range of all the boxes, so the
        // first call is a real change. 2.50001 rounds back to 2.5 even at the four decimals of the
        // scale boxes.
        b->setValue(2.5);
        EXPECT_EQ(log.valueChanges, 1) << f.box;
        b->setValue(2.5);
        // Rounds to the value the box already shows.
        b->setValue(2.50001);
        EXPECT_EQ(log.valueChanges, 1) << f.box;
        EXPECT_TRUE(log.edits.isEmpty()) << f.box << ": " << log.edits.join(' ').toStdString();
        log.clear();
    }
}

TEST(Transform3dEdit, FilledFromATransformReadsBackTheSameTransform)
{
    const Ctransform3D model = sampleTransform();

    Transform3dEdit edit;
    SignalLog log(edit);
    const std::pair<const char*, double> values[] = {
        { "posX", model.getPos().x },
        { "posY", model.getPos().y },
        { "posZ", model.getPos().z },
        { "heading", model.getHeading() },
        { "pitch", model.getPitch() },
        { "bank", model.getBank() },
        { "scaleX", model.getScale().x },
        { "scaleY", model.getScale().y },
        { "scaleZ", model.getScale().z },
        { "pivotX", model.getPivot().x },
        { "pivotY", model.getPivot().y },
        { "pivotZ", model.getPivot().z },
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& v : values)
            box(edit, v.first)->setValue(v.second);
    // Once per box: the second pass changed nothing.
    EXPECT_EQ(log.valueChanges, 12);
    EXPECT_TRUE(log.edits.isEmpty()) << log.edits.join(' ').toStdString();

    EXPECT_EQ(edit.getPosition(), model.getPos());
    EXPECT_EQ(edit.getRotation(), Avec3<double>(model.getHeading(), model.getPitch(), model.getBank()));
    // Scale and pivot are read from the boxes themselves, position and rotation through the form's
    // getters.
    auto boxes = [&edit](const char* x, const char* y, const char* z) {
        return Avec3<double>(box(edit, x)->value(), box(edit, y)->value(), box(edit, z)->value());
    };
    Ctransform3D back;
    back.setPos(edit.getPosition());
    // The rotation vector carries heading, pitch and bank in x, y and z.
    back.setHeading(edit.getRotation().x);
    back.setPitch(edit.getRotation().y);
    back.setBank(edit.getRotation().z);
    back.setScale(boxes("scaleX", "scaleY", "scaleZ"));
    back.setPivot(boxes("pivotX", "pivotY", "pivotZ"));
    EXPECT_TRUE(back.getMatrix().isApprox(model.getMatrix(), 1e-12));
}

TEST(Transform3dEdit, ShowsATransformInTheTwelveBoxesAndWritesTheTypedOnesBack)
{
    const Ctransform3D model = sampleTransform();

    Transform3dEdit edit;
    useCLocale(edit);
    edit.show();
    edit.showTransform(model);
    // In the order of kFields, because the loop pairs the two by index.
    const double shown[] = { 1234.5, -250.0, 3000.2, 45.25, -12.5, 7.75, 1.5, 0.25, -2.0, 10.0, 20.5, -30.1 };
    for (std::size_t i = 0; i < std::size(kFields); ++i)
        EXPECT_DOUBLE_EQ(box(edit, kFields[i].box)->value(), shown[i]) << kFields[i].box;

    Ctransform3D back;
    edit.applyTo(back);
    EXPECT_TRUE(back.getMatrix().isApprox(model.getMatrix(), 1e-12));
    typeAndReturn(box(edit, "posX"), "-75.5");
    typeAndReturn(box(edit, "scaleZ"), "3");
    // The second call writes into a transform that is already filled. The two typed values must
    // arrive, and the fields nobody touched must come out as they were shown before.
    edit.applyTo(back);
    EXPECT_EQ(back.getPos(), Avec3<double>(-75.5, -250.0, 3000.2));
    EXPECT_EQ(back.getScale(), Avec3<double>(1.5, 0.25, 3.0));
    EXPECT_EQ(back.getPivot(), model.getPivot());
    EXPECT_DOUBLE_EQ(back.getHeading(), 45.25);
}

TEST(Transform3dEdit, WithoutScaleAndPivotOnlyThePoseIsShown)
{
    Transform3dEdit edit;
    edit.hideScaleAndPivot();
    // isVisible() is true only when the parent is shown as well, so without this call the six pose
    // boxes would count as hidden.
    edit.show();
    // The first six entries of kFields are position and rotation, the six after them scale and
    // pivot.
    for (std::size_t i = 0; i < std::size(kFields); ++i)
        EXPECT_EQ(box(edit, kFields[i].box)->isVisible(), i < 6) << kFields[i].box;
    for (const char* caption : { "label_scale", "label_pivot", "label_scaleX", "label_pivotZ" })
        EXPECT_FALSE(edit.findChild<QLabel*>(QLatin1String(caption))->isVisible()) << caption;
    EXPECT_TRUE(edit.findChild<QLabel*>(QStringLiteral("label_position"))->isVisible());
}

// Types into the twelve boxes in turn and checks the value that the accepted keys leave. In posZ
// the last 5 of 300.25 would be a second decimal and is dropped, leaving 300.2. In scaleY the 3 of
// 123 would pass the limit of 100, leaving 12. In pivotZ the eighth 9 is refused, leaving 9999999.
TEST(Transform3dEdit, UserEditEmitsItsFieldSignalThenEditingFinished)
{
    // Typed text beyond a box's decimals or range is refused key by key, as the user sees it.
    const std::pair<const char*, double> typed[] = {
        { "1500.5", 1500.5 },
        { "-2750", -2750 },
        { "300.25", 300.2 },
        { "10", 10 },
        { "20", 20 },
        { "30", 30 },
        { "2.5", 2.5 },
        { "123", 12 },
        { "-0.125", -0.125 },
        { "-40.5", -40.5 },
        { "0.05", 0.0 },
        { "99999999", 9999999 },
    };
    static_assert(std::size(typed) == std::size(kFields), "one typed value per box");

    Transform3dEdit edit;
    useCLocale(edit);
    edit.show();
    SignalLog log(edit);
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const Field& f = kFields[i];
        QDoubleSpinBox* b = box(edit, f.box);
        ASSERT_NE(b, nullptr);
        // The order counts: an owner hears which field was edited before the general signal
        // arrives.
        const QStringList once = { QString::fromLatin1(f.signalName), QStringLiteral("editingFinished") };
        typeAndReturn(b, typed[i].first);
        EXPECT_EQ(log.edits, once) << f.box;
        EXPECT_DOUBLE_EQ(b->value(), typed[i].second) << f.box;
        log.clear();
        // Return without a change still reports the edit, so owners can write back on every one.
        QTest::keyClick(b, Qt::Key_Return);
        EXPECT_EQ(log.edits, once) << f.box;
        EXPECT_DOUBLE_EQ(b->value(), typed[i].second) << f.box;
        log.clear();
    }
    EXPECT_EQ(edit.getPosition(), Avec3<double>(1500.5, -2750, 300.2));
    EXPECT_EQ(edit.getRotation(), Avec3<double>(10, 20, 30));

    // Called without one of the boxes as sender, it names no field.
    ASSERT_TRUE(QMetaObject::invokeMethod(&edit, "onUiEditingFinished"));
    // invokeMethod() calls the slot directly, so there is no sending box to look up and no field
    // signal can be chosen, but the general one must still come.
    EXPECT_EQ(log.edits, QStringList { QStringLiteral("editingFinished") });
}

} // namespace
