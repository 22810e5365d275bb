/*
 * Form for a WarpingExporter in which only part of the controls is visible. The source image is
 * left to the user, while blending, clipping, upload, target folder and URL are hidden but still
 * take part. updateUI() fills them from the exporter and updateExporter() writes them back, so
 * their stored values survive an edit of the image. User edits start updateExporter(), and
 * settingsChanged() starts updateUI().
 */
#include "exporters/general/widgets/WarpingExportEditor.h"

#include "exporters/general/WarpingExporter.h"

#include "ui_WarpingExportEditor.h"

#include <QEvent>
#include <QFileDialog>

WarpingExportEditor::WarpingExportEditor(WarpingExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::warpingExportEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    // clicked() reports only the user's clicks; toggled() would also fire when updateUI() changes
    // a box.
    for (QCheckBox* box :
        { ui->cb_applyPreviousBlending, ui->cb_blending, ui->cb_clipping, ui->cb_enableUpload })
        connect(box, &QCheckBox::clicked, this, &WarpingExportEditor::updateExporter);
    for (QLineEdit* edit : { ui->le_sourceImage, ui->le_targetPath, ui->le_url })
        connect(edit, &QLineEdit::editingFinished, this, &WarpingExportEditor::updateExporter);
    // The element type is spelled out because the braces mix several widget classes, from which no
    // common type is deduced.
    for (QWidget* hidden : std::initializer_list<QWidget*> { ui->cb_applyPreviousBlending, ui->cb_blending,
             ui->cb_clipping, ui->cb_enableUpload, ui->le_targetPath, ui->pb_selectTargetPath, ui->le_url,
             ui->label_2, ui->label_4, ui->label_5 })
        hidden->hide();
    ui->le_sourceImage->setText(exporter->getSourceImageName());
    // Needed before any edit: updateExporter() stores the hidden widgets too, and unfilled ones
    // would overwrite the exporter's settings with blanks.
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &WarpingExportEditor::updateUI);
}

WarpingExportEditor::~WarpingExportEditor() = default;

void WarpingExportEditor::updateUI()
{
    const bool previous = exporter->isApplyPreviousBlendingEnabled();
    ui->cb_applyPreviousBlending->setChecked(previous);
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    // While the previous blending is applied, neither box can be changed. Otherwise clipping
    // depends on blending: with previous and blending both off, only the blending box is usable.
    ui->cb_blending->setEnabled(!previous);
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    ui->cb_clipping->setEnabled(exporter->isBlendingEnabled() && !previous);
    ui->cb_enableUpload->setChecked(exporter->isUploadEnabled());
    ui->le_sourceImage->setText(exporter->getSourceImageName());
    // The placeholder shows the default without becoming the field's text, so an empty folder
    // field is stored as empty.
    ui->le_targetPath->setPlaceholderText(exporter->getTargetDiretoryDefault());
    ui->le_targetPath->setText(exporter->getTargetDirectoryName(false));
    ui->le_url->setPlaceholderText(exporter->getServerUrlDefault());
    ui->le_url->setText(exporter->getServerUrl(false));
}

void WarpingExportEditor::updateExporter()
{
    // Every field is read before the first setter refreshes the form.
    const bool previous = ui->cb_applyPreviousBlending->isChecked();
    const bool blending = ui->cb_blending->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool upload = ui->cb_enableUpload->isChecked();
    const QString source = ui->le_sourceImage->text();
    const QString target = ui->le_targetPath->text();
    const QString url = ui->le_url->text();
    exporter->setApplyPreviousBlending(previous);
    exporter->setBlending(blending);
    exporter->setClipping(clipping);
    exporter->setUploadEnabled(upload);
    exporter->setSourceImageName(source);
    exporter->setTargetDirectoryName(target);
    exporter->setServerUrl(url);
}

void WarpingExportEditor::on_pb_selectSourceImage_clicked()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Select source image to warp"),
        ui->le_sourceImage->text(), tr("image files (*.png *.bmp *.jpg *.tga)"));
    if (name.isEmpty())
        return;
    // Set from code, the field emits no editingFinished(), so updateExporter() is called by hand.
    ui->le_sourceImage->setText(name);
    updateExporter();
}

void WarpingExportEditor::on_pb_selectTargetPath_clicked()
{
    // Start in the stored folder, or in the default one when none is stored.
    const QString start = exporter->getTargetDirectoryName(false).isEmpty()
        ? exporter->getTargetDiretoryDefault()
        : exporter->getTargetDirectoryName(false);
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Select target path (http:// root directory)"), start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    ui->le_targetPath->setText(folder);
    updateExporter();
}

void WarpingExportEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
