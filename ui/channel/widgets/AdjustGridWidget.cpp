/*
 * Draws an editable grid of values as a picture with one round marker and one text label per node,
 * and turns key presses into edits of the selected nodes. The values stay with the subclass: it
 * calls rebuildScene with a picture and a label callback, reads the selection back through
 * selectedIndices, computes with applyOperation and rebuilds. Selection lives only in the scene's
 * markers, so a rebuild has to carry it over by index. attachForm must run before a key arrives,
 * because the key handler reads the step boxes without a check.
 */
#include "AdjustGridWidget.h"

#include "ui/channel/AdjustGridPicture.h"

#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"

#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>

AdjustGridWidget::AdjustGridWidget(QWidget* parent, double gamma)
    : QWidget(parent)
    , scene(new QGraphicsScene(this))
    , gamma(gamma)
{
    scene->setBackgroundBrush(QColor(128, 128, 128));
}

AdjustGridWidget::~AdjustGridWidget() = default;

// setScene leaves ownership alone: the scene remains a child of this widget, and the view only
// displays it.
void AdjustGridWidget::attachForm(
    QGraphicsView* formView, QDoubleSpinBox* formAddBox, QDoubleSpinBox* formMultiplyBox)
{
    view = formView;
    addBox = formAddBox;
    multiplyBox = formMultiplyBox;
    view->setScene(scene);
    view->viewport()->setCursor(Qt::ArrowCursor);
}

void AdjustGridWidget::detachScene()
{
    scene->disconnect(this);
}

void AdjustGridWidget::rebuildScene(bool keepSelection, const QImage& picture, int columns, int rows,
    const std::function<Label(int index)>& label)
{
    // Negative dimensions count as zero, since a negative product cast to size_t would ask for a
    // huge vector.
    const int nodes = std::max(columns, 0) * std::max(rows, 0);
    std::vector<bool> selected(size_t(nodes), false);
    // The old selection must be read before clear() deletes the markers holding it; indices beyond
    // the new node count are dropped.
    if (keepSelection)
        for (int index : selectedIndices())
            if (index >= 0 && index < nodes)
                selected[size_t(index)] = true;

    scene->clear();
    scene->addPixmap(QPixmap::fromImage(picture));
    const QPen pen(QColor(64, 64, 64), 1);
    const QBrush brush(QColor(16, 16, 16));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Row by row: with 3 columns, column 1 of row 2 has index 1 + 2 * 3 = 7.
            const int index = c + r * columns;
            const int px = adjustGridPicture::markerPosition(c, columns);
            const int py = adjustGridPicture::markerPosition(r, rows);
            QGraphicsEllipseItem* marker = scene->addEllipse(px - 5, py - 5, 10, 10, pen, brush);
            marker->setFlag(QGraphicsItem::ItemIsSelectable);
            marker->setData(0, c);
            marker->setData(1, r);
            marker->setData(2, index);
            // This emits selectionChanged at once, so a connected handler runs while later markers
            // are still absent.
            if (selected[size_t(index)])
                marker->setSelected(true);
            const Label text = label(index);
            QGraphicsSimpleTextItem* item = scene->addSimpleText(text.text);
            item->setPos(adjustGridPicture::labelPosition(px, py, item->boundingRect().size()));
            item->setBrush(text.dark ? QColor(192, 192, 192) : QColor(Qt::black));
        }
    }
}

std::vector<int> AdjustGridWidget::selectedIndices() const
{
    std::vector<int> indices;
    for (QGraphicsItem* item : scene->selectedItems()) {
        // Items without an index, such as the picture and the labels, fail the conversion and are
        // skipped.
        bool ok = false;
        const int index = item->data(2).toInt(&ok);
        if (ok)
            indices.push_back(index);
    }
    return indices;
}

// Clamping follows the operation: 0.9 plus 0.2 gives 1.0, and 0.1 minus 0.3 gives 0.0. An unknown
// operation only clamps v.
double AdjustGridWidget::applyOperation(double v, double x, int operation)
{
    switch (operation) {
    case 0:
        v += x;
        break;
    case 1:
        v -= x;
        break;
    case 2:
        v *= x;
        break;
    case 3:
        v /= x;
        break;
    default:
        break;
    }
    return std::clamp(v, 0.0, 1.0);
}

// Quads are laid out for the output's own width and height, and the calling thread is held until
// the last row has been sent.
void AdjustGridWidget::drawGradientQuads(RemoteProjector& output, const QImage& samples)
{
    for (const auto& row : adjustGridPicture::gradientQuads(samples, output.getWidth(), output.getHeight())) {
        for (const adjustGridPicture::GradientQuad& q : row)
            output.drawGradientRect(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11],
                q[12], q[13], q[14], q[15], q[16], q[17], q[18], q[19]);
        // Paces the output, which takes a row of quads at a time.
        _sleep(1);
    }
}

void AdjustGridWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Greater:
        changeSelectedValues(addBox->value(), 0);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Less:
        changeSelectedValues(addBox->value(), 1);
        break;
    case Qt::Key_multiply:
        changeSelectedValues(multiplyBox->value(), 2);
        break;
    case Qt::Key_division:
        changeSelectedValues(multiplyBox->value(), 3);
        break;
    case Qt::Key_P:
        std::fputs("p\n", stdout);
        std::fflush(stdout);
        previewOnProjectors();
        break;
    case Qt::Key_R:
        std::fputs("r\n", stdout);
        std::fflush(stdout);
        resetGrids();
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void AdjustGridWidget::resizeEvent(QResizeEvent*)
{
    fitGraphicsView();
}

void AdjustGridWidget::fitGraphicsView()
{
    // A resize can arrive before attachForm has set the view.
    if (!view)
        return;
    const QRectF rect = scene->sceneRect();
    // scale() multiplies into the current transform, so without the reset successive resizes would
    // add up.
    view->resetTransform();
    if (rect.width() <= 0.0 || rect.height() <= 0.0)
        return;
    // The smaller ratio keeps the whole picture visible in proportion: a 404 x 304 view and a 400
    // x 400 scene give min(1.0, 0.75) = 0.75.
    const float s = float(std::min((view->width() - 4) / rect.width(), (view->height() - 4) / rect.height()));
    view->scale(s, s);
}
