/*
 * Turns mouse and key input into new or changed clip shapes, as the tool number directs, and
 * paints the reference picture and the polygon's vertex marks over the scene. A press picks or
 * creates a vertex and leaves its index in selectedPoint; dragging, the arrow keys and the
 * highlighted mark then work on that index. Hits are tested in viewport pixels, so the tolerance
 * is the same at every zoom, while edits are written in the polygon's own coordinates. Tools that
 * change an existing polygon act only while it is the sole selected item.
 */
#include "ui/clipping/widgets/ClippingView.h"

#include "core/project/Logging.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// New ellipses and rectangles reach 0.1 of the shape space either side of their centre; the factor is
// single precision, so their size matches shapes saved before.
const double kHalfShape = 1000.0 * double(0.1f);

// Painted with Difference, so the colour on screen depends on what lies below: over white the grey
// gives 127, 127, 127 and the selected colour 0, 63, 255; over black both appear as written.
const QColor kMarkGrey(128, 128, 128);
const QColor kMarkSelected(255, 192, 0);

QPen markPen(const QColor& colour, int width)
{
    return QPen(QBrush(colour, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

ClippingView::ClippingView(QWidget* parent)
    : QGraphicsView(parent)
    , tool(1)
    , shapeColor(0, 0, 0)
    , selectedPoint(-1)
    , referenceOpacity(1.0f)
{
    // The vertex marks are drawn in the foreground, outside any item's area.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

ClippingView::~ClippingView() = default;

// The type() test is what makes the static_cast valid. A selection of two polygons yields null, as
// an empty one does.
ManipulatablePolygonItem* ClippingView::selectedPolygon() const
{
    if (!scene())
        return nullptr;
    const QList<QGraphicsItem*> selected = scene()->selectedItems();
    if (selected.size() != 1 || selected.first()->type() != ManipulatablePolygonItem::Type)
        return nullptr;
    return static_cast<ManipulatablePolygonItem*>(selected.first());
}

// Going through the scene includes the item's position, rotation and scale, which polygon() alone
// leaves out.
QPolygonF ClippingView::viewPolygon(const ManipulatablePolygonItem* polygon) const
{
    // Whole viewport pixels, as the clicks they are compared with.
    return QPolygonF(mapFromScene(polygon->mapToScene(polygon->polygon())));
}

// An offset of (6, 3) adds up to 9 and hits, (5, 5) adds up to 10 and misses. The loop runs on
// after a hit, which lets the later of two overlapping vertices win.
int ClippingView::vertexAt(const ManipulatablePolygonItem* polygon, const QPoint& pos) const
{
    const QPolygonF points = viewPolygon(polygon);
    int found = -1;
    for (int i = 0; i < points.size(); ++i) {
        if (std::abs(points[i].x() - pos.x()) + std::abs(points[i].y() - pos.y()) < 10.0)
            found = i;
    }
    return found;
}

// Does not check selectedPoint; callers must have compared it with the vertex count. The count
// stays the same, so the vertex modes still match.
void ClippingView::moveSelectedPoint(ManipulatablePolygonItem* polygon, const QPointF& itemPoint)
{
    QPolygonF vertices = polygon->polygon();
    vertices[selectedPoint] = itemPoint;
    polygon->setPolygon(vertices);
}

// The numbered tools below return without calling the base class, so their clicks do not reach the
// items and cannot change the selection. Tool 1 takes the default branch, where the scene selects
// and drags.
void ClippingView::mousePressEvent(QMouseEvent* event)
{
    auto* clippingScene = qobject_cast<ClippingScene*>(scene());
    if (!clippingScene) {
        qCWarning(lcUi).noquote() << "ClippingView has no clippingScene set";
        QGraphicsView::mousePressEvent(event);
        return;
    }

    const QPoint pos = event->pos();
    const QPointF scenePoint = mapToScene(pos);
    const QBrush brush(shapeColor, Qt::SolidPattern);
    // Centred on the origin, so that setPos() puts the middle of the new shape, about 200 units
    // wide, under the cursor.
    const QRectF shapeRect(-kHalfShape, -kHalfShape, 2 * kHalfShape, 2 * kHalfShape);

    switch (tool) {
    case 2:
        clippingScene->addEditableEllipse(shapeRect, QPen(Qt::NoPen), brush, 0)->setPos(scenePoint);
        return;
    case 3:
        clippingScene->addEditableRect(shapeRect, QPen(Qt::NoPen), brush, 0)->setPos(scenePoint);
        return;
    case 4: {
        if (clippingScene->selectedItems().isEmpty()) {
            ManipulatablePolygonItem* polygon
                = clippingScene->addEditablePolygon(QPolygonF() << scenePoint, QPen(Qt::NoPen), brush, 0);
            // The selection links the clicks: with the new polygon selected, the next click
            // appends to it instead of starting another. With some other kind of shape selected, a
            // click does nothing.
            polygon->setSelected(true);
            selectedPoint = 0;
        } else if (ManipulatablePolygonItem* polygon = selectedPolygon()) {
            QPolygonF vertices = polygon->polygon();
            vertices << polygon->mapFromScene(scenePoint);
            polygon->setPolygon(vertices);
            selectedPoint = vertices.size() - 1;
        }
        return;
    }
    case 5:
        if (ManipulatablePolygonItem* polygon = selectedPolygon()) {
            selectedPoint = vertexAt(polygon, pos);
            // Only the view's index has changed, not an item, so the repaint that moves the
            // highlight has to be requested here.
            clippingScene->invalidate(QRectF(), QGraphicsScene::AllLayers);
        }
        return;
    case 6: {
        ManipulatablePolygonItem* polygon = selectedPolygon();
        if (!polygon)
            return;
        // If no edge is hit, the index stays -1 and a following drag moves nothing.
        selectedPoint = -1;
        const QPolygonF view = viewPolygon(polygon);
        const int n = view.size();
        const QPointF c(pos);
        int edge = -1;
        double edgeT = 0.0;
        for (int i = 0; i < n; ++i) {
            const QPointF a = view[i];
            const QPointF ab = view[(i + 1) % n] - a;
            const double length = std::hypot(ab.x(), ab.y());
            // Avoids dividing by zero for coinciding vertices, and for a polygon of one vertex,
            // whose only edge leads back to itself.
            if (length == 0.0)
                continue;
            const QPointF u = ab / length;
            const QPointF ac = c - a;
            // t is the position along the edge from 0 to 1, d the signed distance from its line in
            // pixels. For an edge from (0, 0) to (100, 0) and a click at (25, 3), t is 0.25 and d
            // is -3, a hit.
            const double t = QPointF::dotProduct(ac, u) / length;
            const double d = ac.x() * u.y() - ac.y() * u.x();
            // Later edges win, so a click on a vertex inserts after it.
            if (t >= 0.0 && t <= 1.0 && d >= -5.0 && d <= 5.0) {
                edge = i;
                edgeT = t;
            }
        }
        if (edge < 0)
            return;
        // On the closing edge j wraps to 0: with four vertices and edge 3 the new one goes to the
        // front, which still lies between the old last and first.
        const int j = (edge + 1) % n;
        QPolygonF vertices = polygon->polygon();
        std::vector<int> modes = polygon->modes();
        // The fraction found in pixels also holds in item coordinates, because moving, rotating
        // and scaling keep ratios along a line. The vertex lands on the edge itself, not at the
        // click, so a straight outline keeps its form.
        const QPointF vertex = vertices[edge] * (1.0 - edgeT) + vertices[j] * edgeT;
        const int mode = std::max(modes[size_t(edge)], modes[size_t(j)]) != 0 ? 1 : 0;
        // Vertices and modes must change at the same index, or the modes after it would belong to
        // the wrong vertices.
        vertices.insert(j, vertex);
        modes.insert(modes.begin() + j, mode);
        polygon->setPolygon(vertices);
        polygon->setModes(modes);
        // With the button still held, mouseMoveEvent() drags the new vertex straight away.
        selectedPoint = j;
        return;
    }
    case 7: {
        ManipulatablePolygonItem* polygon = selectedPolygon();
        // A polygon of four vertices can lose one, a triangle none, so removal never leaves less
        // than a triangle.
        if (!polygon || polygon->polygon().size() <= 3)
            return;
        selectedPoint = vertexAt(polygon, pos);
        if (selectedPoint < 0)
            return;
        QPolygonF vertices = polygon->polygon();
        std::vector<int> modes = polygon->modes();
        // selectedPoint keeps its value and now means the following vertex. After removing index 3
        // of four it equals the new count, which later uses reject.
        vertices.remove(selectedPoint);
        modes.erase(modes.begin() + selectedPoint);
        polygon->setPolygon(vertices);
        polygon->setModes(modes);
        return;
    }
    default:
        QGraphicsView::mousePressEvent(event);
    }
}

void ClippingView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        switch (tool) {
        case 4:
        case 5:
        case 6: {
            ManipulatablePolygonItem* polygon = selectedPolygon();
            if (polygon && selectedPoint >= 0 && selectedPoint < polygon->polygon().size())
                moveSelectedPoint(polygon, polygon->mapFromScene(mapToScene(event->pos())));
            return;
        }
        // The press was not passed to the base class, so the drag is held back as well.
        case 2:
        case 3:
        case 7:
            return;
        default:
            break;
        }
    }
    QGraphicsView::mouseMoveEvent(event);
}

void ClippingView::keyPressEvent(QKeyEvent* event)
{
    // One unit per key press, a tenth with Ctrl. Items move in scene units, vertices in the
    // polygon's own coordinates, so in a rotated polygon a vertex moves along the rotated axes.
    const double step = (event->modifiers() & Qt::ControlModifier) ? 0.1 : 1.0;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = QPointF(-step, 0.0);
        break;
    case Qt::Key_Up:
        delta = QPointF(0.0, -step);
        break;
    case Qt::Key_Right:
        delta = QPointF(step, 0.0);
        break;
    case Qt::Key_Down:
        delta = QPointF(0.0, step);
        break;
    default:
        break;
    }
    const bool arrow = !delta.isNull();

    if (tool == 1 && arrow) {
        // Consumed even without a single selection, so arrows never scroll the view here.
        const QList<QGraphicsItem*> selected = scene() ? scene()->selectedItems() : QList<QGraphicsItem*>();
        if (selected.size() == 1)
            selected.first()->moveBy(delta.x(), delta.y());
        return;
    }

    if (tool == 5) {
        ManipulatablePolygonItem* polygon = selectedPolygon();
        const int n = polygon ? polygon->polygon().size() : 0;
        if (polygon && selectedPoint >= 0 && selectedPoint < n) {
            if (event->key() == Qt::Key_Comma || event->key() == Qt::Key_Period) {
                // Adding n - 1 steps back without a negative operand: with n = 4, comma takes 0 to
                // 3 and period takes 3 to 0.
                selectedPoint = (selectedPoint + (event->key() == Qt::Key_Comma ? n - 1 : 1)) % n;
                scene()->invalidate(QRectF(), QGraphicsScene::AllLayers);
            } else if (arrow) {
                moveSelectedPoint(polygon, polygon->polygon()[selectedPoint] + delta);
            }
        }
    }
    QGraphicsView::keyPressEvent(event);
}

void ClippingView::drawForeground(QPainter* painter, const QRectF& rect)
{
    Q_UNUSED(rect)
    const QRectF shapeSpace(0.0, 0.0, 1000.0, 1000.0);
    if (!referenceImage.isNull() && referenceOpacity > 0.0f) {
        // Multiplied, the shapes show through the picture; the thin plain layer keeps the picture legible
        // over black shapes.
        painter->save();
        // For a mid-grey picture (0.5) at opacity 1, white below becomes 0.65 after this layer and
        // about 0.6 after the plain one; black stays 0 and then becomes 0.15.
        painter->setOpacity(double(referenceOpacity) * 0.7);
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->drawPixmap(shapeSpace, referenceImage, QRectF(referenceImage.rect()));
        painter->setOpacity(double(referenceOpacity) * 0.3);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->drawPixmap(shapeSpace, referenceImage, QRectF(referenceImage.rect()));
        painter->restore();
    }

    const ManipulatablePolygonItem* polygon = selectedPolygon();
    if (!polygon)
        return;
    painter->save();
    const QPen grey = markPen(kMarkGrey, 2);
    painter->setPen(grey);
    painter->setBrush(Qt::NoBrush);
    // Difference keeps outline and marks visible over any colour.
    painter->setCompositionMode(QPainter::CompositionMode_Difference);
    painter->drawPolygon(polygon->mapToScene(polygon->polygon()), Qt::OddEvenFill);
    const QPolygonF view = viewPolygon(polygon);
    for (int i = 0; i < view.size(); ++i) {
        painter->setPen(i == selectedPoint ? markPen(kMarkSelected, 3) : grey);
        // QRect includes both corners: a centre of (100, 50) gives 96 to 103 by 46 to 53, a square
        // of 8 pixels. It is mapped back because the painter works in scene coordinates.
        const QPoint centre = view[i].toPoint();
        // Viewport pixels, so the marks keep their size at every zoom.
        const QRect mark(centre - QPoint(4, 4), centre + QPoint(3, 3));
        painter->drawPolygon(mapToScene(mark));
    }
    painter->restore();
}
