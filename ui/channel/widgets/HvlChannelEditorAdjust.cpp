/*
 * Connects the Adjust tab and runs its editors for clipping, the uniformity grid and the white and
 * black-level tweak grids. The three grid slots share editGrids, which shows a slot's widget in a
 * modal dialog and writes the edited channels' records only after OK. Clipping has no such step:
 * its window works on the record's own scene. For the tweak previews, startTweakPreview exports
 * the project and showTweakPreview then switches the preview on for each projector of the project,
 * selected or not. connectAdjust has to run before editClipping, since it creates the clipping
 * window.
 */
#include "HvlChannelEditor.h"
#include "ui_HvlChannelEditor.h"

#include "BrightnessAdjustGridWidget.h"
#include "ColorAdjustGridWidget.h"

#include "core/database/ProjectorData.h"
#include "core/output/ProjectorPreview.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "exporters/ExporterFactory.h"
#include "exporters/general/Preview3dExporter.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QSettings>
#include <QVBoxLayout>

#include <optional>

namespace {

// The served folder and its address from the user's settings, the exporter's own defaults where
// they are unset. The address may carry a login: it goes to the exporter as read and is not printed.
void usePreviewServer(Preview3dExporter& exporter)
{
    const QSettings settings;
    exporter.setTargetDirectoryName(
        settings.value(QStringLiteral("server/path"), exporter.getTargetDiretoryDefault()).toString());
    exporter.setServerUrl(
        settings.value(QStringLiteral("server/url"), exporter.getServerUrlDefault()).toString());
}

} // namespace

void HvlChannelEditor::connectAdjust()
{
    // The panel is the parent, so Qt deletes the window with it. editClipping uses this pointer
    // without a null check and relies on this line having run.
    clippingEditor = new ClippingEditorWindow(this, false);
    connect(ui->pb_editClippingProjector, &QPushButton::clicked, this, &HvlChannelEditor::editClipping);
    connect(ui->pb_editUniformityCorrection, &QPushButton::clicked, this, &HvlChannelEditor::editUniformity);
    connect(
        ui->pb_whiteTweakInit, &QPushButton::clicked, this, &HvlChannelEditor::initColorUniformityPreview);
    connect(
        ui->pb_whiteTweakReset, &QPushButton::clicked, this, &HvlChannelEditor::resetColorUniformityPreview);
    connect(ui->pb_whiteTweakEdit, &QPushButton::clicked, this, &HvlChannelEditor::editColorUniformity);
    connect(
        ui->pb_BLCTweakInit, &QPushButton::clicked, this, &HvlChannelEditor::initBLCColorUniformityPreview);
    connect(
        ui->pb_BLCTweakReset, &QPushButton::clicked, this, &HvlChannelEditor::resetBLCColorUniformityPreview);
    connect(ui->pb_BLCTweakEdit, &QPushButton::clicked, this, &HvlChannelEditor::editBLCColorUniformity);
    // Widgets listed in unavailable are meant to stay disabled, so each one is taken out of the
    // set as well as enabled. A new control on this tab needs an entry here if it starts out in
    // that set.
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->label_uniformity,
             ui->pb_editUniformityCorrection, ui->label_whitepoint, ui->pb_whiteTweakInit,
             ui->pb_whiteTweakReset, ui->pb_whiteTweakEdit, ui->label_blcUniformity, ui->pb_BLCTweakInit,
             ui->pb_BLCTweakReset, ui->pb_BLCTweakEdit, ui->label_clipping, ui->pb_editClippingProjector }) {
        unavailable.remove(widget);
        widget->setEnabled(true);
    }
}

void HvlChannelEditor::updateAdjustTab()
{
    // The grid is open to manual editing only while the project does not work out uniformity
    // itself. The project is read without a check, so the caller must have one.
    ui->pb_editUniformityCorrection->setEnabled(!project->autoUniformity);
}

