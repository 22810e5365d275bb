#include "ShadingInfoEditor.h"

#include "apps/plover/widgets/ui_FadeoutEditor.h"
#include "apps/plover/widgets/ui_ShadingInfoEditor.h"
#include "core/blending/CircularFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/project/ShadingInfo.h"
#include "core/project/UserPrompt.h"

#include <QSignalBlocker>

#include <memory>

ShadingInfoEditor::ShadingInfoEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ShadingInfoEditor)
{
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
    delete ui;
}

void ShadingInfoEditor::setShadingInfo(ShadingInfo* shading)
{
    if (shading == shadingInfo)
        return;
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

    Ui::FadeoutEditor& fade = *ui->fadeoutSettings->ui;
    {
        const QSignalBlocker block(fade.cb_fadeoutType);
        fade.cb_fadeoutType->setCurrentIndex(shadingInfo->type);
    }
    fade.stackedWidget->setCurrentIndex(shadingInfo->type);
    fade.cb_linear->setChecked(shadingInfo->linear);
    fade.sb_fadeoutStart->setValue(shadingInfo->circular.start);
    fade.sb_fadeoutStop->setValue(shadingInfo->circular.stop);
    ui->fadeoutSettings->setFadeoutRectangular(&shadingInfo->rectangular);
}

void ShadingInfoEditor::updateShadingInfo()
{
    if (!shadingInfo)
        return;
    // The form is read whole before the first announcement, whose refresh rewrites every field.
    const Ui::FadeoutEditor& fade = *ui->fadeoutSettings->ui;
    const bool linear = fade.cb_linear->isChecked();
    const int type = fade.cb_fadeoutType->currentIndex();
    auto rectangular = std::make_shared<RectangularFadeout>();
    rectangular->bottomStart = float(fade.sb_fadeoutBottomStart->value());
    rectangular->bottomStop = float(fade.sb_fadeoutBottomStop->value());
    rectangular->topStart = float(fade.sb_fadeoutTopStart->value());
    rectangular->topStop = float(fade.sb_fadeoutTopStop->value());
    rectangular->leftStart = float(fade.sb_fadeoutLeftStart->value());
    rectangular->leftStop = float(fade.sb_fadeoutLeftStop->value());
    rectangular->rightStart = float(fade.sb_fadeoutRightStart->value());
    rectangular->rightStop = float(fade.sb_fadeoutRightStop->value());
    rectangular->smoothCorners = true;
    auto circular = std::make_shared<CircularFadeout>();
    circular->start = float(fade.sb_fadeoutStart->value());
    circular->stop = float(fade.sb_fadeoutStop->value());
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
    if (type == 2) {
        shading->setFadeout(rectangular);
    } else if (type == 1) {
        shading->setFadeout(circular);
    } else if (shading->type != type) {
        shading->type = type;
        emit shading->settingsChanged();
    }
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
    updateShadingInfo();
}

void ShadingInfoEditor::on_pb_editClippingProjector_clicked()
{
    emit showClippingEditor();
}
