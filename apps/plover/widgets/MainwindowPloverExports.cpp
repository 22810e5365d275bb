/*
 * Fills the export menu, runs the exporters behind it and feeds the clipping editor window with
 * the data of the current mapping. A menu entry carries just an exporter id; the exporter itself
 * is created when the entry is triggered, runs its own dialog on the project, and its outcome
 * becomes one status-bar line. The clipping window is filled anew from the project by
 * updateClippingEditor(), which has to run before the window is shown and again after a change
 * that it should follow.
 */
#include "MainwindowPlover.h"

#include "apps/plover/widgets/MappingScene.h"
#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "exporters/Exporter.h"
#include "exporters/ExporterFactory.h"
#include "exporters/general/WarpingExporter.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>

#include <map>
#include <memory>

namespace {

// Side of the square overlay in pixels. The 1000 by 1000 scene is scaled onto it, so one scene
// unit covers 1.024 pixels.
constexpr int kOverlaySize = 1024;
constexpr int kExportMessageMs = 10000;

// How an export through its dialog ended, in one status-bar line: the exporters themselves tell only
// the log.
QString exportOutcome(const Exporter& exporter, const Exporter::DialogRun& outcome)
{
    const QString name = exporter.getDisplayName();
    // The order of the checks matters: a cancelled dialog also has nothing exported, so it must be
    // told apart before the failure cases. A warning from the run wins over the location, since it
    // names the reason.
    if (!outcome.accepted)
        return QObject::tr("Export %1 cancelled; nothing was exported.").arg(name);
    const QString location = QDir::toNativeSeparators(exporter.exportLocation());
    if (outcome.exported)
        return location.isEmpty() ? QObject::tr("Export %1 finished.").arg(name)
                                  : QObject::tr("Export %1 finished: written to %2.").arg(name, location);
    if (!outcome.warning.isEmpty())
        return QObject::tr("Export %1 failed: %2").arg(name, outcome.warning);
    return location.isEmpty() ? QObject::tr("Export %1 failed; the log says why.").arg(name)
                              : QObject::tr("Export %1 to %2 failed; the log says why.").arg(name, location);
}

// Category and identifier must both match. The result points at the catalogue's own row, and it is
// null when no row fits, which callers have to check.
const ExporterFactory::CatalogueEntry* catalogueRow(const QString& category, const QString& id)
{
    for (const ExporterFactory::CatalogueEntry& row : ExporterFactory::catalogue())
        if (category == QLatin1String(row.category) && id == QLatin1String(row.identifier))
            return &row;
    return nullptr;
}

// Null entries in the channel list are skipped and the first channel with the number wins. Null
// means that the projector has no channel.
HvlChannel* channelOf(SorelProject& project, int number)
{
    for (HvlChannel* channel : project.channels)
        if (channel && channel->number == number)
            return channel;
    return nullptr;
}

} // namespace

// Adds one submenu per category to whatever the export menu already holds, so a second call would
// list every category twice.
void MainwindowPlover::setupExportMenu()
{
    ExporterFactory* factory = project.exporterFactory;
    // The menu offers what the 2D mode exports; the factory must filter for it before it is asked.
    factory->mode = Exporter::Mode2D;
    factory->modeFilter = Exporter::Mode2D;
    for (const QString& category : factory->availableCategories(false)) {
        QMenu* submenu = ui->menuExport->addMenu(category);
        for (const QString& id : factory->availableExporters(category))
            addExportEntry(submenu, category, id);
    }
}

void MainwindowPlover::addExportEntry(QMenu* menu, const QString& category, const QString& id)
{
    // Without a catalogue row the entry shows its bare id and stays disabled, because there is no
    // create function to rely on.
    const ExporterFactory::CatalogueEntry* row = catalogueRow(category, id);
    QAction* action = menu->addAction(row ? QString::fromUtf8(row->displayName) : id);
    // An exporter whose class does not exist yet keeps its place in the menu.
    action->setEnabled(row && row->create);
    // The id is captured by value: the reference belongs to the loop in setupExportMenu() and is
    // gone by the time the user clicks.
    connect(action, &QAction::triggered, this, [this, id] { openExporter(id); });
}

