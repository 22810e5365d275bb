/*
 * Runs longwork::run and runVoid against a real pool worker and a real modal dialog, and checks
 * what the caller gets back when the work ends, is cancelled, loses its dialog or runs unattended.
 * withModalDialog starts the blocking call in its first function and hands the dialog that appears
 * to the second. Semaphores in a shared WorkerState hold the worker at known points meanwhile, so
 * the checks do not depend on timing. After a cancel the call returns first and the worker is
 * released later, so a test must still wait for its end before it leaves.
 */
#include "ui/view3d/widgets/LongWork.h"

#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace {

// No worker waits longer than this for the test, so a failed check cannot hang the run.
constexpr int kBoundMs = 10000;

// What a worker tells the test; shared, because a cancelled worker outlives the call.
struct WorkerState
{
    // Permits are handed out by the test and taken one at a time by the worker, which stands still
    // while there are none.
    QSemaphore go;
    std::atomic<int> blocksDone { 0 };
    // Stays -1 unless the worker broke off; block 0 is a valid value, so 0 could not mean "never
    // stopped".
    std::atomic<int> stoppedAt { -1 };
    std::atomic<bool> sawCancel { false };
    // Workers set this after their other fields, so a test that has seen it true can read the
    // rest.
    std::atomic<bool> ended { false };
    std::atomic<QThread*> thread { nullptr };
};

// qWaitFor keeps the event loop running while it polls, so events for the GUI thread are still
// handled during the wait. False means the worker did not end within the bound.
bool waitForEnd(const WorkerState& state)
{
    return QTest::qWaitFor([&] { return state.ended.load(); }, kBoundMs);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The result may
// therefore be null and callers have to check it.
QProgressDialog* progressDialog(QDialog& dialog)
{
    auto* progress = qobject_cast<QProgressDialog*>(&dialog);
    EXPECT_NE(progress, nullptr) << "the modal dialog is no progress dialog";
    return progress;
}

// A failed ASSERT leaves just this helper, not the calling test. The text check guards against
// findChild picking up some other button.
void pressCancel(QDialog& dialog)
{
    auto* button = dialog.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr) << "the progress dialog has no Cancel button";
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(button, Qt::LeftButton);
}

class LongWorkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor.resize(300, 200);
        editor.show();
        // A failure here skips the test body, which would otherwise open dialogs over a window
        // that is not yet on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    void TearDown() override
    {
        // Cancelled workers still running must not spill into the next test.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kBoundMs));
        // Delivers what the finished workers have posted to this thread, so the search for
        // leftover dialogs sees the final state.
        QApplication::processEvents();
        EXPECT_TRUE(editor.findChildren<QProgressDialog*>().isEmpty()) << "a progress dialog was left behind";
    }

    // Parent of the progress dialogs, directly or through a child panel, which is why a search of
    // its children finds any that are left.
    QWidget editor;
    // What the editor holds; only a completed work's result may replace it.
    std::vector<int> held { 1, 2, 3 };
};

TEST_F(LongWorkTest, TheResultArrivesOnTheCallingThreadOnceTheWorkHasEnded)
{
    // Held by the test and by the worker's function, so it lives until the later of the two lets
    // go.
    auto state = std::make_shared<WorkerState>();
    const std::optional<std::vector<int>> result
        = longwork::run<std::vector<int>>(&editor, QStringLiteral("Select Cluster"),
            QStringLiteral("Region growing ..."), [copy = held, state](longwork::Progress&) mutable {
                state->thread = QThread::currentThread();
                // Keeps the work going long enough that a call returning too early would find
                // ended still false.
                QThread::msleep(50);
                copy.push_back(4);
                state->ended = true;
                return copy;
            });
    EXPECT_TRUE(state->ended);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (std::vector<int> { 1, 2, 3, 4 }));
    // Needed beside the next check: a null pointer also differs from the current thread, so that
    // check alone would pass if the work had never run.
    EXPECT_NE(state->thread.load(), nullptr);
    EXPECT_NE(state->thread.load(), QThread::currentThread()) << "the work ran on the GUI thread";
    EXPECT_EQ(held, (std::vector<int> { 1, 2, 3 }));
}

