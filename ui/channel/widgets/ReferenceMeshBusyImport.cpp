#include "ui/channel/widgets/ReferenceMeshBusyImport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent>

namespace ReferenceMeshImport {

namespace {

// Only a read that takes longer than this shows the busy dialog.
constexpr int kBusyDelayMs = 500;

} // namespace

std::optional<Result> importWhileBusy(
    QWidget* parent, const QString& path, const Settings& settings, Qt::WindowModality modality)
{
    QFuture<Result> future = QtConcurrent::run([path, settings] { return importFile(path, settings); });
    QProgressDialog busy(QCoreApplication::translate("ReferenceMeshImport", "Reading %1 ...").arg(path),
        QCoreApplication::translate("ReferenceMeshImport", "Cancel"), 0, 0, parent);
    busy.setWindowTitle(QStringLiteral("Import Mesh"));
    busy.setWindowModality(modality);
    busy.setMinimumDuration(kBusyDelayMs);
    // The first value starts the dialog's clock; it shows itself once the delay has passed.
    busy.setValue(0);
    QFutureWatcher<Result> watcher;
    QEventLoop wait;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &wait, &QEventLoop::quit);
    QObject::connect(&busy, &QProgressDialog::canceled, &wait, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        wait.exec();
    const bool cancelled = busy.wasCanceled();
    busy.reset();
    if (cancelled)
        return std::nullopt;
    return future.result();
}

} // namespace ReferenceMeshImport
