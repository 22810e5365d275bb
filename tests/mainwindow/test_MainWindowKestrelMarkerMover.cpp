/*
 * Drives the marker mover dialog through the main window and checks which files it reads and
 * writes. The fixture builds two hall folders on disk, loads the first one and keeps the dialog
 * that belongs to the window. The tests then trigger menu actions, answer dialogs from code and
 * compare the two text files in the project's code folder with exact contents. The dialog keeps
 * its layout between calls, so a test that wants it read from disk again has to empty it with
 * init() or load another project first. Recorded projector outputs show what was drawn.
 */
#include "HallCopy.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/screen/MarkerProjector.h"
#include "ui/screen/widgets/MarkerMoverDialog.h"
#include "ui/screen/widgets/SetupDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Answers the mover's set-up dialog with a grid of columns x rows from the start number.
bool newLayout(MarkerMoverDialog& mover, int columns, int rows, int start)
{
    // The click blocks while the set-up dialog is open, so the answer has to be handed over
    // beforehand as a second function. An ASSERT that fails in there leaves only that function,
    // not the test.
    return withModalDialog([&mover] { mover.on_pb_new_clicked(); },
        [&](QDialog& dialog) {
            ASSERT_TRUE(qobject_cast<SetupDialog*>(&dialog));
            const std::pair<const char*, int> fields[] = { { "le_num_markers_x", columns },
                { "le_num_markers_y", rows }, { "le_start_number", start } };
            for (const auto& field : fields) {
                auto* edit = dialog.findChild<QLineEdit*>(QLatin1String(field.first));
                // Typing inserts at the cursor, so the old text is selected first and the digits
                // replace it.
                edit->selectAll();
                QTest::keyClicks(edit, QString::number(field.second));
                QTest::keyClick(edit, Qt::Key_Return);
            }
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pb_ok")), Qt::LeftButton);
        });
}

// Two halls of projectors 0, 2 and 5, the window on the first; its outputs are recorded.
class MarkerMoverWindowTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The end of an unattended run in an earlier test asked the application to quit, which makes
        // every dialog return at once; a short main loop clears that.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        for (const char* name : { "hall", "other" }) {
            folders << writeHallCopy(parent, QLatin1String(name), { 0, 2, 5 },
                [](WorkerProject& hall) { hall.project.setCameraSystemSimulationMode(true); });
            // A fatal failure inside the helper or its callback returns only from there. Without
            // this check SetUp would go on with a hall that was not fully written.
            ASSERT_FALSE(HasFailure());
        }
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(load(0));
        mover = window->markerMoverDialog();
        ASSERT_TRUE(mover);
    }
    void TearDown() override
    {
        // The pointer is still null when SetUp stopped early. The dialog is reached through the
        // window, so it is hidden before the base class cleans up.
        if (mover)
            mover->hide();
        WindowFixture::TearDown();
    }

    bool load(int hall)
    {
        return window->loadProject(
            QDir(folders[hall]).filePath(QLatin1String(SorelProjectBase::kProjectFileName)));
    }
    QString codeFile(int hall, const char* name) const
    {
        // The mover's own paths are compared with this text, so it must be built from the same
        // folder string the project was loaded from.
        return QDir(folders[hall]).filePath(QStringLiteral("code/") + QLatin1String(name));
    }
    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }

    QStringList folders;
    // Constructed with the fixture object, thus before SetUp creates the window. Entries are
    // looked up by projector number.
    RecordingOutputs outputs;
    MarkerMoverDialog* mover = nullptr;
};

