/*
 * Shows a VWFExporter's switches and its list of channels, with one table row per channel, and
 * writes edits back. A changed cell, a clicked box or a finished path edit stores the whole form
 * through updateExporter, and settingsChanged rebuilds the rows through updateUI. Both directions
 * walk the same array of member pointers, so the number columns are written and read in one order.
 * The table's signals are blocked during a rebuild, so filling cells does not count as editing.
 */
#include "exporters/mediaservers/widgets/VWFEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/VWFExporter.h"

#include "ui_VWFEditor.h"

#include <QSignalBlocker>

namespace {

// The integer fields of a channel in the order of the table's columns 1 to 7.
int VWFChannelInfo::*const kNumberColumns[] = { &VWFChannelInfo::output_x, &VWFChannelInfo::output_y,
    &VWFChannelInfo::hMonitor, &VWFChannelInfo::splitColumns, &VWFChannelInfo::splitRows,
    &VWFChannelInfo::splitColumn, &VWFChannelInfo::splitRow };
// The column of the check box, and also the end of the loops over the number columns. Those use
// kNumberColumns[column - 1], so column 3 is entry 2, hMonitor, and column 7 is entry 6, the last.
// A further number field needs an array entry and a higher value here.
constexpr int kEnabledColumn = 8;

} // namespace

VWFEditor::VWFEditor(VWFExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VWFEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &VWFEditor::updateUI);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &VWFEditor::updateExporter);
    for (QCheckBox* box : { ui->cb_blc, ui->cb_blending, ui->cb_clipping, ui->cb_uniformity,
             ui->cb_mergeSplits, ui->cb_pixelMapping })
        connect(box, &QCheckBox::clicked, this, &VWFEditor::updateExporter);
    connect(ui->tw_channels, &QTableWidget::cellChanged, this, &VWFEditor::updateExporter);
}

VWFEditor::~VWFEditor()
{
    // Closing a shown editor takes the focus from the line edit, whose editingFinished would then
    // reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void VWFEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    ui->cb_uniformity->setChecked(exporter->isUniformityEnabled());
    ui->cb_blc->setChecked(exporter->isBlackLevelAdjustEnabled());
    ui->cb_mergeSplits->setChecked(exporter->isStitchSplitsEnabled());
    ui->cb_pixelMapping->setChecked(exporter->isPixelMappingEnabled());

    // setItem emits cellChanged, which would run updateExporter on a table still being filled and
    // store its old or missing cells. The blocker holds to the end of the function; it silences
    // the table widget but not its model, so the view still updates.
    const QSignalBlocker blocker(ui->tw_channels);
    const std::vector<VWFChannelInfo>& channels = exporter->getChannelInfos();
    ui->tw_channels->setRowCount(int(channels.size()));
    ui->tw_channels->setColumnWidth(1, 50);
    for (int i = 0; i < int(channels.size()); ++i) {
        const VWFChannelInfo& c = channels[std::size_t(i)];
        // The table owns its items and deletes the one that setItem replaces, so item pointers
        // must not be kept across a refill.
        ui->tw_channels->setItem(i, 0, new QTableWidgetItem(c.hostName));
        for (int column = 1; column < kEnabledColumn; ++column)
            ui->tw_channels->setItem(
                i, column, new QTableWidgetItem(QString::number(c.*kNumberColumns[column - 1])));
        auto* enabled = new QTableWidgetItem(QString());
        // Leaving out ItemIsEditable keeps a text editor from opening in this cell. Ticking the
        // box still emits cellChanged and so stores the form.
        enabled->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        enabled->setCheckState(c.enabled ? Qt::Checked : Qt::Unchecked);
        ui->tw_channels->setItem(i, kEnabledColumn, enabled);
    }
}

void VWFEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one is stored.
    const QString path = ui->le_export->text();
    const bool blending = ui->cb_blending->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool uniformity = ui->cb_uniformity->isChecked();
    const bool blackLevel = ui->cb_blc->isChecked();
    const bool merge = ui->cb_mergeSplits->isChecked();
    const bool pixelMapping = ui->cb_pixelMapping->isChecked();
    // This is a copy, not a reference, so the edits reach the exporter together in
    // setChannelInfos. Starting from the exporter's own list also keeps any channel field that has
    // no column.
    std::vector<VWFChannelInfo> channels = exporter->getChannelInfos();
    const auto text = [this](int row, int column) {
        const QTableWidgetItem* item = ui->tw_channels->item(row, column);
        return item ? item->text() : QString();
    };
    // Both sizes bound the loop: with 3 channels and 2 rows, the third channel keeps its values.
    // Where a cell has no item, the text is empty, a number becomes 0 and the enabled flag false.
    for (int i = 0; i < int(channels.size()) && i < ui->tw_channels->rowCount(); ++i) {
        VWFChannelInfo& c = channels[std::size_t(i)];
        c.hostName = text(i, 0);
        for (int column = 1; column < kEnabledColumn; ++column)
            c.*kNumberColumns[column - 1] = text(i, column).toInt(); // not a number: 0
        const QTableWidgetItem* enabled = ui->tw_channels->item(i, kEnabledColumn);
        c.enabled = enabled && enabled->checkState() == Qt::Checked;
    }

    exporter->setExportPath(path);
    exporter->setBlending(blending);
    exporter->setClipping(clipping);
    exporter->setUniformity(uniformity);
    exporter->setBlackLevelAdjust(blackLevel);
    exporter->setStitchSplits(merge);
    exporter->setPixelMapping(pixelMapping);
    exporter->setChannelInfos(std::move(channels));
}

void VWFEditor::on_pb_export_clicked()
{
    // Through the prompt layer, so an unattended run cancels it and a test answers it.
    const QString chosen = UserPrompt::chooseFile(
        UserPrompt::FileMode::Save, tr("Save As"), ui->le_export->text(), tr("Vioso VWF (*.vwf)"));
    // An empty name means that no file was chosen, and the exporter keeps its path.
    if (chosen.isEmpty())
        return;
    // setText emits no editingFinished, so the store has to be called explicitly.
    ui->le_export->setText(chosen);
    updateExporter();
}
