/*
 * Keeps two line edits and the exporter's two paths in step. A finished edit or a chosen path goes
 * through updateExporter() into the exporter, whose settingsChanged() brings updateUI() back to
 * refill the form. The loop ends there, because setting a line edit's text from code does not emit
 * editingFinished.
 */
#include "exporters/imagegenerators/widgets/DrillSimEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/general/widgets/EditorTools.h"
#include "exporters/imagegenerators/DrillSimExporter.h"

#include "ui_DrillSimEditor.h"

#include <QEvent>

DrillSimEditor::DrillSimEditor(DrillSimExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DrillSimEditor)
    , exporter(exporter_)
{
    // Also connects the on_..._clicked slots by their names, so renaming a slot or its button
    // breaks the link without a compile error.
    ui->setupUi(this);
    connect(ui->le_export_path, &QLineEdit::editingFinished, this, &DrillSimEditor::updateExporter);
    connect(ui->le_post_script_path, &QLineEdit::editingFinished, this, &DrillSimEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &DrillSimEditor::updateUI);
}

DrillSimEditor::~DrillSimEditor()
{
    // Closing a shown editor takes the focus from a line edit, whose editingFinished would then reach
    // this editor after its form is gone.
    disconnect(ui->le_export_path, nullptr, this, nullptr);
    disconnect(ui->le_post_script_path, nullptr, this, nullptr);
}

void DrillSimEditor::updateUI()
{
    ui->le_export_path->setText(exporter->getExportPath());
    ui->le_post_script_path->setText(exporter->getPostScriptPath());
}

void DrillSimEditor::updateExporter()
{
    // Each store refills the form, so both edits are read before the first one.
    const QString exportPath = ui->le_export_path->text();
    const QString script = ui->le_post_script_path->text();
    exporter->setExportPath(exportPath);
    exporter->setPostScriptPath(script);
}

void DrillSimEditor::on_pb_export_path_clicked()
{
    // Filling a line edit from code emits no editingFinished, so the choice has to be stored
    // explicitly.
    if (EditorTools::chooseFolder(this, ui->le_export_path, tr("Select Export Folder")))
        updateExporter();
}

void DrillSimEditor::on_pb_post_script_path_clicked()
{
    const QString script = UserPrompt::chooseFile(UserPrompt::FileMode::Open,
        tr("Select script for postprocessing"), ui->le_post_script_path->text(), tr("batch files (*.bat)"));
    // A cancelled dialog gives an empty name, and the path already set is kept.
    if (script.isEmpty())
        return;
    ui->le_post_script_path->setText(script);
    updateExporter();
}

void DrillSimEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Renews the form's texts when the application language changes while the editor is open.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
