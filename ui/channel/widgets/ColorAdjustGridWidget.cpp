/*
 * Keeps a red, a green and a blue value for each grid node, shows them as one coloured picture and
 * changes the selected nodes by channel, by hue, saturation and value, or by arithmetic. A colour
 * box edit goes through setChannel() or setHsvComponent(), which write the grids, refresh the
 * other three boxes, redraw the scene and, with live preview ticked, send the result to the
 * projectors. The inherited updating flag is held meanwhile, so boxes set by the code do not start
 * another edit. The three grids must keep one size, because a node index is used on all of them
 * unchecked.
 */
#include "ColorAdjustGridWidget.h"
#include "ui_ColorAdjustGridWidget.h"

#include "ui/channel/AdjustGridPicture.h"

#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"

#include <QColor>
#include <QGraphicsScene>

#include <algorithm>
#include <cmath>

using adjustGridPicture::pictureSize;

ColorAdjustGridWidget::ColorAdjustGridWidget(QWidget* parent, double gamma)
    : AdjustGridWidget(parent, gamma)
    , ui(new Ui::ColorAdjustGridWidget)
{
    // Besides building the form, setupUi() connects the on_object_signal slots by name, so
    // renaming such a slot or its widget drops the connection without a compile error.
    ui->setupUi(this);
    attachForm(ui->graphicsViewMask, ui->sb_add, ui->sb_mult);
    connect(scene, &QGraphicsScene::selectionChanged, this, &ColorAdjustGridWidget::onSelectionChanged);
    updateScene(false);
    updateControls();
}

ColorAdjustGridWidget::~ColorAdjustGridWidget()
{
    detachScene();
}

void ColorAdjustGridWidget::setGrids(
    BrightAdjustGrid newRed, BrightAdjustGrid newGreen, BrightAdjustGrid newBlue)
{
    if (updating)
        return;
    updating = true;
    // All sizes are compared before the first move, so a refused call leaves the three current
    // grids whole.
    if (newRed.columns == newGreen.columns && newRed.columns == newBlue.columns
        && newRed.rows == newGreen.rows && newRed.rows == newBlue.rows) {
        red = std::move(newRed);
        green = std::move(newGreen);
        blue = std::move(newBlue);
        // Has to come before the scene is rebuilt, because the label callback indexes fadeValues
        // without checking the length.
        red.fitValues();
        green.fitValues();
        blue.fitValues();
        updateScene(false);
        updateControls();
    }
    updating = false;
}

BrightAdjustGrid ColorAdjustGridWidget::getGridR() const
{
    return red;
}

BrightAdjustGrid ColorAdjustGridWidget::getGridG() const
{
    return green;
}

BrightAdjustGrid ColorAdjustGridWidget::getGridB() const
{
    return blue;
}

void ColorAdjustGridWidget::setRemoteProjectors(std::vector<std::shared_ptr<RemoteProjector>> outputs)
{
    // Ownership is shared, so the outputs live at least until another list is set or the widget
    // goes. Null entries are allowed; the preview skips them.
    projectors = std::move(outputs);
}

void ColorAdjustGridWidget::updateScene(bool keepSelection)
{
    rebuildScene(
        keepSelection, getImage(pictureSize, pictureSize, 2.2), red.columns, red.rows, [this](int index) {
            const double r = red.fadeValues[size_t(index)];
            const double g = green.fadeValues[size_t(index)];
            const double b = blue.fadeValues[size_t(index)];
            // The flag marks a dark node by the plain mean of its values: 0.20/0.30/0.10 has mean
            // 0.20 and sets it, 0.50/0.20/0.10 has about 0.27 and does not.
            return Label { QStringLiteral("%1/%2/%3").arg(r, 0, 'f', 2).arg(g, 0, 'f', 2).arg(b, 0, 'f', 2),
                (r + g + b) / 3.0 < 0.25 };
        });
}

QImage ColorAdjustGridWidget::getImage(int width, int height, double pictureGamma) const
{
    return adjustGridPicture::colourPicture(red, green, blue, width, height, pictureGamma);
}

void ColorAdjustGridWidget::updateControls()
{
    // The old flag is put back rather than cleared, because setGrids() and resetGrids() call this
    // while they still hold it.
    const bool wasUpdating = updating;
    updating = true;
    ui->sb_dim_x->setValue(red.columns);
    ui->sb_dim_y->setValue(red.rows);
    showSelection();
    updating = wasUpdating;
}

