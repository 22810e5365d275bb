#include "exporters/imagegenerators/widgets/OSCEvenEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/imagegenerators/OSCEvenExporter.h"

#include "ui_OSCEvenEditor.h"

OSCEvenEditor::OSCEvenEditor(OSCEvenExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::OSCEvenEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    ui->le_export->setText(exporter->getExportPath());
    connect(ui->le_export, &QLineEdit::editingFinished, this, &OSCEvenEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &OSCEvenEditor::updateUI);
}

OSCEvenEditor::~OSCEvenEditor()
{
    // Closing a shown editor takes the focus from the line edit, whose editingFinished would then
    // reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void OSCEvenEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
}

void OSCEvenEditor::updateExporter()
{
    exporter->setExportPath(ui->le_export->text());
}

void OSCEvenEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}
