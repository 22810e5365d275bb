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

CdlgPasspoints::~CdlgPasspoints()
{
    delete ui;
}
