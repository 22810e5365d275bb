/*
 * Passes a grid's counts, overlaps and bounds straight from the form's fields each time it is
 * asked, keeping no copy, so the answers stay available until the dialog object is destroyed.
 */
#include "GridLayoutDialog.h"
#include "ui_GridLayoutDialog.h"

GridLayoutDialog::GridLayoutDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::GridLayoutDialog)
{
    ui->setupUi(this);
}

// Defaulted here, where the form class is complete, as unique_ptr needs.
GridLayoutDialog::~GridLayoutDialog() = default;

CuttingLayouts::Grid GridLayoutDialog::grid() const
{
    CuttingLayouts::Grid grid;
    grid.columns = ui->sb_columns->value();
    grid.rows = ui->sb_rows->value();
    grid.overlapX = ui->sb_horizontalOverlap->value();
    grid.overlapY = ui->sb_verticalOverlap->value();
    grid.left = ui->sb_left->value();
    grid.top = ui->sb_top->value();
    grid.right = ui->sb_right->value();
    grid.bottom = ui->sb_bottom->value();
    return grid;
}

QString GridLayoutDialog::rotation() const
{
    return ui->cb_rotation->currentText();
}
