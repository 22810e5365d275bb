/*
 * Checks the marker entry dialog on its own and then as the panel opens it. The first test reads
 * labels, ranges and defaults from a fresh dialog. The second arms a NextModal handler, calls
 * addSingleControlPoint and lets the handler type into the dialog and click a button while that
 * call is waiting. What the panel proposed, reported, signalled and appended is compared after the
 * call returns.
 */
#include "ui/screen/widgets/CdlgPasspoints.h"

#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/screen/MarkerPanelFixture.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

TEST(CdlgPasspoints, FormFields)
{
    CdlgPasspoints dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("CdlgPasspoints"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Marker"));
    EXPECT_EQ(dialog.size(), QSize(174, 147));
    EXPECT_EQ(formChild<QSpinBox>(dialog, "sb_number")->value(), 0);
    EXPECT_EQ(formChild<QSpinBox>(dialog, "sb_number")->minimum(), 0);
    EXPECT_EQ(formChild<QSpinBox>(dialog, "sb_number")->maximum(), 999999);
    EXPECT_EQ(formChild<QSpinBox>(dialog, "sb_number")->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(formChild<QLabel>(dialog, "label_2")->text(), QStringLiteral("Number:"));
    const std::pair<QDoubleSpinBox*, QString> fields[]
        = { { formChild<QDoubleSpinBox>(dialog, "sb_x"), "X:" },
              { formChild<QDoubleSpinBox>(dialog, "sb_y"), "y:" },
              { formChild<QDoubleSpinBox>(dialog, "sb_z"), "z:" } };
    // Labels and fields are matched by index, so label, label_3 and label_4 must stay in the order
    // x, y, z; label_2 belongs to the number.
    const QLabel* labels[] = { formChild<QLabel>(dialog, "label"), formChild<QLabel>(dialog, "label_3"),
        formChild<QLabel>(dialog, "label_4") };
    for (int i = 0; i < 3; ++i) {
        QDoubleSpinBox* field = fields[i].first;
        EXPECT_EQ(labels[i]->text(), fields[i].second);
        EXPECT_EQ(field->value(), 0);
        // A double spin box rounds to its decimals, so positions are entered in tenths of a
        // millimetre.
        EXPECT_EQ(field->decimals(), 1);
        EXPECT_EQ(field->minimum(), -9999999);
        EXPECT_EQ(field->maximum(), 9999999);
        EXPECT_EQ(field->singleStep(), 10);
        EXPECT_EQ(field->suffix(), QStringLiteral(" mm"));
        EXPECT_EQ(field->buttonSymbols(), QAbstractSpinBox::NoButtons);
    }
    // The whole flag set is compared, so an additional button fails as well as a missing one.
    EXPECT_EQ(formChild<QDialogButtonBox>(dialog, "buttonBox")->standardButtons(),
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

namespace {

// Selecting the content first makes the typed text replace the old value instead of joining it. A
// spin box leaves its suffix out of the selection, so " mm" stays. Key clicks pass through the
// field's validation as a user's typing does.
void typeInto(QAbstractSpinBox* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

} // namespace

// The panel proposes the smallest free code, stores the typed position as it stands and refuses a
// code that exists.
TEST(CdlgPasspoints, HandEntryThroughThePanel)
{
    struct Case
    {
        const char* name;
        std::vector<int> codes;
        const char* code; // typed over the proposal; empty keeps it
        bool accept;
        int proposed;
        std::vector<std::string> added;
        QStringList boxes;
    };
    // The texts carry 17 significant digits, which expose the precision of the stored value: 12.7
    // as a double prints as 12.699999999999999, while a detour through float would print
    // 12.699999809265137. With codes 0, 1 and 3 the proposal is 2, the gap, and not 4.
    const Case cases[] = {
        { "empty list", {}, "", true, 0, { "#0(12.699999999999999, -0.5, 0.90000000000000002)" }, {} },
        { "gap at 2", { 0, 1, 3 }, "", true, 2, { "#2(12.699999999999999, -0.5, 0.90000000000000002)" }, {} },
        { "existing code", { 0, 1, 3 }, "3", true, 2, {},
            { "Controlpoint exist|change the code or\ndelete the old ControlPoint" } },
        { "cancelled", { 0 }, "", false, 1, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedBoxes boxes;
        MarkerImportWidget panel;
        const std::vector<TcontrolPoint> before = withCodes(c.codes);
        panel.assignControlPoints(before);
        // The spy is created after the points are assigned, so it counts signals from the entry
        // alone.
        QSignalSpy changed(&panel, &MarkerImportWidget::markersChanged);
        MessageCatcher messages;
        // The number field starts at 0, so -1 can't be mistaken for a real proposal if the handler
        // doesn't get that far.
        int proposed = -1;
        // The handler must exist before addSingleControlPoint is called, because that call doesn't
        // return until the dialog is closed.
        NextModal entry([&](QWidget* modal) {
            auto* dialog = qobject_cast<CdlgPasspoints*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The proposal has to be read before a case types its own code over it.
            proposed = formChild<QSpinBox>(*dialog, "sb_number")->value();
            if (*c.code)
                typeInto(formChild<QSpinBox>(*dialog, "sb_number"), QString::fromLatin1(c.code));
            typeInto(formChild<QDoubleSpinBox>(*dialog, "sb_x"), QStringLiteral("12.7"));
            typeInto(formChild<QDoubleSpinBox>(*dialog, "sb_y"), QStringLiteral("-0.5"));
            typeInto(formChild<QDoubleSpinBox>(*dialog, "sb_z"), QStringLiteral("0.9"));
            QTest::mouseClick(formChild<QDialogButtonBox>(*dialog, "buttonBox")
                                  ->button(c.accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                Qt::LeftButton);
        });
        panel.addSingleControlPoint();
        ASSERT_TRUE(entry.answered());
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(boxes.texts, c.boxes);
        // A refused code is reported twice, by the recorded box and by this message, which must
        // match letter for letter.
        EXPECT_EQ(messages.count(
                      QStringLiteral("sorry, point exist already(diffrent code or delete the other point)")),
            c.boxes.isEmpty() ? 0 : 1);
        // A refusal and a cancel must both leave the panel silent.
        EXPECT_EQ(changed.count(), c.added.empty() ? 0 : 1);
        // Skipping the points that were there before leaves the appended ones. In the case "gap at
        // 2" the new point has code 2 but stands at index 3, since a filled gap doesn't reorder
        // the list.
        EXPECT_EQ(pointTexts({ panel.controlPoints.begin() + static_cast<long>(before.size()),
                      panel.controlPoints.end() }),
            c.added);
    }
}
