/*
 * Edits a private copy of a brightness grid through spin boxes, buttons, keys and marker
 * selection, and draws it on a projector on request. Each edit changes the grid first and then
 * rebuilds the scene from it, as the labels read the grid's values by index. The updating flag
 * breaks the loop between controls and grid: slots that find it set return, so values written by
 * the code are not taken for user input.
 */
#include "BrightnessAdjustGridWidget.h"
#include "ui_BrightnessAdjustGridWidget.h"

#include "ui/channel/AdjustGridPicture.h"

#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

#include <algorithm>

using adjustGridPicture::pictureSize;

// The grid needs its 3 x 3 values before the first updateScene, whose labels index into them.
BrightnessAdjustGridWidget::BrightnessAdjustGridWidget(QWidget* parent, double gamma)
    : AdjustGridWidget(parent, gamma)
    , ui(new Ui::BrightnessAdjustGridWidget)
{
    ui->setupUi(this);
    grid.setResolution(3, 3, false);
    attachForm(ui->graphicsViewMask, ui->sb_add, ui->sb_mult);
    connect(scene, &QGraphicsScene::selectionChanged, this, &BrightnessAdjustGridWidget::onSelectionChanged);
    updateScene(false);
    updateControls();
}

BrightnessAdjustGridWidget::~BrightnessAdjustGridWidget()
{
    // The scene outlives ui, being deleted with the base class's children; a late selectionChanged
    // would otherwise reach showSelection after ui is gone.
    detachScene();
}

void BrightnessAdjustGridWidget::setGrid(const BrightAdjustGrid& newGrid)
{
    if (updating)
        return;
    updating = true;
    grid.columns = newGrid.columns;
    grid.rows = newGrid.rows;
    grid.fadeValues = newGrid.fadeValues;
    // Must precede updateScene, which reads one value per node: a 4 x 3 grid arriving with 10
    // values gets two more here.
    grid.fitValues();
    updateScene(false);
    updateControls();
    updating = false;
}

BrightAdjustGrid BrightnessAdjustGridWidget::getGrid() const
{
    return grid;
}

void BrightnessAdjustGridWidget::setRemoteProjector(std::shared_ptr<RemoteProjector> output)
{
    projector = std::move(output);
}

void BrightnessAdjustGridWidget::updateScene(bool keepSelection)
{
    rebuildScene(keepSelection, adjustGridPicture::greyPicture(grid, pictureSize, pictureSize, 2.2),
        grid.columns, grid.rows, [this](int index) {
            // A value of 0.2 is labelled "0.2000" and counts as dark.
            const double v = grid.fadeValues[size_t(index)];
            return Label { QStringLiteral("%1").arg(v, 0, 'f', 4), v < 0.25 };
        });
}

void BrightnessAdjustGridWidget::updateControls()
{
    // Restoring the earlier state, not false, keeps the guard of a caller such as setGrid in force
    // until that caller ends.
    const bool wasUpdating = updating;
    updating = true;
    ui->sb_dim_x->setValue(grid.columns);
    ui->sb_dim_y->setValue(grid.rows);
    showSelection();
    updating = wasUpdating;
}

// With several nodes selected the box shows the first one's value; with none it is disabled and
// keeps its last number.
void BrightnessAdjustGridWidget::showSelection()
{
    const std::vector<int> selected = selectedIndices();
    ui->sb_value->setEnabled(!selected.empty());
    if (!selected.empty()) {
        // A valueChanged from here would mean writing the first node's value into every selected
        // node.
        const QSignalBlocker blocker(ui->sb_value);
        ui->sb_value->setValue(grid.fadeValues[size_t(selected.front())]);
    }
}

void BrightnessAdjustGridWidget::changeSelectedValues(double x, int operation)
{
    for (int index : selectedIndices())
        grid.fadeValues[size_t(index)] = applyOperation(grid.fadeValues[size_t(index)], x, operation);
    // With updating unset, reselecting the markers runs onSelectionChanged, which brings sb_value
    // up to date: 0.5 plus a step of 0.1 then shows 0.6.
    updateScene(true);
}

void BrightnessAdjustGridWidget::on_sb_dim_y_valueChanged(int)
{
    resample();
}

void BrightnessAdjustGridWidget::on_sb_dim_x_valueChanged(int)
{
    resample();
}

void BrightnessAdjustGridWidget::resample()
{
    if (updating)
        return;
    updating = true;
    grid.setResolution(unsigned(ui->sb_dim_x->value()), unsigned(ui->sb_dim_y->value()), true);
    // Selection is dropped because an index moves to another node: 4 is column 1, row 1 with 3
    // columns, but column 0, row 1 with 4.
    updateScene(false);
    updating = false;
}

void BrightnessAdjustGridWidget::on_sb_value_valueChanged(double x)
{
    if (updating)
        return;
    // Held during the rebuild so that reselecting markers does not write back into the box the
    // user is typing in.
    updating = true;
    for (int index : selectedIndices())
        grid.fadeValues[size_t(index)] = x;
    updateScene(true);
    updating = false;
}

void BrightnessAdjustGridWidget::on_tb_Reset_clicked()
{
    resetGrids();
}

void BrightnessAdjustGridWidget::resetGrids()
{
    if (updating)
        return;
    updating = true;
    grid.setResolution(3, 3, false);
    updateScene(false);
    // Comes after the rebuild, since showSelection reads the new scene's selection, and under the
    // flag, so that setting the two dimension boxes does not start resample.
    updateControls();
    updating = false;
}

void BrightnessAdjustGridWidget::on_tb_add_clicked()
{
    changeSelectedValues(ui->sb_add->value(), 0);
}

void BrightnessAdjustGridWidget::on_tb_sub_clicked()
{
    changeSelectedValues(ui->sb_add->value(), 1);
}

void BrightnessAdjustGridWidget::on_tb_mult_clicked()
{
    changeSelectedValues(ui->sb_mult->value(), 2);
}

void BrightnessAdjustGridWidget::on_tb_div_clicked()
{
    changeSelectedValues(ui->sb_mult->value(), 3);
}

void BrightnessAdjustGridWidget::onSelectionChanged()
{
    if (updating)
        return;
    updating = true;
    showSelection();
    updating = false;
}

void BrightnessAdjustGridWidget::on_tb_Project_clicked()
{
    previewOnProjectors();
}

void BrightnessAdjustGridWidget::previewOnProjectors()
{
    // Without an output both the button and the P key do nothing.
    if (!projector)
        return;
    projector->switchMode(0);
    projector->clear(0, 0, 0);
    _sleep(1);
    // Sample counts follow the node counts separately per direction, and the image is made with
    // the project's gamma instead of the 2.2 used on screen.
    const int n = adjustGridPicture::previewSamples(grid.columns);
    const int m = adjustGridPicture::previewSamples(grid.rows);
    drawGradientQuads(*projector, grid.getImage(n, m, gamma));
}
