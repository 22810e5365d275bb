/*
 * Drives the fadeout editor by keyboard and clicks, and checks when it emits settingsEdited, which
 * page it shows and which numbers its boxes accept. Each test gets a fresh, shown and active
 * editor from the fixture and finds the fields by object name. The usual path is to choose a type,
 * which turns the stacked page, then focus a box on that page, clear the spy and type. That order
 * matters, because leaving a box finishes its edit once more and would otherwise be counted with
 * the next one.
 */
#include "apps/plover/widgets/FadeoutEditor.h"
#include "core/blending/RectangularFadeout.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using editorclicks::type;

namespace {

class FadeoutEditorTest : public ::testing::Test
{
protected:
    // Keyboard focus belongs to the active window, so the editor is shown and made active before a
    // test calls setFocus.
    void SetUp() override
    {
        editor.show();
        QApplication::setActiveWindow(&editor);
    }

    // Shows the page of `index` the way a user does, with the keyboard on the type box.
    void chooseType(int index)
    {
        QComboBox* box = field<QComboBox>("cb_fadeoutType");
        box->setFocus();
        // Each key press moves the index by one, so going from 0 to 2 passes through page 1 and
        // changes the index twice. The index must exist in the box: past the last entry the key
        // changes nothing and the loop would not end.
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }

    std::vector<QDoubleSpinBox*> rectangularBoxes() const
    {
        return { field<QDoubleSpinBox>("sb_fadeoutTopStop"), field<QDoubleSpinBox>("sb_fadeoutTopStart"),
            field<QDoubleSpinBox>("sb_fadeoutLeftStop"), field<QDoubleSpinBox>("sb_fadeoutLeftStart"),
            field<QDoubleSpinBox>("sb_fadeoutRightStart"), field<QDoubleSpinBox>("sb_fadeoutRightStop"),
            field<QDoubleSpinBox>("sb_fadeoutBottomStart"), field<QDoubleSpinBox>("sb_fadeoutBottomStop") };
    }

    // The editor's field of that object name, found as a user's click would.
    template <typename T> T* field(const char* name) const { return formChild<T>(editor, name); }

    // Held by value: gtest builds a new fixture object for each test, so no type or number carries
    // over.
    FadeoutEditor editor;
};

} // namespace

