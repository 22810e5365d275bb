#pragma once

#include "core/database/TcontrolPoint.h"

#include <QDialog>

#include <memory>

namespace Ui {
class CdlgPasspoints;
}

// Entry of one reference marker by hand: its code and position (mm).
class CdlgPasspoints : public QDialog
{
    Q_OBJECT

public:
    explicit CdlgPasspoints(QWidget* parent = nullptr);
    ~CdlgPasspoints() override;

    void setCode(int code);
    // Code and position as typed, not cut to whole millimetres; the rest as a new point has it.
    TcontrolPoint controlPoint() const;

private:
    std::unique_ptr<Ui::CdlgPasspoints> ui;
};
