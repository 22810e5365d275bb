/*
 * Drives the three-point dialog through its own widgets, looked up by name: presets are chosen in
 * the combo box, cells are typed into and buttons are clicked. The outcome is read back through
 * getSourcePoints and getTargetPoints or from the cell texts, which keeps the stored text and the
 * parsed number apart. Each test builds a new dialog, so edits don't carry over from one test to
 * the next.
 */
#include "tests/common/TestUtil.h"
#include "ui/screen/widgets/Transform3PointsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using amath::Avec3;
using Points = std::vector<Avec3<double>>;

namespace {

QStringList cellTexts(const QTableWidget* table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            texts << (table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("<none>"));
    return texts;
}

// The untouched form holds a plain "1000", while values written by a preset or a setter get six
// decimals, so this list also shows that a table was not refilled.
const QStringList kInitialCells { "0", "0", "0", "0", "1000", "0", "0", "0", "1000" };

// Types into a cell the way a user does: open its editor, type, Return.
void typeIntoCell(QTableWidget* table, int row, int column, const QString& text)
{
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The old text is cleared with its own key press, because typing an empty string sends no keys
    // and would leave the old value.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes the editor queued; the next edit must not find this one.
    QCoreApplication::processEvents();
    // processEvents can leave deferred deletions pending, so they are sent explicitly; otherwise
    // findChild could return the old editor on the next call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(Transform3PointsDialog, FreshFormShowsTheFrontTopTargetsAndUnscaledMove)
{
    Transform3PointsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(dialog.size(), QSize(527, 335));
    QStringList items;
    for (int i = 0; i < formChild<QComboBox>(dialog, "cb_preset")->count(); ++i)
        items << formChild<QComboBox>(dialog, "cb_preset")->itemText(i);
    EXPECT_EQ(items,
        QStringList({ "Origin/Front/Top", "Origin/Front/Right", "Origin/Front/Left", "Origin/Right/Top",
            "Origin/Left/Top", "Custom" }));
    EXPECT_EQ(formChild<QComboBox>(dialog, "cb_preset")->currentIndex(), 0);
    for (QTableWidget* table :
        { formChild<QTableWidget>(dialog, "tw_source"), formChild<QTableWidget>(dialog, "tw_target") }) {
        SCOPED_TRACE(table->objectName().toStdString());
        ASSERT_EQ(table->rowCount(), 3);
        ASSERT_EQ(table->columnCount(), 3);
        EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "x");
        EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "z");
        EXPECT_EQ(table->verticalHeaderItem(1)->text(), "2");
        EXPECT_TRUE(table->verticalHeader()->isHidden());
        EXPECT_TRUE(table->horizontalHeader()->cascadingSectionResizes());
        EXPECT_EQ(table->horizontalHeader()->minimumSectionSize(), 18);
        EXPECT_EQ(table->horizontalHeader()->defaultSectionSize(), 70);
        EXPECT_FALSE(table->horizontalHeader()->stretchLastSection());
        EXPECT_EQ(cellTexts(table), kInitialCells);
    }
    EXPECT_EQ(formChild<QCheckBox>(dialog, "cb_scale")->text(), "Adjust Scale");
    EXPECT_FALSE(formChild<QCheckBox>(dialog, "cb_scale")->isChecked());
    EXPECT_EQ(dialog.getTargetPoints(), Points({ { 0, 0, 0 }, { 0, 1000, 0 }, { 0, 0, 1000 } }));
    // Source and target start out equal, so an untouched dialog describes no move.
    EXPECT_EQ(dialog.getSourcePoints(), dialog.getTargetPoints());
}

TEST(Transform3PointsDialog, PresetsFillOnlyTheTargetTable)
{
    struct Case
    {
        const char* item;
        Points targets;
    };
    // Front +y, right +x, left -x, top +z, 1000 mm from the origin.
    const std::vector<Case> cases {
        { "Origin/Right/Top", { { 0, 0, 0 }, { 1000, 0, 0 }, { 0, 0, 1000 } } },
        { "Origin/Front/Right", { { 0, 0, 0 }, { 0, 1000, 0 }, { 1000, 0, 0 } } },
        { "Origin/Front/Left", { { 0, 0, 0 }, { 0, 1000, 0 }, { -1000, 0, 0 } } },
        { "Origin/Left/Top", { { 0, 0, 0 }, { -1000, 0, 0 }, { 0, 0, 1000 } } },
        { "Origin/Front/Top", { { 0, 0, 0 }, { 0, 1000, 0 }, { 0, 0, 1000 } } },
    };
    // The new dialog already stands on Origin/Front/Top, so that preset can fill the table only
    // after another one was selected. As the last case it is reached by a real change of index.
    Transform3PointsDialog dialog;
    dialog.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QComboBox* presets = formChild<QComboBox>(dialog, "cb_preset");
        // Arrow keys on the closed box, as a user steps to the item.
        const int wanted = presets->findText(QString::fromLatin1(c.item));
        // Each key press moves one item, so presets in between are selected too and the last one
        // reached counts: from index 0 to Origin/Right/Top at 3 takes three presses of Down.
        while (presets->currentIndex() != wanted)
            QTest::keyClick(presets, presets->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(dialog.getTargetPoints(), c.targets);
        EXPECT_EQ(cellTexts(formChild<QTableWidget>(dialog, "tw_source")), kInitialCells);
        // This is x of the second target: 1000 for Origin/Right/Top, -1000 for Origin/Left/Top and
        // 0 for the Front presets.
        const QString text = formChild<QTableWidget>(dialog, "tw_target")->item(1, 0)->text();
        EXPECT_TRUE(text == "1000.000000" || text == "-1000.000000" || text == "0.000000")
            << text.toStdString();
    }
}

