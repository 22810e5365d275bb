/*
 * Moves a blend region's fade values between the widgets of a form and the form's owner. The
 * setters load the widgets without announcing anything, and the getters copy the boxes back,
 * narrowed to float. A user's edit ends in settingsEdited(), which carries no values, so the owner
 * reads them back through the getters. The two slots with on_ names are connected by setupUi(),
 * the others in the constructor.
 */
#include "FadeoutEditor.h"

#include "apps/plover/widgets/ui_FadeoutEditor.h"
#include "core/blending/CircularFadeout.h"
#include "core/blending/RectangularFadeout.h"

#include <QSignalBlocker>

FadeoutEditor::FadeoutEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::FadeoutEditor)
{
    ui->setupUi(this);
    // The combo box index is used directly as the page index, so the pages must stand in the order
    // of the types.
    connect(ui->cb_fadeoutType, qOverload<int>(&QComboBox::currentIndexChanged), ui->stackedWidget,
        &QStackedWidget::setCurrentIndex);
    // editingFinished comes from Enter or a loss of focus, not from setValue(), so the setters can
    // fill the boxes without a settingsEdited().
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
}

void FadeoutEditor::setFadeoutType(int type, bool linear)
{
    {
        const QSignalBlocker block(ui->cb_fadeoutType);
        ui->cb_fadeoutType->setCurrentIndex(type);
    }
    // The blocker above also silenced the connection that turns the page, so the page is set by
    // hand.
    ui->stackedWidget->setCurrentIndex(type);
    // setChecked() emits no clicked(), so on_cb_linear_clicked() does not run here and no blocker
    // is needed.
    ui->cb_linear->setChecked(linear);
}

int FadeoutEditor::fadeoutType() const
{
    return ui->cb_fadeoutType->currentIndex();
}

bool FadeoutEditor::isLinear() const
{
    return ui->cb_linear->isChecked();
}

// A box clamps to its range and rounds to its decimals, so a value read back may differ from the
// one set.
void FadeoutEditor::setFadeoutCircular(const CircularFadeout& fadeout)
{
    ui->sb_fadeoutStart->setValue(fadeout.start);
    ui->sb_fadeoutStop->setValue(fadeout.stop);
}

void FadeoutEditor::getFadeoutCircular(CircularFadeout* fadeout) const
{
    fadeout->start = float(ui->sb_fadeoutStart->value());
    fadeout->stop = float(ui->sb_fadeoutStop->value());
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

void FadeoutEditor::getFadeoutRectangular(RectangularFadeout* fadeout) const
{
    fadeout->bottomStart = float(ui->sb_fadeoutBottomStart->value());
    fadeout->bottomStop = float(ui->sb_fadeoutBottomStop->value());
    fadeout->topStart = float(ui->sb_fadeoutTopStart->value());
    fadeout->topStop = float(ui->sb_fadeoutTopStop->value());
    fadeout->leftStart = float(ui->sb_fadeoutLeftStart->value());
    fadeout->leftStop = float(ui->sb_fadeoutLeftStop->value());
    fadeout->rightStart = float(ui->sb_fadeoutRightStart->value());
    fadeout->rightStop = float(ui->sb_fadeoutRightStop->value());
}

void FadeoutEditor::onFadeoutCircularEdited()
{
    emit settingsEdited();
}

void FadeoutEditor::onFadeoutRectangularEdited()
{
    emit settingsEdited();
}

// Connected through its name, like on_cb_linear_clicked(): renaming the slot or the widget breaks
// the link without a compile error.
void FadeoutEditor::on_cb_fadeoutType_currentIndexChanged(int)
{
    emit settingsEdited();
}

void FadeoutEditor::on_cb_linear_clicked()
{
    emit settingsEdited();
}
