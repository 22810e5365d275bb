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

Transform2dEdit::~Transform2dEdit()
{
    delete ui;
}

void Transform2dEdit::onUiEditingFinished()
{
    emit editingFinished();
}
