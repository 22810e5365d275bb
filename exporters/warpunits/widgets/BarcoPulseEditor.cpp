/*
 * Connects the Barco Pulse form, laid out in a .ui file, to its exporter. User edits run
 * updateExporter(), which stores the unit rows and then calls a setter for each of the other
 * settings; settingsChanged() runs updateUI(), which shows the exporter's state again. Since a
 * setter may trigger that refill in the middle of updateExporter(), the widgets are read
 * completely beforehand, and the version box is kept silent while it is refilled.
 */
#include "exporters/warpunits/widgets/BarcoPulseEditor.h"

#include "exporters/warpunits/BarcoPulseExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include "ui_BarcoPulseEditor.h"

#include <QFileDialog>

// One chooser is shared by all editors of this class, so replacing it affects those already open
// too.
BarcoPulseEditor::FolderChooser BarcoPulseEditor::folderChooser
    = [](QWidget* parent, const QString& title, const QString& start) {
          return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
      };

BarcoPulseEditor::BarcoPulseEditor(BarcoPulseExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::BarcoPulseEditor)
    , exporter(exporter_)
{
    // The generated setupUi() by default also connects slots named on_<object>_<signal>, which is
    // how on_pb_export_clicked() gets called without a connect here. Renaming the button or the
    // slot would break that link.
    ui->setupUi(this);
    connect(ui->tw_warpUnits, &QTableWidget::cellChanged, this, &BarcoPulseEditor::updateExporter);
    // The casts give the list a single element type. clicked is declared in QAbstractButton, so
    // one connect serves them all, and it does not fire on setChecked().
    for (QAbstractButton* box : { static_cast<QAbstractButton*>(ui->cb_directUpload),
             static_cast<QAbstractButton*>(ui->cb_warping), static_cast<QAbstractButton*>(ui->cb_blacklevel),
             static_cast<QAbstractButton*>(ui->cb_letterboxing),
             static_cast<QAbstractButton*>(ui->cb_blending), static_cast<QAbstractButton*>(ui->cb_clipping),
             static_cast<QAbstractButton*>(ui->cb_uniformity) })
        connect(box, &QAbstractButton::clicked, this, &BarcoPulseEditor::updateExporter);
    // A QGroupBox is not a QAbstractButton, so it cannot join the list above.
    connect(ui->groupBox_shading, &QGroupBox::clicked, this, &BarcoPulseEditor::updateExporter);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &BarcoPulseEditor::updateExporter);
    connect(ui->le_uploadSuffix, &QLineEdit::editingFinished, this, &BarcoPulseEditor::updateExporter);
    // Unlike clicked and editingFinished, this signal also fires when code changes the index, so
    // updateUI() has to block it.
    connect(ui->cb_version, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &BarcoPulseEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &BarcoPulseEditor::updateUI);
}

// Defined here because the header only forward-declares the Ui class, and the unique_ptr needs the
// full type to delete it.
BarcoPulseEditor::~BarcoPulseEditor()
{
    // Closing a shown editor moves the focus out of its line edit, and editingFinished would reach
    // this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
    // Any further line edit connected through editingFinished needs the same disconnect.
    disconnect(ui->le_uploadSuffix, nullptr, this, nullptr);
}

void BarcoPulseEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->le_uploadSuffix->setText(exporter->getUploadSuffix());
    {
        // Without the blocker a new index would run updateExporter() halfway through the refill.
        // If the version and blending had both changed, cb_blending would still show its old
        // state, and that would be written back to the exporter. The braces end the blocking right
        // after the index is set.
        const QSignalBlocker blocker(ui->cb_version);
        ui->cb_version->setCurrentIndex(exporter->getPulseVersion());
    }
    ui->cb_letterboxing->setChecked(exporter->isLetterboxingEnabled());
    ui->cb_warping->setChecked(exporter->isWarpingEnabled());
    ui->groupBox_shading->setChecked(exporter->isShadingEnabled());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    ui->cb_uniformity->setChecked(exporter->isUniformityEnabled());
    ui->cb_blacklevel->setChecked(exporter->isBLAEnabled());
    ui->cb_directUpload->setChecked(exporter->isDirectUploadEnabled());

    showUnitRows(ui->tw_warpUnits, *exporter->getWarpUnitInfos());
}

void BarcoPulseEditor::updateExporter()
{
    std::vector<BarcoPulseExporter::WUInfo>& units = *exporter->getWarpUnitInfos();
    // Taken before the setters run, because a refill would show the stored units again and lose
    // the edit in the table.
    takeUnitRows(ui->tw_warpUnits, units);
    // Each setter may refill the widgets, so every value is read before the first one runs.
    const QString path = ui->le_export->text();
    // The combo index is itself the version value, here and in updateUI(), so the order of the
    // entries in the form has to match the exporter's numbering.
    const int version = ui->cb_version->currentIndex();
    const bool warping = ui->cb_warping->isChecked();
    const bool shading = ui->groupBox_shading->isChecked();
    const bool blending = ui->cb_blending->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool uniformity = ui->cb_uniformity->isChecked();
    const bool blackLevel = ui->cb_blacklevel->isChecked();
    const bool letterboxing = ui->cb_letterboxing->isChecked();
    const bool directUpload = ui->cb_directUpload->isChecked();
    const QString suffix = ui->le_uploadSuffix->text();
    exporter->setExportPath(path);
    exporter->setPulseVersion(version);
    exporter->setWarpingEnabled(warping);
    exporter->setShadingEnabled(shading);
    exporter->setBlendingEnabled(blending);
    exporter->setClippingEnabled(clipping);
    exporter->setUniformityEnabled(uniformity);
    exporter->setBLAEnabled(blackLevel);
    exporter->setLetterboxingEnabled(letterboxing);
    exporter->setDirectUploadEnabled(directUpload);
    exporter->setUploadSuffix(suffix);
}

void BarcoPulseEditor::on_pb_export_clicked()
{
    const QString folder = folderChooser(this, tr("Select Export Folder"), ui->le_export->text());
    // An empty result means the dialog was cancelled; the path stays and no setter runs.
    if (folder.isEmpty())
        return;
    // setText() does not emit editingFinished, so updateExporter() is called directly and reads
    // the path back from this field.
    ui->le_export->setText(folder);
    updateExporter();
}
