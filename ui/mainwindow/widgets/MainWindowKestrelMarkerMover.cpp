// The marker mover: opened from the Tools menu and after a failed code page, emptied whenever the
// project is replaced, its two files written after every save.
#include "MainWindowKestrel.h"

#include "core/workflow/SorelProjectKestrel.h"
#include "ui/screen/widgets/MarkerMoverDialog.h"

#include <QDir>

namespace {

const char* const kCodeFileName = "codemarker_all.txt";
const char* const kLayoutFileName = "codemarker.txt";

// The mover works on this project and writes its two files into its code folder; without a project it
// has neither.
void handOver(MarkerMoverDialog& mover, SorelProjectKestrel* project)
{
    const QDir code(project ? project->getPath().code : QString());
    mover.project = project;
    mover.codeFilePath = project ? code.filePath(QLatin1String(kCodeFileName)) : QString();
    mover.layoutFilePath = project ? code.filePath(QLatin1String(kLayoutFileName)) : QString();
}

} // namespace

void MainWindowKestrel::setUpMarkerMover()
{
    markerMover = std::make_unique<MarkerMoverDialog>();
}

void MainWindowKestrel::resetMarkerMover()
{
    markerMover->init();
    // Without this hand-over a layout made after a load would be saved into the previous project.
    handOver(*markerMover, isProjectOpen() ? project : nullptr);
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
    QDir().mkpath(project->getPath().code);
    handOver(*markerMover, project);
    // Only an empty window loads the layout, so reopening keeps unsaved drags.
    if (markerMover->projectors.isEmpty())
        markerMover->importProject(markerMover->layoutFilePath);
    markerMover->show();
    markerMover->raise();
}
