/*
 * Keeps the projector list, the channel settings panel and the status bar in step with the loaded
 * project and the current selection. The list's selection model is the shared state: the selection
 * helpers read it afresh on each call, and the settings panel gets its channels from there. A
 * selection change by the user runs through onProjectorSelectionChanged, while a list refresh is
 * silent, so updateUI hands over the channels and redraws the views itself. The two setup methods
 * create the connection and the labels the others rely on and have to run first.
 */
#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/Mapping.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"

#include <QFrame>
#include <QLabel>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>

namespace {

// The rows of the selection, in the order the selection model reports them.
std::vector<int> selectedRows(const QItemSelectionModel* selection)
{
    std::vector<int> rows;
    // A view has no selection model until a model is set; that counts as nothing selected.
    if (!selection)
        return rows;
    for (const QModelIndex& index : selection->selectedRows(0))
        rows.push_back(index.row());
    return rows;
}

} // namespace

// Returns copies of the records, one for each selected row, so later changes in the project do not
// show in them.
std::vector<ProjectorData> MainwindowPlover::selectedProjectors()
{
    std::vector<ProjectorData> records;
    for (int row : selectedRows(ui->lv_projector->selectionModel()))
        records.push_back(project.getProjectorDataAt(row));
    return records;
}

// Rows past the end of the channel list and rows with a null channel are dropped, so the result
// can be shorter than the selection: three selected rows over channels { a, null, b } give two.
// The pointers lead to the project's own channels, not to copies.
std::vector<HvlChannel*> MainwindowPlover::selectedChannels()
{
    std::vector<HvlChannel*> channels;
    for (int row : selectedRows(ui->lv_projector->selectionModel()))
        if (row >= 0 && size_t(row) < project.channels.size() && project.channels[size_t(row)])
            channels.push_back(project.channels[size_t(row)]);
    return channels;
}

void MainwindowPlover::setupProjectorDock()
{
    ui->lv_projector->setModel(&projectorListModel);
    // setModel() gives the view its selection model, so the connection can only be made after it.
    connect(ui->lv_projector->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainwindowPlover::onProjectorSelectionChanged);

    // General, Cutting, Shading and Adjust: what a reference-image mapping changes of a channel. The
    // resolution is the projector's own and stays as the main program measured it.
    ui->projectorSettings->setProject(&project);
    ui->projectorSettings->setTabsVisible(169);
    ui->projectorSettings->lockResolution();
    ui->projectorSettings->setEnabled(false);
}

void MainwindowPlover::setupStatusBar()
{
    const auto sunkenBox = [this] {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
        return frame;
    };
    labelMapping = new QLabel(tr("Mapping:"), this);
    labelMapping->setToolTip(tr("Base Aspect Ratio of current Mapping"));
    labelReference = new QLabel(tr("Reference:"), this);
    labelReference->setToolTip(tr("Size and Aspect Ratio of reference Image"));
    statusBar()->addPermanentWidget(sunkenBox());
    statusBar()->addPermanentWidget(labelMapping);
    statusBar()->addPermanentWidget(sunkenBox());
    statusBar()->addPermanentWidget(labelReference);
}

void MainwindowPlover::updateProjectorListView()
{
    QStringList texts;
    for (const ProjectorData& record : project.projectors) {
        QString text = QStringLiteral("%1 (%2:%3, %4x%5)")
                           .arg(QString::fromStdString(record.name), QString::fromStdString(record.ip))
                           .arg(record.port)
                           .arg(record.res_x)
                           .arg(record.res_y);
        if (project.projectorHasTarvik(record.num))
            text += tr(" (tarviked)");
        texts << text;
    }

    // A refresh keeps the selection and tells nobody: the views draw the same projectors as before.
    QItemSelectionModel* selection = ui->lv_projector->selectionModel();
    // Read before the new texts go in: setStringList() resets the model and the selection with it.
    // Rows past the new end are not selected again; rows 0 and 4 over three projectors leave row
    // 0.
    const std::vector<int> rows = selectedRows(selection);
    const QSignalBlocker block(selection);
    projectorListModel.setStringList(texts);
    selection->clearSelection();
    for (int row : rows)
        if (row < projectorListModel.rowCount())
            selection->select(projectorListModel.index(row, 0), QItemSelectionModel::Select);
}

void MainwindowPlover::onProjectorSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    const auto rows = selectedRows(ui->lv_projector->selectionModel());
    // The panel takes input for exactly one row, although it is handed the channels of the whole
    // selection.
    ui->projectorSettings->setEnabled(rows.size() == 1);
    update2dView();
    update3dView();
    if (isProjectLoaded())
        ui->projectorSettings->setChannels(selectedChannels());
}

void MainwindowPlover::updateProjectorSettingsView()
{
    if (isProjectLoaded())
        ui->projectorSettings->setChannels(selectedChannels());
}

void MainwindowPlover::updateUI()
{
    updateProjectorListView();
    if (isProjectLoaded())
        ui->projectorSettings->setChannels(selectedChannels());
    updateStatusBar();
    update2dView();
    update3dView();
    // A settings change may have refitted the warps the clipping window was handed; it gets the new ones.
    if (clippingWindow->isVisible())
        updateClippingEditor();
}

void MainwindowPlover::updateStatusBar()
{
    if (!isProjectLoaded()) {
        labelReference->setText(tr("Reference:"));
        labelMapping->setText(tr("Mapping:"));
        return;
    }
    // A missing picture is reported as 1000 x 1000 and so as 1.00:1; 1920 x 1080 gives 1.78:1.
    const int width = referenceImage.isNull() ? 1000 : referenceImage.width();
    const int height = referenceImage.isNull() ? 1000 : referenceImage.height();
    labelReference->setText(tr("Reference: %1px x %2px (%3:1)")
                                .arg(width)
                                .arg(height)
                                .arg(double(width) / double(height), 0, 'f', 2));
    // The first mapping's ratio, whichever mapping the selector shows.
    const double ratio = project.mappings.empty() ? 1.0 : project.mappings.front()->getAspectRatio();
    labelMapping->setText(tr("Mapping: %1:1").arg(ratio, 0, 'f', 2));
}

void MainwindowPlover::onMappingChanged()
{
    update2dView();
    update3dView();
    updateStatusBar();
    if (clippingWindow->isVisible())
        updateClippingEditor();
}
