#include "exporters/mediaservers/widgets/PixeraEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/PixeraExporter.h"

#include "ui_PixeraEditor.h"

PixeraEditor::PixeraEditor(PixeraExporter* exporter_, QWidget* parent, int mode_)
    : QWidget(parent)
    , ui(new Ui::PixeraEditor)
    , exporter(exporter_)
    , mode(mode_)
{
    ui->setupUi(this);
    updateUI();
    connect(ui->le_export, &QLineEdit::editingFinished, this, &PixeraEditor::updateExporter);
    connect(exporter, &Exporter::settingsChanged, this, &PixeraEditor::updateUI);
}

PixeraEditor::~PixeraEditor()
{
    // Closing a shown editor takes the focus from the line edit, whose editingFinished would then
    // reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void PixeraEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
}

void PixeraEditor::updateExporter()
{
    exporter->setExportPath(ui->le_export->text());
}

void PixeraEditor::on_pb_export_clicked()
{
    const QString chosen = UserPrompt::chooseFile(
        UserPrompt::FileMode::Save, tr("Save As"), ui->le_export->text(), tr("MPCDI (*.mpcdi)"));
    if (chosen.isEmpty())
        return;
    ui->le_export->setText(chosen);
    updateExporter();
}
