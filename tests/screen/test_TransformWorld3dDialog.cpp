/*
 * Drives the dialog through its own widgets with simulated keys and clicks and checks what reaches
 * the project. The first test reads a freshly built form. The next two press the buttons on a live
 * project and compare the rows stored() returns before and after the run. The last two cover
 * closing the dialog and a project destroyed before it. A signal spy has to exist before the
 * button is pressed, or it misses the emission.
 */
#include "ui/screen/widgets/TransformWorld3dDialog.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"

#include "WorldProject.h"
#include "tests/common/TestUtil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Replaces a field's number as a user does: select it, type, Tab (Return would press a button).
void typeNumber(QDoubleSpinBox* field, const QString& text)
{
    // selectAll() leaves the suffix out of the selection, so Delete clears just the number. Tab
    // takes the focus away, which makes the spin box turn its text into a value.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

} // namespace

TEST(TransformWorld3dDialogForm, FieldsAndPartsAsLaidOut)
{
    TransformWorld3dDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "transform world 3d");
    EXPECT_EQ(dialog.size(), QSize(374, 322));
    EXPECT_TRUE(dialog.project.isNull());
    struct Field
    {
        QDoubleSpinBox* box;
        int decimals;
        double limit, step;
        const char* suffix;
    };
    for (const Field& f : { Field { formChild<QDoubleSpinBox>(dialog, "sb_x"), 1, 1000000, 100, "mm" },
             Field { formChild<QDoubleSpinBox>(dialog, "sb_y"), 1, 1000000, 100, "mm" },
             Field { formChild<QDoubleSpinBox>(dialog, "sb_z"), 1, 1000000, 100, "mm" },
             Field { formChild<QDoubleSpinBox>(dialog, "sb_heading"), 2, 360, 1, "°" },
             Field { formChild<QDoubleSpinBox>(dialog, "sb_pitch"), 2, 360, 1, "°" },
             Field { formChild<QDoubleSpinBox>(dialog, "sb_bank"), 2, 360, 1, "°" } }) {
        SCOPED_TRACE(f.box->objectName().toStdString());
        EXPECT_EQ(f.box->decimals(), f.decimals);
        // One limit serves both ends: 360 means -360 to 360.
        EXPECT_EQ(f.box->minimum(), -f.limit);
        EXPECT_EQ(f.box->maximum(), f.limit);
        EXPECT_EQ(f.box->singleStep(), f.step);
        EXPECT_EQ(f.box->suffix(), QString::fromUtf8(f.suffix));
        EXPECT_EQ(f.box->value(), 0);
        EXPECT_EQ(f.box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        EXPECT_EQ(f.box->correctionMode(), QAbstractSpinBox::CorrectToNearestValue);
    }
    QStringList parts;
    for (QCheckBox* box :
        { formChild<QCheckBox>(dialog, "cb_reference"), formChild<QCheckBox>(dialog, "cb_calibration"),
            formChild<QCheckBox>(dialog, "cb_cameras"), formChild<QCheckBox>(dialog, "cb_screen") }) {
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
        parts << box->text();
    }
    EXPECT_EQ(parts, QStringList({ "Reference Points", "Calibration Data", "Camera Positions", "Screen" }));
    EXPECT_EQ(formChild<QPushButton>(dialog, "pb_transform")->text(), "Transform");
    EXPECT_EQ(formChild<QPushButton>(dialog, "pb_transformInv")->text(), "Transform Invers");
}

using TransformWorld3dDialogTest = WorldProjectTest;

