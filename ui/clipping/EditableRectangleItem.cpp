/*
 * Turns a resizable rectangle into outlines for projector output. The plain drawing passes just
 * the four corners, since stretching keeps edges straight, while the warped drawing passes 64
 * points spread along the edges. Both start from the current rect, so a resize needs no further
 * update.
 */
#include "ui/clipping/EditableRectangleItem.h"

#include "ui/clipping/ClipShapeDrag.h"
#include "ui/clipping/RemoteShapeDrawing.h"

#include <QGraphicsSceneMouseEvent>

EditableRectangleItem::EditableRectangleItem(const QRectF& rect, QGraphicsItem* parent)
    : QGraphicsRectItem(rect, parent)
{
}

EditableRectangleItem::~EditableRectangleItem() = default;

QPolygonF EditableRectangleItem::polygon() const
{
    const QRectF r = rect();
    const double right = r.x() + r.width();
    const double bottom = r.y() + r.height();
    return QPolygonF(
        { QPointF(r.x(), r.y()), QPointF(right, r.y()), QPointF(right, bottom), QPointF(r.x(), bottom) });
}

void EditableRectangleItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    setRect(clipshape::resizedByDrag(rect(), *event));
    // Left drags rely on this call to move the item.
    QGraphicsRectItem::mouseMoveEvent(event);
}

void EditableRectangleItem::drawRemote(RemoteProjector& output)
{
    clipshape::drawDirect(*this, polygon(), output);
}

void EditableRectangleItem::drawRemote(
    RemoteProjector& output, math::Interpolation* warp, math::Interpolation* inverse)
{
    // The edges are sampled so that a curving warp bends them.
    const QRectF r = rect();
    const double left = r.x();
    const double top = r.y();
    const double right = r.x() + r.width();
    const double bottom = r.y() + r.height();
    const auto along = [](double from, double to, double t) { return from * (1.0 - t) + to * t; };
    QPolygonF outline;
    outline.reserve(64);
    // Each loop ends at t = 15/16 because the next edge starts with the shared corner: with left 0
    // and right 160, the top edge gives x = 0, 10, ... 150 and the right edge adds 160.
    for (int i = 0; i < 16; ++i)
        outline << QPointF(along(left, right, double(float(i) / 16.0f)), top);
    for (int i = 0; i < 16; ++i)
        outline << QPointF(right, along(top, bottom, double(float(i) / 16.0f)));
    // Bottom and left run backwards to keep one continuous loop; otherwise the outline would cross
    // itself.
    for (int i = 0; i < 16; ++i)
        outline << QPointF(along(right, left, double(float(i) / 16.0f)), bottom);
    for (int i = 0; i < 16; ++i)
        outline << QPointF(left, along(bottom, top, double(float(i) / 16.0f)));
    clipshape::drawWarped(*this, outline, output, warp, inverse);
}
