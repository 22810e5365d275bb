// What the channel editor of the 2D program's window stores, and what the close question then offers.
#include "PloverWindowFixture.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/HvlChannelEditor.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using PloverChannelRecords = PloverWindowTest;

// The template fits any widget with its own selectAll, such as QLineEdit and QSpinBox, which share
// no base class that offers it. Selecting everything first lets the first key replace the old
// content, and Return ends the edit without moving the focus.
template <typename Field> void typeIntoField(Field* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

TEST_F(PloverChannelRecords, EditedRecordsAreStoredAtOnceAndCloseWithoutAQuestion)
{
    const QString file = writeProject(QStringLiteral("hall"), 2);
    const QByteArray saved = bytesOf(file);
    {
        MainwindowPlover& window = makeWindow();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(window.loadProject(file));
        QListView* list = child<QListView>("lv_projector");
        // Row 1 is the second record. An item view takes its mouse events on the viewport, and
        // visualRect answers in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
            list->visualRect(list->model()->index(1, 0)).center());
        ASSERT_TRUE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
        HvlChannelEditor& editor = *child<HvlChannelEditor>("projectorSettings");
        typeIntoField(formChild<QLineEdit>(editor, "le_name"), QStringLiteral("Left wall"));
        typeIntoField(formChild<QSpinBox>(editor, "ed_port"), QStringLiteral("12500"));
        typeIntoField(formChild<QSpinBox>(editor, "ed_channel"), QStringLiteral("7"));
        ASSERT_EQ(window.project.getProjectorDataAt(1).name, "Left wall");

        // File > Exit (Ctrl+Q): the edits are already in the project, so there is nothing a Discard
        // could undo.
        PromptAnswers answers(UserPrompt::Discard);
        child<QAction>("actionExit")->trigger();
        EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(window.isVisible());
        window.project.setModified(false); // a failed expectation above must not ask again
    }
    // Outside the block, the name means the fixture's owning pointer again. Destroying the first
    // window before the second loads the project means the values below can only come from
    // storage.
    window.reset();
    EXPECT_EQ(bytesOf(file), saved) << "the project file holds no projector record";

    MainwindowPlover& again = makeWindow();
    ASSERT_TRUE(again.loadProject(file));
    const ProjectorData record = again.project.getProjectorDataAt(1);
    EXPECT_EQ(record.name, "Left wall");
    EXPECT_EQ(record.port, 12500);
    EXPECT_EQ(record.channel, 7);
    // Loading stored records must not count as an edit, or the next close would ask about nothing.
    EXPECT_FALSE(again.project.isModified());
}
