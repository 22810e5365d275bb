/*
 * Ties one spin box to the regularization of a builder, in both directions. The builder's
 * parametersChanged() refills the box, and a finished edit is stored in the builder before the
 * signals go out, so listeners read the new value.
 */
#include "core/geometry/widgets/SplineInterpolationEditor.h"

#include "core/geometry/SplineInterpolationBuilder.h"
#include "ui_SplineInterpolationEditor.h"

SplineInterpolationEditor::SplineInterpolationEditor(
    math::SplineInterpolationBuilder* builder_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SplineInterpolationEditor)
    , builder(builder_)
{
    ui->setupUi(this);
    updateUI();
    connect(
        builder, &math::InterpolationBuilder::parametersChanged, this, &SplineInterpolationEditor::updateUI);
}

SplineInterpolationEditor::~SplineInterpolationEditor() = default;

void SplineInterpolationEditor::updateUI()
{
    if (!builder)
        return;
    ui->sb_regularization->setValue(builder->getRegularization());
}

void SplineInterpolationEditor::on_sb_regularization_editingFinished()
{
    if (!builder)
        return;
    const double value = ui->sb_regularization->value();
    // Enter or a loss of focus without a change ends here, which spares listeners a needless
    // recalculation.
    if (value == builder->getRegularization())
        return;
    builder->setRegularization(value);
    emit builder->parametersChanged();
    emit settingsChanged();
}