// Two permits split the worker's run into three stages: busy bar, 4 of 10, end. The test looks at
// the dialog in the first two and releases the worker after each look.
TEST_F(LongWorkTest, TheDialogShowsABusyBarThenTheWorkersProgress)
{
    auto state = std::make_shared<WorkerState>();
    // Captured by reference, unlike the state, so it relies on runVoid not returning before the
    // worker has ended.
    QSemaphore counted;
    bool done = false;
    const bool acted = withModalDialog(
        [&] {
            done = longwork::runVoid(&editor, QStringLiteral("Select Cluster"),
                QStringLiteral("Region growing ..."), [state, &counted](longwork::Progress& progress) {
                    // Stays busy until the test has seen the busy bar.
                    state->go.tryAcquire(1, kBoundMs);
                    progress.setMaximum(10);
                    progress.setValue(4);
                    // Released after both setters, so once the test gets this permit it may expect
                    // 10 and 4 to reach the dialog.
                    counted.release();
                    // Holds the work at 4 of 10; if it ended here, the dialog could close before
                    // the test had read it.
                    state->go.tryAcquire(1, kBoundMs);
                    state->ended = true;
                });
        },
        [&](QDialog& dialog) {
            QProgressDialog* progress = progressDialog(dialog);
            // A wrong dialog type skips the checks but not the releases around them, so the worker
            // still gets its permits and the call can return.
            if (progress) {
                EXPECT_EQ(progress->windowTitle(), QStringLiteral("Select Cluster"));
                EXPECT_EQ(progress->labelText(), QStringLiteral("Region growing ..."));
                EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
                EXPECT_EQ(progress->parentWidget(), &editor);
                EXPECT_EQ(progress->minimum(), 0);
                EXPECT_EQ(progress->maximum(), 0) << "no busy bar while the maximum is 0";
            }
            state->go.release();
            // Blocks the GUI thread without running events, so the worker's setters must get
            // through without waiting for this thread.
            EXPECT_TRUE(counted.tryAcquire(1, kBoundMs));
            if (progress) {
                // The new numbers need a running event loop to show up in the dialog, hence a wait
                // here and no direct comparison.
                EXPECT_TRUE(QTest::qWaitFor(
                    [&] { return progress->maximum() == 10 && progress->value() == 4; }, kBoundMs))
                    << "the dialog shows " << progress->value() << " of " << progress->maximum();
            }
            state->go.release();
        });
    EXPECT_TRUE(acted) << "no progress dialog showed";
    EXPECT_TRUE(done);
    EXPECT_TRUE(state->ended);
}

// Cancel gives no result and leaves the caller's data; the flag reaches a worker that looks at it at once,
// and one that does not runs on to its end on its own copies.
TEST_F(LongWorkTest, CancelReturnsNoneAndLeavesTheCallersData)
{
    // One way to cancel: whether the worker looks at the flag, and whether Escape or the button is
    // used.
    struct Case
    {
        const char* name;
        bool cooperative;
        bool byEscape;
    };
    for (const Case& c : { Case { "cooperative", true, false }, Case { "ignores the flag", false, false },
             Case { "Escape", true, true } }) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so permits and counts left by one worker cannot reach the next.
        auto state = std::make_shared<WorkerState>();
        constexpr int kBlocks = 100;
        constexpr int kBlocksBeforeCancel = 3;
        std::optional<std::vector<int>> result;
        const bool acted = withModalDialog(
            [&] {
                result = longwork::run<std::vector<int>>(&editor, QStringLiteral("Select Cluster"),
                    QStringLiteral("Region growing ..."),
                    [copy = held, state, cooperative = c.cooperative](longwork::Progress& progress) mutable {
                        progress.setMaximum(kBlocks);
                        for (int block = 0; block < kBlocks; ++block) {
                            // One permit per block. With three given, blocks 0, 1 and 2 run and
                            // the worker then waits here as block 3.
                            state->go.tryAcquire(1, kBoundMs);
                            // Looked at after the permit, so the worker held at block 3 sees a
                            // cancel made during its wait and stops before adding that block.
                            if (cooperative && progress.cancelled()) {
                                state->stoppedAt = block;
                                break;
                            }
                            copy.push_back(block);
                            progress.setValue(block + 1);
                            // Counted last, so when the test reads 3, the third block is stored
                            // and its progress reported.
                            ++state->blocksDone;
                        }
                        state->sawCancel = progress.cancelled();
                        state->ended = true;
                        return copy;
                    });
            },
            [&](QDialog& dialog) {
                state->go.release(kBlocksBeforeCancel);
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return state->blocksDone == kBlocksBeforeCancel; }, kBoundMs));
                if (c.byEscape)
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else
                    pressCancel(dialog);
            });
        EXPECT_TRUE(acted) << "no progress dialog showed";
        EXPECT_FALSE(result) << "a cancelled run gave a result";
        EXPECT_EQ(held, (std::vector<int> { 1, 2, 3 }));
        // The worker has no fourth permit yet, so a call that returned before the bound ran out
        // cannot have waited for it.
        EXPECT_FALSE(state->ended) << "Cancel waited for the work";

        // The worker goes on only now, after the call has returned and its frame is gone.
        state->go.release(kBlocks);
        // The 100 new permits cover both kinds of worker: the cooperative one takes one and stops,
        // the other takes the 97 it still needs.
        ASSERT_TRUE(waitForEnd(*state));
        EXPECT_TRUE(state->sawCancel);
        if (c.cooperative) {
            EXPECT_EQ(state->stoppedAt, kBlocksBeforeCancel);
        } else {
            EXPECT_EQ(state->stoppedAt, -1);
            EXPECT_EQ(state->blocksDone, kBlocks);
        }
        // A late result could be posted up to the moment the pool is idle; waiting first and then
        // running events gives it every chance to show itself in the checks below.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(kBoundMs));
        QApplication::processEvents();
        EXPECT_FALSE(result) << "the late result arrived";
        EXPECT_EQ(held, (std::vector<int> { 1, 2, 3 }));
    }
}