// A box finishes its edit on Return and again when it loses the focus; each finish is announced.
TEST_F(FadeoutEditorTest, EveryUserEditAnnouncesItselfOnce)
{
    QSignalSpy edited(&editor, &FadeoutEditor::settingsEdited);
    // One key press takes the box from 0 to 1, hence exactly one signal.
    chooseType(1);
    EXPECT_EQ(edited.count(), 1);

    std::vector<QDoubleSpinBox*> boxes { field<QDoubleSpinBox>("sb_fadeoutStart"),
        field<QDoubleSpinBox>("sb_fadeoutStop") };
    for (QDoubleSpinBox* box : boxes) {
        box->setFocus();
        // Cleared after the focus has moved, since the box just left finishes its edit again at
        // that moment.
        edited.clear();
        type(box, QStringLiteral("0.25"));
        EXPECT_DOUBLE_EQ(box->value(), 0.25) << box->objectName().toStdString();
        EXPECT_EQ(edited.count(), 1) << box->objectName().toStdString();
    }

    chooseType(2);
    edited.clear();
    for (QDoubleSpinBox* box : rectangularBoxes()) {
        box->setFocus();
        edited.clear();
        type(box, QStringLiteral("0.5"));
        EXPECT_DOUBLE_EQ(box->value(), 0.5) << box->objectName().toStdString();
        EXPECT_EQ(edited.count(), 1) << box->objectName().toStdString();
    }

    // Takes the focus from the last number box first, so that its closing signal is dropped by the
    // clear and only the tick is counted.
    field<QCheckBox>("cb_linear")->setFocus();
    edited.clear();
    editorclicks::tick(field<QCheckBox>("cb_linear"));
    EXPECT_TRUE(field<QCheckBox>("cb_linear")->isChecked());
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(FadeoutEditorTest, SettingTheFormFromCodeAnnouncesNothing)
{
    QSignalSpy edited(&editor, &FadeoutEditor::settingsEdited);
    // QDoubleSpinBox::setValue emits valueChanged but not editingFinished, and setChecked emits
    // toggled but not clicked. The count of 0 below holds only while the editor listens to the
    // user-only signals.
    field<QDoubleSpinBox>("sb_fadeoutStart")->setValue(0.1);
    field<QDoubleSpinBox>("sb_fadeoutStop")->setValue(0.9);
    field<QCheckBox>("cb_linear")->setChecked(true);
    {
        const QSignalBlocker block(field<QComboBox>("cb_fadeoutType"));
        field<QComboBox>("cb_fadeoutType")->setCurrentIndex(2);
    }
    // Eight different values, so two swapped boxes would show. All are sums of powers of two with
    // at most four decimals, so neither the float nor the box rounds them.
    RectangularFadeout shape;
    shape.bottomStart = 0.75f;
    shape.bottomStop = 0.875f;
    shape.topStart = 0.25f;
    shape.topStop = 0.125f;
    shape.leftStart = 0.3125f;
    shape.leftStop = -0.5f;
    shape.rightStart = 0.625f;
    shape.rightStop = 1.5f;
    editor.setFadeoutRectangular(&shape);
    EXPECT_EQ(edited.count(), 0);

    // Each value in the box of its name.
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutBottomStart")->value(), 0.75);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutBottomStop")->value(), 0.875);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutTopStart")->value(), 0.25);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutTopStop")->value(), 0.125);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutLeftStart")->value(), 0.3125);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutLeftStop")->value(), -0.5);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutRightStart")->value(), 0.625);
    EXPECT_DOUBLE_EQ(field<QDoubleSpinBox>("sb_fadeoutRightStop")->value(), 1.5);

    // An index change whose signals are not blocked is heard like a user's.
    field<QComboBox>("cb_fadeoutType")->setCurrentIndex(1);
    // The count was still 0 before this change, so the 1 is this change alone.
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(FadeoutEditorTest, ThePageFollowsTheType)
{
    ASSERT_EQ(field<QComboBox>("cb_fadeoutType")->count(), 3);
    EXPECT_EQ(field<QStackedWidget>("stackedWidget")->currentWidget(), field<QWidget>("page_none"));
    // Each case differs from the page shown before it, so the page has to turn every time: from 0
    // to 2, 1, 0 and 2 again.
    const struct
    {
        int index;
        QWidget* page;
    } cases[] = { { 2, field<QWidget>("page_rectangular") }, { 1, field<QWidget>("page_circular") },
        { 0, field<QWidget>("page_none") }, { 2, field<QWidget>("page_rectangular") } };
    for (const auto& c : cases) {
        chooseType(c.index);
        EXPECT_EQ(field<QStackedWidget>("stackedWidget")->currentWidget(), c.page) << c.index;
    }
    // The checks above compare pages by name only; these tie the pages to their content, with
    // nothing on the empty page and one field looked up on each of the others.
    EXPECT_TRUE(field<QWidget>("page_none")->findChildren<QWidget*>().isEmpty());
    EXPECT_TRUE(
        field<QWidget>("page_rectangular")->isAncestorOf(field<QDoubleSpinBox>("sb_fadeoutBottomStop")));
    EXPECT_TRUE(field<QWidget>("page_circular")->isAncestorOf(field<QDoubleSpinBox>("sb_fadeoutStop")));
}

// The box refuses a digit that would leave its range, and Return corrects what remains to the nearest
// bound.
TEST_F(FadeoutEditorTest, RectangularValuesTypedOutsideTheRangeEndAtTheNearestBound)
{
    chooseType(2);
    // For "2.5" the 5 is refused because 2.5 is above 2, which leaves "2." and so 2.0; "-1.5" ends
    // at -1.0 in the same way. In "0.12345" the fifth decimal is refused, so the result is 0.1234
    // and not a rounded 0.1235.
    const struct
    {
        const char* typed;
        double value;
    } cases[] = { { "2.5", 2.0 }, { "-1.5", -1.0 }, { "1.9999", 1.9999 }, { "-0.25", -0.25 },
        { "0.12345", 0.1234 } };
    for (QDoubleSpinBox* box : rectangularBoxes()) {
        for (const auto& c : cases) {
            type(box, QString::fromLatin1(c.typed));
            EXPECT_DOUBLE_EQ(box->value(), c.value) << box->objectName().toStdString() << " " << c.typed;
        }
    }
}

TEST_F(FadeoutEditorTest, CircularValuesStayWithinZeroAndOne)
{
    chooseType(1);
    for (QDoubleSpinBox* box :
        { field<QDoubleSpinBox>("sb_fadeoutStart"), field<QDoubleSpinBox>("sb_fadeoutStop") }) {
        EXPECT_DOUBLE_EQ(box->minimum(), 0.0);
        EXPECT_DOUBLE_EQ(box->maximum(), 1.0);
        type(box, QStringLiteral("0.3333"));
        EXPECT_DOUBLE_EQ(box->value(), 0.3333);
        // Only the upper bound is checked here, so the test does not fix which value within the
        // range the refused digit leaves.
        type(box, QStringLiteral("1.5"));
        EXPECT_LE(box->value(), 1.0);
    }
}
