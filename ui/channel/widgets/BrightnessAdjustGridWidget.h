#pragma once

#include "AdjustGridWidget.h"

#include "core/blending/BrightAdjustGrid.h"

#include <memory>

namespace Ui {
class BrightnessAdjustGridWidget;
}

// Edits a copy of one brightness-uniformity grid and previews it on one projector output; stores
// nothing in the project. The owner hands the output over connected and keeps it connected.
class BrightnessAdjustGridWidget : public AdjustGridWidget
{
    Q_OBJECT

public:
    // gamma: the project's shading gamma, for the projector preview only.
    BrightnessAdjustGridWidget(QWidget* parent, double gamma);
    ~BrightnessAdjustGridWidget() override;

    // A value list that does not cover columns x rows is padded with 1.0 or cut, with one warning.
    void setGrid(const BrightAdjustGrid& grid);
    BrightAdjustGrid getGrid() const;
    void setRemoteProjector(std::shared_ptr<RemoteProjector> projector);

    void updateScene(bool keepSelection) override;
    void updateControls() override;
    void changeSelectedValues(double x, int operation) override;

public slots:
    void on_sb_dim_y_valueChanged(int value);
    void on_sb_dim_x_valueChanged(int value);
    void on_sb_value_valueChanged(double x);
    void on_tb_Reset_clicked();
    void on_tb_add_clicked();
    void on_tb_sub_clicked();
    void on_tb_mult_clicked();
    void on_tb_div_clicked();
    void onSelectionChanged();
    void on_tb_Project_clicked();

protected:
    void previewOnProjectors() override;
    void resetGrids() override;

private:
    void resample();
    void showSelection();

    std::unique_ptr<Ui::BrightnessAdjustGridWidget> ui;
    BrightAdjustGrid grid;
    std::shared_ptr<RemoteProjector> projector;
};
