/*
 * Edits the script and message of a GenericScriptExporter: updateUI() shows the stored texts, at
 * construction and on settingsChanged(), and updateExporter() stores what the two fields hold.
 */
#include "exporters/general/widgets/GenericScriptEditor.h"

#include "exporters/general/GenericScriptExporter.h"

#include "ui_GenericScriptEditor.h"

#include <QEvent>
#include <QFileDialog>

GenericScriptEditor::GenericScriptEditor(GenericScriptExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::GenericScriptEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &GenericScriptEditor::updateUI);
}

GenericScriptEditor::~GenericScriptEditor() = default;

void GenericScriptEditor::updateUI()
{
    ui->le_script->setText(exporter->getScript());
    ui->le_message->setText(exporter->getMessage());
}

void GenericScriptEditor::updateExporter()
{
    // Both texts are taken before setScript(), whose signal would otherwise put the stored message
    // back over a newly typed one.
    const QString script = ui->le_script->text();
    const QString message = ui->le_message->text();
    exporter->setScript(script);
    exporter->setMessage(message);
}

void GenericScriptEditor::on_pb_script_clicked()
{
    QFileDialog dialog(this, tr("Select Scipt"), ui->le_script->text());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::Detail);
    // Cancelling leaves field and exporter as they were; on acceptance ExistingFile mode yields a
    // single file, so first() is the whole choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ui->le_script->setText(dialog.selectedFiles().first());
    updateExporter();
}

void GenericScriptEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
