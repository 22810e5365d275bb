#include "FadeoutEditor.h"

#include "apps/plover/widgets/ui_FadeoutEditor.h"
#include "core/blending/RectangularFadeout.h"

FadeoutEditor::FadeoutEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::FadeoutEditor)
{
    ui->setupUi(this);
    connect(ui->cb_fadeoutType, qOverload<int>(&QComboBox::currentIndexChanged), ui->stackedWidget,
        &QStackedWidget::setCurrentIndex);
    for (QDoubleSpinBox* box : { ui->sb_fadeoutStart, ui->sb_fadeoutStop })
        connect(box, &QAbstractSpinBox::editingFinished, this, &FadeoutEditor::onFadeoutCircularEdited);
    for (QDoubleSpinBox* box : { ui->sb_fadeoutTopStop, ui->sb_fadeoutTopStart, ui->sb_fadeoutLeftStop,
             ui->sb_fadeoutLeftStart, ui->sb_fadeoutRightStart, ui->sb_fadeoutRightStop,
             ui->sb_fadeoutBottomStart, ui->sb_fadeoutBottomStop })
        connect(box, &QAbstractSpinBox::editingFinished, this, &FadeoutEditor::onFadeoutRectangularEdited);
}

FadeoutEditor::~FadeoutEditor()
{
    // Deleting the boxes moves the focus, which finishes a focused box's edit: no slot may run by then.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
    delete ui;
}

void FadeoutEditor::setFadeoutRectangular(RectangularFadeout* fadeout)
{
    ui->sb_fadeoutBottomStart->setValue(fadeout->bottomStart);
    ui->sb_fadeoutBottomStop->setValue(fadeout->bottomStop);
    ui->sb_fadeoutTopStart->setValue(fadeout->topStart);
    ui->sb_fadeoutTopStop->setValue(fadeout->topStop);
    ui->sb_fadeoutLeftStart->setValue(fadeout->leftStart);
    ui->sb_fadeoutLeftStop->setValue(fadeout->leftStop);
    ui->sb_fadeoutRightStart->setValue(fadeout->rightStart);
    ui->sb_fadeoutRightStop->setValue(fadeout->rightStop);
}

void FadeoutEditor::onFadeoutCircularEdited()
{
    emit settingsEdited();
}

void FadeoutEditor::onFadeoutRectangularEdited()
{
    emit settingsEdited();
}

void FadeoutEditor::on_cb_fadeoutType_currentIndexChanged(int)
{
    emit settingsEdited();
}

void FadeoutEditor::on_cb_linear_clicked()
{
    emit settingsEdited();
}