TEST_F(LongWorkTest, AnApplicationQuittingMeanwhileCancels)
{
    auto state = std::make_shared<WorkerState>();
    // Starts true, so the false expected below must come from the call.
    bool done = true;
    const bool acted = withModalDialog(
        [&] {
            done = longwork::runVoid(&editor, QStringLiteral("Select Cluster"),
                QStringLiteral("Region growing ..."), [state](longwork::Progress& progress) {
                    state->go.tryAcquire(1, kBoundMs);
                    state->sawCancel = progress.cancelled();
                    state->ended = true;
                });
        },
        [](QDialog&) { QCoreApplication::quit(); });
    // The quit stays asked for until an application loop has run; the next tests need their loops.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // Returns as soon as the queued quit runs; its purpose is to use up the earlier request.
    QApplication::exec();
    EXPECT_TRUE(acted) << "no progress dialog showed";
    EXPECT_FALSE(done) << "the call reported an ended work that still runs";
    // The permit is released on the next line, so an ended worker here would mean the call had
    // waited out the bound.
    EXPECT_FALSE(state->ended);
    state->go.release();
    ASSERT_TRUE(waitForEnd(*state));
    EXPECT_TRUE(state->sawCancel);
}

TEST_F(LongWorkTest, ClosingTheParentMeanwhileCancels)
{
    auto state = std::make_shared<WorkerState>();
    // The editor owns the panel, but the test deletes it earlier, while the call is still waiting
    // on it.
    auto* panel = new QWidget(&editor);
    panel->show();
    bool done = true;
    const bool acted = withModalDialog(
        [&] {
            done = longwork::runVoid(panel, QStringLiteral("Select Cluster"),
                QStringLiteral("Region growing ..."), [state](longwork::Progress& progress) {
                    // Keeps the worker busy past the panel's deletion, so the call can return
                    // early only by noticing that its dialog is gone.
                    state->go.tryAcquire(1, kBoundMs);
                    state->sawCancel = progress.cancelled();
                    state->ended = true;
                });
        },
        [&](QDialog&) { delete panel; });
    EXPECT_TRUE(acted) << "no progress dialog showed";
    EXPECT_FALSE(done);
    EXPECT_FALSE(state->ended) << "the wait went on without its dialog";
    state->go.release();
    ASSERT_TRUE(waitForEnd(*state));
    EXPECT_TRUE(state->sawCancel);
}

TEST_F(LongWorkTest, AnUnattendedRunWaitsToTheEndWithoutADialogAndSaysSo)
{
    UserPrompt::setUnattended(true);
    MessageCatcher messages;
    bool dialogShown = false;
    QTimer poll;
    // Looks for any modal widget and for a progress dialog under the editor, so one that is
    // created but not active is noticed too.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() || !editor.findChildren<QProgressDialog*>().isEmpty())
            dialogShown = true;
    });
    poll.start(5);
    const std::optional<int> result = longwork::run<int>(&editor, QStringLiteral("Select Cluster"),
        QStringLiteral("Region growing ..."), [](longwork::Progress&) {
            // Leaves room for about 40 ticks of the 5 ms timer if the call runs an event loop.
            QThread::msleep(200);
            return 7;
        });
    poll.stop();
    // The switch is static and outlives the test, so it is turned back before the checks.
    UserPrompt::setUnattended(false);
    EXPECT_EQ(result, std::optional<int>(7));
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(messages.contains("sorel.ui",
        QStringLiteral("Unattended, waited without a dialog: Select Cluster: Region growing ...")))
        << messages.messages().join('\n').toStdString();
}

} // namespace
