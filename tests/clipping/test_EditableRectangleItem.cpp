/*
 * Checks how the rectangle and ellipse items resize under mouse drags and which polygon each one
 * yields. One table of drags runs against both types: a fresh item per case receives the movement
 * directly in its move handler, and its rect is compared with the expected one. Further tests fix
 * the type codes, the single-precision drag arithmetic and the order of the polygon points.
 */
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"

#include <QGraphicsSceneMouseEvent>
#include <gtest/gtest.h>

namespace {

// Opens the drag handler to the test.
template <class Item> class Dragged : public Item
{
public:
    using Item::Item;
    void drag(QPointF from, QPointF to, Qt::MouseButtons buttons)
    {
        // The event goes straight to the handler, so the item needs neither a scene nor a view.
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
        event.setLastPos(from);
        event.setPos(to);
        event.setButtons(buttons);
        Item::mouseMoveEvent(&event);
    }
};

struct DragCase
{
    const char* name;
    QPointF from, to;
    Qt::MouseButtons buttons;
    QRectF after; // of the rect (100, 100, 200, 100)
};

// The centre (200, 150) stays put in each row. In the first, dx = -10 takes 20 off both sides,
// giving 180 x 80, and the corner moves by 10 to (110, 110). With the middle button dx goes to the
// width and dy to the height.
const DragCase dragCases[] = {
    { "right drag to the left shrinks both by twice the movement", { 50, 50 }, { 40, 50 }, Qt::RightButton,
        { 110, 110, 180, 80 } },
    { "right drag ignores vertical movement", { 50, 50 }, { 55, 20 }, Qt::RightButton, { 95, 95, 210, 110 } },
    { "middle drag up and right grows the width, shrinks the height", { 50, 50 }, { 60, 45 },
        Qt::MiddleButton, { 90, 105, 220, 90 } },
    { "middle wins over right", { 50, 50 }, { 60, 45 }, Qt::MiddleButton | Qt::RightButton,
        { 90, 105, 220, 90 } },
    { "no lower limit", { 50, 50 }, { -100, 50 }, Qt::RightButton, { 250, 250, -100, -200 } },
    { "left drag leaves the size", { 50, 50 }, { 80, 90 }, Qt::LeftButton, { 100, 100, 200, 100 } },
    { "no button", { 50, 50 }, { 80, 90 }, Qt::NoButton, { 100, 100, 200, 100 } },
};

template <class Item> void checkDrags()
{
    for (const DragCase& c : dragCases) {
        Dragged<Item> item(QRectF(100, 100, 200, 100));
        item.drag(c.from, c.to, c.buttons);
        EXPECT_EQ(item.rect(), c.after) << c.name;
    }
}

} // namespace

TEST(EditableRectangleItem, TypeCodesTellTheKindsApart)
{
    EXPECT_EQ(EditableEllipseItem(QRectF()).type(), 65538);
    EXPECT_EQ(EditableRectangleItem(QRectF()).type(), 65539);
}

TEST(EditableRectangleItem, DragsResize)
{
    checkDrags<EditableRectangleItem>();
    checkDrags<EditableEllipseItem>();
}

TEST(EditableRectangleItem, RightDragSizesInSinglePrecision)
{
    Dragged<EditableRectangleItem> item(QRectF(0, 0, 100, 100));
    item.drag(QPointF(0, 0), QPointF(0.1, 0), Qt::RightButton);
    // EXPECT_EQ is exact for doubles: 0.1f differs from 0.1 by about 1.5e-9, so a movement kept in
    // double precision would fail here.
    EXPECT_EQ(item.rect().x(), -double(0.1f));
    EXPECT_EQ(item.rect().width(), 100.0 + double(2.0f * 0.1f));
}

TEST(EditableRectangleItem, PolygonRunsClockwiseFromTopLeft)
{
    const EditableRectangleItem item(QRectF(10, 20, 30, 40));
    const QPolygonF p = item.polygon();
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0], QPointF(10, 20));
    EXPECT_EQ(p[1], QPointF(40, 20));
    EXPECT_EQ(p[2], QPointF(40, 60));
    EXPECT_EQ(p[3], QPointF(10, 60));
}

TEST(EditableEllipseItem, PolygonStartsAtTheBottomCentre)
{
    const EditableEllipseItem item(QRectF(0, 0, 100, 50));
    const QPolygonF p = item.polygon();
    ASSERT_EQ(p.size(), 32);
    const double tol = 1e-4; // single-precision angles
    // Eight of the 32 steps make a quarter turn: bottom, right, top, left, which is anticlockwise
    // on screen because y points down.
    const struct
    {
        int index;
        QPointF point;
    } expected[] = { { 0, { 50, 50 } }, { 8, { 100, 25 } }, { 16, { 50, 0 } }, { 24, { 0, 25 } } };
    for (const auto& e : expected) {
        EXPECT_NEAR(p[e.index].x(), e.point.x(), tol) << e.index;
        EXPECT_NEAR(p[e.index].y(), e.point.y(), tol) << e.index;
    }
    // An angle error slides a point along the ellipse and leaves this sum at 1, so the limit can
    // be tighter than tol.
    for (const QPointF& q : p) {
        const double dx = (q.x() - 50) / 50;
        const double dy = (q.y() - 25) / 25;
        EXPECT_NEAR(dx * dx + dy * dy, 1.0, 1e-6);
    }
}
