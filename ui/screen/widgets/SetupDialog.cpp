/*
 * Keeps the public numbers and four text fields in step: updateUI writes the numbers out,
 * updateData reads all four back whenever one field finishes editing. Since the members change
 * during editing and not in accept, a rejected dialog can hold changed values, so callers must go
 * by its result.
 */
#include "ui/screen/widgets/SetupDialog.h"

#include "ui_SetupDialog.h"

SetupDialog::SetupDialog(QDialog* parent)
    : QDialog(parent)
    , ui(new Ui::SetupDialog)
{
    ui->setupUi(this);
    setWindowTitle(tr("Setup stage"));
    connect(ui->pb_ok, &QPushButton::clicked, this, &SetupDialog::accept);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &SetupDialog::reject);
    for (QLineEdit* field :
        { ui->le_num_markers_x, ui->le_num_markers_y, ui->le_radius, ui->le_start_number })
        connect(field, &QLineEdit::editingFinished, this, &SetupDialog::updateData);
    updateUI();
}

SetupDialog::~SetupDialog() = default;

void SetupDialog::updateUI()
{
    ui->le_num_markers_x->setText(QString::number(columns));
    ui->le_num_markers_y->setText(QString::number(rows));
    ui->le_radius->setText(QString::number(radius));
    ui->le_start_number->setText(QString::number(startNumber));
}

void SetupDialog::accept()
{
    QDialog::accept();
}

void SetupDialog::reject()
{
    QDialog::reject();
}

void SetupDialog::updateData()
{
    columns = ui->le_num_markers_x->text().toInt();
    rows = ui->le_num_markers_y->text().toInt();
    radius = ui->le_radius->text().toInt();
    startNumber = ui->le_start_number->text().toInt();
}

// Qt connects this slot through its name during setupUi; renaming it cuts the link without a
// compile error.
void SetupDialog::on_cb_code_marker_toggled(bool checked)
{
    codeMarkers = checked;
}
