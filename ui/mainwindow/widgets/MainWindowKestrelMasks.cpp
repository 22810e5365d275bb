/*
 * Edits, deletes and shows the masks and recognition results kept as files per projector and
 * position. The slots find their target from the current cell of the positions table, or from the
 * projector list for a projector's own dot mask, and have MaskFiles build the path. Dot masks open
 * in a modal dialog, while image and position masks share one long-lived, non-modal editor whose
 * saved signal refreshes the table. The slots that change files directly or through a modal dialog
 * refresh the views themselves, because the views show which files exist.
 */
#include "MainWindowKestrel.h"
#include "core/camera/CalibratedCamera.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/mainwindow/MaskFiles.h"
#include "ui/recognition/ResultPoints.h"
#include "ui/recognition/widgets/CdlgMaskEdit.h"
#include "ui/recognition/widgets/ImageViewer.h"
#include "ui/recognition/widgets/ThresholdEditor.h"
#include "ui_MainWindowKestrel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Built afresh for each use from the project's path and kind, so the paths always belong to the
// project as it is at that moment.
MaskFiles masksOf(SorelProjectKestrel& project)
{
    return MaskFiles(project.getPath(), project.isTarvikProject());
}

// Cancel is the default button, and any answer other than Ok counts as a refusal, so a stray Enter
// keeps the masks.
bool confirmMaskDeletion()
{
    return UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
               QStringLiteral("This will delete all your current mask.\nContinue?"),
               UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel)
        == UserPrompt::Ok;
}

// The editor on one image mask: the picture behind it, black shapes on white, the drawing read and
// at once written back so that it exists and is the file Save writes. A damaged drawing is neither
// replaced nor edited, and the editor keeps the mask it holds: its Save writes that mask's file.
void openMaskEditor(
    ClippingEditorWindow& editor, const QString& reference, const QString& drawing, const QString& title)
{
    // Shared by the two functions below: the first records whether a drawing was loaded, the
    // second decides by it whether the scene has to be emptied before it is saved.
    bool read = false;
    const MaskDrawingOpen opened = openMaskDrawing(
        drawing, [&](const QString& path) { return read = editor.loadXML(path); },
        [&](const QString& path) {
            // The editor is one object reused for each mask. When no drawing was read, its scene
            // may still hold the shapes of the mask edited before, and without this they would be
            // saved into the new mask's file.
            if (!read)
                editor.clearScene(); // a drawing read replaces the scene by itself
            return editor.saveXML(path);
        });
    // Leaves before picture and title are changed, so an editor that is already open goes on
    // showing the mask it really holds.
    if (opened == MaskDrawingOpen::Unreadable) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            QStringLiteral("The mask %1 could not be read; it is left unchanged.")
                .arg(QDir::toNativeSeparators(drawing)),
            UserPrompt::Ok);
        return;
    }
    editor.loadReferenceImage(reference);
    editor.setCurrentColor(Qt::black);
    editor.setWindowTitle(title);
    // The window may already be open behind the main window; show() alone would not bring it to
    // the front.
    editor.show();
    editor.raise();
}

// The output of the channel of a projector number; empty without one.
std::shared_ptr<RemoteProjector> projectorOutput(SorelProjectKestrel& project, int projector)
{
    // The channels are searched by projector number, not indexed by it: the number need not equal
    // the place in the list. Null entries are skipped and the first match wins.
    for (HvlChannel* channel : project.channels)
        if (channel && channel->getNumber() == projector)
            return channel->getRemoteProjector();
    return nullptr;
}

} // namespace

