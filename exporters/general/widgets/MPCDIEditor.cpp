/*
 * Edits the target file, buffer size and format choices of an MPCDIExporter. The widgets' signals
 * are wired to updateExporter(), which stores the whole form, and settingsChanged() leads back to
 * updateUI(). The loop ends there because the chosen signals come from user actions, not from
 * values set in code. The exporter counts its choices from 1 and the lists from 0, so both
 * directions convert.
 */
#include "exporters/general/widgets/MPCDIEditor.h"

#include "exporters/general/MPCDIExporter.h"

#include "ui_MPCDIEditor.h"

#include <QEvent>
#include <QFileDialog>

MPCDIEditor::MPCDIEditor(MPCDIExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MPCDIEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentIndex(0);
    ui->cb_level->setCurrentIndex(3);
    // editingFinished() comes on Return or when focus leaves, so half-typed paths and sizes are
    // not stored.
    connect(ui->le_export, &QLineEdit::editingFinished, this, &MPCDIEditor::updateExporter);
    connect(ui->sb_bufferHeight, &QSpinBox::editingFinished, this, &MPCDIEditor::updateExporter);
    connect(ui->sb_bufferWidth, &QSpinBox::editingFinished, this, &MPCDIEditor::updateExporter);
    // activated() is emitted for a user's pick only, whereas currentIndexChanged() would also
    // answer the setCurrentIndex() calls in updateUI().
    for (QComboBox* box : { ui->cb_level, ui->cb_version, ui->cb_geometry, ui->cb_color })
        connect(box, QOverload<int>::of(&QComboBox::activated), this, &MPCDIEditor::updateExporter);
    connect(ui->cb_dynamic, &QCheckBox::clicked, this, &MPCDIEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &MPCDIEditor::updateUI);
}

MPCDIEditor::~MPCDIEditor() = default;

void MPCDIEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->sb_bufferWidth->setValue(exporter->getBufferWidth());
    ui->sb_bufferHeight->setValue(exporter->getBufferHeight());
    // Level 4 is index 3; updateExporter() adds the 1 back.
    ui->cb_level->setCurrentIndex(exporter->getLevel() - 1);
    ui->cb_version->setCurrentIndex(exporter->getVersion() - 1);
    ui->cb_color->setCurrentIndex(exporter->getColor() - 1);
    ui->cb_geometry->setCurrentIndex(exporter->getGeometry() - 1);
    // The stacked page follows the version, so version 2 shows page 1.
    ui->stackedWidget->setCurrentIndex(exporter->getVersion() - 1);
    ui->cb_dynamic->setVisible(exporter->mode == 2);
    ui->cb_dynamic->setEnabled(false);
    ui->cb_dynamic->setChecked(exporter->isDynamicWarpingEnabled());
}

void MPCDIEditor::updateExporter()
{
    ui->stackedWidget->setCurrentIndex(ui->cb_version->currentIndex());
    // Every field is read before the first setter refreshes the form.
    const QString path = ui->le_export->text();
    const int width = ui->sb_bufferWidth->value();
    const int height = ui->sb_bufferHeight->value();
    const int level = ui->cb_level->currentIndex() + 1;
    const int geometry = ui->cb_geometry->currentIndex() + 1;
    const int color = ui->cb_color->currentIndex() + 1;
    const int version = ui->cb_version->currentIndex() + 1;
    const bool dynamic = ui->cb_dynamic->isChecked();
    exporter->setExportPath(path);
    exporter->setBufferWidth(width);
    exporter->setBufferHeight(height);
    exporter->setLevel(level);
    exporter->setGeometry(geometry);
    exporter->setColor(color);
    exporter->setVersion(version);
    exporter->setDynamicWarpingEnabled(dynamic);
}

void MPCDIEditor::on_pb_export_clicked()
{
    const QString name
        = QFileDialog::getSaveFileName(this, tr("Save As"), ui->le_export->text(), tr("MPCDI (*.mpcdi)"));
    if (name.isEmpty())
        return;
    // setText() does not emit editingFinished(), so the chosen name has to be stored by the call
    // below.
    ui->le_export->setText(name);
    updateExporter();
}

void MPCDIEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
