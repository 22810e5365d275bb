/*
 * Turns a shape's outline, given in the item's own coordinates, into integer pixel points and
 * sends them to an output as one filled polygon. Both draw functions divide scene positions by the
 * scene rectangle's size, scale the result by the output's width and height, and end in send(),
 * which adds the brush colour. They differ in the step between: a linear stretch of a box, or a
 * warp checked by its inverse.
 */
#include "ui/clipping/RemoteShapeDrawing.h"

#include "core/geometry/Interpolation.h"
#include "core/output/RemoteProjector.h"

#include <QAbstractGraphicsShapeItem>
#include <QBrush>
#include <QGraphicsScene>

#include <vector>

namespace clipshape {

namespace {

void send(const QAbstractGraphicsShapeItem& item, RemoteProjector& output,
    const std::vector<amath::Avec2<int>>& points)
{
    const QColor colour = item.brush().color();
    output.drawPolygonRGB(colour.red(), colour.green(), colour.blue(), points);
}

} // namespace

void drawDirect(const QAbstractGraphicsShapeItem& item, const QPolygonF& outline, RemoteProjector& output,
    double x0, double y0, double x1, double y1)
{
    const QRectF space = item.scene()->sceneRect();
    const double width = output.getWidth();
    const double height = output.getHeight();
    std::vector<amath::Avec2<int>> points;
    points.reserve(size_t(outline.size()));
    for (const QPointF& point : outline) {
        const QPointF s = item.mapToScene(point);
        // With a box from 0.25 to 0.75, a point at 500 in a scene 1000 high lands on row 540 of
        // 1080. The box must have an extent in both directions, as it is the divisor.
        points.emplace_back(int((s.x() / space.width() - x0) / (x1 - x0) * width),
            int((s.y() / space.height() - y0) / (y1 - y0) * height));
    }
    send(item, output, points);
}

void drawWarped(const QAbstractGraphicsShapeItem& item, const QPolygonF& outline, RemoteProjector& output,
    const math::Interpolation* warp, const math::Interpolation* inverse)
{
    const QRectF space = item.scene()->sceneRect();
    const double width = output.getWidth();
    const double height = output.getHeight();
    std::vector<amath::Avec2<int>> points;
    points.reserve(size_t(outline.size()));
    for (const QPointF& point : outline) {
        const QPointF s = item.mapToScene(point);
        const amath::Avec2<double> uv(s.x() / space.width(), s.y() / space.height());
        const amath::Avec2<double> p = warp->perform_ptn(uv);
        const amath::Avec2<double> q = inverse->perform_ptn(p);
        const double dx = uv.x - q.x;
        const double dy = uv.y - q.y;
        // On a scene 1000 units wide, a round trip that misses by 31 units along x alone still
        // passes (0.000961), one of 32 does not (0.001024).
        if (dx * dx + dy * dy < 0.001)
            points.emplace_back(int(p.x * width), int(p.y * height));
    }
    send(item, output, points);
}

} // namespace clipshape
