/*
 * Keeps a form in step with a DDSExporter, which holds the actual settings: updateUI() copies them
 * into the widgets at construction and again on settingsChanged(), and updateExporter() carries
 * the widgets' values the other way.
 */
#include "exporters/general/widgets/DDSEditor.h"

#include "exporters/general/DDSExporter.h"
#include "exporters/general/widgets/EditorTools.h"

#include "ui_DDSEditor.h"

#include <QEvent>

DDSEditor::DDSEditor(DDSExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DDSEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &DDSEditor::updateUI);
}

DDSEditor::~DDSEditor() = default;

void DDSEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
}

void DDSEditor::updateExporter()
{
    // Read all three before storing any: if path and blending both changed, the signal from
    // setExportPath() would run updateUI() and reset the blending box before it was read.
    const QString path = ui->le_export->text();
    const bool blending = ui->cb_blending->isChecked();
    const bool blackLevel = ui->cb_bla->isChecked();
    exporter->setExportPath(path);
    exporter->setBlending(blending);
    exporter->setBlackLevelAdjust(blackLevel);
}

void DDSEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

void DDSEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
