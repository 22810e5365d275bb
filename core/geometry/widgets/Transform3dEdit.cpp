#include "core/geometry/widgets/Transform3dEdit.h"

#include "ui_Transform3dEdit.h"

#include <array>
#include <utility>

namespace {

// Each box with the signal that tells the owner which value the user edited.
std::array<std::pair<QDoubleSpinBox*, void (Transform3dEdit::*)()>, 12> fields(const Ui::Transform3dEdit* ui)
{
    return { {
        { ui->posX, &Transform3dEdit::positionXEdited },
        { ui->posY, &Transform3dEdit::positionYEdited },
        { ui->posZ, &Transform3dEdit::positionZEdited },
        { ui->heading, &Transform3dEdit::headingEdited },
        { ui->pitch, &Transform3dEdit::pitchEdited },
        { ui->bank, &Transform3dEdit::bankEdited },
        { ui->scaleX, &Transform3dEdit::scaleXEdited },
        { ui->scaleY, &Transform3dEdit::scaleYEdited },
        { ui->scaleZ, &Transform3dEdit::scaleZEdited },
        { ui->pivotX, &Transform3dEdit::pivotXEdited },
        { ui->pivotY, &Transform3dEdit::pivotYEdited },
        { ui->pivotZ, &Transform3dEdit::pivotZEdited },
    } };
}

} // namespace

Transform3dEdit::Transform3dEdit(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Transform3dEdit)
{
    ui->setupUi(this);
    for (const auto& field : fields(ui)) {
        connect(field.first, &QDoubleSpinBox::editingFinished, this, &Transform3dEdit::onUiEditingFinished);
        connect(field.first, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &Transform3dEdit::onUiValueChanged);
    }
}

Transform3dEdit::~Transform3dEdit()
{
    delete ui;
}

amath::Avec3<double> Transform3dEdit::getPosition() const
{
    return { ui->posX->value(), ui->posY->value(), ui->posZ->value() };
}

amath::Avec3<double> Transform3dEdit::getRotation() const
{
    return { ui->heading->value(), ui->pitch->value(), ui->bank->value() };
}

void Transform3dEdit::onUiEditingFinished()
{
    for (const auto& field : fields(ui)) {
        if (sender() == field.first) {
            emit(this->*field.second)();
            break;
        }
    }
    emit editingFinished();
}

void Transform3dEdit::onUiValueChanged()
{
    emit valueChanged();
}
