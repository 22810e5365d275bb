#include "ui/screen/MarkerEntry.h"

#include <QGraphicsEllipseItem>

MarkerEntry::MarkerEntry(int code, int x, int y, int radius)
    : code(code)
    , x(x)
    , y(y)
    , radius(radius)
{
}

QPoint MarkerEntry::position(bool fromScene) const
{
    if (!fromScene || !disc)
        return QPoint(x, y);
    // The disc was made at scene position (0, 0): its scene position is the drag.
    const QPointF moved = disc->scenePos();
    return QPoint(int(double(x) + moved.x()), int(double(y) + moved.y()));
}
