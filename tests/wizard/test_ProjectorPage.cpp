/*
 * Drives a wizard page with simulated keys and clicks, then checks the outcome in its table model,
 * the visibility of its controls and the fields the wizard reads back. The fixture builds a new
 * two-page wizard for each test, waits until the window is exposed and finds the controls by
 * object name, so those names are part of what the page must keep. Input goes through the typing,
 * choosing and cell editing helpers, and the page is expected to rebuild its rows in response.
 * Whether Next moves to page 1 shows if the page accepted its contents.
 */
#include "ui/wizard/widgets/ProjectorPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWizard>

#include <gtest/gtest.h>

namespace {

// The channel page as the wizard shows it, followed by one more page so that Next can be pressed.
class ProjectorPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page = new ProjectorPage;
        wizard.setPage(0, page);
        // The wizard takes ownership of both pages, so the raw page and control pointers in the
        // fixture are never deleted here.
        wizard.setPage(1, new QWizardPage);
        wizard.resize(750, 500);
        wizard.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
        typeBox = page->findChild<QComboBox*>(QStringLiteral("channelType"));
        countBox = page->findChild<QSpinBox*>(QStringLiteral("projectorCount"));
        startEdit = page->findChild<QLineEdit*>(QStringLiteral("startIP"));
        perIGBox = page->findChild<QSpinBox*>(QStringLiteral("projectorsPerIG"));
        useChannels = page->findChild<QCheckBox*>(QStringLiteral("useChannels"));
        widthBox = page->findChild<QSpinBox*>(QStringLiteral("resX"));
        heightBox = page->findChild<QSpinBox*>(QStringLiteral("resY"));
        sliceBox = page->findChild<QComboBox*>(QStringLiteral("sliceChannels"));
        table = page->findChild<QTableView*>(QStringLiteral("channelTable"));
        // findChild gives null when the object name or the widget class doesn't match. A fatal
        // failure in SetUp makes gtest skip the test body, so the tests can use these pointers
        // unchecked.
        ASSERT_TRUE(typeBox && countBox && startEdit && perIGBox && useChannels && widthBox && heightBox
            && sliceBox && table);
    }

    // A row or column outside the model gives an invalid index and thus an empty string, so a
    // missing row shows up as a failed comparison.
    QString cell(int row, int column) const
    {
        return page->tableModel()->index(row, column).data().toString();
    }

    // The label of a form row, found by the text the user reads.
    QLabel* label(const QString& text) const
    {
        // The match is exact and the first hit wins; callers use the result directly, so the text
        // must be the label's full text.
        for (QLabel* found : page->findChildren<QLabel*>())
            if (found->text() == text)
                return found;
        return nullptr;
    }

    void typeInto(QWidget* box, const QString& text)
    {
        // Selects the old content first, so that the typed text replaces it instead of being added
        // to it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }

    void chooseType(int index)
    {
        // Moves one entry per key press, so going from 0 to 2 also selects type 1 on the way. The
        // index must be an existing entry, as the loops end only once it is reached.
        while (typeBox->currentIndex() < index)
            QTest::keyClick(typeBox, Qt::Key_Down);
        while (typeBox->currentIndex() > index)
            QTest::keyClick(typeBox, Qt::Key_Up);
    }

    // Types into a cell of the table as the user does: F2, the text, Return.
    void editCell(int row, int column, const QString& text)
    {
        // F2 opens the editor on the current cell, so the cell has to be made current first.
        table->setCurrentIndex(page->tableModel()->index(row, column));
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        for (QLineEdit* open : table->viewport()->findChildren<QLineEdit*>())
            if (open->isVisible())
                editor = open; // closed editors linger until deleted later
        // A fatal assertion in a helper returns only from the helper; the calling test records the
        // failure but carries on.
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the text from a queued call.
        QCoreApplication::processEvents();
    }

    void pressNext() { QTest::mouseClick(wizard.button(QWizard::NextButton), Qt::LeftButton); }

    void layOut()
    {
        QCoreApplication::processEvents(); // lays the page out after controls were hidden or shown
    }

    QWizard wizard;
    ProjectorPage* page = nullptr;
    QComboBox* typeBox = nullptr;
    QSpinBox* countBox = nullptr;
    QLineEdit* startEdit = nullptr;
    QSpinBox* perIGBox = nullptr;
    QCheckBox* useChannels = nullptr;
    QSpinBox* widthBox = nullptr;
    QSpinBox* heightBox = nullptr;
    QComboBox* sliceBox = nullptr;
    QTableView* table = nullptr;
};

} // namespace

