/*
 * Triggers the capture actions of a main window on a simulated hall and checks what the user and
 * the database get when a capture is aborted or fails. The fixture's creator supplies recording
 * outputs and keeps them in a map by projector number, and it is in place before SetUp loads the
 * project. SetUp then selects position 0 and both projectors, which is the state both tests start
 * from. An output's swap callback lets a test act in the middle of a running command. The outcome
 * is read from the prompts, the progress dialog and the number of stored points.
 */
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"
#include "tests/workflow/KestrelTestUtil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QItemSelectionModel>
#include <QListView>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// A recording output that tells the test of every buffer swap.
class SwapWatchingProjector : public RecordingProjector
{
public:
    using RecordingProjector::RecordingProjector;
    // The swap is recorded first and the callback runs inside the same call, so a test can
    // intervene before the capture goes on to its next picture.
    void bufferSwapRequest() override
    {
        RecordingProjector::bufferSwapRequest();
        if (onSwap)
            onSwap();
    }
    // May be empty, in which case a swap is just recorded; calling an empty std::function would
    // throw.
    std::function<void()> onSwap;
};

// The simulated hall (projectors 0 and 1, position 0 measuring both) in a shown window, with position 0
// and both projectors chosen as a user chooses them.
class CaptureCommandWindowTest : public WindowFixture
{
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can rely on a loaded
    // project and a complete selection.
    void SetUp() override
    {
        WindowFixture::SetUp();
        file = writeLoadableHall(parent, QStringLiteral("hall"));
        ASSERT_FALSE(file.isEmpty());
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(window->loadProject(file));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* table = child<QTableWidget>("tw_positions");
        ASSERT_TRUE(table);
        ASSERT_EQ(table->item(0, 0)->text(), QStringLiteral("0"));
        // Changing the current cell is what makes the window take over the position, as the next
        // line confirms. Row 0 was checked above to be position 0.
        table->setCurrentCell(0, 2);
        ASSERT_EQ(window->currentPosition, 0);
        auto* list = child<QListView>("lv_projector");
        // Select without a clearing flag adds to the selection, so choosing row 1 keeps row 0 and
        // both entries end up true.
        for (int row : { 0, 1 })
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        ASSERT_EQ(window->selectedProjectors, (std::vector<bool> { true, true }));
    }

    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }
    SorelProjectKestrel& project() { return *window->currentProject(); }
    int points(int projector) { return project().database->getNumberOfPoints(projector, 0, false); }
    // Folder of a projector's simulated pictures for position 0: projector 1 gives
    // simul_prj_1_pos_0 below the project's picture path.
    QString pictures(int projector)
    {
        return QDir(project().getPath().pict).filePath(QStringLiteral("simul_prj_%1_pos_0").arg(projector));
    }
    // Finds the button by its exact label. Null means that no progress dialog is open or that none
    // of its buttons reads "Abort".
    QPushButton* abortButton()
    {
        QProgressDialog* progress = window->currentProgressDialog();
        if (!progress)
            return nullptr;
        for (QPushButton* button : progress->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("Abort"))
                return button;
        return nullptr;
    }

    // Must stay declared before `creator`, whose function writes into it: members are built in
    // this order and destroyed in reverse, so the map outlives the creator.
    std::map<int, std::shared_ptr<SwapWatchingProjector>> outputs;
    ScopedCreator creator { RemoteProjectorFactory::OutputClass::OscSingle,
        [this](const RemoteProjectorFactory::Resolution& r) {
            // A width or height that is not positive falls back separately: 0 by 0 becomes 1920 by
            // 1080, and 1280 by 0 becomes 1280 by 1080.
            auto output = std::make_shared<SwapWatchingProjector>(
                r.width > 0 ? r.width : 1920, r.height > 0 ? r.height : 1080);
            // The map shares ownership, so a test can still reach the output after handing it
            // over. A later output with the same number replaces the entry.
            outputs[r.num] = output;
            return output;
        } };
    QString file;
};

} // namespace