// The reset button of the position's dot pattern gets no connection here: its slot
// on_pb_posDotPatternReset_clicked has the name form that Qt's connectSlotsByName wires by itself,
// and connecting it again would run it twice.
void MainWindowKestrel::connectMaskPanel()
{
    connect(ui->pb_posDotPattern, &QPushButton::clicked, this, &MainWindowKestrel::maskPosDotPattern);
    connect(ui->pb_editMask, &QPushButton::clicked, this, &MainWindowKestrel::editMask);
    connect(ui->pb_deleteMask, &QPushButton::clicked, this, &MainWindowKestrel::deleteMask);
    connect(ui->pb_editPositionMask, &QPushButton::clicked, this, &MainWindowKestrel::editPositionMask);
    connect(ui->pb_deletePositionMask, &QPushButton::clicked, this, &MainWindowKestrel::deletePositionMask);
    connect(ui->pb_showResult, &QPushButton::clicked, this, &MainWindowKestrel::showResult);
    connect(ui->pb_editRecognitionOverride, &QPushButton::clicked, this,
        &MainWindowKestrel::editRecognitionOverride);
    connect(ui->pb_resetRecognitionOverride, &QPushButton::clicked, this,
        &MainWindowKestrel::resetRecognitionOverride);
    connect(ui->actionConfigure_Global_Dot_Masks, &QAction::triggered, this,
        &MainWindowKestrel::onActionConfigureGlobalDotMasks);
    // This is only the starting state. Once a projector cell is current,
    // updatePositionSettingsView switches the dot pattern reset, the image mask's delete button
    // and the recognition reset by what exists for that cell.
    for (QPushButton* complete : { ui->pb_posDotPatternReset, ui->pb_deleteMask, ui->pb_deletePositionMask,
             ui->pb_resetRecognitionOverride, ui->pb_showResult, ui->pb_editRecognitionOverride,
             ui->pb_posDotPattern, ui->pb_editMask, ui->pb_editPositionMask })
        complete->setEnabled(true);
    // The image masks' editor: standalone, without parent; a saved mask shows in the position views.
    clippingEditor = std::make_unique<ClippingEditorWindow>(nullptr, true);
    // The editor is not modal, so the slot that opened it has long returned when the user saves;
    // these signals are what brings the new state into the views.
    connect(clippingEditor.get(), &ClippingEditorWindow::clippingSaved, this,
        &MainWindowKestrel::updatePositionListView);
    connect(clippingEditor.get(), &ClippingEditorWindow::clippingSaved, this,
        &MainWindowKestrel::updatePositionSettingsView);
    ui->actionConfigure_Global_Dot_Masks->setEnabled(true);
    // The projector's own dot mask opens by a double click in the list.
    connect(ui->lv_projector, &QAbstractItemView::doubleClicked, this,
        &MainWindowKestrel::maskDotPatternProjector);
}

// Edits the dot mask that applies to a projector in all positions. It needs exactly one selected
// row, which is used as an index into the project's channels.
void MainWindowKestrel::maskDotPatternProjector()
{
    if (!captureWorker)
        return;
    const QList<int> rows = getSelectedRowNumbers(ui->lv_projector);
    if (rows.size() != 1 || rows.front() < 0 || size_t(rows.front()) >= project->channels.size())
        return;
    HvlChannel* channel = project->channels[size_t(rows.front())];
    if (!channel)
        return;
    const int projector = channel->getNumber();
    // Active before the dialog, so that its preview of the dots is shown on this projector.
    if (const auto output = channel->getRemoteProjector())
        output->activateProjector();
    {
        // The -1 stands where maskPosDotPattern passes a position number, as this mask belongs to
        // no single position.
        CdlgMaskEdit dialog(project, projector, -1, false, this);
        dialog.setMask(masksOf(*project).globalDotMask(projector));
        dialog.exec();
    }
    updateProjectorSettingsView();
    updatePositionListView();
}

// Edits the dot mask of one projector in one position. The projector comes from the column of the
// current cell; in the first two columns there is none, and nothing opens.
void MainWindowKestrel::maskPosDotPattern()
{
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid())
        return;
    ui->tw_positionSettings->setEnabled(true);
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    if (projector < 0)
        return;
    // Copied once, so that the dialog, the mask file and the title all name the same position.
    const int position = currentPosition;
    const MaskFiles masks = masksOf(*project);
    if (const auto output = projectorOutput(*project, projector))
        output->activateProjector();
    {
        CdlgMaskEdit dialog(project, projector, position, false, this);
        // These two groups are hidden for a position's mask, while the projector's own mask in
        // maskDotPatternProjector keeps them. A group that is not found is skipped.
        for (const char* group : { "group_settings", "group_padding" })
            if (auto* box = dialog.findChild<QWidget*>(QLatin1String(group)))
                box->hide();
        // The projector-wide mask goes in as the base and the position's own file as the mask to
        // work on.
        dialog.setBaseMask(masks.globalDotMask(projector));
        dialog.setMask(masks.positionDotMask(projector, position));
        dialog.setWindowTitle(
            QStringLiteral("Dot Pattern Position %1 Projector %2").arg(position).arg(projector));
        dialog.exec();
    }
    updatePositionListView();
    updatePositionSettingsView();
}