TEST_F(ProjectorPageTest, OpensWithOnePavrinRowAndTheSlicingRowHidden)
{
    EXPECT_EQ(page->title(), "Channels");
    ASSERT_EQ(page->tableModel()->rowCount(), 1);
    const QStringList row { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080" };
    for (int column = 0; column < row.size(); ++column)
        EXPECT_EQ(cell(0, column), row[column]) << column;
    EXPECT_EQ(page->tableModel()->columnCount(), 6);
    // The spin box shows the word "all" for the value 0, which is what the field check below reads
    // as projectorsPerIG.
    EXPECT_EQ(perIGBox->text(), "all");
    EXPECT_TRUE(sliceBox->isHidden());
    EXPECT_TRUE(label(QStringLiteral("Slice Channels"))->isHidden());
    for (int column = 2; column <= 5; ++column)
        EXPECT_GE(table->columnWidth(column), 50) << column;
    for (int column = 1; column <= 3; ++column)
        EXPECT_FALSE(table->isColumnHidden(column)) << column;

    // Combo boxes report their index as the field value, not their text, hence the 0 for
    // channelType and sliceChannels.
    const struct
    {
        const char* field;
        QVariant value;
    } fields[] = { { "channelType", 0 }, { "projectorCount", 1 }, { "startIP", QStringLiteral("127.0.0.1") },
        { "projectorsPerIG", 0 }, { "useChannels", true }, { "resX", 1920 }, { "resY", 1080 },
        { "sliceChannels", 0 } };
    for (const auto& f : fields)
        EXPECT_EQ(wizard.field(QString::fromLatin1(f.field)), f.value) << f.field;
    layOut();
}

TEST_F(ProjectorPageTest, TypeAwayAndBackOffersSlicingForTheWizardRun)
{
    // Slicing is hidden on opening although type 0 is already selected; it appears only after
    // another type has been chosen and type 0 picked again.
    chooseType(1);
    EXPECT_TRUE(startEdit->isHidden());
    EXPECT_TRUE(sliceBox->isHidden());
    for (int column = 1; column <= 3; ++column)
        EXPECT_TRUE(table->isColumnHidden(column)) << column;
    layOut();

    chooseType(0);
    EXPECT_FALSE(sliceBox->isHidden());
    EXPECT_FALSE(label(QStringLiteral("Slice Channels"))->isHidden());
    EXPECT_FALSE(startEdit->isHidden());
    EXPECT_EQ(startEdit->text(), "127.0.0.1");
    EXPECT_EQ(perIGBox->value(), 0);

    typeInto(countBox, QStringLiteral("3"));
    // Three steps down take the slicing choice from 0 to 3, which cuts each 1920 by 1080 projector
    // into four parts of 960 by 540.
    QTest::keyClick(sliceBox, Qt::Key_Down);
    QTest::keyClick(sliceBox, Qt::Key_Down);
    QTest::keyClick(sliceBox, Qt::Key_Down);
    // The leading zero is kept in the first address, while the following ones count on as 10 and
    // 11.
    typeInto(startEdit, QStringLiteral("127.0.0.09"));
    typeInto(perIGBox, QStringLiteral("4"));

    EXPECT_EQ(wizard.field("projectorCount"), 3);
    EXPECT_EQ(wizard.field("sliceChannels"), 3);
    EXPECT_EQ(wizard.field("startIP"), "127.0.0.09");
    EXPECT_EQ(wizard.field("projectorsPerIG"), 4);
    QStandardItemModel* model = page->tableModel();
    ASSERT_EQ(model->rowCount(), 12);
    ASSERT_EQ(model->columnCount(), 11);
    EXPECT_EQ(model->headerData(10, Qt::Horizontal).toString(), "Projector Num");
    const char* hosts[] = { "127.0.0.09", "127.0.0.10", "127.0.0.11" };
    const char* positions[4][2] = { { "0", "0" }, { "960", "0" }, { "0", "540" }, { "960", "540" } };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell(i, 0), QStringLiteral("Projector %1").arg(i / 4));
        EXPECT_EQ(cell(i, 1), hosts[i / 4]);
        EXPECT_EQ(cell(i, 2), QString::number(i % 4));
        EXPECT_EQ(cell(i, 6), "960");
        EXPECT_EQ(cell(i, 7), "540");
        EXPECT_EQ(cell(i, 8), positions[i % 4][0]);
        EXPECT_EQ(cell(i, 9), positions[i % 4][1]);
        EXPECT_EQ(cell(i, 10), QString::number(i / 4));
    }
    layOut();
}

