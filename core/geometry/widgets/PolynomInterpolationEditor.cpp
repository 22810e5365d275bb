/*
 * Keeps a degree spin box and a builder in step. A parametersChanged() from the builder refills
 * the box; an edit finished by the user goes the other way, into the builder, which then tells its
 * other listeners.
 */
#include "core/geometry/widgets/PolynomInterpolationEditor.h"

#include "core/geometry/PolynomInterpolationBuilder.h"
#include "ui_PolynomInterpolationEditor.h"

PolynomInterpolationEditor::PolynomInterpolationEditor(
    math::PolynomInterpolationBuilder* builder_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::PolynomInterpolationEditor)
    , builder(builder_)
{
    ui->setupUi(this);
    updateUI();
    connect(
        builder, &math::InterpolationBuilder::parametersChanged, this, &PolynomInterpolationEditor::updateUI);
}

PolynomInterpolationEditor::~PolynomInterpolationEditor() = default;

void PolynomInterpolationEditor::updateUI()
{
    if (!builder)
        return;
    ui->sb_polyDegree->setValue(builder->getDegree());
}

void PolynomInterpolationEditor::on_sb_polyDegree_editingFinished()
{
    if (!builder)
        return;
    const int value = ui->sb_polyDegree->value();
    // Leaving the box also ends editing, so an unchanged degree stops here without a signal.
    if (value == builder->getDegree())
        return;
    builder->setDegree(value);
    // updateUI() listens to this too, so the box ends on the degree the builder reports.
    emit builder->parametersChanged();
    emit settingsChanged();
}