// Resetting means deleting the position's own mask file. When there is none, QFile::remove just
// returns false, which is ignored because the result is the same.
void MainWindowKestrel::on_pb_posDotPatternReset_clicked()
{
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid())
        return;
    ui->tw_positionSettings->setEnabled(true);
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    if (projector >= 0)
        QFile::remove(masksOf(*project).positionDotMask(projector, currentPosition));
    updatePositionListView();
    updatePositionSettingsView();
}

// Opens the drawing of the image mask for the current projector and position, over the reference
// picture stored for the same pair.
void MainWindowKestrel::editMask()
{
    qCDebug(lcUi) << "Edit Mask...";
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid())
        return;
    ui->tw_positionSettings->setEnabled(true);
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    // The projector is tested first, so no path is built from -1. A cell outside the projector
    // columns and a reference picture that does not exist end in the same message.
    if (projector < 0
        || !QFileInfo::exists(masksOf(*project).imageMaskReference(projector, currentPosition))) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            QStringLiteral("There is no reference image available. Capture dot pattern sequence at least "
                           "once, before editing the mask."),
            UserPrompt::Ok);
        return;
    }
    const MaskFiles masks = masksOf(*project);
    openMaskEditor(*clippingEditor, masks.imageMaskReference(projector, currentPosition),
        masks.imageMaskDrawing(projector, currentPosition),
        QStringLiteral("Mask Position %1 Projector %2").arg(currentPosition).arg(projector));
}

// Removes the mask of one projector in one position. The question comes only after the cell proved
// valid, so the user is not asked about a mask that cannot be addressed.
void MainWindowKestrel::deleteMask()
{
    qCDebug(lcUi) << "Delete Mask...";
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid())
        return;
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    if (projector < 0 || !confirmMaskDeletion())
        return;
    const MaskFiles masks = masksOf(*project);
    // The image and the drawing belong together. With only the image gone, the next editMask would
    // read the old drawing and save it again, bringing the deleted shapes back.
    QFile::remove(masks.imageMaskImage(projector, currentPosition));
    QFile::remove(masks.imageMaskDrawing(projector, currentPosition));
    updatePositionListView();
    updatePositionSettingsView();
}

// Edits the mask of a whole position, which depends on no projector; hence the paths take the
// position alone and any column of the table will do. Unlike editMask it takes a new reference
// picture at each opening and so needs a camera.
void MainWindowKestrel::editPositionMask()
{
    qCDebug(lcUi) << "Edit Position Mask...";
    if (!captureWorker)
        return;
    CalibratedCamera* camera = currentProjectCamera();
    if (!camera) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            QStringLiteral("Can't select current camera."), UserPrompt::Ok);
        return;
    }
    // Has to come before the snap, so that the reference picture is taken with whatever this
    // action puts on the projectors.
    on_actionSelectedProjectorGray_triggered();
    if (!ui->tw_positions->currentIndex().isValid())
        return;
    ui->tw_positionSettings->setEnabled(true);
    const QString reference = masksOf(*project).positionMaskReference(currentPosition);
    // The snap gets the path that the editor is later given as its background. A null image ends
    // the slot before the editor is touched.
    if (camera->snap(reference, true).isNull()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            QStringLiteral(
                "There is no position image available. Open this editor with a camera connected at "
                "least once."),
            UserPrompt::Ok);
        return;
    }
    openMaskEditor(*clippingEditor, reference, masksOf(*project).positionMaskDrawing(currentPosition),
        QStringLiteral("Mask Position %1").arg(currentPosition));
}

// The confirmation stands last in the condition: || stops at the first true operand, so the
// question appears only with a capture worker and a current cell.
void MainWindowKestrel::deletePositionMask()
{
    qCDebug(lcUi) << "Delete Mask...";
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid() || !confirmMaskDeletion())
        return;
    const MaskFiles masks = masksOf(*project);
    QFile::remove(masks.positionMaskImage(currentPosition));
    QFile::remove(masks.positionMaskDrawing(currentPosition));
    updatePositionListView();
    updatePositionSettingsView();
}

