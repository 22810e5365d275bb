/*
 * Copies the frustum options into the dialog's controls with load and back out with store, which
 * must stay mirror images of each other.
 */
#include "LayoutFrustiDialog.h"
#include "ui_LayoutFrustiDialog.h"

#include "core/geometry/FrustumGenerator3D.h"

LayoutFrustiDialog::LayoutFrustiDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::LayoutFrustiDialog)
{
    ui->setupUi(this);
}

LayoutFrustiDialog::~LayoutFrustiDialog() = default;

void LayoutFrustiDialog::load(const FrustumGenerator3D& options)
{
    // The group offers turning the view, so it is checked when the orientation is not locked.
    ui->gb_orientation->setChecked(!options.lockOrientation);
    // The combo index is the stored value itself, here and for the roll, so the order of the
    // entries must match the numbers FrustumGenerator3D uses.
    ui->cb_direction->setCurrentIndex(options.orientationType);
    ui->cb_roll->setCurrentIndex(options.rollType);
    ui->cb_symetric->setChecked(options.symmetricFrustum);
    ui->cb_actualPoints->setChecked(options.actualPoints);
    ui->cb_round->setChecked(options.round);
}

void LayoutFrustiDialog::store(FrustumGenerator3D& options) const
{
    // Negated as in load: a checked group stores lockOrientation as false.
    options.lockOrientation = !ui->gb_orientation->isChecked();
    options.orientationType = ui->cb_direction->currentIndex();
    options.rollType = ui->cb_roll->currentIndex();
    options.symmetricFrustum = ui->cb_symetric->isChecked();
    options.actualPoints = ui->cb_actualPoints->isChecked();
    options.round = ui->cb_round->isChecked();
}
