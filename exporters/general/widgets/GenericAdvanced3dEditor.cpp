/*
 * Shows the settings of a GenericAdvanced3dExporter and writes the user's edits back. The
 * exporter's settingsChanged() drives updateUI(), so a change made elsewhere appears here, and so
 * does a value updateExporter() has just stored. The shape and shading switches also decide
 * whether their type lists can be used.
 */
#include "exporters/general/widgets/GenericAdvanced3dEditor.h"

#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/widgets/EditorTools.h"

#include "ui_GenericAdvanced3dEditor.h"

#include <QEvent>
#include <QSignalBlocker>

GenericAdvanced3dEditor::GenericAdvanced3dEditor(GenericAdvanced3dExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::GenericAdvanced3dEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &GenericAdvanced3dEditor::updateUI);
}

GenericAdvanced3dEditor::~GenericAdvanced3dEditor() = default;

void GenericAdvanced3dEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_shape->setChecked(exporter->isShapeEnabled());
    // A disabled list keeps its selection, and updateExporter() still stores it, so switching
    // shape off and on again does not lose the type.
    ui->cBox_shapeType->setEnabled(exporter->isShapeEnabled());
    {
        // Without the blocker, refreshing the list could emit currentIndexChanged() as if the user
        // had picked an entry.
        const QSignalBlocker blocker(ui->cBox_shapeType);
        ui->cBox_shapeType->setCurrentIndex(exporter->getShapeType() == 0 ? 0 : 1);
    }
    ui->cb_shading->setChecked(exporter->isShadingEnabled());
    ui->cBox_shadingType->setEnabled(exporter->isShadingEnabled());
    {
        const QSignalBlocker blocker(ui->cBox_shadingType);
        ui->cBox_shadingType->setCurrentIndex(exporter->getShadingType());
    }
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
    ui->cb_targetRect->setChecked(exporter->isTargetRectEnabled());
    ui->sb_distance->setValue(exporter->getDistance());
    ui->sb_scale->setValue(exporter->getOverscan());
}

void GenericAdvanced3dEditor::updateExporter()
{
    // The values are all taken before the first setter runs, since its signal refills the form;
    // otherwise a new distance could be overwritten by the stored one before being read.
    const QString path = ui->le_export->text();
    const bool shape = ui->cb_shape->isChecked();
    const int shapeType = ui->cBox_shapeType->currentIndex();
    const bool shading = ui->cb_shading->isChecked();
    const int shadingType = ui->cBox_shadingType->currentIndex();
    const bool blackLevel = ui->cb_bla->isChecked();
    const bool target = ui->cb_targetRect->isChecked();
    const double distance = ui->sb_distance->value();
    const double overscan = ui->sb_scale->value();
    exporter->setExportPath(path);
    exporter->setShapeEnabled(shape);
    exporter->setShapeType(shapeType);
    exporter->setShadingEnabled(shading);
    exporter->setShadingType(shadingType);
    exporter->setBlackLevelAdjust(blackLevel);
    exporter->setTargetRectEnabled(target);
    exporter->setDistance(distance);
    exporter->setOverscan(overscan);
}

void GenericAdvanced3dEditor::on_pb_export_clicked()
{
    // The chooser fills the field from code, which does not count as user editing, so the new
    // folder is stored explicitly.
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

void GenericAdvanced3dEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
