/*
 * Drives the main window as a user would and checks that an edit in the channel editor reaches the
 * project database. The fixture puts a hall with three projectors on disk; the test opens it,
 * selects rows 0 and 2, types a name and presses Return. It compares the projector table read
 * straight from the database before and after the edit, so a write to a wrong row or column shows
 * up. Finally it exits and loads the project again, without ever having called save on it.
 */
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/channel/widgets/HvlChannelEditor.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class ChannelEditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
    }
    void TearDown() override
    {
        // The window goes first, so that the project it holds is closed before the folder under it
        // is deleted.
        window.reset();
        QDir(parent).removeRecursively();
    }

    // Projectors 0, 1 and 2, saved and copied into a folder the window opens.
    QString writeHall()
    {
        const QString target = QDir(parent).filePath(QStringLiteral("hall"));
        {
            // The block ends the life of the WorkerProject before the window opens the copy, so
            // the two are never at work together.
            WorkerProject hall { { 0, 1, 2 } };
            EXPECT_TRUE(hall.ready());
            EXPECT_TRUE(writeCameraDatabase(hall.folder, QStringLiteral("camera.dbz"), { "7031" }));
            EXPECT_TRUE(hall.project.save(hall.project.projectFileName));
            EXPECT_TRUE(copyFolder(hall.folder, target));
        }
        // Set again after the WorkerProject is gone, so that the window starts with the settings
        // of this test's folder.
        isolateSettings(parent);
        return QDir(target).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
    }

    // Every column of every projector row on disk, by number.
    std::map<int, std::vector<std::string>> storedProjectors()
    {
        RawDb raw(window->currentProject()->databasePath(), kTestDatabaseKey, false);
        std::map<int, std::vector<std::string>> rows;
        // Selecting num ahead of the star puts it at index 0 whatever the table's column order,
        // and moves the table's own columns up by one.
        for (const auto& row : raw.rows("SELECT num, * FROM projector"))
            rows[std::stoi(row[0])] = row;
        return rows;
    }

    // Gives null when the window has no child of both this type and this name.
    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }

    QString parent;
    std::unique_ptr<MainWindowKestrel> window;
};

TEST_F(ChannelEditorWindowTest, ANameTypedForTwoSelectedRowsReachesExactlyTheirRecords)
{
    const QString file = writeHall();
    window = std::make_unique<MainWindowKestrel>();
    ASSERT_TRUE(window->loadProject(file));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* editor = child<HvlChannelEditor>("channelSettings");
    ASSERT_TRUE(editor);
    auto* tabs = editor->findChild<QTabWidget*>(QStringLiteral("tw_channelSettings"));
    // count() includes hidden tabs, so the visible ones are gathered by index; tab 1 must be
    // missing here.
    std::vector<int> shown;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            shown.push_back(i);
    EXPECT_EQ(shown, std::vector<int>({ 0, 2 }));
    EXPECT_FALSE(editor->findChild<QSpinBox*>(QStringLiteral("ed_resX"))->isEnabled());
    // isHidden() is true only for a widget hidden itself; isVisible() would also be false for one
    // that merely sits on a tab not in front.
    EXPECT_TRUE(editor->findChild<QSpinBox*>(QStringLiteral("ed_dimX"))->isHidden());

    auto* list = child<QListView>("lv_projector");
    // The plain click selects row 0 alone and the Ctrl click adds row 2, leaving row 1 between
    // them as the record that must not change.
    for (int row : { 0, 2 })
        QTest::mouseClick(list->viewport(), Qt::LeftButton, row == 0 ? Qt::NoModifier : Qt::ControlModifier,
            list->visualRect(list->model()->index(row, 0)).center());
    ASSERT_TRUE(tabs->isEnabled());
    EXPECT_EQ(editor->findChild<QSpinBox*>(QStringLiteral("sb_dotColumns"))->value(), 25);
    EXPECT_EQ(editor->findChild<QSpinBox*>(QStringLiteral("sb_dotRows"))->value(), 15);
    EXPECT_EQ(editor->findChild<QSpinBox*>(QStringLiteral("sb_dotRadius"))->value(), 20);

    const std::map<int, std::vector<std::string>> before = storedProjectors();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_FALSE(window->windowTitle().endsWith(QLatin1Char('*')));
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("le_name"));
    // With the old text selected, the typed text replaces it instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Left wall"));
    QTest::keyClick(name, Qt::Key_Return);

    const std::map<int, std::vector<std::string>> after = storedProjectors();
    // Starting from the full earlier table makes the comparison cover projector 1 and the
    // untouched columns too.
    std::map<int, std::vector<std::string>> expected = before;
    // Column 0 is the number, then the table's own columns with the name third.
    for (int num : { 0, 2 })
        expected[num][3] = "Left wall";
    EXPECT_EQ(after, expected);
    EXPECT_EQ(name->text(), QStringLiteral("Left wall"));
    // Stored already: the title promises no unsaved change.
    EXPECT_FALSE(window->windowTitle().endsWith(QLatin1Char('*')));
    EXPECT_EQ(window->currentProject()->getProjectorDataByNum(1).name, before.at(1)[3]);

    // File > Exit asks nothing (no Discard is offered for what is stored), and the next start has it.
    {
        QStringList asked;
        // While this handler lives it records each question and answers it, so an unexpected one
        // fails the check below instead of waiting for a user.
        UserPrompt::ScopedHandler answers([&](const UserPrompt::Request& request) {
            asked << request.text;
            return UserPrompt::Discard;
        });
        child<QAction>("actionExit")->trigger();
        EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(window->isVisible());
    }
    // Reset on its own line, because the assignment below would build the new window before
    // destroying the old one.
    window.reset();
    window = std::make_unique<MainWindowKestrel>();
    ASSERT_TRUE(window->loadProject(file));
    EXPECT_EQ(storedProjectors(), expected);
    EXPECT_EQ(window->currentProject()->getProjectorDataByNum(2).name, "Left wall");
}

} // namespace