// Collects the projectors of the mapping selected in the combo box, hands their outputs,
// transformations and clip shapes to the window, then draws their grids as its reference image.
// updateValue() calls it again while the window is visible.
void MainwindowPlover::updateClippingEditor()
{
    if (!isProjectLoaded())
        return;
    const int mapping = ui->cb_mappings->currentIndex();

    std::vector<std::shared_ptr<RemoteProjector>> outputs;
    // Both maps are keyed by the position in outputs, not by projector number. With projectors 3,
    // 5 and 7 in the mapping and no channel for 5, outputs holds 3 and 7, and key 1 belongs to
    // projector 7.
    std::map<int, math::Interpolation*> projToImg;
    std::map<int, math::Interpolation*> imgToProj;
    std::vector<int> mapped;
    const std::vector<ProjectorData> records = project.projectors;
    for (const ProjectorData& record : records) {
        if (project.mappingIndexOf(record.num) != mapping)
            continue;
        // Recorded before the channel is looked up, so a projector without an output still gets
        // its grid in the overlay.
        mapped.push_back(record.num);
        HvlChannel* channel = channelOf(project, record.num);
        if (!channel)
            continue;
        std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector();
        if (!output)
            continue;
        output->connect();
        // Must be read before the push_back, while the size still equals the index that the new
        // output will get.
        const int position = int(outputs.size());
        outputs.push_back(output);
        projToImg[position] = project.getTransformationProjToImg(record.num);
        imgToProj[position] = project.getTransformationImgToProj(record.num);
    }
    // The list is replaced, never extended: showing the window again must not add the outputs twice.
    clippingWindow->setOutputs(std::move(outputs), std::move(projToImg), std::move(imgToProj));
    clippingWindow->updateWindowTitle();
    clippingWindow->setStartFolder(project.projectFolder);

    // The clip data is passed by address, so it must stay alive as long as the window uses it.
    // With no shading record at this index the call is left out and the window keeps the scene it
    // had.
    if (mapping >= 0 && mapping < int(project.shadingInfos.size()))
        clippingWindow->setClippingScene(&project.shadingInfos[size_t(mapping)]->clipData);

    const auto* preview = clippingWindow->findChild<QAction*>(QStringLiteral("actionTogglePreview"));
    // Warping and drawing go out only while the window's preview action is checked. The action is
    // found by its object name, so renaming it in the form would silently stop this refresh.
    if (preview && preview->isChecked()) {
        clippingWindow->sendWarping();
        clippingWindow->drawRemote();
    }

    // The grids of the region's projectors, half transparent over the shapes, show where each projector
    // lands.
    MappingScene grids;
    grids.setBackgroundBrush(Qt::transparent);
    grids.setSceneRect(0, 0, 1000, 1000);
    for (int number : mapped)
        grids.paintMappingData(project.getMappingDataPtr(number), false, 1, 1000, 1000);
    QPixmap overlay(kOverlaySize, kOverlaySize);
    // A new pixmap has undefined content; without this fill, leftovers could show between the grid
    // lines.
    overlay.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed on, as a pixmap should not
        // be copied while it is being painted.
        QPainter painter(&overlay);
        painter.setRenderHint(QPainter::Antialiasing);
        grids.render(&painter, QRectF(overlay.rect()), QRectF(0, 0, 1000, 1000), Qt::IgnoreAspectRatio);
    }
    clippingWindow->setReferenceImage(overlay, 0.5f);
}

void MainwindowPlover::showClippingEditor()
{
    // Filled before it is shown, so the window opens on the current mapping. With no project
    // loaded the refresh does nothing and the window still opens.
    updateClippingEditor();
    clippingWindow->show();
}

void MainwindowPlover::openExporter(QString id)
{
    // The exporter is owned here and must outlive the dialog, because exportOutcome() reads its
    // name and location afterwards. An id that yields no exporter ends without a message.
    const std::unique_ptr<Exporter> exporter(project.exporterFactory->getExporter(id));
    if (exporter)
        statusBar()->showMessage(
            exportOutcome(*exporter, exporter->runWithDialog(&project)), kExportMessageMs);
}

void MainwindowPlover::showPreview()
{
    WarpingExporter exporter(nullptr, &project, Exporter::Mode2D);
    // Without a reference image the exporter gets no name at all, not the project folder.
    const QString image = project.fnmImage.isEmpty() ? QString() : project.getImageFilename(false);
    // The name is set before the dialog runs, and only when it differs from the one the exporter
    // already has.
    if (exporter.getSourceImageName() != image)
        exporter.setSourceImageName(image);
    const Exporter::DialogRun outcome = exporter.runWithDialog(&project);
    // The exporter would name an empty picture; the user needs to hear that the project has none.
    if (outcome.accepted && !outcome.exported && exporter.getSourceImageName().isEmpty())
        statusBar()->showMessage(
            tr("Preview Image: the project has no reference image; no output changed."), kExportMessageMs);
    else
        statusBar()->showMessage(exportOutcome(exporter, outcome), kExportMessageMs);
}