TEST_F(MarkerMoverWindowTest, MarkerMoverMakesTheCodeFolderAndLoadsTheLayoutOnlyIntoAnEmptyWindow)
{
    QAction* entry = action("actionCodeMarker");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->text(), QStringLiteral("Marker Mover..."));
    // Removed so that the folder found after the trigger can only have been made by the menu
    // entry.
    ASSERT_TRUE(QDir(QDir(folders[0]).filePath(QStringLiteral("code"))).removeRecursively());

    // No layout yet: silent, an empty window in the project's code folder.
    PromptAnswers answers;
    entry->trigger();
    EXPECT_TRUE(QFileInfo(QDir(folders[0]).filePath(QStringLiteral("code"))).isDir());
    EXPECT_TRUE(mover->isVisible());
    EXPECT_TRUE(mover->projectors.isEmpty());
    EXPECT_EQ(mover->codeFilePath, codeFile(0, "codemarker_all.txt"));
    EXPECT_EQ(mover->layoutFilePath, codeFile(0, "codemarker.txt"));
    EXPECT_TRUE(answers.asked.isEmpty());

    ASSERT_TRUE(writeFile(codeFile(0, "codemarker.txt"),
        "resolution 1920 1080\n2 not-used 0 0 4 100 200 20 1\n5 not-used 0 0 5 300 400 20 1\n"));
    // Empties the window. Without it the next trigger would keep what the dialog holds and not
    // look at the layout just written.
    mover->init();
    entry->trigger();
    // Projector 0 has no line in the layout, so two of the hall's three projectors appear and the
    // first is number 2.
    ASSERT_EQ(mover->projectors.size(), 2);
    Projector* first = mover->projectors[0];
    EXPECT_EQ(first->number, 2);
    EXPECT_TRUE(first->output);
    // Called again: the same window, not loaded a second time.
    ASSERT_TRUE(writeFile(codeFile(0, "codemarker.txt"), "resolution 1920 1080\n0 not-used 0 0 4 1 2 3 1\n"));
    entry->trigger();
    ASSERT_EQ(mover->projectors.size(), 2);
    // The file now describes projector 0 alone, so a second load would give one entry. The
    // unchanged address also rules out that equal projectors were rebuilt.
    EXPECT_EQ(mover->projectors[0], first);

    // A layout that is there but cannot be read says so, naming it.
    mover->init();
    ASSERT_TRUE(QFile::remove(codeFile(0, "codemarker.txt")));
    // A folder with the layout's name exists but cannot be opened as a file, which gives an
    // unreadable layout without touching permissions.
    ASSERT_TRUE(QDir().mkpath(codeFile(0, "codemarker.txt")));
    entry->trigger();
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].contains(codeFile(0, "codemarker.txt"))) << answers.asked[0].toStdString();
    EXPECT_TRUE(mover->projectors.isEmpty());
}

// Load opens its chooser where the project keeps the mover's files, not wherever the program started.
TEST_F(MarkerMoverWindowTest, TheLoadChooserStartsInTheProjectsCodeFolder)
{
    action("actionCodeMarker")->trigger();
    ASSERT_TRUE(mover->isVisible());
    QStringList asked;
    // Takes the place of the file chooser for the rest of the test. Comparing the whole list
    // afterwards also proves that the chooser was asked for exactly once.
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        asked << request.caption + QStringLiteral("|") + request.folder;
        return QString();
    });
    QTest::mouseClick(mover->findChild<QPushButton*>(QStringLiteral("pb_import")), Qt::LeftButton);
    EXPECT_EQ(asked,
        QStringList {
            QStringLiteral("open positions_in file|") + QDir(folders[0]).filePath(QStringLiteral("code")) });
}

