/*
 * Keeps a settings form and the Unity exporter in step, in both directions. A user's edit runs
 * updateExporter(), which copies the whole form into the exporter; the exporter's
 * settingsChanged() runs updateUI(), which copies everything back. The two do not chase each
 * other, because the form is connected through clicked and editingFinished, which Qt does not emit
 * when code sets a value. The mapping mode only decides which groups are visible.
 */
#include "exporters/imagegenerators/widgets/UnityEditor.h"

#include "core/geometry/widgets/Transform2dEdit.h"
#include "exporters/imagegenerators/UnityExporter.h"

#include "ui_UnityEditor.h"

#include <initializer_list>

UnityEditor::UnityEditor(UnityExporter* exporter_, QWidget* parent, int mode_)
    : QWidget(parent)
    , ui(new Ui::UnityEditor)
{
    ui->setupUi(this);
    for (QCheckBox* box : { ui->cb_bla, ui->cb_shading })
        connect(box, &QCheckBox::clicked, this, &UnityEditor::updateExporter);
    for (QGroupBox* group : { ui->gb_dynamic, ui->gb_transform })
        connect(group, &QGroupBox::clicked, this, &UnityEditor::updateExporter);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &UnityEditor::updateExporter);
    for (QDoubleSpinBox* box : { ui->sb_distance, ui->sb_scale })
        connect(box, &QDoubleSpinBox::editingFinished, this, &UnityEditor::updateExporter);

    // setMode() touches only the form, so it may run before the exporter is stored; updateUI()
    // reads through the pointer and has to come after it.
    setMode(mode_);
    exporter = exporter_;
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &UnityEditor::updateUI);
    ui->transformCuttingEditor->keepPositionAndScale();
    connect(
        ui->transformCuttingEditor, &Transform2dEdit::editingFinished, this, &UnityEditor::updateExporter);
}

// The form pointer is a member and is destroyed before the QWidget base deletes the child widgets,
// so the children can still emit while the form is already gone.
UnityEditor::~UnityEditor()
{
    // Closing a shown editor takes the focus from an edit, whose editingFinished would then reach
    // this editor after its form is gone.
    for (QWidget* edit : std::initializer_list<QWidget*> {
             ui->le_export, ui->sb_distance, ui->sb_scale, ui->transformCuttingEditor })
        disconnect(edit, nullptr, this, nullptr);
}

void UnityEditor::setMode(int mode_)
{
    mode = mode_;
    // Mode2D shows the black level box and the transform group, ModeProjectionMapping hides all
    // three, and any other mode shows the black level box and the dynamic group.
    ui->cb_bla->setVisible(mode != Exporter::ModeProjectionMapping);
    ui->gb_transform->setVisible(mode == Exporter::Mode2D);
    ui->gb_dynamic->setVisible(mode != Exporter::Mode2D && mode != Exporter::ModeProjectionMapping);
}

void UnityEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->cb_shading->setChecked(exporter->isShadingEnabled());
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
    ui->gb_transform->setChecked(exporter->isCuttingTransformEnabled());
    ui->transformCuttingEditor->showPositionAndScale(exporter->getCuttingTransform());
    // Shown, not editable: only a stored setting changes what the package indexes.
    ui->gb_dynamic->setEnabled(false);
    ui->gb_dynamic->setChecked(exporter->isDynamicWarpingEnabled());
    shownDistance.show(ui->sb_distance, exporter->getDistance());
    shownScale.show(ui->sb_scale, exporter->getOverscan());
}

void UnityEditor::updateExporter()
{
    // Everything is read before the first setter: each setter's signal refills the form.
    const QString path = ui->le_export->text();
    const bool shading = ui->cb_shading->isChecked();
    const bool bla = ui->cb_bla->isChecked();
    const bool transformEnabled = ui->gb_transform->isChecked();
    const amath::Ctransform2D transform
        = ui->transformCuttingEditor->readPositionAndScale(exporter->getCuttingTransform());
    // The group is disabled, so this is the state updateUI() last put there, and storing it hands
    // the exporter its own value back.
    const bool dynamic = ui->gb_dynamic->isChecked();
    const double distance = shownDistance.read(ui->sb_distance, exporter->getDistance());
    const double overscan = shownScale.read(ui->sb_scale, exporter->getOverscan());

    exporter->setExportPath(path);
    exporter->setShadingEnabled(shading);
    exporter->setBlackLevelAdjust(bla);
    exporter->setCuttingTransformEnabled(transformEnabled);
    exporter->setCuttingTransform(transform);
    exporter->setDynamicWarpingEnabled(dynamic);
    exporter->setDistance(distance);
    exporter->setOverscan(overscan);
}

// Bound by its name: setupUi() connects on_<object>_<signal> slots, so renaming the button or this
// slot loses the connection without a compile error.
void UnityEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Folder")))
        updateExporter();
}
