/*
 * Zooms a view by changing its transform and adds point marks scaled against that transform.
 */
#include "ui/recognition/widgets/PictureViewZoom.h"

#include "ui/recognition/ZoomSteps.h"

#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPen>

namespace PictureViewZoom {

namespace {

void apply(QGraphicsView* view, const ZoomSteps::Step& step)
{
    // scale() multiplies the current transform, so after a reset the factor is the whole scale,
    // and otherwise it is relative to the present one.
    if (step.reset)
        view->resetTransform();
    view->scale(step.factor, step.factor);
}

} // namespace

float scale(const QGraphicsView* view)
{
    return float(view->transform().m11());
}

void zoomIn(QGraphicsView* view)
{
    apply(view, ZoomSteps::zoomIn(scale(view)));
}

void zoomOut(QGraphicsView* view)
{
    apply(view, ZoomSteps::zoomOut(scale(view)));
}

void oneToOne(QGraphicsView* view)
{
    view->resetTransform();
}

void fit(QGraphicsView* view)
{
    const float f = ZoomSteps::fitScale(view->size(), view->sceneRect().size());
    view->resetTransform();
    view->scale(f, f);
}

void addCross(QGraphicsScene* scene, const QPointF& pixel, float scale)
{
    const QPen pen(QColor(255, 128, 0), 1);
    auto* group = new QGraphicsItemGroup;
    group->addToGroup(new QGraphicsLineItem(-4, 0, 4, 0));
    group->addToGroup(new QGraphicsLineItem(0, -4, 0, 4));
    for (QGraphicsItem* item : group->childItems())
        static_cast<QGraphicsLineItem*>(item)->setPen(pen);
    // Picture pixel (10, 20) covers 10 to 11 and 20 to 21, so its middle is (10.5, 20.5).
    group->setPos(pixel + QPointF(0.5, 0.5));
    // At view scale 4 the group shrinks to 0.25, which cancels the zoom; the test avoids a
    // division by zero.
    group->setScale(scale > 0.0f ? 1.0 / scale : 1.0);
    scene->addItem(group);
}

} // namespace PictureViewZoom