// Callers must hold updating: filling the boxes emits valueChanged, and setChannel() would
// otherwise write the first node's values to the whole selection.
void ColorAdjustGridWidget::showSelection()
{
    const std::vector<int> selected = selectedIndices();
    for (QDoubleSpinBox* box :
        { ui->sb_red, ui->sb_green, ui->sb_blue, ui->sb_hue, ui->sb_saturation, ui->sb_value })
        box->setEnabled(!selected.empty());
    if (selected.empty())
        return;
    // With several nodes selected the boxes show only the first; the others may differ until a box
    // is edited.
    const size_t index = size_t(selected.front());
    ui->sb_red->setValue(red.fadeValues[index]);
    ui->sb_green->setValue(green.fadeValues[index]);
    ui->sb_blue->setValue(blue.fadeValues[index]);
    const QColor c
        = QColor::fromRgbF(red.fadeValues[index], green.fadeValues[index], blue.fadeValues[index], 1);
    // QColor reports hue -1 for a grey, which the box limits to its own range.
    ui->sb_hue->setValue(c.hsvHueF());
    ui->sb_saturation->setValue(c.hsvSaturationF());
    ui->sb_value->setValue(c.valueF());
}

void ColorAdjustGridWidget::changeSelectedValues(double x, int operation)
{
    for (int index : selectedIndices())
        for (BrightAdjustGrid* grid : { &red, &green, &blue })
            grid->fadeValues[size_t(index)] = applyOperation(grid->fadeValues[size_t(index)], x, operation);
    // The selection is kept so that the same button can be pressed again on the same nodes.
    updateScene(true);
}

void ColorAdjustGridWidget::on_sb_dim_y_valueChanged(int)
{
    resample();
}

void ColorAdjustGridWidget::on_sb_dim_x_valueChanged(int)
{
    resample();
}

void ColorAdjustGridWidget::resample()
{
    if (updating)
        return;
    updating = true;
    for (BrightAdjustGrid* grid : { &red, &green, &blue })
        grid->setResolution(unsigned(ui->sb_dim_x->value()), unsigned(ui->sb_dim_y->value()), true);
    // An index names a node only at one grid size, so the selection is not carried over.
    updateScene(false);
    updating = false;
}

void ColorAdjustGridWidget::on_sb_red_valueChanged(double x)
{
    setChannel(0, x);
}

void ColorAdjustGridWidget::on_sb_green_valueChanged(double x)
{
    setChannel(1, x);
}

void ColorAdjustGridWidget::on_sb_blue_valueChanged(double x)
{
    setChannel(2, x);
}

void ColorAdjustGridWidget::setChannel(int channel, double x)
{
    if (updating)
        return;
    updating = true;
    BrightAdjustGrid* grid = channel == 0 ? &red : channel == 1 ? &green : &blue;
    // The value is absolute: every selected node gets the same one in this channel and keeps its
    // own values in the other two.
    for (int index : selectedIndices())
        grid->fadeValues[size_t(index)] = x;
    const QColor c = QColor::fromRgbF(ui->sb_red->value(), ui->sb_green->value(), ui->sb_blue->value(), 1);
    ui->sb_hue->setValue(c.hsvHueF());
    ui->sb_saturation->setValue(c.hsvSaturationF());
    ui->sb_value->setValue(c.valueF());
    updateScene(true);
    if (ui->cb_livePreview->isChecked())
        previewOnProjectors();
    updating = false;
}

void ColorAdjustGridWidget::on_sb_hue_valueChanged(double x)
{
    setHsvComponent(0, x);
}

void ColorAdjustGridWidget::on_sb_saturation_valueChanged(double x)
{
    setHsvComponent(1, x);
}

void ColorAdjustGridWidget::on_sb_value_valueChanged(double x)
{
    setHsvComponent(2, x);
}

