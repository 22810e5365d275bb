/*
 * Edits an orvantaSDKExporter's path, its primary and secondary shading switches, and its
 * distance, overscan and gamma numbers. Any user edit stores the complete form through
 * updateExporter, and settingsChanged leads back to updateUI. The numbers pass through ShownValue
 * members, which remember what a spin box displayed, so storing one field does not round the
 * others. Two controls the user cannot work, one hidden and one disabled, still carry their values
 * through.
 */
#include "exporters/mediaservers/widgets/orvantaSDKEditor.h"

#include "exporters/mediaservers/orvantaSDKExporter.h"

#include "ui_orvantaSDKEditor.h"

orvantaSDKEditor::orvantaSDKEditor(orvantaSDKExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::orvantaSDKEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &orvantaSDKEditor::updateUI);
    // The hidden box is still filled by updateUI and read by updateExporter, so the exporter's
    // directional shading setting survives edits made elsewhere on the form.
    ui->cb_directionalShading->hide();
    for (QCheckBox* box : { ui->cb_bla, ui->cb_primaryBlending, ui->cb_primaryClipping,
             ui->cb_primaryUniformity, ui->cb_secondaryBlending, ui->cb_secondaryClipping,
             ui->cb_secondaryUniformity, ui->cb_directionalShading })
        connect(box, &QCheckBox::clicked, this, &orvantaSDKEditor::updateExporter);
    // clicked comes from the user working the group's own check box. toggled would also fire for
    // setChecked in updateUI: with primary shading and blending both newly on in the exporter, the
    // first setChecked would store the form while the blending box was still off.
    for (QGroupBox* group : { ui->groupBox, ui->groupBox_2, ui->gb_dynamic })
        connect(group, &QGroupBox::clicked, this, &orvantaSDKEditor::updateExporter);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &orvantaSDKEditor::updateExporter);
    // A spin box emits editingFinished on Return and also on loss of focus, even if its value is
    // unchanged, so merely tabbing through one stores the form.
    for (QDoubleSpinBox* box :
        { ui->sb_distance, ui->sb_scale, ui->sb_globalInputGamma, ui->sb_globalOutputGamma })
        connect(box, &QDoubleSpinBox::editingFinished, this, &orvantaSDKEditor::updateExporter);
}

orvantaSDKEditor::~orvantaSDKEditor() = default;

void orvantaSDKEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->groupBox->setChecked(exporter->isPrimaryShadingEnabled());
    ui->cb_primaryBlending->setChecked(exporter->isPrimaryBlendingEnabled());
    ui->cb_primaryClipping->setChecked(exporter->isPrimaryClippingEnabled());
    ui->cb_primaryUniformity->setChecked(exporter->isPrimaryUniformityEnabled());
    ui->groupBox_2->setChecked(exporter->isSecondaryShadingEnabled());
    ui->cb_secondaryBlending->setChecked(exporter->isSecondaryBlendingEnabled());
    ui->cb_secondaryClipping->setChecked(exporter->isSecondaryClippingEnabled());
    ui->cb_secondaryUniformity->setChecked(exporter->isSecondaryUniformityEnabled());
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
    // Shown, not editable: the export does not use dynamic warping yet.
    ui->gb_dynamic->setEnabled(false);
    ui->gb_dynamic->setChecked(exporter->isDynamicWarpingEnabled());
    // show goes with the read in updateExporter that uses the same member, box and getter; the
    // three have to match for each number. Note that sb_scale holds the overscan.
    shownDistance.show(ui->sb_distance, exporter->getDistance());
    shownScale.show(ui->sb_scale, exporter->getOverscan());
    ui->cb_directionalShading->setChecked(exporter->isDirectionalShadingEnabled());
    shownInputGamma.show(ui->sb_globalInputGamma, exporter->getGlobalInputGamma());
    shownOutputGamma.show(ui->sb_globalOutputGamma, exporter->getGlobalOutputGamma());
}

void orvantaSDKEditor::updateExporter()
{
    // Everything is read before the first setter: each setter's signal refills the form.
    const QString path = ui->le_export->text();
    // Unticking a checkable group disables the boxes inside it but leaves their ticks, so
    // blending, clipping and uniformity are stored as they stand and return when the group is
    // ticked again.
    const bool primaryShading = ui->groupBox->isChecked();
    const bool primaryBlending = ui->cb_primaryBlending->isChecked();
    const bool primaryClipping = ui->cb_primaryClipping->isChecked();
    const bool primaryUniformity = ui->cb_primaryUniformity->isChecked();
    const bool secondaryShading = ui->groupBox_2->isChecked();
    const bool secondaryBlending = ui->cb_secondaryBlending->isChecked();
    const bool secondaryClipping = ui->cb_secondaryClipping->isChecked();
    const bool secondaryUniformity = ui->cb_secondaryUniformity->isChecked();
    const bool bla = ui->cb_bla->isChecked();
    // The group is disabled, so this reads back the state that updateUI put there and the
    // exporter's setting is kept.
    const bool dynamic = ui->gb_dynamic->isChecked();
    // The getter supplies the exact value for a box the user left alone. If 2.345 is shown as
    // 2.35, an unedited box still yields 2.345, while a typed 2.5 yields 2.5. These reads must
    // come before the setters, whose refill would replace the typed number.
    const double distance = shownDistance.read(ui->sb_distance, exporter->getDistance());
    const double overscan = shownScale.read(ui->sb_scale, exporter->getOverscan());
    const bool directional = ui->cb_directionalShading->isChecked();
    const double inputGamma = shownInputGamma.read(ui->sb_globalInputGamma, exporter->getGlobalInputGamma());
    const double outputGamma
        = shownOutputGamma.read(ui->sb_globalOutputGamma, exporter->getGlobalOutputGamma());

    exporter->setExportPath(path);
    exporter->setPrimaryShadingEnabled(primaryShading);
    exporter->setPrimaryBlendingEnabled(primaryBlending);
    exporter->setPrimaryClippingEnabled(primaryClipping);
    exporter->setPrimaryUniformityEnabled(primaryUniformity);
    exporter->setSecondaryShadingEnabled(secondaryShading);
    exporter->setSecondaryBlendingEnabled(secondaryBlending);
    exporter->setSecondaryClippingEnabled(secondaryClipping);
    exporter->setSecondaryUniformityEnabled(secondaryUniformity);
    exporter->setBlackLevelAdjust(bla);
    exporter->setDynamicWarpingEnabled(dynamic);
    exporter->setDistance(distance);
    exporter->setOverscan(overscan);
    exporter->setDirectionalShadingEnabled(directional);
    exporter->setGlobalInputGamma(inputGamma);
    exporter->setGlobalOutputGamma(outputGamma);
}

// The generated setupUi finds this slot by its name. The store runs only when chooseFolder returns
// true, and it covers the whole form.
void orvantaSDKEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Folder")))
        updateExporter();
}
