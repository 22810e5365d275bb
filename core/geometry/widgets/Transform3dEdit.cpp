/*
 * Shows and reads a 3D transform through twelve spin boxes. The fields() table links each box to
 * its own signal and serves twice: the constructor connects the boxes from it, and
 * onUiEditingFinished() looks up the sender in it. A finished edit thus gives the field signal and
 * then editingFinished(), while a changed value, typed or set from code, gives valueChanged().
 */
#include "core/geometry/widgets/Transform3dEdit.h"

#include "ui_Transform3dEdit.h"

#include <QGridLayout>

#include <array>
#include <initializer_list>
#include <utility>

namespace {

// Each box with the signal that tells the owner which value the user edited.
std::array<std::pair<QDoubleSpinBox*, void (Transform3dEdit::*)()>, 12> fields(const Ui::Transform3dEdit* ui)
{
    // The order of the rows has no effect, but the size has: a row removed without lowering the 12
    // leaves a null box that the constructor would try to connect.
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
    for (const auto& field : fields(ui.get())) {
        connect(field.first, &QDoubleSpinBox::editingFinished, this, &Transform3dEdit::onUiEditingFinished);
        // QOverload picks the double version, since Qt 5 also has a valueChanged that takes a
        // QString. Unlike editingFinished, this signal also follows setValue().
        connect(field.first, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &Transform3dEdit::onUiValueChanged);
    }
}

Transform3dEdit::~Transform3dEdit() = default;

amath::Avec3<double> Transform3dEdit::getPosition() const
{
    return { ui->posX->value(), ui->posY->value(), ui->posZ->value() };
}

amath::Avec3<double> Transform3dEdit::getRotation() const
{
    return { ui->heading->value(), ui->pitch->value(), ui->bank->value() };
}

void Transform3dEdit::showPoseOnly()
{
    hideScaleAndPivot();
    // A box stores its value rounded to the decimals in force: a heading of 1.23456 set after this
    // call becomes 1.2346. Call this before filling the boxes, as digits rounded away earlier do
    // not come back.
    for (QDoubleSpinBox* box : { ui->posX, ui->posY, ui->posZ, ui->pivotX, ui->pivotY, ui->pivotZ })
        box->setDecimals(2);
    for (QDoubleSpinBox* box : { ui->heading, ui->pitch, ui->bank })
        box->setDecimals(4);
}

void Transform3dEdit::setPose(
    const amath::Avec3<double>& position, const amath::Avec3<double>& headingPitchBank)
{
    // x, y, z of the second vector are heading, pitch and bank, as getRotation() returns them, so
    // its result can be passed back here.
    const std::pair<QDoubleSpinBox*, double> values[] = { { ui->posX, position.x }, { ui->posY, position.y },
        { ui->posZ, position.z }, { ui->heading, headingPitchBank.x }, { ui->pitch, headingPitchBank.y },
        { ui->bank, headingPitchBank.z } };
    // Each box that changes emits valueChanged() at once. A listener that reads getPosition() on
    // the first of these signals sees the new x beside the old y and z.
    for (const auto& value : values)
        value.first->setValue(value.second);
}

void Transform3dEdit::showTransform(const amath::Ctransform3D& transform)
{
    ui->posX->setValue(transform.getPos().x);
    ui->posY->setValue(transform.getPos().y);
    ui->posZ->setValue(transform.getPos().z);
    ui->heading->setValue(transform.getHeading());
    ui->pitch->setValue(transform.getPitch());
    ui->bank->setValue(transform.getBank());
    ui->scaleX->setValue(transform.getScale().x);
    ui->scaleY->setValue(transform.getScale().y);
    ui->scaleZ->setValue(transform.getScale().z);
    ui->pivotX->setValue(transform.getPivot().x);
    ui->pivotY->setValue(transform.getPivot().y);
    ui->pivotZ->setValue(transform.getPivot().z);
}

void Transform3dEdit::applyTo(amath::Ctransform3D& transform) const
{
    // Hidden boxes are read as well: after hideScaleAndPivot() the scale and pivot written here
    // are those the boxes last received, so call showTransform() first to keep the transform's
    // own.
    transform.setPos(ui->posX->value(), ui->posY->value(), ui->posZ->value());
    transform.setPivot(ui->pivotX->value(), ui->pivotY->value(), ui->pivotZ->value());
    transform.setScale(ui->scaleX->value(), ui->scaleY->value(), ui->scaleZ->value());
    transform.setHeading(ui->heading->value());
    transform.setPitch(ui->pitch->value());
    transform.setBank(ui->bank->value());
}

void Transform3dEdit::hideScaleAndPivot()
{
    // The list type is spelled out because labels and spin boxes have different pointer types,
    // from which no common type would be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->label_scale, ui->label_scaleX,
             ui->label_scaleY, ui->label_scaleZ, ui->scaleX, ui->scaleY, ui->scaleZ, ui->label_pivot,
             ui->label_pivotX, ui->label_pivotY, ui->label_pivotZ, ui->pivotX, ui->pivotY, ui->pivotZ })
        widget->hide();
    for (QWidget* field : { static_cast<QWidget*>(ui->scaleX), static_cast<QWidget*>(ui->pivotX) }) {
        // scaleX and pivotX stand for their columns, whose stretch would otherwise hold space for
        // hidden fields. Both must be direct items of gridLayout; for another widget indexOf()
        // gives -1 and column stays unset.
        int index = ui->gridLayout->indexOf(field);
        int row, column, rowSpan, columnSpan;
        ui->gridLayout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        ui->gridLayout->setColumnStretch(column, 0);
    }
}

void Transform3dEdit::onUiEditingFinished()
{
    for (const auto& field : fields(ui.get())) {
        // sender() is set only while a box's signal runs this slot; in a plain call no row matches
        // and only editingFinished() goes out.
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
