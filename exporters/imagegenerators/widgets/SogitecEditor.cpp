#include "exporters/imagegenerators/widgets/SogitecEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/imagegenerators/SogitecExporter.h"

#include "ui_SogitecEditor.h"

SogitecEditor::SogitecEditor(SogitecExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SogitecEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &SogitecEditor::updateExporter);
    connect(ui->cb_blending, &QCheckBox::clicked, this, &SogitecEditor::updateExporter);
    connect(ui->cb_subscreen, &QCheckBox::clicked, this, &SogitecEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &SogitecEditor::updateUI);
}

SogitecEditor::~SogitecEditor()
{
    // Closing a shown editor takes the focus from the line edit, whose editingFinished would then
    // reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void SogitecEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_subscreen->setChecked(exporter->isUseSubscreenEnabled());
}

void SogitecEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const bool blending = ui->cb_blending->isChecked();
    const bool subscreen = ui->cb_subscreen->isChecked();
    exporter->setExportPath(path);
    exporter->setBlending(blending);
    exporter->setUseSubscreen(subscreen);
}

void SogitecEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Folder")))
        updateExporter();
}
