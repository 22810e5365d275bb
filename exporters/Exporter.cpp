#include "exporters/Exporter.h"

#include "core/project/CaughtException.h"
#include "core/project/Logging.h"
#include "exporters/widgets/ExportDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QProgressDialog>

#include <cstring>

namespace {

// Keeps the last warning of the system's own categories while an export runs, from any thread, and
// passes every message on: the exporters say why they failed only in the log.
class LastExportWarning
{
public:
    LastExportWarning()
    {
        const QMutexLocker lock(&mutex());
        current() = this;
        previous() = qInstallMessageHandler(&LastExportWarning::handle);
    }
    ~LastExportWarning()
    {
        qInstallMessageHandler(previous());
        const QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    LastExportWarning(const LastExportWarning&) = delete;
    LastExportWarning& operator=(const LastExportWarning&) = delete;

    QString text() const
    {
        const QMutexLocker lock(&mutex());
        return last;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            const QMutexLocker lock(&mutex());
            if (current() && (type == QtWarningMsg || type == QtCriticalMsg) && context.category
                && std::strncmp(context.category, "sorel.", 6) == 0)
                current()->last = message;
        }
        if (const QtMessageHandler next = previous())
            next(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static LastExportWarning*& current()
    {
        static LastExportWarning* running = nullptr;
        return running;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    QString last;
};

} // namespace

Exporter::Exporter(QObject* parent, SorelProject* project_, int mode_)
    : QObject(parent)
    , project(project_)
    , mode(mode_)
{
}

Exporter::~Exporter() = default;

int Exporter::supportedMappingModes() const
{
    return Mode2D | Mode3D | ModeProjectionMapping;
}

QWidget* Exporter::refusalLabel(const QString& text)
{
    return new QLabel(text);
}

QString Exporter::exportLocation() const
{
    return QString();
}

Exporter::DialogRun Exporter::runWithDialog(SorelProject* project_)
{
    DialogRun outcome;
    ExportDialog dialog;
    dialog.setWindowTitle(tr("Export ") + getDisplayName());
    dialog.setControlWidget(getControlWidget());
    if (dialog.exec() != QDialog::Accepted)
        return outcome;
    outcome.accepted = true;

    {
        QProgressDialog progress(tr("Exporting %1").arg(getDisplayName()), QString(), 0, 0);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.open();
        // Paint the busy indicator once: run() blocks the event loop until it returns.
        QApplication::processEvents();
        const LastExportWarning warnings;
        // A throwing exporter would otherwise leave through the event loop and end the program.
        try {
            outcome.exported = run(project_);
        } catch (...) {
            QString reason = sorel::caughtExceptionText();
            if (reason.isEmpty())
                reason = QStringLiteral("an unknown exception");
            qCWarning(lcExporters).noquote()
                << QStringLiteral("%1: the export failed: %2").arg(getDisplayName(), reason);
            outcome.exported = false;
        }
        outcome.warning = warnings.text();
        progress.close();
    }
    // The export dialog and the control widget in it go when the dialog leaves scope.
    return outcome;
}
