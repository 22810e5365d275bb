#pragma once

#include "apps/plover/CuttingLayouts.h"

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class GridLayoutDialog;
}

// Columns, rows, overlaps, the covered area (origin and corner) and the common rotation of a grid of
// cutting rectangles.
class GridLayoutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GridLayoutDialog(QWidget* parent = nullptr);
    ~GridLayoutDialog() override;

    CuttingLayouts::Grid grid() const;
    // The rotation's item text: "0", "90", "180" or "-90".
    QString rotation() const;

private:
    std::unique_ptr<Ui::GridLayoutDialog> ui;
};