TEST_F(ProjectorPageTest, EachTypeSetsItsDefaultsControlsAndColumns)
{
    // Moving the slicing choice off 0 and unticking the box lets the loop tell a real reset from a
    // default that was never touched.
    QTest::keyClick(sliceBox, Qt::Key_Down);
    QTest::mouseClick(useChannels, Qt::LeftButton);
    ASSERT_FALSE(useChannels->isChecked());

    // Type 0 comes last so that its defaults are checked after the other types have replaced them.
    const struct
    {
        int type;
        const char* start;
        int perIG;
        bool startShown, perIGShown, useChannelsShown;
        bool ipColumn, channelColumn, portColumn;
    } cases[] = {
        { 1, "192.168.0.10", 1, false, false, false, false, false, false },
        { 2, "192.168.0.10", 1, true, false, false, true, false, false },
        { 3, "192.168.0.10", 1, true, false, false, true, false, false },
        { 4, "192.168.0.10", 1, true, false, false, true, false, false },
        { 5, "SN:00000", 5, true, true, false, true, true, false },
        { 0, "127.0.0.1", 0, true, true, true, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        chooseType(c.type);
        EXPECT_EQ(startEdit->text(), c.start);
        EXPECT_EQ(perIGBox->value(), c.perIG);
        EXPECT_EQ(sliceBox->currentIndex(), 0);
        EXPECT_EQ(sliceBox->isHidden(), c.type != 0);
        EXPECT_EQ(startEdit->isHidden(), !c.startShown);
        EXPECT_EQ(label(QStringLiteral("Start Address"))->isHidden(), !c.startShown);
        EXPECT_EQ(perIGBox->isHidden(), !c.perIGShown);
        EXPECT_EQ(label(QStringLiteral("Channels per IG"))->isHidden(), !c.perIGShown);
        EXPECT_EQ(useChannels->isHidden(), !c.useChannelsShown);
        EXPECT_EQ(table->isColumnHidden(1), !c.ipColumn);
        EXPECT_EQ(table->isColumnHidden(2), !c.channelColumn);
        EXPECT_EQ(table->isColumnHidden(3), !c.portColumn);
        EXPECT_EQ(page->tableModel()->columnCount(), 6);
        EXPECT_EQ(cell(0, 1), c.start);
        // The box is hidden for this type yet must be ticked again, and channels count from 1
        // instead of 0.
        if (c.type == 5) {
            EXPECT_TRUE(useChannels->isChecked());
            EXPECT_EQ(cell(0, 2), "1");
        }
    }
}

TEST_F(ProjectorPageTest, NorxeUnifyKeepsItsFullResolutionAndLeavesThePage)
{
    chooseType(2);
    EXPECT_EQ(widthBox->value(), 4096);
    EXPECT_EQ(heightBox->value(), 2176);
    EXPECT_EQ(cell(0, 4), "4096");
    EXPECT_EQ(cell(0, 5), "2176");
    // The resolution set by the type has to pass the page's own limits, or Next would stay on page
    // 0.
    pressNext();
    EXPECT_EQ(wizard.currentId(), 1);
    EXPECT_EQ(wizard.field("resX"), 4096);
    EXPECT_EQ(wizard.field("resY"), 2176);
}

TEST_F(ProjectorPageTest, CellsAboveTheMaximaKeepTheUserOnThePage)
{
    // The limits are inclusive: 8192 wide and 4320 high may leave the page, 8193 and 9000 may not.
    const struct
    {
        int column;
        const char* text;
        bool leaves;
    } cases[] = { { 4, "8193", false }, { 5, "9000", false }, { 4, "8192", true }, { 5, "4320", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Accepted cases end on page 1, and an edit left over would spoil the next case: a height
        // of 9000 would still block the page when the width is a valid 8192.
        wizard.restart();
        page->updateTable();
        editCell(0, c.column, QString::fromLatin1(c.text));
        // The cell keeps the oversized text; the refusal comes only when Next is pressed.
        EXPECT_EQ(cell(0, c.column), c.text);
        pressNext();
        EXPECT_EQ(wizard.currentId(), c.leaves ? 1 : 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(ProjectorPageTest, ChangingAControlDiscardsManualEdits)
{
    editCell(0, 0, QStringLiteral("Left wall"));
    ASSERT_EQ(cell(0, 0), "Left wall");
    // One step changes the width from 1920 to 1921 and rebuilds the whole row, so even the name,
    // which has nothing to do with the width, returns to its default.
    QTest::keyClick(widthBox, Qt::Key_Up);
    EXPECT_EQ(cell(0, 0), "Projector 0");
    EXPECT_EQ(cell(0, 4), "1921");

    editCell(0, 1, QStringLiteral("10.0.0.5"));
    QTest::mouseClick(useChannels, Qt::LeftButton);
    EXPECT_EQ(cell(0, 1), "127.0.0.1");
}

TEST_F(ProjectorPageTest, CountRangeFromTheWizard)
{
    page->setProjectorCountRange(1, 8);
    EXPECT_EQ(countBox->minimum(), 1);
    EXPECT_EQ(countBox->maximum(), 8);
    EXPECT_EQ(countBox->value(), 1);
    typeInto(countBox, QStringLiteral("9"));
    // Only the upper bound is checked, so it doesn't matter whether the box rejects the key or
    // adjusts the value.
    EXPECT_LE(countBox->value(), 8);

    // A range of 0 to 0 forces the count to 0; the table is then empty, and an empty table must
    // not hold the user on the page.
    page->setProjectorCountRange(0, 0);
    EXPECT_EQ(countBox->minimum(), 0);
    EXPECT_EQ(countBox->maximum(), 0);
    page->updateTable();
    EXPECT_EQ(page->tableModel()->rowCount(), 0);
    pressNext();
    EXPECT_EQ(wizard.currentId(), 1);
}
