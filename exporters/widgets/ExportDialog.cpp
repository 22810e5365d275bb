/*
 * Wires the form's buttons to accept and reject, and inserts the control widget at the top of its
 * layout.
 */
#include "exporters/widgets/ExportDialog.h"

#include "ui_ExportDialog.h"

ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ExportDialog)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here because deleting the form needs its complete type.
ExportDialog::~ExportDialog() = default;

void ExportDialog::setControlWidget(QWidget* widget)
{
    if (widget)
        ui->verticalLayout->insertWidget(0, widget);
}
