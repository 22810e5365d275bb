#pragma once

#include "core/geometry/Avec3.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class Transform3PointsDialog;
}

// The modal dialog in which three source points (mm) and the three points they shall land on are
// typed or preset; "Adjust Scale" is the check box cb_scale. It computes nothing itself.
class Transform3PointsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit Transform3PointsDialog(QWidget* parent = nullptr);
    ~Transform3PointsDialog() override;

    // Points 1 to 3 of the list into the table rows, six decimals; further points are ignored.
    void setSourcePoints(std::vector<amath::Avec3<double>> points);
    void setTargetPoints(std::vector<amath::Avec3<double>> points);
    // Always three points, one per row; a cell that holds no number reads as 0.
    std::vector<amath::Avec3<double>> getSourcePoints() const;
    std::vector<amath::Avec3<double>> getTargetPoints() const;

private slots:
    // Fills the target table with the chosen preset; "Custom" keeps it.
    void on_cb_preset_currentIndexChanged(int index);

private:
    std::unique_ptr<Ui::Transform3PointsDialog> ui;
};
