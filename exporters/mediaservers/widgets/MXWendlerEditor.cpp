#include "exporters/mediaservers/widgets/MXWendlerEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/MXWendlerExporter.h"

#include "ui_MXWendlerEditor.h"

MXWendlerEditor::MXWendlerEditor(MXWendlerExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::MXWendlerEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(ui->le_export, &QLineEdit::editingFinished, this, &MXWendlerEditor::updateExporter);
    connect(exporter, &Exporter::settingsChanged, this, &MXWendlerEditor::updateUI);
}

MXWendlerEditor::~MXWendlerEditor()
{
    // Closing a shown editor takes the focus from the line edit, whose editingFinished would then
    // reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void MXWendlerEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
}

void MXWendlerEditor::updateExporter()
{
    exporter->setExportPath(ui->le_export->text());
}

void MXWendlerEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}
