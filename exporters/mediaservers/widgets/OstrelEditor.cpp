/*
 * Connects a form to an OstrelExporter: updateUI() shows the exporter's settings, updateExporter()
 * reads the whole form back and stores it, and settingsChanged() closes the circle by refilling.
 * The unit table is handled in two steps, with showUnitRows() and takeUnitRows() doing the common
 * part and this code adding the OSC port in column 2. Upload progress flows one way only, from the
 * exporter's signal to the progress bar.
 */
#include "exporters/mediaservers/widgets/OstrelEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/OstrelExporter.h"
#include "exporters/warpunits/widgets/UnitTableRows.h"

#include "ui_OstrelEditor.h"

#include <QEvent>

OstrelEditor::OstrelEditor(OstrelExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::OstrelEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    // Filled before the connections exist, so building the editor cannot store anything.
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &OstrelEditor::updateUI);
    connect(exporter, &OstrelExporter::updateProgressBar, this, &OstrelEditor::setUploadProgress);
    for (QLineEdit* edit :
        { ui->le_export, ui->le_ftpPort, ui->le_ftpRemoteFolder, ui->le_ftpUser, ui->le_ftpPassword })
        connect(edit, &QLineEdit::editingFinished, this, &OstrelEditor::updateExporter);
    // clicked() reports user action only, so the setChecked() calls of a refill do not lead back
    // into a store.
    for (QCheckBox* box : { ui->cb_bla, ui->cb_ftpActivate, ui->cb_ftpUploadEnable, ui->cb_blending,
             ui->cb_clipping, ui->cb_uniformity })
        connect(box, &QCheckBox::clicked, this, &OstrelEditor::updateExporter);
    connect(ui->groupBox_shading, &QGroupBox::clicked, this, &OstrelEditor::updateExporter);
    // Unlike clicked(), this signal also fires for items set by code, hence the blocking in
    // updateUI().
    connect(ui->tw_WarpUnits, &QTableWidget::cellChanged, this, &OstrelEditor::updateExporter);
}

OstrelEditor::~OstrelEditor()
{
    // Closing a shown editor takes the focus from a line edit, whose editingFinished would then reach
    // this editor after its form is gone.
    for (QLineEdit* edit :
        { ui->le_export, ui->le_ftpPort, ui->le_ftpRemoteFolder, ui->le_ftpUser, ui->le_ftpPassword })
        disconnect(edit, nullptr, this, nullptr);
}

// Hiding does not take the switch out of the copies: updateUI() still sets it and updateExporter()
// still stores it, so the exporter keeps its value.
void OstrelEditor::hideBlackLevelAdjust()
{
    ui->cb_bla->hide();
}

void OstrelEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->groupBox_shading->setChecked(exporter->isShadingEnabled());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    ui->cb_uniformity->setChecked(exporter->isUniformityEnabled());
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
    ui->cb_ftpActivate->setChecked(exporter->isFtpActivateEnabled());
    ui->cb_ftpUploadEnable->setChecked(exporter->isFtpUploadEnabled());
    ui->le_ftpRemoteFolder->setText(exporter->getFtpRemoteFolder());
    ui->le_ftpPort->setText(QString::number(exporter->getFtpPort()));
    ui->le_ftpUser->setText(exporter->getFtpUser());
    ui->le_ftpPassword->setText(exporter->getFtpPassword());

    const std::vector<OstrelExporter::WUInfo>& units = *exporter->getWarpUnitInfos();
    QTableWidget* table = ui->tw_WarpUnits;
    // The rows must exist before the ports go in, because setItem() has no effect on a row beyond
    // the table's count.
    showUnitRows(table, units);
    // An unblocked setItem() would run updateExporter() halfway through, and a port cell not
    // filled yet would be stored as 0. The earlier blocking state is remembered and put back, so a
    // caller that had already blocked the table stays in control.
    const bool blocked = table->blockSignals(true);
    for (int i = 0; i < int(units.size()); ++i)
        table->setItem(i, 2, new QTableWidgetItem(QString::number(units[size_t(i)].oscPort)));
    table->blockSignals(blocked);
}

void OstrelEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const bool shading = ui->groupBox_shading->isChecked();
    const bool blending = ui->cb_blending->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool uniformity = ui->cb_uniformity->isChecked();
    const bool blackLevel = ui->cb_bla->isChecked();
    const bool activate = ui->cb_ftpActivate->isChecked();
    const bool upload = ui->cb_ftpUploadEnable->isChecked();
    const QString folder = ui->le_ftpRemoteFolder->text();
    // Text that is not a whole number, including an empty field, gives port 0.
    const int port = ui->le_ftpPort->text().toInt();
    const QString user = ui->le_ftpUser->text();
    const QString password = ui->le_ftpPassword->text();
    // Only the rows the table shows: the exporter's table may have grown since it was filled.
    const QTableWidget* table = ui->tw_WarpUnits;
    std::vector<OstrelExporter::WUInfo> units = *exporter->getWarpUnitInfos();
    // With five units in the exporter and three rows shown, the copy shrinks to three. Only
    // indices 0 to 2 are stored below, so the last two units keep their settings. Shortening must
    // come before the rows are read, or units without a row would be given port 0.
    units.resize(std::min(units.size(), size_t(table->rowCount())));
    takeUnitRows(table, units);
    for (int i = 0; i < int(units.size()); ++i) {
        const QTableWidgetItem* cell = table->item(i, 2);
        // Starting from a copy of the exporter's entry keeps whatever the table has no column for.
        units[size_t(i)].oscPort = cell ? cell->text().toInt() : 0;
    }

    exporter->setExportPath(path);
    exporter->setShadingEnabled(shading);
    exporter->setBlendingEnabled(blending);
    exporter->setClippingEnabled(clipping);
    exporter->setUniformityEnabled(uniformity);
    exporter->setBlackLevelAdjust(blackLevel);
    exporter->setFtpActivate(activate);
    exporter->setFtpUpload(upload);
    exporter->setFtpRemoteFolder(folder);
    exporter->setFtpPort(port);
    exporter->setFtpUser(user);
    exporter->setFtpPassword(password);
    // Stored one by one by index from the local copy, so a refill between two stores cannot undo
    // an edit in a later row.
    for (int i = 0; i < int(units.size()); ++i)
        exporter->setWarpUnitInfo(i, units[size_t(i)]);
}

void OstrelEditor::setUploadProgress(int percent)
{
    // QProgressBar ignores a value outside its range and stays where it was.
    ui->ftpProgressBar->setValue(percent);
}

void OstrelEditor::on_pb_export_clicked()
{
    // Setting the line edit from code raises no editingFinished(), so an accepted folder has to be
    // stored explicitly.
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

void OstrelEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // setupUi() translated the form's texts once, so they must be set again when the language
    // changes at run time. Other change events, such as a font or enabled change, need nothing
    // here.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
