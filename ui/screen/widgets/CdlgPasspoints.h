#pragma once

#include <QDialog>

namespace Ui {
class CdlgPasspoints;
}

// Entry of one reference marker by hand: its code and position (mm). The caller reads the fields.
class CdlgPasspoints : public QDialog
{
    Q_OBJECT

public:
    explicit CdlgPasspoints(QWidget* parent = nullptr);
    ~CdlgPasspoints() override;

    Ui::CdlgPasspoints* ui;
};
