// The marker mover: opened from the Tools menu and after a failed code page, emptied whenever the
// project is replaced, its two files written after every save.
#include "MainWindowKestrel.h"

#include "core/workflow/SorelProjectKestrel.h"
#include "ui/screen/widgets/MarkerMoverDialog.h"

#include <QDir>

namespace {

const char* const kCodeFileName = "codemarker_all.txt";
const char* const kLayoutFileName = "codemarker.txt";

} // namespace

void MainWindowKestrel::setUpMarkerMover()
{
    markerMover = std::make_unique<MarkerMoverDialog>();
}

void MainWindowKestrel::resetMarkerMover()
{
    markerMover->init();
    // Without this hand-over a layout made after a load would be saved into the previous project.
    const bool open = isProjectOpen();
    const QDir code(open ? project->getPath().code : QString());
    markerMover->project = open ? project : nullptr;
    markerMover->codeFilePath = open ? code.filePath(QLatin1String(kCodeFileName)) : QString();
    markerMover->layoutFilePath = open ? code.filePath(QLatin1String(kLayoutFileName)) : QString();
}

void MainWindowKestrel::exportMarkerMover()
{
    if (markerMover && !markerMover->projectors.isEmpty())
        markerMover->on_pb_export_clicked();
}

void MainWindowKestrel::markerGenerator()
{
    if (!isProjectOpen())
        return;
    const QString folder = project->getPath().code;
    QDir().mkpath(folder);
    markerMover->codeFilePath = QDir(folder).filePath(QLatin1String(kCodeFileName));
    markerMover->layoutFilePath = QDir(folder).filePath(QLatin1String(kLayoutFileName));
    markerMover->project = project;
    // Only an empty window loads the layout, so reopening keeps unsaved drags.
    if (markerMover->projectors.isEmpty())
        markerMover->importProject(markerMover->layoutFilePath);
    markerMover->show();
    markerMover->raise();
}
