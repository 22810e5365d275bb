#pragma once

#include <QPolygonF>

class QAbstractGraphicsShapeItem;
class RemoteProjector;
namespace math {
class Interpolation;
}

namespace clipshape {

// Sends the outline (item coordinates) of a shape that lies in a scene as one filled polygon in its
// brush colour: mapped to scene units, then stretched from the normalised box (x0, y0)-(x1, y1) of the
// scene rectangle (by default all of it) over the output's pixels (truncated toward zero).
void drawDirect(const QAbstractGraphicsShapeItem& item, const QPolygonF& outline, RemoteProjector& output,
    double x0 = 0.0, double y0 = 0.0, double x1 = 1.0, double y1 = 1.0);

// As drawDirect, but each normalised scene point goes through warp; it is kept only where inverse
// leads back within a squared distance of 0.001. The polygon is sent even when no point is kept.
void drawWarped(const QAbstractGraphicsShapeItem& item, const QPolygonF& outline, RemoteProjector& output,
    const math::Interpolation* warp, const math::Interpolation* inverse);

} // namespace clipshape
