#include "exporters/mediaservers/widgets/WingsEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/WingsExporter.h"

#include "ui_WingsEditor.h"

#include <QEvent>

WingsEditor::WingsEditor(WingsExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::WingsEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(ui->le_export, &QLineEdit::editingFinished, this, &WingsEditor::updateExporter);
    connect(ui->cb_blending, &QCheckBox::clicked, this, &WingsEditor::updateExporter);
    connect(ui->cb_blc, &QCheckBox::clicked, this, &WingsEditor::updateExporter);
    connect(exporter, &Exporter::settingsChanged, this, &WingsEditor::updateUI);
}

WingsEditor::~WingsEditor()
{
    // Closing a shown editor takes the focus from the line edit, whose editingFinished would then
    // reach this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void WingsEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_blc->setChecked(exporter->isBlackLevelAdjustEnabled());
}

void WingsEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const bool blending = ui->cb_blending->isChecked();
    const bool blackLevel = ui->cb_blc->isChecked();
    exporter->setExportPath(path);
    exporter->setBlending(blending);
    exporter->setBlackLevelAdjust(blackLevel);
}

void WingsEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

void WingsEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