void ColorAdjustGridWidget::setHsvComponent(int component, double x)
{
    if (updating)
        return;
    updating = true;
    // Each node is converted by itself and so keeps its own other two components. Setting value 1
    // on a node of 0.5/0.25/0 gives about 1/0.5/0.
    for (int index : selectedIndices()) {
        const size_t i = size_t(index);
        QColor c = QColor::fromRgbF(red.fadeValues[i], green.fadeValues[i], blue.fadeValues[i], 1);
        const double hue = c.hsvHueF();
        const double saturation = c.hsvSaturationF();
        const double value = c.valueF();
        // The clamps matter for a grey, whose hue is -1: a saturation edit then starts from hue 0,
        // so 0.5/0.5/0.5 with saturation 1 turns into 0.5/0/0. A value edit passes the -1 on,
        // which setHsvF() accepts.
        if (component == 0)
            c.setHsvF(x, std::clamp(saturation, 0.0, 1.0), value, 1);
        else if (component == 1)
            c.setHsvF(std::clamp(hue, 0.0, 1.0), x, value, 1);
        else
            c.setHsvF(hue, saturation, x, 1);
        red.fadeValues[i] = c.redF();
        green.fadeValues[i] = c.greenF();
        blue.fadeValues[i] = c.blueF();
    }
    const QColor c
        = QColor::fromHsvF(ui->sb_hue->value(), ui->sb_saturation->value(), ui->sb_value->value(), 1);
    ui->sb_red->setValue(c.redF());
    ui->sb_green->setValue(c.greenF());
    ui->sb_blue->setValue(c.blueF());
    updateScene(true);
    if (ui->cb_livePreview->isChecked())
        previewOnProjectors();
    updating = false;
}

void ColorAdjustGridWidget::on_tb_Reset_clicked()
{
    resetGrids();
}

void ColorAdjustGridWidget::resetGrids()
{
    if (updating)
        return;
    updating = true;
    for (BrightAdjustGrid* grid : { &red, &green, &blue })
        grid->setResolution(3, 3, false);
    updateScene(false);
    // Puts the new size into the size boxes while updating is still set, so resample() does not
    // answer.
    updateControls();
    updating = false;
}

void ColorAdjustGridWidget::on_tb_add_clicked()
{
    // The operation codes are 0 add, 1 subtract, 2 multiply and 3 divide; each pair of buttons
    // shares one amount box.
    changeSelectedValues(ui->sb_add->value(), 0);
}

void ColorAdjustGridWidget::on_tb_sub_clicked()
{
    changeSelectedValues(ui->sb_add->value(), 1);
}

void ColorAdjustGridWidget::on_tb_mult_clicked()
{
    changeSelectedValues(ui->sb_mult->value(), 2);
}

void ColorAdjustGridWidget::on_tb_div_clicked()
{
    changeSelectedValues(ui->sb_mult->value(), 3);
}

void ColorAdjustGridWidget::onSelectionChanged()
{
    if (updating)
        return;
    updating = true;
    showSelection();
    updating = false;
}

void ColorAdjustGridWidget::on_tb_Project_clicked()
{
    previewOnProjectors();
}

void ColorAdjustGridWidget::previewOnProjectors()
{
    const double e = 1.0 / gamma;
    // An empty grid counts as full brightness here, so front() is never called on an empty list.
    const double r0 = red.fadeValues.empty() ? 1.0 : red.fadeValues.front();
    const double g0 = green.fadeValues.empty() ? 1.0 : green.fadeValues.front();
    const double b0 = blue.fadeValues.empty() ? 1.0 : blue.fadeValues.front();
    const auto uniform = [](const BrightAdjustGrid& grid, double first) {
        return std::all_of(
            grid.fadeValues.begin(), grid.fadeValues.end(), [first](double v) { return v == first; });
    };
    // When every node equals the first, the clear colour below already is the whole picture and no
    // quads are needed. The exact comparison suits this: the smallest difference leads to the
    // drawn gradient.
    const bool flat = uniform(red, r0) && uniform(green, g0) && uniform(blue, b0);
    for (const std::shared_ptr<RemoteProjector>& output : projectors) {
        if (!output)
            continue;
        output->switchMode(0);
        // The linear value is gamma encoded and truncated: with gamma 2, a value of 0.25 becomes
        // 0.5 and then 127.
        output->clear(int(255 * std::pow(r0, e)), int(255 * std::pow(g0, e)), int(255 * std::pow(b0, e)));
        _sleep(1);
        if (flat)
            continue;
        const int n = adjustGridPicture::previewSamples(red.columns);
        const int m = adjustGridPicture::previewSamples(red.rows);
        drawGradientQuads(*output, getImage(n, m, gamma));
    }
}
