/*
 * Mirrors the VIGraphSim exporter's settings in a form: updateUI() fills the widgets from the
 * exporter, updateExporter() stores all of them whichever one was edited. Only signals that stand
 * for user action lead to updateExporter(), so a refill does not start another store. The
 * exporter's settingsChanged() closes the circle by refilling the form after a store.
 */
#include "exporters/imagegenerators/widgets/VIGraphSimEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/imagegenerators/VIGraphSimExporter.h"

#include "ui_VIGraphSimEditor.h"

VIGraphSimEditor::VIGraphSimEditor(VIGraphSimExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VIGraphSimEditor)
    , exporter(exporter_)
{
    // Also connects on_pb_export_clicked() to its button by name, which is why no connect for it
    // follows.
    ui->setupUi(this);
    connect(ui->cb_bla, &QCheckBox::clicked, this, &VIGraphSimEditor::updateExporter);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &VIGraphSimEditor::updateExporter);
    connect(ui->sb_distance, &QDoubleSpinBox::editingFinished, this, &VIGraphSimEditor::updateExporter);
    connect(ui->sb_scale, &QDoubleSpinBox::editingFinished, this, &VIGraphSimEditor::updateExporter);
    for (QCheckBox* box : { ui->cb_blending, ui->cb_clipping, ui->cb_uniformity })
        connect(box, &QCheckBox::clicked, this, &VIGraphSimEditor::updateExporter);
    connect(ui->gb_shading, &QGroupBox::clicked, this, &VIGraphSimEditor::updateExporter);
    connect(ui->cb_shape, &QCheckBox::clicked, this, &VIGraphSimEditor::updateExporter);
    connect(ui->gb_targetRect, &QGroupBox::clicked, this, &VIGraphSimEditor::updateExporter);
    // The first fill is done directly; later ones come through the connection below.
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &VIGraphSimEditor::updateUI);
}

// The form pointer, a member, goes before the QWidget base deletes the child widgets, which leaves
// a span in which a field could still call in.
VIGraphSimEditor::~VIGraphSimEditor()
{
    // Closing a shown editor takes the focus from its fields, whose editingFinished would then
    // reach this editor after its form is gone.
    for (QWidget* field : std::initializer_list<QWidget*> { ui->le_export, ui->sb_distance, ui->sb_scale })
        disconnect(field, nullptr, this, nullptr);
}

void VIGraphSimEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_shape->setChecked(exporter->isShapeEnabled());
    ui->gb_targetRect->setChecked(exporter->isTargetRectEnabled());
    // setValue() rounds to the box's decimals and clamps to its range, so the box may hold a
    // slightly different number than the exporter.
    ui->sb_distance->setValue(exporter->getDistance());
    ui->sb_scale->setValue(exporter->getOverscan());
    ui->gb_shading->setChecked(exporter->isShadingEnabled());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    ui->cb_uniformity->setChecked(exporter->isUniformityEnabled());
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
}

void VIGraphSimEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const bool shape = ui->cb_shape->isChecked();
    const bool targetRect = ui->gb_targetRect->isChecked();
    const double distance = ui->sb_distance->value();
    const double overscan = ui->sb_scale->value();
    const bool shading = ui->gb_shading->isChecked();
    // The three mask switches are read whatever the group's own state is, so turning the group off
    // does not lose them.
    const bool blending = ui->cb_blending->isChecked();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool uniformity = ui->cb_uniformity->isChecked();
    const bool blackLevel = ui->cb_bla->isChecked();
    // Example: the user ticks cb_bla and the path differs too. This store refills the form with
    // the old black level, so a read of cb_bla placed after it would lose the click.
    exporter->setExportPath(path);
    exporter->setShapeEnabled(shape);
    exporter->setTargetRectEnabled(targetRect);
    exporter->setDistance(distance);
    exporter->setOverscan(overscan);
    exporter->setShadingEnabled(shading);
    exporter->setBlendingEnabled(blending);
    exporter->setClippingEnabled(clipping);
    exporter->setUniformityEnabled(uniformity);
    exporter->setBlackLevelAdjust(blackLevel);
}

void VIGraphSimEditor::on_pb_export_clicked()
{
    // Setting a line edit's text from code emits no editingFinished, so a chosen folder has to be
    // stored explicitly.
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Folder")))
        updateExporter();
}
