/*
 * Approximates a resizable ellipse by a 32-point polygon for projector output. Both remote drawing
 * overloads compute the polygon afresh from the current rect, so a resize shows in the next draw
 * with no stored outline to update.
 */
#include "ui/clipping/EditableEllipseItem.h"

#include "core/geometry/MathConstants.h"
#include "ui/clipping/ClipShapeDrag.h"
#include "ui/clipping/RemoteShapeDrawing.h"

#include <QGraphicsSceneMouseEvent>

#include <cmath>

EditableEllipseItem::EditableEllipseItem(const QRectF& rect, QGraphicsItem* parent)
    : QGraphicsEllipseItem(rect, parent)
{
}

EditableEllipseItem::~EditableEllipseItem() = default;

QPolygonF EditableEllipseItem::polygon() const
{
    const QRectF r = rect();
    const double w = r.width();
    const double h = r.height();
    QPolygonF points;
    points.reserve(32);
    for (int i = 0; i < 32; ++i) {
        // Angles and their sine and cosine in single precision: the points sent to the projectors
        // must match those of clippings drawn before.
        const float angle = float(double(float(i)) * math::kPi / 16.0);
        const double s = double(std::sin(angle));
        const double c = double(std::cos(angle));
        // Sine drives x and cosine y: for a 100 x 100 rect at the origin, i = 0 gives (50, 100)
        // and i = 8 about (100, 50).
        points << QPointF(r.x() + w * 0.5 + w * s * 0.5, r.y() + h * 0.5 + h * c * 0.5);
    }
    return points;
}

void EditableEllipseItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    setRect(clipshape::resizedByDrag(rect(), *event));
    // The base handler must still run, as it does the moving on left drags.
    QGraphicsEllipseItem::mouseMoveEvent(event);
}

void EditableEllipseItem::drawRemote(RemoteProjector& output)
{
    clipshape::drawDirect(*this, polygon(), output);
}

void EditableEllipseItem::drawRemote(
    RemoteProjector& output, math::Interpolation* warp, math::Interpolation* inverse)
{
    clipshape::drawWarped(*this, polygon(), output, warp, inverse);
}
