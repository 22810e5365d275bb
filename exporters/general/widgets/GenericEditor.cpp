/*
 * Form for a GenericExporter whose wording and choices depend on the mapping mode. setMode()
 * rebuilds the mode-dependent parts and leaves the shading warp list at its first entry, so
 * updateUI() has to follow to restore the stored choice. After that, settingsChanged() refreshes
 * the form and updateExporter() stores it. The exporter holds the settings; the form itself keeps
 * only the mode.
 */
#include "exporters/general/widgets/GenericEditor.h"

#include "core/geometry/widgets/Transform2dEdit.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/widgets/EditorTools.h"

#include "ui_GenericEditor.h"
#include "ui_Transform2dEdit.h"

#include <QDir>
#include <QEvent>
#include <QSignalBlocker>

GenericEditor::GenericEditor(GenericExporter* exporter_, QWidget* parent, int mode_)
    : QWidget(parent)
    , ui(new Ui::GenericEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    // Before updateUI(), because setMode() fills the list in which updateUI() selects the stored
    // entry.
    setMode(mode_);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &GenericEditor::updateUI);
    ui->transformCuttingEditor->keepPositionAndScale();
    // Room for a project folder's export path, not only its last folder.
    ui->le_export->setMinimumWidth(ui->le_export->fontMetrics().averageCharWidth() * 48);
}

GenericEditor::~GenericEditor() = default;

void GenericEditor::setMode(int mode_)
{
    mode = mode_;
    const bool twoD = mode == Exporter::Mode2D;
    ui->cb_frustum->setText(twoD ? tr("Cutting") : tr("Frustum"));
    {
        // clear() and addItems() move the current index; blocked, these moves cannot pass for a
        // user's choice and reach the exporter.
        const QSignalBlocker blocker(ui->cBox_shadingWarpType);
        ui->cBox_shadingWarpType->clear();
        if (twoD)
            ui->cBox_shadingWarpType->addItems(
                { tr("(none)"), tr("Projector (warped)"), tr("Cut"), tr("Source") });
        else
            ui->cBox_shadingWarpType->addItems(
                { tr("(none)"), tr("Projector (warped)"), tr("Virtual Camera") });
        ui->cBox_shadingWarpType->setCurrentIndex(0);
    }
    ui->cb_transform->setVisible(twoD);
    // Both conditions count: the edit needs 2D and a ticked box, and the box may stay ticked while
    // it is hidden in other modes.
    ui->transformCuttingEditor->setVisible(twoD && ui->cb_transform->isChecked());
}

void GenericEditor::updateUI()
{
    auto setIndex = [](QComboBox* box, int index) {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(index);
    };
    setIndex(ui->cBox_warpType, exporter->getWarpType());
    setIndex(ui->cBox_shadingType, exporter->getShadingType());
    setIndex(ui->cBox_shadingWarpType, exporter->getShadingWarpType());
    ui->cb_clipping->setChecked(exporter->isClippingEnabled());
    ui->cb_bla->setChecked(exporter->isBlackLevelAdjustEnabled());
    ui->cb_frustum->setChecked(exporter->isFrustumEnabled());
    // Not blocked: its toggled() shows or hides the transform edit (only in 2D is the box shown).
    ui->cb_transform->setChecked(exporter->isCuttingTransformEnabled());
    // In other modes a stored, enabled transform would tick the hidden box and so bring up the
    // edit; hide it again.
    if (mode != Exporter::Mode2D)
        ui->transformCuttingEditor->setVisible(false);
    ui->transformCuttingEditor->showPositionAndScale(exporter->getCuttingTransform());
    EditorTools::showPathStart(ui->le_export, exporter->getExportPath());
    // The whole path, for when it is longer than the field, with the platform's own separators.
    ui->le_export->setToolTip(QDir::toNativeSeparators(exporter->getExportPath()));
}

void GenericEditor::updateExporter()
{
    // Every setter signals and refills the form at once: read the whole form first.
    const int warpType = ui->cBox_warpType->currentIndex();
    const int shadingType = ui->cBox_shadingType->currentIndex();
    const int shadingWarpType = ui->cBox_shadingWarpType->currentIndex();
    const bool clipping = ui->cb_clipping->isChecked();
    const bool blackLevel = ui->cb_bla->isChecked();
    const bool frustum = ui->cb_frustum->isChecked();
    const bool transformEnabled = ui->cb_transform->isChecked();
    const amath::Ctransform2D transform
        = ui->transformCuttingEditor->readPositionAndScale(exporter->getCuttingTransform());
    const QString path = ui->le_export->text();

    exporter->setWarpType(warpType);
    exporter->setShadingType(shadingType);
    exporter->setShadingWarpType(shadingWarpType);
    exporter->setClipping(clipping);
    exporter->setBlackLevelAdjust(blackLevel);
    exporter->setFrustum(frustum);
    exporter->setCuttingTransformEnabled(transformEnabled);
    exporter->setCuttingTransform(transform);
    exporter->setExportPath(path);
}

void GenericEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}

void GenericEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The texts and entries set in code are not covered by retranslateUi(), so setMode() makes
        // them again. That drops the selection: with "Cut" (index 2) stored in 2D, the list falls
        // back to 0 until updateUI() selects 2 again.
        setMode(mode);
        updateUI();
    }
}