TEST_F(TransformWorld3dDialogTest, TypedMoveGoesForwardAndBackOnTheButtons)
{
    TransformWorld3dDialog dialog;
    dialog.project = &project;
    dialog.show();
    QSignalSpy changed(&dialog, &TransformWorld3dDialog::valueChanged);
    // Calibration data report a change in the middle of the run: the dialog is disabled by then.
    std::vector<bool> enabledDuringRun;
    // With the dialog as context object the connection ends with it. The lambda runs inside the
    // emission, so isEnabled() tells the state in mid-run.
    QObject::connect(&project, &SorelProjectBase::settingsChanged, &dialog,
        [&] { enabledDuringRun.push_back(dialog.isEnabled()); });

    const auto before = stored();
    typeNumber(formChild<QDoubleSpinBox>(dialog, "sb_x"), QStringLiteral("100"));
    typeNumber(
        formChild<QDoubleSpinBox>(dialog, "sb_y"), QStringLiteral("2000000")); // corrected to the range's end
    typeNumber(formChild<QDoubleSpinBox>(dialog, "sb_y"), QStringLiteral("-40"));
    typeNumber(formChild<QDoubleSpinBox>(dialog, "sb_heading"), QStringLiteral("90"));
    // The expected coordinates below hold only if the fields took the typed numbers, so the test
    // stops here otherwise.
    ASSERT_EQ(formChild<QDoubleSpinBox>(dialog, "sb_x")->value(), 100);
    ASSERT_EQ(formChild<QDoubleSpinBox>(dialog, "sb_y")->value(), -40);
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_transform"), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(dialog.isEnabled());
    // front() needs at least one report from the run.
    ASSERT_FALSE(enabledDuringRun.empty());
    EXPECT_FALSE(enabledDuringRun.front());

    // Heading 90 turns +y onto +x: (x, y) becomes (y + 100, -x - 40).
    const auto after = stored();
    // Worked through, a point at (10, 20) goes to x = 20 + 100 = 120 and y = -10 - 40 = -50.
    EXPECT_NEAR(after.at("coords/2")[0], before.at("coords/2")[1] + 100, 1e-6);
    EXPECT_NEAR(after.at("coords/2")[1], -before.at("coords/2")[0] - 40, 1e-6);
    EXPECT_NEAR(after.at("referenceCoords/100")[0], before.at("referenceCoords/100")[1] + 100, 1e-6);
    EXPECT_NEAR(after.at("cal/0")[6], before.at("cal/0")[6] + 90, 1e-6) << "camera heading turns along";

    // The fields still hold 100, -40 and 90, so this takes the same move back.
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_transformInv"), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 2);
    const auto back = stored();
    for (const auto& [key, values] : before) {
        for (size_t i = 0; i < values.size(); ++i) {
            // Values 3 to 5 of a pose are a rotation vector derived from its angles in 6 to 8, so
            // position and angles are compared instead. Searching for "cal/" anywhere in the key
            // covers the tarvikcal rows too.
            if (key.find("cal/") == std::string::npos || i < 3 || i >= 6) {
                EXPECT_NEAR(back.at(key)[i], values[i], 1e-6) << key << " " << i;
            }
        }
    }
}

TEST_F(TransformWorld3dDialogTest, ClearedPartsMoveNothingButStillReport)
{
    TransformWorld3dDialog dialog;
    dialog.project = &project;
    dialog.show();
    for (QCheckBox* box :
        { formChild<QCheckBox>(dialog, "cb_reference"), formChild<QCheckBox>(dialog, "cb_calibration"),
            formChild<QCheckBox>(dialog, "cb_cameras"), formChild<QCheckBox>(dialog, "cb_screen") }) {
        // On the box itself: the widget is wider than its indicator and text.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    // A move that is not zero, so unchanged rows prove that the cleared boxes held it back.
    typeNumber(formChild<QDoubleSpinBox>(dialog, "sb_z"), QStringLiteral("500"));
    const auto before = stored();
    // Moving a screen changes no row of stored(), so its position is kept apart.
    const amath::Avec3<double> screen = project.screens.back()->transform.getPos();
    // Cleared by hand so that the rebuild at the end of the run can be seen, although no part is
    // chosen.
    project.database->coordsCacheValid = false;
    QSignalSpy changed(&dialog, &TransformWorld3dDialog::valueChanged);

    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_transform"), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(project.screens.back()->transform.getPos(), screen);
    EXPECT_TRUE(project.database->coordsCacheValid);
    EXPECT_FALSE(project.imageWarpsValid);
}

TEST_F(TransformWorld3dDialogTest, ClosedDialogIsDeleted)
{
    // On the heap, because closing the dialog deletes it; the QPointer turns null when that
    // happens.
    QPointer<TransformWorld3dDialog> dialog = new TransformWorld3dDialog;
    dialog->project = &project;
    dialog->show();
    dialog->close();
    // No event loop runs here, so the pending deletion has to be delivered explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(TransformWorld3dDialogTest, DialogOutlivingItsProjectChangesNothing)
{
    TransformWorld3dDialog dialog;
    dialog.show();
    {
        auto gone = std::make_unique<SorelProject>();
        // The project dies at the end of this block, and the dialog's guarded pointer must notice.
        dialog.project = gone.get();
    }
    EXPECT_TRUE(dialog.project.isNull());
    QSignalSpy changed(&dialog, &TransformWorld3dDialog::valueChanged);
    typeNumber(formChild<QDoubleSpinBox>(dialog, "sb_x"), QStringLiteral("100"));
    QTest::mouseClick(formChild<QPushButton>(dialog, "pb_transform"), Qt::LeftButton);
    // Without a project the click still ends in the usual report, and the dialog must not stay
    // disabled.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(dialog.isEnabled());
}
