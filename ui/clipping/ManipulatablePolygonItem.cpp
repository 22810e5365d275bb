#include "ui/clipping/ManipulatablePolygonItem.h"

#include "ui/clipping/RemoteShapeDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

bool isFinite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Edge lengths are taken in double and kept in single precision, like the ratios built from them;
// stored outlines of existing projects depend on exactly this rounding.
float length(const QPointF& from, const QPointF& to)
{
    return float(std::hypot(to.x() - from.x(), to.y() - from.y()));
}

} // namespace

ManipulatablePolygonItem::ManipulatablePolygonItem(const QPolygonF& polygon, QGraphicsItem* parent)
    : QGraphicsPolygonItem(polygon, parent)
{
}

ManipulatablePolygonItem::~ManipulatablePolygonItem() = default;

int ManipulatablePolygonItem::modeOf(int vertex) const
{
    return vertex < int(vertexModes.size()) ? vertexModes[size_t(vertex)] : 0;
}

void ManipulatablePolygonItem::setModeAt(int mode, int index)
{
    // A smooth vertex bulges the outline beyond the polygon, so the scene's index must learn the new
    // bounds before they change.
    prepareGeometryChange();
    if (int(vertexModes.size()) < index + 1)
        vertexModes.resize(size_t(index) + 1, 0);
    vertexModes[size_t(index)] = mode;
    update();
}

void ManipulatablePolygonItem::setModes(std::vector<int> modes)
{
    prepareGeometryChange();
    vertexModes = std::move(modes);
    update();
}

std::vector<int> ManipulatablePolygonItem::modes() const
{
    std::vector<int> result = vertexModes;
    result.resize(size_t(polygon().size()), 0);
    return result;
}

QRectF ManipulatablePolygonItem::boundingRect() const
{
    return shape().boundingRect();
}

QPainterPath ManipulatablePolygonItem::shape() const
{
    const QPolygonF p = polygon();
    const int n = p.size();
    QPainterPath path;
    if (n < 2) {
        path.addPolygon(p);
        return path;
    }

    path.moveTo(p[1]);
    for (int k = 1; k <= n; ++k) {
        const int ia = k % n;
        const int ib = (k + 1) % n;
        const bool smoothA = modeOf(ia) != 0;
        const bool smoothB = modeOf(ib) != 0;
        const QPointF a = p[ia];
        const QPointF b = p[ib];
        const QPointF q = smoothA ? p[(k - 1) % n] : a;
        const QPointF r = smoothB ? p[(k + 2) % n] : b;

        const float lAB = length(a, b);
        const float lQA = length(q, a);
        const float lBR = length(b, r);
        const double ra = double(lAB / (lQA + lAB));
        const double rb = double(lAB / (lBR + lAB));

        QPointF c1 = a + (b - q) * ra * 0.33333333;
        QPointF c2 = b - (r - a) * rb * 0.33333333;
        if (!smoothA && smoothB)
            c1 = a + (b - (r - a) * rb * 0.5 - q) * ra * 0.66666666;
        else if (smoothA && !smoothB)
            c2 = b - (r - (a + (b - q) * ra * 0.5)) * rb * 0.66666666;

        // Two coincident vertices with a corner among them give 0 / 0; such a segment has no length
        // and is left out (the path's current point already is its end).
        if (!isFinite(c1) || !isFinite(c2))
            continue;
        path.cubicTo(c1, c2, b);
    }
    return path;
}

bool ManipulatablePolygonItem::contains(const QPointF& point) const
{
    return shape().contains(point);
}

void ManipulatablePolygonItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // No selection frame: the clipping view marks the selected polygon itself.
    painter->setPen(pen());
    painter->setBrush(brush());
    painter->drawPath(shape());
}

void ManipulatablePolygonItem::drawRemote(RemoteProjector& output)
{
    clipshape::drawDirect(*this, shape().toFillPolygon(QTransform()), output);
}

void ManipulatablePolygonItem::drawRemote(
    RemoteProjector& output, math::Interpolation* warp, math::Interpolation* inverse)
{
    clipshape::drawWarped(*this, shape().toFillPolygon(QTransform()), output, warp, inverse);
}
