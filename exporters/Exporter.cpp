#include "exporters/Exporter.h"

#include "exporters/widgets/ExportDialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>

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

void Exporter::runWithDialog(SorelProject* project_)
{
    ExportDialog dialog;
    dialog.setWindowTitle(tr("Export ") + getDisplayName());
    dialog.setControlWidget(getControlWidget());
    if (dialog.exec() != QDialog::Accepted)
        return;

    {
        QProgressDialog progress(tr("Exporting %1").arg(getDisplayName()), QString(), 0, 0);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.open();
        // Paint the busy indicator once: run() blocks the event loop until it returns.
        QApplication::processEvents();
        run(project_);
        progress.close();
    }
    // The export dialog and the control widget in it go when the dialog leaves scope.
}