void HvlChannelEditor::editClipping()
{
    // singleChannelFor gives null unless exactly one live channel is edited, and projectOf turns a
    // null channel into a null project. The single test of own therefore covers both cases before
    // channel is used.
    HvlChannel* channel = singleChannelFor(tr("Channel Editor"));
    SorelProject* own = projectOf(channel);
    if (!own)
        return;
    const int number = channel->getNumber();
    clippingEditor->setWindowTitle(tr("Clipping Projector %1").arg(number));
    clippingEditor->setStartFolder(own->projectFolder);
    // The window receives the scene held by the record, so changes take effect there as they are
    // made and closing the window does not undo them.
    clippingEditor->setClippingScene(own->getProjectorInfo(number)->getClipData());
    if (ClippingEditorWindow::flavour() == ClippingEditorWindow::Flavour::Ploverbay) {
        // The shapes are previewed live on the projector they clip; without an output, nowhere.
        if (const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector()) {
            output->connect();
            clippingEditor->setProjectorData(output);
        } else {
            clippingEditor->setProjectors({});
        }
        // The action is looked up by its object name and may be absent. If preview was left
        // switched on for an earlier channel, nobody toggles it now, so the shapes of the new
        // scene have to be drawn here. This local preview hides the member of the same name.
        const auto* preview = clippingEditor->findChild<QAction*>(QStringLiteral("actionTogglePreview"));
        if (preview && preview->isChecked())
            clippingEditor->drawRemote();
    }
    clippingEditor->show();
    clippingEditor->raise();
}

// The widget is made with the panel as parent, but adding it to the layout hands it to the dialog,
// which lives on the stack. The functions in GridEditor hold a raw pointer to that widget, so they
// may be called only before this method returns.
void HvlChannelEditor::editGrids(
    const std::function<GridEditor(QWidget* parent, double gamma, const ProjectorInfo& first)>& make)
{
    if (!project || channels.empty())
        return;
    // The grids shown come from the first channel. If that one has been destroyed, its pointer is
    // null, projectOf returns null and no dialog opens.
    SorelProject* own = projectOf(channels.front());
    if (!own)
        return;
    QDialog dialog;
    dialog.setWindowTitle(tr("Uniformity Correction"));
    auto* layout = new QVBoxLayout(&dialog);
    // Shown from the first record, or from a new record's grids: only OK writes the records.
    const GridEditor editor = readProjectorInfo(own->findProjectorInfo(channels.front()->getNumber()),
        [&](const ProjectorInfo& first) { return make(this, project->getGamma(), first); });
    layout->addWidget(editor.widget);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    std::vector<std::shared_ptr<RemoteProjector>> outputs;
    // Destroyed channels and channels without an output are skipped, so the list can be shorter
    // than the selection or empty. Each setOutputs must cope with an empty list.
    for (const QPointer<HvlChannel>& channel : channels)
        if (channel)
            if (const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector()) {
                output->connect();
                outputs.push_back(output);
            }
    editor.setOutputs(outputs);

    // The outputs stay connected and keep what was drawn, also after Cancel.
    if (dialog.exec() != QDialog::Accepted || !project)
        return;
    // The project is tested again after the dialog because it can vanish while the event loop
    // runs. One set of grids goes to every edited channel: with channels 1, 4 and 7 selected, the
    // grids loaded from 1 replace those of 4 and 7 too.
    forEachEdited([&](SorelProject& edited, int n) { editor.store(*edited.getProjectorInfo(n)); });
}

void HvlChannelEditor::editUniformity()
{
    editGrids([](QWidget* parent, double gamma, const ProjectorInfo& first) {
        auto* widget = new BrightnessAdjustGridWidget(parent, gamma);
        widget->setGrid(first.getGrid());
        return GridEditor { widget,
            [widget](const std::vector<std::shared_ptr<RemoteProjector>>& outputs) {
                // This widget takes a single output, so the grid is previewed on the first edited
                // channel that has one, although OK stores it for all of them.
                widget->setRemoteProjector(outputs.empty() ? nullptr : outputs.front());
            },
            [widget](ProjectorInfo& info) { info.setGrid(widget->getGrid()); } };
    });
}