// Abort in the middle of the first projector's pictures: the dialog says it is aborting until the
// command has returned, the projector's remaining pictures are not taken, nothing is stored and the
// user is told the command was cancelled.
TEST_F(CaptureCommandWindowTest, AbortStopsTheCaptureAndTheDialogWaitsForIt)
{
    ASSERT_EQ(points(0), 0);
    // Loading the project must already have created this output, otherwise at(0) below would
    // throw.
    ASSERT_TRUE(outputs.count(0));
    PromptAnswers answers(UserPrompt::Ok);
    MessageCatcher messages;
    bool clicked = false;
    bool shownAfterAbort = false;
    QString labelAfterAbort;
    bool abortStillEnabled = true;
    int swapsAfterAbort = 0;
    // In simulation the all-dots frame is the first one projector 0 swaps.
    outputs.at(0)->onSwap = [&] {
        // The first swap presses Abort; a swap arriving after that means another picture was
        // shown, and is counted.
        if (clicked) {
            ++swapsAfterAbort;
            return;
        }
        QPushButton* abort = abortButton();
        // A failed assertion leaves only this callback. `clicked` then stays false, and the check
        // after the command stops the test.
        ASSERT_TRUE(abort);
        // Set before the click because the click and processEvents can run other code; a swap
        // raised from there must count as one after the abort and not press the button again.
        clicked = true;
        QTest::mouseClick(abort, Qt::LeftButton);
        QApplication::processEvents();
        // Fetched again after the click, since a cancelled QProgressDialog normally hides itself.
        // Here it has to stay visible while the capture is still on the call stack.
        QProgressDialog* progress = window->currentProgressDialog();
        shownAfterAbort = progress && progress->isVisible();
        labelAfterAbort = progress ? progress->labelText() : QString();
        abortStillEnabled = abort->isEnabled();
    };
    // The command is over when trigger returns. The callback is then removed, because it refers to
    // local variables of this test.
    child<QAction>("actionProcess")->trigger();
    outputs.at(0)->onSwap = nullptr;

    ASSERT_TRUE(clicked);
    EXPECT_TRUE(shownAfterAbort);
    EXPECT_EQ(labelAfterAbort, QStringLiteral("Aborting..."));
    EXPECT_FALSE(abortStillEnabled);
    EXPECT_EQ(swapsAfterAbort, 0);
    EXPECT_EQ(window->currentProgressDialog(), nullptr);
    EXPECT_TRUE(child<QDockWidget>("dockPositions")->isEnabled());
    // No override cursor may be left behind, or the application would go on showing it after the
    // command.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(messages.count(QStringLiteral("Images collected.")), 0);
    EXPECT_EQ(points(0), 0);
    EXPECT_EQ(points(1), 0);
    EXPECT_EQ(answers.asked,
        QStringList { QStringLiteral("Analyze Images|Analyze Images was cancelled.\nThe projector being "
                                     "captured got no new result; those finished before keep theirs.") });
}

// A failed command is reported in a box named after it, with the capture's reason on a second line.
TEST_F(CaptureCommandWindowTest, AFailedCommandSaysWhichPictureFailedAndHow)
{
    // The expected number of dots is columns times rows, so a grid of 3 by 4 would put 12 into the
    // message.
    const int dots = project().getBaseProjector(0)->dotCount[0] * project().getBaseProjector(0)->dotCount[1];
    struct Case
    {
        const char* name;
        std::function<void()> damage;
        QString reason;
    };
    const QDir folder(pictures(0));
    // The damage is not undone between cases. The second case runs with the black picture still in
    // place of the all-dots one, and the missing code picture is nevertheless the reason expected.
    const Case cases[] = {
        { "no dot in the all-dots picture",
            [&] {
                // QFile::copy does not overwrite an existing file, so the all-dots picture has to
                // be removed before the black one can take its name.
                ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("ImageAllPoints.tif"))));
                ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("ImageBlack.tif")),
                    folder.filePath(QStringLiteral("ImageAllPoints.tif"))));
            },
            QStringLiteral("Projector 0: the detector found no dots in ImageAllPoints.tif (%1 expected).")
                .arg(dots) },
        { "a code picture missing",
            [&] { ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("img_2.jpg")))); },
            QStringLiteral("Projector 0: the stored picture img_2.jpg could not be read.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        // Created anew in each round, so the recorded prompts hold only what this command asked.
        PromptAnswers answers(UserPrompt::Ok);
        child<QAction>("actionProcess")->trigger();
        EXPECT_EQ(answers.asked,
            QStringList {
                QStringLiteral("Analyze Images|Error while processing graycode images.\n") + c.reason });
        EXPECT_EQ(points(0), 0);
        EXPECT_EQ(window->currentProgressDialog(), nullptr);
    }
    // Take and Analyze is named the same way, after its action.
    PromptAnswers answers(UserPrompt::Ok);
    child<QAction>("actionTakeAndProcess")->trigger();
    // The count is asserted before the entry is indexed. Only the beginning is compared, which
    // leaves the reason after "Projector 0: " open.
    ASSERT_EQ(answers.asked.size(), 1);
    EXPECT_TRUE(answers.asked[0].startsWith(QStringLiteral(
        "Take and Analyze|Error in [Take and Process]: image acquisition and processing produced an error.\n"
        "Projector 0: ")))
        << answers.asked[0].toStdString();
}
