/*
 * Lets the user edit an exporter's folder, blending flag and cutting transform, and keeps widgets
 * and exporter in step. updateUI copies the exporter into the widgets, on construction and on each
 * settingsChanged; updateExporter copies the other way, for instance when the transform editor
 * finishes. Because the exporter's signal leads back into updateUI, the order of reads and setter
 * calls in updateExporter matters.
 */
#include "exporters/general/widgets/WatchoutGenericEditor.h"

#include "core/geometry/widgets/Transform2dEdit.h"
#include "exporters/general/WatchoutGenericExporter.h"
#include "exporters/general/widgets/EditorTools.h"

#include "ui_WatchoutGenericEditor.h"

#include <QEvent>

WatchoutGenericEditor::WatchoutGenericEditor(WatchoutGenericExporter* exporter_, QWidget* parent, int mode_)
    : QWidget(parent)
    , ui(new Ui::WatchoutGenericEditor)
    , exporter(exporter_)
    , mode(mode_)
{
    ui->setupUi(this);
    const bool twoD = mode == Exporter::Mode2D;
    ui->cb_transform->setVisible(twoD);
    ui->transformCuttingEditor->setVisible(twoD && ui->cb_transform->isChecked());
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &WatchoutGenericEditor::updateUI);
    ui->transformCuttingEditor->keepPositionAndScale();
    connect(ui->transformCuttingEditor, &Transform2dEdit::editingFinished, this,
        &WatchoutGenericEditor::updateExporter);
}

WatchoutGenericEditor::~WatchoutGenericEditor() = default;

void WatchoutGenericEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_transform->setChecked(exporter->isCuttingTransformEnabled());
    // Outside 2D mode the cutting editor is hidden on each refresh; in 2D this method leaves its
    // visibility alone.
    if (mode != Exporter::Mode2D)
        ui->transformCuttingEditor->setVisible(false);
    ui->transformCuttingEditor->showPositionAndScale(exporter->getCuttingTransform());
}

void WatchoutGenericEditor::updateExporter()
{
    // All widgets are read before the first setter. If setExportPath emits settingsChanged,
    // updateUI runs at once and puts the exporter's old blending value back into the check box, so
    // a new tick read after that would be lost.
    const QString path = ui->le_export->text();
    const bool blending = ui->cb_blending->isChecked();
    const bool transformEnabled = ui->cb_transform->isChecked();
    const amath::Ctransform2D transform
        = ui->transformCuttingEditor->readPositionAndScale(exporter->getCuttingTransform());
    exporter->setExportPath(path);
    exporter->setBlending(blending);
    exporter->setCuttingTransformEnabled(transformEnabled);
    exporter->setCuttingTransform(transform);
}

void WatchoutGenericEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

void WatchoutGenericEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