void HvlChannelEditor::editColorUniformity()
{
    editGrids([](QWidget* parent, double gamma, const ProjectorInfo& first) {
        auto* widget = new ColorAdjustGridWidget(parent, gamma);
        widget->setGrids(first.getWhiteTweakR(), first.getWhiteTweakG(), first.getWhiteTweakB());
        return GridEditor { widget,
            [widget](const std::vector<std::shared_ptr<RemoteProjector>>& outputs) {
                // Unlike the brightness grid, the colour grids are previewed on all collected
                // outputs at once.
                widget->setRemoteProjectors(outputs);
            },
            [widget](ProjectorInfo& info) {
                info.setWhiteTweakR(widget->getGridR());
                info.setWhiteTweakG(widget->getGridG());
                info.setWhiteTweakB(widget->getGridB());
            } };
    });
}

void HvlChannelEditor::editBLCColorUniformity()
{
    editGrids([](QWidget* parent, double gamma, const ProjectorInfo& first) {
        auto* widget = new ColorAdjustGridWidget(parent, gamma);
        widget->setGrids(first.getBlcTweakR(), first.getBlcTweakG(), first.getBlcTweakB());
        return GridEditor { widget,
            [widget](const std::vector<std::shared_ptr<RemoteProjector>>& outputs) {
                widget->setRemoteProjectors(outputs);
            },
            [widget](ProjectorInfo& info) {
                info.setBlcTweakR(widget->getGridR());
                info.setBlcTweakG(widget->getGridG());
                info.setBlcTweakB(widget->getGridB());
            } };
    });
}

void HvlChannelEditor::initColorUniformityPreview()
{
    startTweakPreview(false);
}

void HvlChannelEditor::resetColorUniformityPreview()
{
    if (!project)
        return;
    // The loop runs over a copy, so a change to the project's list during the preview calls cannot
    // invalidate it.
    const std::vector<ProjectorData> records = project->projectors;
    for (const ProjectorData& record : records) {
        preview->setAlphaMode(record.num, false);
        preview->previewColor(record.num, 0, 0, 0);
    }
}

void HvlChannelEditor::previewColorUniformity()
{
    showTweakPreview(false);
}

void HvlChannelEditor::initBLCColorUniformityPreview()
{
    startTweakPreview(true);
}

void HvlChannelEditor::resetBLCColorUniformityPreview()
{
    // Resetting sets colour 0, 0, 0 with alpha mode off, whichever tweak was on show, so both
    // previews share one reset.
    resetColorUniformityPreview();
}

void HvlChannelEditor::previewBLCColorUniformity()
{
    showTweakPreview(true);
}

void HvlChannelEditor::startTweakPreview(bool blackLevel)
{
    if (!project)
        return;
    // Without an exporter factory the exporter gets mode 0.
    Preview3dExporter exporter(
        nullptr, project, project->exporterFactory ? project->exporterFactory->mode : 0);
    if (!blackLevel)
        exporter.setTweakWhiteEnabled(false);
    usePreviewServer(exporter);

    UserPrompt::ItemRequest question;
    question.title = tr("Init Preview");
    question.label = tr("Quality: ");
    question.items = QStringList { tr("Full"), tr("1/2"), tr("1/4"), tr("1/8") };
    // Preselects the third entry, 1/4.
    question.current = 2;
    question.editable = false;
    question.parent = this;
    const std::optional<QString> answer = UserPrompt::askItem(question);
    // The position in the list is the quality handed to the exporter: Full is 0, 1/4 is 2 and 1/8
    // is 3. Reordering the items would change what each text means. No answer gives -1 and ends
    // the method before anything is exported.
    const int quality = answer ? int(question.items.indexOf(*answer)) : -1;
    if (quality < 0 || !project)
        return;
    exporter.setQuality(quality);

    // The panel's waits are the exporter's too.
    exporter.sleep = preview->sleep;
    if (blackLevel)
        exporter.previewTweakableBLC(project);
    else
        exporter.run(project);
    // Comes after the export call so that the preview follows the new export. The two preview
    // slots call showTweakPreview directly and skip the export.
    showTweakPreview(blackLevel);
}

void HvlChannelEditor::showTweakPreview(bool blackLevel)
{
    if (!project)
        return;
    const std::vector<ProjectorData> records = project->projectors;
    for (const ProjectorData& record : records)
        blackLevel ? preview->previewBLCTweak(record.num) : preview->previewWhitePointTweak(record.num);
}
