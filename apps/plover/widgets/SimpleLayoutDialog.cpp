/*
 * Wraps the generated form and reads its fields on demand, so each getter returns what the widget
 * holds at that moment.
 */
#include "SimpleLayoutDialog.h"
#include "ui_SimpleLayoutDialog.h"

SimpleLayoutDialog::SimpleLayoutDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::SimpleLayoutDialog)
{
    ui->setupUi(this);
}

SimpleLayoutDialog::~SimpleLayoutDialog() = default;

double SimpleLayoutDialog::overlap() const
{
    return ui->sb_overlap->value();
}

QString SimpleLayoutDialog::rotation() const
{
    return ui->cb_rotation->currentText();
}
