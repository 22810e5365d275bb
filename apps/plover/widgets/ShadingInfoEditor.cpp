/*
 * Keeps a form and one blend record in step, in both directions. A finished edit reaches
 * updateShadingInfo(), which writes the whole form into the record and emits its
 * settingsChanged(); that signal leads back to updateUI(), which fills the form from the record.
 * The loop ends there for the spin boxes and the line edit, because setting them from code does
 * not emit editingFinished. The record is held through a QPointer, so each use first checks that
 * it still exists.
 */
#include "ShadingInfoEditor.h"

#include "apps/plover/widgets/ui_ShadingInfoEditor.h"
#include "core/blending/CircularFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/project/ShadingInfo.h"
#include "core/project/UserPrompt.h"

#include <memory>

ShadingInfoEditor::ShadingInfoEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ShadingInfoEditor)
{
    // Also connects the on_..._clicked slots by name, so renaming a button or its slot breaks the
    // link without a compile error.
    ui->setupUi(this);
    connect(ui->fadeoutSettings, &FadeoutEditor::settingsEdited, this, &ShadingInfoEditor::updateShadingInfo);
    connect(ui->ed_blending_resX, &QAbstractSpinBox::editingFinished, this,
        &ShadingInfoEditor::updateShadingInfo);
    connect(ui->ed_blending_resY, &QAbstractSpinBox::editingFinished, this,
        &ShadingInfoEditor::updateShadingInfo);
    connect(ui->ed_clipImage, &QLineEdit::editingFinished, this, &ShadingInfoEditor::updateShadingInfo);
    setEnabled(false);
}

ShadingInfoEditor::~ShadingInfoEditor()
{
    // Deleting the fields moves the focus, which finishes a focused field's edit: no slot may run by then.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void ShadingInfoEditor::setShadingInfo(ShadingInfo* shading)
{
    if (shading == shadingInfo)
        return;
    // Otherwise a change in the old record would still refresh the form, which by then shows the
    // new one.
    if (shadingInfo)
        disconnect(shadingInfo, nullptr, this, nullptr);
    shadingInfo = shading;
    if (shadingInfo)
        connect(shadingInfo, &ShadingInfo::settingsChanged, this, &ShadingInfoEditor::updateUI);
    updateUI();
}

ShadingInfo* ShadingInfoEditor::getShadingInfo() const
{
    return shadingInfo;
}

void ShadingInfoEditor::updateUI()
{
    if (!shadingInfo) {
        setEnabled(false);
        return;
    }
    setEnabled(true);
    ui->ed_blending_resX->setValue(shadingInfo->sourceWidth);
    ui->ed_blending_resY->setValue(shadingInfo->sourceHeight);
    ui->ed_clipImage->setText(shadingInfo->clipImage);

    FadeoutEditor* fade = ui->fadeoutSettings;
    fade->setFadeoutType(shadingInfo->type, shadingInfo->linear);
    fade->setFadeoutCircular(shadingInfo->circular);
    fade->setFadeoutRectangular(&shadingInfo->rectangular);
}

void ShadingInfoEditor::updateShadingInfo()
{
    // Reached when a field finishes editing after its record was deleted.
    if (!shadingInfo)
        return;
    // The form is read whole before the first announcement, whose refresh rewrites every field.
    const FadeoutEditor* fade = ui->fadeoutSettings;
    const bool linear = fade->isLinear();
    const int type = fade->fadeoutType();
    auto rectangular = std::make_shared<RectangularFadeout>();
    fade->getFadeoutRectangular(rectangular.get());
    rectangular->smoothCorners = true;
    auto circular = std::make_shared<CircularFadeout>();
    fade->getFadeoutCircular(circular.get());
    // Set after the form is read, so these two values win over whatever the read left there.
    circular->startValue = 1.0;
    circular->stopValue = 0.0;

    // A refresh run by an announcement below may drop the record (the window rebinding the editor).
    const QPointer<ShadingInfo> shading = shadingInfo;
    shading->sourceWidth = ui->ed_blending_resX->value();
    shading->sourceHeight = ui->ed_blending_resY->value();
    shading->clipImage = ui->ed_clipImage->text();

    if (linear != shading->linear) {
        shading->linear = linear;
        emit shading->settingsChanged();
    }
    if (!shading)
        return;
    // Types 1 and 2 hand over a newly built shape. Any other type changes only the number, and the
    // record's circular and rectangular shapes stay as they were.
    if (type == 2) {
        shading->setFadeout(rectangular);
    } else if (type == 1) {
        shading->setFadeout(circular);
    } else if (shading->type != type) {
        shading->type = type;
        emit shading->settingsChanged();
    }
    // Width, height and clip image were assigned silently above, so this announces them. With type
    // 0 before and after and only the clip image edited, it is the one signal sent.
    if (shading)
        emit shading->settingsChanged();
}

void ShadingInfoEditor::on_pb_selectClipImage_clicked()
{
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Select Image"),
        ui->ed_clipImage->text(), tr("Image Files (*.png *.jpg *.bmp *.tif)"));
    if (file.isEmpty())
        return;
    ui->ed_clipImage->setText(file);
    // setText() does not emit editingFinished, so the record must be written explicitly.
    updateShadingInfo();
}

void ShadingInfoEditor::on_pb_editClippingProjector_clicked()
{
    emit showClippingEditor();
}
