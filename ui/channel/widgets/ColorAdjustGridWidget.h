#pragma once

#include "AdjustGridWidget.h"

#include "core/blending/BrightAdjustGrid.h"

#include <QImage>

#include <memory>
#include <vector>

namespace Ui {
class ColorAdjustGridWidget;
}

// Edits copies of a red, a green and a blue uniformity grid of one size (a white point or a black
// level) and previews them on every output it is given, live while the colour boxes change when
// "Live Preview" is ticked; stores nothing in the project. One value index addresses the same node in
// all three grids; the red grid's size is the size.
class ColorAdjustGridWidget : public AdjustGridWidget
{
    Q_OBJECT

public:
    // gamma: the project's shading gamma, for the projector preview only.
    ColorAdjustGridWidget(QWidget* parent, double gamma);
    ~ColorAdjustGridWidget() override;

    // Grids of unequal size change nothing; value lists that do not cover their nodes are padded
    // with 1.0 or cut, with one warning each.
    void setGrids(BrightAdjustGrid red, BrightAdjustGrid green, BrightAdjustGrid blue);
    BrightAdjustGrid getGridR() const;
    BrightAdjustGrid getGridG() const;
    BrightAdjustGrid getGridB() const;
    void setRemoteProjectors(std::vector<std::shared_ptr<RemoteProjector>> projectors);

    void updateScene(bool keepSelection) override;
    // Opaque ARGB32, each channel trunc(255 * v^(1/gamma)) of its own grid; nothing drawn for width <= 0.
    virtual QImage getImage(int width, int height, double gamma) const;
    void updateControls() override;
    void changeSelectedValues(double x, int operation) override;

public slots:
    void on_sb_dim_y_valueChanged(int value);
    void on_sb_dim_x_valueChanged(int value);
    void on_sb_red_valueChanged(double x);
    void on_sb_green_valueChanged(double x);
    void on_sb_blue_valueChanged(double x);
    void on_sb_hue_valueChanged(double x);
    void on_sb_saturation_valueChanged(double x);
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
    void setChannel(int channel, double x);
    void setHsvComponent(int component, double x);
    void showSelection();

    std::unique_ptr<Ui::ColorAdjustGridWidget> ui;
    BrightAdjustGrid red;
    BrightAdjustGrid green;
    BrightAdjustGrid blue;
    std::vector<std::shared_ptr<RemoteProjector>> projectors;
};
