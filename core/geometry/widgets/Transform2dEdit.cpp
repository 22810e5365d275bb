/*
 * Carries values between seven spin boxes and a transform that the owner keeps. showTransform()
 * and applyTo() handle the full set; after keepPositionAndScale() the matching pair is
 * showPositionAndScale() and readPositionAndScale(). Only editingFinished of the boxes is
 * connected, so filling them from code is not reported as an edit.
 */
#include "core/geometry/widgets/Transform2dEdit.h"

#include "ui_Transform2dEdit.h"

Transform2dEdit::Transform2dEdit(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Transform2dEdit)
{
    ui->setupUi(this);
    for (QDoubleSpinBox* box :
        { ui->posX, ui->posY, ui->rotation, ui->scaleX, ui->scaleY, ui->pivotX, ui->pivotY })
        connect(box, &QDoubleSpinBox::editingFinished, this, &Transform2dEdit::onUiEditingFinished);
}

Transform2dEdit::~Transform2dEdit() = default;

void Transform2dEdit::showTransform(const amath::Ctransform2D& transform)
{
    // setValue() clamps to the box's range and rounds to its decimals, so applyTo() straight after
    // this can return slightly different numbers.
    ui->posX->setValue(transform.getPos().x);
    ui->posY->setValue(transform.getPos().y);
    ui->rotation->setValue(transform.getRot());
    ui->scaleX->setValue(transform.getScale().x);
    ui->scaleY->setValue(transform.getScale().y);
    ui->pivotX->setValue(transform.getPivot().x);
    ui->pivotY->setValue(transform.getPivot().y);
}

void Transform2dEdit::applyTo(amath::Ctransform2D& transform) const
{
    transform.setPos(ui->posX->value(), ui->posY->value());
    transform.setPivot(ui->pivotX->value(), ui->pivotY->value());
    transform.setScale(ui->scaleX->value(), ui->scaleY->value());
    transform.setRot(ui->rotation->value());
}

void Transform2dEdit::keepPositionAndScale()
{
    for (QWidget* w : { static_cast<QWidget*>(ui->label_rotation), static_cast<QWidget*>(ui->label_heading),
             static_cast<QWidget*>(ui->rotation), static_cast<QWidget*>(ui->label_pivot),
             static_cast<QWidget*>(ui->label_pivotX), static_cast<QWidget*>(ui->pivotX),
             static_cast<QWidget*>(ui->label_pivotY), static_cast<QWidget*>(ui->pivotY) })
        w->hide();
    // A hidden widget leaves its column's stretch in the grid, which would keep empty space. The
    // column numbers follow the form and must change with its layout.
    ui->gridLayout->setColumnStretch(3, 0);
    ui->gridLayout->setColumnStretch(7, 0);
}

void Transform2dEdit::showPositionAndScale(const amath::Ctransform2D& transform)
{
    ui->posX->setValue(transform.getPos().x);
    ui->posY->setValue(transform.getPos().y);
    ui->scaleX->setValue(transform.getScale().x);
    ui->scaleY->setValue(transform.getScale().y);
}

amath::Ctransform2D Transform2dEdit::readPositionAndScale(const amath::Ctransform2D& current) const
{
    // Starting from a copy keeps rotation and pivot exact; their hidden boxes are not filled by
    // showPositionAndScale().
    amath::Ctransform2D t = current;
    t.setPos(ui->posX->value(), ui->posY->value());
    t.setScale(ui->scaleX->value(), ui->scaleY->value());
    return t;
}

void Transform2dEdit::onUiEditingFinished()
{
    emit editingFinished();
}
