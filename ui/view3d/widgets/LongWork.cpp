#include "ui/view3d/widgets/LongWork.h"

#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <memory>

namespace longwork {

namespace {

// Often enough for a moving bar, rarely enough to cost the worker nothing.
constexpr int kPollMs = 50;

// The dialog shows the worker's figures as they are now; a maximum of 0 keeps the busy bar.
void showProgress(QProgressDialog& dialog, const Progress& progress)
{
    const int maximum = std::max(progress.maximum(), 0);
    if (dialog.maximum() != maximum)
        dialog.setRange(0, maximum);
    if (maximum > 0)
        dialog.setValue(std::clamp(progress.value(), 0, maximum));
}

} // namespace

bool wait(const QFuture<void>& future, const std::optional<Dialog>& dialog, Progress* progress)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // Without widgets there is nothing to show and nobody to cancel.
    QPointer<QProgressDialog> shown;
    QTimer poll;
    bool cancelled = false;
    const auto cancel = [&] {
        // The flag goes up at once, so cooperative work stops at its next block, not at ours.
        cancelled = true;
        if (progress)
            progress->cancel();
        loop.quit();
    };
    if (dialog && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // One translation of the button for every wait.
        shown = new QProgressDialog(
            dialog->label, QCoreApplication::translate("BusyWait", "Cancel"), 0, 0, dialog->parent);
        shown->setObjectName(QStringLiteral("longWorkProgress"));
        shown->setWindowTitle(dialog->title);
        shown->setWindowModality(dialog->modality);
        // A worker that reaches its maximum before it returns must not close the dialog early.
        shown->setAutoReset(false);
        shown->setMinimumDuration(dialog->delayMs);
        // The first value starts the dialog's clock; it shows itself once the delay has passed.
        shown->setValue(0);
        QObject::connect(shown, &QProgressDialog::canceled, &loop, cancel);
        // A parent closed meanwhile takes the dialog, and with it the operator's wait.
        QObject::connect(shown, &QObject::destroyed, &loop, cancel);
        if (progress) {
            QObject::connect(&poll, &QTimer::timeout, shown, [&] { showProgress(*shown, *progress); });
            poll.start(kPollMs);
        }
    }
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    poll.stop();
    // A loop ended from outside (the application quitting) counts as Cancel while the work runs on: true
    // must mean the work has ended, because the caller reads its result then.
    if (!cancelled && !future.isFinished())
        cancel();
    if (shown) {
        QObject::disconnect(shown, &QObject::destroyed, &loop, nullptr);
        shown->reset();
        delete shown;
    }
    return !cancelled;
}

bool runVoid(QWidget* parent, const QString& title, const QString& label, std::function<void(Progress&)> work)
{
    // The worker owns its share: after Cancel it may run on long after this call has returned.
    auto progress = std::make_shared<Progress>();
    const QFuture<void> future = QtConcurrent::run([progress, work = std::move(work)] { work(*progress); });
    if (UserPrompt::isUnattended()) {
        qCInfo(lcUi).noquote()
            << QStringLiteral("Unattended, waited without a dialog: %1: %2").arg(title, label);
        return wait(future, std::nullopt, progress.get());
    }
    return wait(future, Dialog { parent, title, label, Qt::WindowModal, 0 }, progress.get());
}

} // namespace longwork
