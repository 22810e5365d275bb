#include "ui/channel/widgets/BusyWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>

namespace busywait {

namespace {

// Only work that takes longer than this shows the busy dialog.
constexpr int kBusyDelayMs = 500;

} // namespace

bool wait(const QFuture<void>& future, QWidget* parent, const QString& title, const QString& label,
    Qt::WindowModality modality)
{
    QProgressDialog busy(label, QCoreApplication::translate("BusyWait", "Cancel"), 0, 0, parent);
    busy.setWindowTitle(title);
    busy.setWindowModality(modality);
    busy.setMinimumDuration(kBusyDelayMs);
    // The first value starts the dialog's clock; it shows itself once the delay has passed.
    busy.setValue(0);
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QObject::connect(&busy, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    const bool cancelled = busy.wasCanceled();
    busy.reset();
    return !cancelled;
}

} // namespace busywait
