/*
 * Starts the form at zero, lets the caller preset the code, and builds a fresh TcontrolPoint from
 * the four fields whenever it is asked.
 */
#include "ui/screen/widgets/CdlgPasspoints.h"

#include "ui_CdlgPasspoints.h"

CdlgPasspoints::CdlgPasspoints(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CdlgPasspoints)
{
    ui->setupUi(this);
    ui->sb_number->setValue(0);
    ui->sb_x->setValue(0);
    ui->sb_y->setValue(0);
    ui->sb_z->setValue(0);
}

// Defined here because unique_ptr needs the complete Ui type to delete it.
CdlgPasspoints::~CdlgPasspoints() = default;

void CdlgPasspoints::setCode(int code)
{
    ui->sb_number->setValue(code);
}

TcontrolPoint CdlgPasspoints::controlPoint() const
{
    TcontrolPoint point;
    point.code = ui->sb_number->value();
    point.x = ui->sb_x->value();
    point.y = ui->sb_y->value();
    point.z = ui->sb_z->value();
    return point;
}
