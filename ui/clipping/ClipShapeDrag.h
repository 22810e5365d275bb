#pragma once

#include <QRectF>

class QGraphicsSceneMouseEvent;

namespace clipshape {

// The rectangle of a rectangle or ellipse shape after one mouse move: a middle-button drag grows or
// shrinks it about its centre by the movement in x and y independently, a right-button drag in both
// dimensions by the horizontal movement alone; other drags leave it. There is no lower limit, so width
// and height may reach 0 or turn negative.
QRectF resizedByDrag(const QRectF& rect, const QGraphicsSceneMouseEvent& event);

} // namespace clipshape