TEST(Transform3PointsDialog, CustomAndTheSamePresetAgainKeepEditedTargets)
{
    Transform3PointsDialog dialog;
    dialog.show();
    typeIntoCell(formChild<QTableWidget>(dialog, "tw_target"), 2, 0, QStringLiteral("12.5"));
    const Points edited { { 0, 0, 0 }, { 0, 1000, 0 }, { 12.5, 0, 1000 } };
    ASSERT_EQ(dialog.getTargetPoints(), edited);
    EXPECT_EQ(formChild<QComboBox>(dialog, "cb_preset")->currentIndex(), 0)
        << "an edit does not change the preset";
    formChild<QComboBox>(dialog, "cb_preset")->setCurrentIndex(0);
    EXPECT_EQ(dialog.getTargetPoints(), edited) << "an unchanged index reports nothing";
    // Index 5 is Custom, which brings no points of its own and leaves the table as it is.
    formChild<QComboBox>(dialog, "cb_preset")->setCurrentIndex(5);
    EXPECT_EQ(dialog.getTargetPoints(), edited);
    // Coming from Custom, index 0 is a change again, so the preset overwrites the typed 12.5.
    formChild<QComboBox>(dialog, "cb_preset")->setCurrentIndex(0);
    EXPECT_EQ(dialog.getTargetPoints(), Points({ { 0, 0, 0 }, { 0, 1000, 0 }, { 0, 0, 1000 } }));
}

TEST(Transform3PointsDialog, CellsThatHoldNoNumberReadAsZero)
{
    Transform3PointsDialog dialog;
    dialog.show();
    const std::vector<std::pair<QString, double>> cases { { "abc", 0 }, { "", 0 }, { "1,5", 0 }, { "nan", 0 },
        { "inf", 0 }, { " -7.25 ", -7.25 }, { "1e3", 1000 } };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        typeIntoCell(formChild<QTableWidget>(dialog, "tw_source"), 1, 1, text);
        // The cell keeps the text as typed; the zero arises only when the points are read.
        EXPECT_EQ(formChild<QTableWidget>(dialog, "tw_source")->item(1, 1)->text(), text);
        EXPECT_EQ(dialog.getSourcePoints()[1], Avec3<double>(0, expected, 0));
    }
}

TEST(Transform3PointsDialog, PointsShowWithSixDecimalsAndReadBack)
{
    Transform3PointsDialog dialog;
    // The fourth point has no row in the table and is dropped.
    dialog.setSourcePoints({ { 1000, -2.5, 0.1234567 }, { 1, 2, 3 }, { -4, 5e5, 6 }, { 99, 99, 99 } });
    EXPECT_EQ(cellTexts(formChild<QTableWidget>(dialog, "tw_source")),
        QStringList({ "1000.000000", "-2.500000", "0.123457", "1.000000", "2.000000", "3.000000", "-4.000000",
            "500000.000000", "6.000000" }));
    // Points are read from the cell texts, so 0.1234567 comes back as 0.123457.
    EXPECT_EQ(dialog.getSourcePoints(), Points({ { 1000, -2.5, 0.123457 }, { 1, 2, 3 }, { -4, 5e5, 6 } }));
    EXPECT_EQ(cellTexts(formChild<QTableWidget>(dialog, "tw_target")), kInitialCells);
    // A short list writes the rows it has.
    dialog.setTargetPoints({ { 7, 8, 9 } });
    EXPECT_EQ(dialog.getTargetPoints(), Points({ { 7, 8, 9 }, { 0, 1000, 0 }, { 0, 0, 1000 } }));
}

TEST(Transform3PointsDialog, OkAcceptsAndCancelRejects)
{
    for (const auto& [button, result] : { std::pair(QDialogButtonBox::Ok, QDialog::Accepted),
             std::pair(QDialogButtonBox::Cancel, QDialog::Rejected) }) {
        // Each button gets its own dialog, since a click hides it and sets its result. show()
        // returns at once, whereas exec() would block before the click.
        Transform3PointsDialog dialog;
        dialog.show();
        QTest::mouseClick(formChild<QDialogButtonBox>(dialog, "buttonBox")->button(button), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), result);
        EXPECT_FALSE(dialog.isVisible());
    }
}
