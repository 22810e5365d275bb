/*
 * Lets the user lay out, export and import the projectors' cutting rectangles, and load a
 * reference grid as a mapping's mesh. Each action first checks that a project is loaded, then asks
 * for its input, and an abandoned prompt ends it before the project changes. Results go into the
 * shared project, after which the window is refreshed, by updateValue or, for imported rectangles,
 * update2dView. The export only reads rectangles out and needs no refresh.
 */
#include "MainwindowPlover.h"

#include "GridLayoutDialog.h"
#include "SimpleLayoutDialog.h"
#include "apps/plover/CuttingLayouts.h"
#include "apps/plover/ReferenceGrid.h"
#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "exporters/general/GenericExporter.h"

#include <QDir>
#include <QStatusBar>

#include <iostream>

void MainwindowPlover::organizeCuttingRectangles()
{
    if (!isProjectLoaded())
        return;
    UserPrompt::ItemRequest request;
    request.title = tr("Layout Cutting Rectangles");
    request.label = tr("Layout Type:");
    // Left untranslated because the answer is compared with these same literals below.
    request.items
        = QStringList { QStringLiteral("Horizontal"), QStringLiteral("Vertical"), QStringLiteral("Grid") };
    request.editable = false;
    request.parent = this;
    const std::optional<QString> type = UserPrompt::askItem(request);
    if (!type || type->isEmpty())
        return;

    const int count = int(project.projectors.size());
    // Filled by whichever branch runs and applied once at the end, so cancelling the second dialog
    // leaves the project as it was.
    std::vector<CuttingLayouts::Cell> cells;
    QString rotation;
    if (*type == QLatin1String("Grid")) {
        GridLayoutDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        cells = CuttingLayouts::grid(count, dialog.grid());
        rotation = dialog.rotation();
    } else if (*type == QLatin1String("Horizontal") || *type == QLatin1String("Vertical")) {
        SimpleLayoutDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        cells = *type == QLatin1String("Horizontal") ? CuttingLayouts::horizontal(count, dialog.overlap())
                                                     : CuttingLayouts::vertical(count, dialog.overlap());
        rotation = dialog.rotation();
    } else {
        // Any other answer changes nothing.
        return;
    }
    CuttingLayouts::apply(project, cells, rotation);
    updateValue();
}

void MainwindowPlover::exportCuttingRectangles()
{
    if (!isProjectLoaded())
        return;
    const QString folder
        = UserPrompt::chooseFile(UserPrompt::FileMode::Folder, tr("Select Folder"), project.projectFolder);
    if (folder.isEmpty())
        return;
    // Lives only for this call and works on the window's own project, not a copy.
    GenericExporter exporter(nullptr, &project, Exporter::Mode2D);
    exporter.setExportPath(folder);
    // Success shows for three seconds in the status bar; failure needs an answer, so it cannot be
    // missed.
    if (exporter.exportCuttingInfo(&project))
        statusBar()->showMessage(tr("Export finished"), 3000);
    else
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Cutting Export"),
            tr("Could not write the cutting files into %1.").arg(QDir::toNativeSeparators(folder)),
            UserPrompt::Ok, UserPrompt::Ok, this);
}

void MainwindowPlover::importCuttingRectangles()
{
    if (!isProjectLoaded())
        return;
    const QString folder = UserPrompt::chooseFile(
        UserPrompt::FileMode::Folder, tr("Import Cutting Rectangles"), project.projectFolder);
    if (folder.isEmpty())
        return;
    // One file's failure does not stop the rest: frames already read stay in the project, and a
    // single warning follows the loop.
    bool failed = false;
    // A copy, so the loop does not depend on the project's own list while setClipFrame changes the
    // project.
    const std::vector<ProjectorData> records = project.projectors;
    for (const ProjectorData& record : records) {
        // Works on a local frame that is stored only after a successful read, so a file failing
        // halfway leaves that projector's rectangle alone. Projector 3 reads cutting_3.csv.
        CuttingData frame = project.getClipFrame(record.num);
        if (frame.readFromCSV(QDir(folder).filePath(QStringLiteral("cutting_%1.csv").arg(record.num))))
            project.setClipFrame(record.num, frame);
        else
            failed = true;
    }
    if (failed)
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Cutting Import"),
            tr("Could not import valid cutting data for all projectors."), UserPrompt::Ok, UserPrompt::Ok,
            this);
    // Runs after a failure too, since some projectors may have new frames.
    update2dView();
}

void MainwindowPlover::importReferenceGrid()
{
    // The mesh goes to the first mapping, and front() on an empty vector is undefined.
    if (!isProjectLoaded() || project.mappings.empty())
        return;
    const QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Load Grid"), project.projectFolder, tr("Reference Grid (*.txt)"));
    if (file.isEmpty())
        return;
    std::cout << "loading grid... " << file.toLocal8Bit().constData() << std::endl;
    std::vector<ReferenceGrid::Point> points;
    ReferenceGrid::Refusal refusal;
    // A file that ends early or holds other tokens than numbers would give points at the picture's
    // corner; the mapping keeps its mesh instead.
    if (ReferenceGrid::read(file, points, &refusal) != ReferenceGrid::Result::Read) {
        UserPrompt::Request request;
        request.icon = UserPrompt::Icon::Warning;
        request.title = tr("Import Failed!");
        request.text = tr("Mesh import Failed");
        request.informativeText = ReferenceGrid::describe(file, refusal);
        request.parent = this;
        UserPrompt::ask(request);
        // Leaves before setMesh, so a refused file changes nothing in the project.
        return;
    }
    for (const ReferenceGrid::Point& point : points)
        std::cout << point.id << "(" << point.x << ", " << point.y << ")" << std::endl;
    // Replaces the mesh of the first mapping, whichever one is current in the window.
    project.mappings.front()->setMesh(ReferenceGrid::mesh(points));
    updateValue();
}
