#include "ui/clipping/EditableRectangleItem.h"

#include "ui/clipping/ClipShapeDrag.h"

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
    QGraphicsRectItem::mouseMoveEvent(event);
}
