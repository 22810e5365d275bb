#include "ui/clipping/ClipShapeDrag.h"

#include <QGraphicsSceneMouseEvent>

namespace clipshape {

QRectF resizedByDrag(const QRectF& rect, const QGraphicsSceneMouseEvent& event)
{
    const QPointF d = event.pos() - event.lastPos();
    if (event.buttons() & Qt::MiddleButton)
        return QRectF(
            rect.x() - d.x(), rect.y() - d.y(), rect.width() + 2 * d.x(), rect.height() + 2 * d.y());
    if (event.buttons() & Qt::RightButton) {
        // Single precision, as the shapes of existing clippings were sized with it.
        const float s = float(d.x());
        const float twice = 2.0f * s;
        return QRectF(rect.x() - s, rect.y() - s, rect.width() + twice, rect.height() + twice);
    }
    return rect;
}

} // namespace clipshape