// Passes the numbers of the project's projector records, not their indices, because mask files are
// addressed by projector number. It works from the project alone and needs neither a capture
// worker nor a current cell.
void MainWindowKestrel::onActionConfigureGlobalDotMasks()
{
    if (!isProjectOpen())
        return;
    std::vector<int> numbers;
    for (const ProjectorData& record : project->projectors)
        numbers.push_back(record.num);
    masksOf(*project).rebuildGlobalDotMasks(*project->database, numbers);
    updatePositionListView();
}

// Shows the recognition layers of the current cell in a modal viewer. The position is taken from
// the table's row, not from currentPosition, so row and column are sure to belong to the same
// cell.
void MainWindowKestrel::showResult()
{
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid()
        || projectorAtColumn(ui->tw_positions->currentColumn()) < 0)
        return;
    ui->tw_positionSettings->setEnabled(true);
    const int position = positionAtRow(ui->tw_positions->currentRow());
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    const std::vector<MaskFiles::ResultLayer> layers
        = masksOf(*project).resultLayers(projector, position, project->CalibrationMode);
    ImageViewer viewer;
    auto* layerBox = viewer.findChild<QComboBox*>(QStringLiteral("cb_layer"));
    // Comes before the titles are set, since a combo box ignores setItemText for an index it does
    // not have.
    viewer.setLayerCount(int(layers.size()));
    layerBox->setCurrentIndex(0);
    // Each readable layer is chosen as it loads, so the viewer opens on the last one there is.
    for (size_t i = 0; i < layers.size(); ++i) {
        // The title is set whether or not the file loads, so an unreadable layer stays in the
        // list. With three layers of which only the first two load, the box ends on index 1; if
        // none loads, it stays on 0.
        layerBox->setItemText(int(i), layers[i].title);
        if (viewer.loadFile(layers[i].file, int(i)))
            layerBox->setCurrentIndex(int(i));
    }
    viewer.setWindowTitle(tr("Result Position %1 Projector %2").arg(position).arg(projector));
    viewer.points = measuredResultPoints(*project, projector, position, project->tarvikMode);
    viewer.exec();
}

// Opens the threshold editor on the recognition images of the current cell, working in that cell's
// result folder.
void MainWindowKestrel::editRecognitionOverride()
{
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid()
        || projectorAtColumn(ui->tw_positions->currentColumn()) < 0)
        return;
    ui->tw_positionSettings->setEnabled(true);
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    const int position = positionAtRow(ui->tw_positions->currentRow());
    const QDir folder(masksOf(*project).resultFolder(projector, position));
    ThresholdEditor editor;
    // The editor starts from the projector's own threshold; without a base projector it keeps the
    // value it was created with.
    if (Cprojector_base* capture = project->getBaseProjector(projector))
        editor.setThreshold(capture->detection.binThreshold);
    editor.changedThresh();
    editor.setPath(folder.path());
    // IMREAD_UNCHANGED keeps the bit depth and channels of the file; the default mode would reduce
    // a 16-bit picture to 8 bits and shift what a threshold means.
    editor.whiteImage
        = ImagingTools::imRead(folder.filePath(QStringLiteral("ImageAllPoints.tif")), cv::IMREAD_UNCHANGED);
    editor.blackImage
        = ImagingTools::imRead(folder.filePath(QStringLiteral("ImageBlack.tif")), cv::IMREAD_UNCHANGED);
    // The first call ran before the images were set; this one makes the editor work on them before
    // it is shown.
    editor.changedThresh();
    editor.setWindowTitle(tr("Threshold Position %1 Projector %2").arg(position).arg(projector));
    editor.exec();
    updatePositionListView();
    updatePositionSettingsView();
}

// Deletes the override file of the current cell, so no special setting is left for it. The views
// are read again even when the cell has no projector, which does no harm since they only reflect
// the stored state.
void MainWindowKestrel::resetRecognitionOverride()
{
    if (!captureWorker || !ui->tw_positions->currentIndex().isValid())
        return;
    const int projector = projectorAtColumn(ui->tw_positions->currentColumn());
    if (projector >= 0)
        QFile::remove(masksOf(*project).recognitionOverride(projector, currentPosition));
    updatePositionListView();
    updatePositionSettingsView();
}