TEST_F(MarkerMoverWindowTest, EverySaveWritesBothFiles)
{
    action("actionCodeMarker")->trigger();
    // One marker for each of the three projectors, numbered on from 7: projector 0 gets 7,
    // projector 2 gets 8 and projector 5 gets 9. A single marker sits in the middle of 1920 x
    // 1080, at 960, 540.
    ASSERT_TRUE(newLayout(*mover, 1, 1, 7));
    ASSERT_EQ(mover->projectors.size(), 3);
    const QByteArray code = "0 7 960 540 20\n2 8 960 540 20\n5 9 960 540 20\n";
    const QByteArray layout = "resolution 1920 1080\n0 not-used 0 0 7 960 540 20 1\n"
                              "resolution 1920 1080\n2 not-used 0 0 8 960 540 20 1\n"
                              "resolution 1920 1080\n5 not-used 0 0 9 960 540 20 1\n";
    struct Case
    {
        const char* name;
        // Returns nothing so that ASSERT macros can be used inside the cases.
        std::function<void()> save;
    };
    const Case cases[] = {
        { "Ctrl+S",
            [this] {
                QAction* save = action("actionSaveProject");
                // No key is pressed: the shortcut is compared and the action is then triggered
                // directly.
                ASSERT_EQ(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
                save->trigger();
            } },
        { "the save offered before the project is replaced",
            [this] {
                // The project has to count as modified, otherwise there is no reason to offer a
                // save and the prompt count would be 0.
                window->currentProject()->setModified(true);
                PromptAnswers answers(UserPrompt::Save);
                EXPECT_TRUE(window->maybeSave());
                EXPECT_EQ(answers.asked.size(), 1);
            } },
        { "the closing save of an unattended run",
            [this] {
                window->currentProject()->setModified(true);
                window->setUnattended(true);
                window->pipelineStopped();
                // Switched back at once, so that the cases and tests after this one run attended.
                window->setUnattended(false);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go before each case. Otherwise a way of saving that writes nothing would pass
        // on the files left by the case before it.
        QFile::remove(codeFile(0, "codemarker_all.txt"));
        QFile::remove(codeFile(0, "codemarker.txt"));
        c.save();
        EXPECT_EQ(readFile(codeFile(0, "codemarker_all.txt")), code);
        EXPECT_EQ(readFile(codeFile(0, "codemarker.txt")), layout);
    }
    // The capture draws exactly what the mover wrote.
    for (auto& entry : outputs.outputs)
        entry.second->calls.clear();
    // The recorded calls were cleared just above, so the list holds this page alone. Its drawCode
    // values are projector 2's line of the code file, "2 8 960 540 20", without the projector
    // number.
    ASSERT_TRUE(window->currentProject()->getBaseProjector(2)->projectionCodePage(true, false));
    EXPECT_EQ(outputs.callsOf(2),
        (std::vector<std::string> { "clear 0 0 0", "drawCode 8 960 540 20", "bufferSwapRequest" }));
}

TEST_F(MarkerMoverWindowTest, ALayoutMadeAfterALoadIsSavedIntoTheLoadedProject)
{
    action("actionCodeMarker")->trigger();
    ASSERT_TRUE(newLayout(*mover, 1, 1, 0));
    action("actionSaveProject")->trigger();
    const QByteArray firstCode = readFile(codeFile(0, "codemarker_all.txt"));
    const QByteArray firstLayout = readFile(codeFile(0, "codemarker.txt"));
    // Two empty files would also compare equal further down, so the first save must have produced
    // something.
    ASSERT_FALSE(firstCode.isEmpty());

    // Another project: the window is emptied and writes there, the first project's files stay.
    ASSERT_TRUE(load(1));
    EXPECT_TRUE(mover->projectors.isEmpty());
    ASSERT_TRUE(newLayout(*mover, 2, 1, 40));
    ASSERT_EQ(mover->projectors.size(), 3);
    // The menu entry that makes the code folder was not triggered after the second load, so the
    // folder is ensured here. mkpath also succeeds when it already exists.
    ASSERT_TRUE(QDir().mkpath(QDir(folders[1]).filePath(QStringLiteral("code"))));
    action("actionSaveProject")->trigger();
    EXPECT_EQ(readFile(codeFile(0, "codemarker_all.txt")), firstCode);
    EXPECT_EQ(readFile(codeFile(0, "codemarker.txt")), firstLayout);
    // Two columns put the first marker at a third of the width, 1920 / 3 = 640, and one row puts
    // it at half the height, 540. The number 40 is the start number given above.
    EXPECT_TRUE(readFile(codeFile(1, "codemarker_all.txt")).startsWith("0 40 640 540 20\n"));
    EXPECT_TRUE(readFile(codeFile(1, "codemarker.txt")).startsWith("resolution 1920 1080\n"));

    // A load that fails resets the project: no project and no files to write into.
    ASSERT_TRUE(writeFile(QDir(parent).filePath(QStringLiteral("broken/config.hvlconfig")), "not a project"));
    EXPECT_FALSE(window->loadProject(QDir(parent).filePath(QStringLiteral("broken/config.hvlconfig"))));
    EXPECT_TRUE(mover->projectors.isEmpty());
    EXPECT_FALSE(mover->project);
    EXPECT_TRUE(mover->codeFilePath.isEmpty());
    EXPECT_TRUE(mover->layoutFilePath.isEmpty());
    // Without a project the helper reports that the set-up dialog was not answered.
    EXPECT_FALSE(newLayout(*mover, 1, 1, 0));
}

TEST_F(MarkerMoverWindowTest, AFailedCodePageOpensTheMarkerMoverOnceAfterEveryProjectorWasAsked)
{
    // Projector 2 alone is given a table that does not exist. It stands between 0 and 5, so a loop
    // that stopped at the first failure would leave projector 5 without calls.
    window->currentProject()->getBaseProjector(2)->markerFileName = "codemarker_missing.txt";
    ASSERT_TRUE(writeFile(codeFile(0, "codemarker_all.txt"), "0 1 100 100 50\n5 2 100 100 50\n"));
    ASSERT_TRUE(writeFile(codeFile(0, "codemarker.txt"), "0 not-used 0 0 1 100 100 50 1\n"));
    for (auto& entry : outputs.outputs)
        entry.second->calls.clear();
    PromptAnswers answers;
    window->on_actionCodeMarker_2_triggered();
    for (int k : { 0, 2, 5 })
        EXPECT_FALSE(outputs.callsOf(k).empty()) << k;
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_TRUE(mover->isVisible());
    // The layout file has one line, for projector 0, so exactly one entry shows that it was
    // loaded.
    ASSERT_EQ(mover->projectors.size(), 1);
    Projector* opened = mover->projectors[0];
    window->on_actionCodeMarker_2_triggered();
    // A second failing page finds the dialog filled and must not load the layout again, which
    // would replace this object.
    EXPECT_EQ(mover->projectors[0], opened);

    // All tables there: nothing opens.
    mover->hide();
    // The named table exists but has no line for projector 2. That is enough to keep the mover
    // closed, this time for the code point action.
    window->currentProject()->getBaseProjector(2)->markerFileName = "codemarker_all.txt";
    window->on_actionCodePoint_triggered();
    EXPECT_FALSE(mover->isVisible());
}

} // namespace
