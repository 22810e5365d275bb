/*
 * Shows and stores the options of a Preview3dExporter, among them blending, quality, a source
 * image, a target folder and a server URL. Data goes from the exporter to the widgets in
 * updateUI() and back in updateExporter(), with settingsChanged() triggering the first. The two
 * choosers write to their line edit and then store the whole form, so other pending edits are
 * stored as well.
 */
#include "exporters/general/widgets/Preview3dEditor.h"

#include "exporters/general/Preview3dExporter.h"

#include "ui_Preview3dEditor.h"

#include <QEvent>
#include <QFileDialog>
#include <QSignalBlocker>

Preview3dEditor::Preview3dEditor(Preview3dExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Preview3dEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &Preview3dEditor::updateUI);
}

Preview3dEditor::~Preview3dEditor() = default;

void Preview3dEditor::updateUI()
{
    const bool blending = exporter->isBlendingEnabled();
    ui->cb_blending->setChecked(blending);
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    // Clipping and ramps can be changed only while blending is on; their ticks stay, so turning
    // blending off does not clear them.
    ui->cb_clipping->setEnabled(blending);
    ui->cb_ramps->setChecked(exporter->isRampsEnabled());
    ui->cb_ramps->setEnabled(blending);
    ui->cb_blc->setChecked(exporter->isBLCEnabled());
    {
        // Keeps currentIndexChanged() quiet, so a refresh is not taken for a user's choice.
        const QSignalBlocker blocker(ui->cb_quality);
        ui->cb_quality->setCurrentIndex(exporter->getQuality());
    }
    ui->le_texture->setText(exporter->getSourceImageName());
    ui->le_targetPath->setText(exporter->getTargetDirectoryName(false));
    // The default appears as a placeholder, seen only while the field is empty. text() does not
    // return it, so updateExporter() hands over an empty string and not the default.
    ui->le_targetPath->setPlaceholderText(exporter->getTargetDiretoryDefault());
    ui->le_url->setText(exporter->getServerUrl(false));
    ui->le_url->setPlaceholderText(exporter->getServerUrlDefault());
}

void Preview3dEditor::updateExporter()
{
    // Read first: every setter's signal refreshes the form.
    const bool blending = ui->cb_blending->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool ramps = ui->cb_ramps->isChecked();
    const bool blc = ui->cb_blc->isChecked();
    const QString texture = ui->le_texture->text();
    const int quality = ui->cb_quality->currentIndex();
    const QString path = ui->le_targetPath->text();
    const QString url = ui->le_url->text();
    exporter->setBlending(blending);
    exporter->setClipping(clipping);
    exporter->setRampsEnabled(ramps);
    exporter->setExportBLC(blc);
    exporter->setSourceImageName(texture);
    exporter->setQuality(quality);
    exporter->setTargetDirectoryName(path);
    exporter->setServerUrl(url);
}

void Preview3dEditor::on_pb_selectTargetPath_clicked()
{
    // The start folder comes from the exporter and not from the field, which may be empty.
    const QString start = exporter->getTargetDirectoryName(true);
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select target path (http:// root directory)"), start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    ui->le_targetPath->setText(folder);
    updateExporter();
}

void Preview3dEditor::on_pb_selectTexture_clicked()
{
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Select image"), ui->le_texture->text(), tr("image files (*.png *.bmp *.jpg *.tga)"));
    if (file.isEmpty())
        return;
    ui->le_texture->setText(file);
    updateExporter();
}

void Preview3dEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
