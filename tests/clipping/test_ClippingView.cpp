/*
 * Drives a clipping view with simulated mouse and key events and checks what happens to the
 * shapes, to the index of the picked vertex and to the painted pixels. The view's tool number
 * decides how a press or key is handled, so a test usually sets tool, selects shapes through the
 * scene, sends events and then reads the polygon and selectedPoint. The fixture keeps a fixed
 * scale, which lets the tests use plain pixel positions. The painting tests grab the viewport as
 * an image and compare colours, mostly with a small tolerance for rounding.
 */
#include "tests/common/TestUtil.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/widgets/ClippingView.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// The square (200, 200)-(600, 600) in scene units: viewport (100, 100)-(300, 300) at half size.
QPolygonF square()
{
    // The tests rely on this numbering: vertex 0 is top left, 1 top right, 2 bottom right and 3
    // bottom left, and the closing edge runs from 3 back to 0.
    return poly({ { 200, 200 }, { 600, 200 }, { 600, 600 }, { 200, 600 } });
}

// A 500 x 500 viewport showing the whole shape space at half size, so viewport pixel p is scene point 2p.
class ClippingViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A frame or scroll bars would take pixels from the viewport, which would then be smaller
        // than the size given to the view and shift the mapping.
        view.setFrameShape(QFrame::NoFrame);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setScene(&scene);
        view.resize(500, 500);
        view.setTransform(QTransform::fromScale(0.5, 0.5));
        view.show();
        // Lets the pending show and resize events take effect before the geometry is checked.
        QApplication::processEvents();
        // Fatal, since the pixel positions in the tests mean nothing with another mapping; a fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_EQ(view.viewport()->size(), QSize(500, 500));
        ASSERT_EQ(view.mapFromScene(QPointF(0, 0)), QPoint(0, 0));
        ASSERT_EQ(view.mapFromScene(QPointF(1000, 1000)), QPoint(500, 500));
    }

    // Mouse events go to the viewport, the child widget that receives them in a scroll area, while
    // key() sends to the view itself.
    void click(const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, pos);
    }

    // A press, a move with the button held and a release.
    void drag(const QPoint& from, const QPoint& to)
    {
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        // Built by hand so that the event says the left button is held: a move has no button of
        // its own, but the held ones are listed after it.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view.viewport()->mapToGlobal(to)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers at once, so the move is handled before the release below.
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view, Qt::Key(key), modifiers);
    }

    // The scene owns the polygon, so the pointer is good until the scene is cleared. Modes may be
    // left out and then read as 0. Without pen and brush the shape paints nothing itself, which
    // leaves just the view's own marks visible.
    ManipulatablePolygonItem* selectedSquare(std::vector<int> modes = {})
    {
        ManipulatablePolygonItem* polygon
            = scene.addEditablePolygon(square(), QPen(Qt::NoPen), QBrush(Qt::NoBrush), 0);
        polygon->setModes(std::move(modes));
        polygon->setSelected(true);
        return polygon;
    }

    // Returns the polygons from the bottom one to the top one and leaves other shapes out.
    std::vector<ManipulatablePolygonItem*> polygons() const
    {
        std::vector<ManipulatablePolygonItem*> result;
        for (QGraphicsItem* item : scene.items(Qt::AscendingOrder)) {
            if (item->type() == ManipulatablePolygonItem::Type)
                result.push_back(static_cast<ManipulatablePolygonItem*>(item));
        }
        return result;
    }

    // Declared before the view, so the view is destroyed first and does not outlive the scene it
    // shows.
    ClippingScene scene;
    ClippingView view;
};

} // namespace

TEST_F(ClippingViewTest, StartsWithTheFirstToolAndNoVertex)
{
    // A new view is used because SetUp has already changed the one in the fixture.
    ClippingView fresh;
    EXPECT_EQ(fresh.tool, 1);
    EXPECT_EQ(fresh.shapeColor, QColor(0, 0, 0));
    EXPECT_EQ(fresh.selectedPoint, -1);
    EXPECT_TRUE(fresh.referenceImage.isNull());
    EXPECT_EQ(fresh.referenceOpacity, 1.0f);
    EXPECT_EQ(fresh.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
}

// Tool 2 adds a circle and tool 3 a rectangle, each 0.1 of the shape space from centre to side.
// The shape's position is the click and its own rectangle runs from -a to a around it.
TEST_F(ClippingViewTest, CircleAndRectangleToolsCentreANewShapeOnTheClickAndKeepTheSelection)
{
    auto* old = scene.addEditableRect(QRectF(0, 0, 50, 50), QPen(Qt::NoPen), QBrush(Qt::red), 0);
    // Its corner lies at viewport (300, 400), exactly where the second click goes. Ordinary
    // handling of that press would act on this item.
    old->setPos(600, 800);
    old->setSelected(true);
    view.shapeColor = QColor(10, 20, 30);

    view.tool = 2;
    // Viewport (150, 200) is scene (300, 400), the position expected for the circle.
    click(QPoint(150, 200));
    view.tool = 3;
    click(QPoint(300, 400)); // on the selected rectangle: no selection, no drag

    const QList<QGraphicsItem*> items = scene.items(Qt::AscendingOrder);
    ASSERT_EQ(items.size(), 3);
    ASSERT_EQ(items[1]->type(), EditableEllipseItem::Type);
    ASSERT_EQ(items[2]->type(), EditableRectangleItem::Type);
    auto* ellipse = static_cast<EditableEllipseItem*>(items[1]);
    auto* rect = static_cast<EditableRectangleItem*>(items[2]);

    // 1000 * 0.1 in single precision.
    const double a = 100.00000149011612;
    EXPECT_EQ(ellipse->pos(), QPointF(300, 400));
    EXPECT_DOUBLE_EQ(ellipse->rect().x(), -a);
    EXPECT_DOUBLE_EQ(ellipse->rect().y(), -a);
    EXPECT_DOUBLE_EQ(ellipse->rect().width(), 2 * a);
    EXPECT_DOUBLE_EQ(ellipse->rect().height(), 2 * a);
    EXPECT_EQ(rect->pos(), QPointF(600, 800));
    EXPECT_DOUBLE_EQ(rect->rect().width(), 2 * a);
    for (QAbstractGraphicsShapeItem* shape : { static_cast<QAbstractGraphicsShapeItem*>(ellipse),
             static_cast<QAbstractGraphicsShapeItem*>(rect) }) {
        EXPECT_EQ(shape->brush(), QBrush(QColor(10, 20, 30), Qt::SolidPattern));
        EXPECT_EQ(shape->pen().style(), Qt::NoPen);
        EXPECT_EQ(shape->graphicsEffect(), nullptr);
        EXPECT_FALSE(shape->isSelected());
    }
    // An ordinary press on an empty place would have cleared this selection at the first click.
    EXPECT_TRUE(old->isSelected());
    EXPECT_EQ(old->pos(), QPointF(600, 800));
}

TEST_F(ClippingViewTest, PolygonToolGrowsOneVertexAtATimeAndDragsTheNewOne)
{
    view.tool = 4;
    view.shapeColor = QColor(0, 0, 255);
    const std::vector<QPoint> clicks = { { 50, 50 }, { 250, 50 }, { 150, 200 } };
    for (size_t n = 1; n <= clicks.size(); ++n) {
        // The first click finds nothing selected and creates a polygon, which it also selects;
        // that selection is what makes the next clicks append to it instead of starting another.
        click(clicks[n - 1]);
        const std::vector<ManipulatablePolygonItem*> all = polygons();
        ASSERT_EQ(all.size(), 1u);
        ManipulatablePolygonItem* polygon = all.front();
        ASSERT_EQ(polygon->polygon().size(), int(n));
        EXPECT_EQ(polygon->polygon().back(), QPointF(clicks[n - 1] * 2));
        // The polygon stays at the origin, so its own coordinates equal scene coordinates until it
        // is moved below.
        EXPECT_EQ(polygon->pos(), QPointF(0, 0));
        EXPECT_TRUE(polygon->isSelected());
        EXPECT_EQ(view.selectedPoint, int(n) - 1);
        EXPECT_EQ(polygon->brush(), QBrush(QColor(0, 0, 255), Qt::SolidPattern));
    }
    ManipulatablePolygonItem* polygon = polygons().front();
    // One vertex and two vertices enclose nothing; three do.
    EXPECT_TRUE(polygon->contains(QPointF(300, 200)));

    // The press adds the fourth vertex, the move drags it.
    drag(QPoint(150, 250), QPoint(170, 280));
    EXPECT_EQ(polygon->polygon(), poly({ { 100, 100 }, { 500, 100 }, { 300, 400 }, { 340, 560 } }));
    EXPECT_EQ(view.selectedPoint, 3);

    // A vertex appended to a moved polygon lies where the click was in the scene.
    polygon->setPos(100, 50);
    // The click is scene (200, 200); less the polygon's position (100, 50) this gives (100, 150)
    // in its own coordinates.
    click(QPoint(100, 100));
    EXPECT_EQ(polygon->polygon().size(), 5);
    EXPECT_EQ(polygon->polygon().back(), QPointF(100, 150));
    EXPECT_EQ(view.selectedPoint, 4);
    EXPECT_EQ(polygon->modes(), std::vector<int>(5, 0));
}

TEST_F(ClippingViewTest, PolygonToolDoesNothingWhileAnotherShapeIsSelected)
{
    auto* rect = scene.addEditableRect(QRectF(-50, -50, 100, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    rect->setPos(400, 400);
    rect->setSelected(true);
    view.tool = 4;
    // Preset to a valid index, so that a reset to -1 would be noticed.
    view.selectedPoint = 0;

    click(QPoint(50, 50));
    // This press starts on the rectangle's centre, where ordinary handling would drag it.
    drag(QPoint(200, 200), QPoint(260, 260));

    EXPECT_EQ(scene.items().size(), 1);
    EXPECT_EQ(rect->pos(), QPointF(400, 400));
    EXPECT_TRUE(rect->isSelected());
    EXPECT_EQ(view.selectedPoint, 0);
}

// Nearness is measured in viewport pixels, so it does not depend on the scene's units. A click
// near no vertex sets the index to -1.
TEST_F(ClippingViewTest, EditPointsToolPicksTheVertexNearTheClickAndDragsIt)
{
    ManipulatablePolygonItem* polygon = selectedSquare();
    view.tool = 5;

    // Manhattan distance below 10 pixels: 4 + 5 is near, 5 + 5 is not.
    click(QPoint(304, 295));
    EXPECT_EQ(view.selectedPoint, 2);
    click(QPoint(95, 305));
    EXPECT_EQ(view.selectedPoint, -1);

    // Vertex 1 is at viewport (300, 100). The press picks it and the move takes it to (320, 90),
    // which is scene (640, 180).
    drag(QPoint(300, 100), QPoint(320, 90));
    EXPECT_EQ(view.selectedPoint, 1);
    EXPECT_EQ(polygon->polygon(), poly({ { 200, 200 }, { 640, 180 }, { 600, 600 }, { 200, 600 } }));

    // Without exactly one polygon selected nothing is picked.
    polygon->setSelected(false);
    click(QPoint(100, 100));
    EXPECT_EQ(view.selectedPoint, 1);
}

TEST_F(ClippingViewTest, EditPointsToolKeysStepThroughAndNudgeVertices)
{
    ManipulatablePolygonItem* polygon = selectedSquare();
    polygon->setPos(10, 20);
    view.tool = 5;
    view.selectedPoint = 0;

    // Comma steps back and period steps forward, both wrapping round: 0 goes to 3 and back to 0,
    // and two more commas end at 2.
    key(Qt::Key_Comma);
    EXPECT_EQ(view.selectedPoint, 3);
    key(Qt::Key_Period);
    EXPECT_EQ(view.selectedPoint, 0);
    key(Qt::Key_Comma);
    key(Qt::Key_Comma);
    EXPECT_EQ(view.selectedPoint, 2);

    // An arrow moves the vertex by 1 scene unit and with Control by 0.1, so x becomes 600.9 and y
    // 599.1. The polygon's position stays, as the vertex is moved within it.
    key(Qt::Key_Right);
    key(Qt::Key_Up);
    key(Qt::Key_Down, Qt::ControlModifier);
    key(Qt::Key_Left, Qt::ControlModifier);
    const QPointF moved = polygon->polygon()[2];
    EXPECT_DOUBLE_EQ(moved.x(), 600 + 1 - 0.1);
    EXPECT_DOUBLE_EQ(moved.y(), 600 - 1 + 0.1);
    EXPECT_EQ(polygon->pos(), QPointF(10, 20));

    // An index beyond the vertices picks nothing and moves nothing.
    view.selectedPoint = 4;
    key(Qt::Key_Period);
    key(Qt::Key_Left);
    EXPECT_EQ(view.selectedPoint, 4);
    EXPECT_EQ(polygon->polygon()[2], moved);
}

namespace {

// One click and its outcome. The click is in viewport pixels, the new vertex in scene units, and
// empty modes stand for zeros.
struct InsertCase
{
    const char* name;
    QPoint click;
    std::vector<int> modesBefore;
    int index; // where the new vertex goes; -1 for none
    QPointF vertex;
    std::vector<int> modesAfter;
};

} // namespace

// The new vertex takes the index of the edge's end, so an edge from 1 to 2 gives 2 and the closing
// edge gives 0. It lies on the edge itself: a click 3 pixels below the top edge still gives y =
// 200. Its mode is 1 if either end has a mode other than 0, otherwise 0. On a corner two edges are
// equally near, and the first two rows fix which one wins.
TEST_F(ClippingViewTest, AddPointToolInsertsOnTheEdgeAtTheClick)
{
    const std::vector<InsertCase> cases = {
        { "on vertex 2: after it", { 300, 300 }, {}, 3, { 600, 600 }, { 0, 0, 0, 0, 0 } },
        { "on vertex 0: before it", { 100, 100 }, {}, 0, { 200, 200 }, { 0, 0, 0, 0, 0 } },
        { "mid edge, two smooth", { 200, 103 }, { 1, 2, 0, 0 }, 1, { 400, 200 }, { 1, 1, 2, 0, 0 } },
        { "smooth and corner", { 300, 150 }, { 0, 2, 0, 0 }, 2, { 600, 300 }, { 0, 2, 1, 0, 0 } },
        { "corner and smooth", { 150, 300 }, { 0, 0, 0, 3 }, 3, { 300, 600 }, { 0, 0, 0, 1, 3 } },
        { "two corners", { 102, 250 }, { 0, 1, 1, 0 }, 0, { 200, 500 }, { 0, 0, 1, 1, 0 } },
        { "closing edge", { 100, 200 }, { 0, 0, 0, 0 }, 0, { 200, 400 }, { 0, 0, 0, 0, 0 } },
        { "six pixels off", { 200, 106 }, { 1, 1, 1, 1 }, -1, {}, { 1, 1, 1, 1 } },
        { "beyond the edge's end", { 320, 100 }, {}, -1, {}, { 0, 0, 0, 0 } },
    };
    view.tool = 6;
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletes the polygon of the previous row; left in place it would still be selected, and
        // the tool needs exactly one selected polygon.
        scene.clear();
        ManipulatablePolygonItem* polygon = selectedSquare(c.modesBefore);
        // Preset so that the rows with a miss show the index being set to -1.
        view.selectedPoint = 2;
        click(c.click);

        EXPECT_EQ(view.selectedPoint, c.index);
        QPolygonF expected = square();
        // Inserting moves the vertices from this index on up by one, as the tool must do with the
        // modes.
        if (c.index >= 0)
            expected.insert(c.index, c.vertex);
        EXPECT_EQ(polygon->polygon(), expected);
        EXPECT_EQ(polygon->modes(), c.modesAfter);
    }
}

// Viewport (200, 300) is the middle of the bottom edge, from vertex 2 to 3. The press inserts
// (400, 600) at index 3, and the same gesture then drags it down to (400, 700).
TEST_F(ClippingViewTest, AddPointToolDragsTheNewVertex)
{
    ManipulatablePolygonItem* polygon = selectedSquare();
    view.tool = 6;
    drag(QPoint(200, 300), QPoint(200, 350));
    EXPECT_EQ(view.selectedPoint, 3);
    EXPECT_EQ(
        polygon->polygon(), poly({ { 200, 200 }, { 600, 200 }, { 600, 600 }, { 400, 700 }, { 200, 600 } }));
}

TEST_F(ClippingViewTest, RemovePointToolKeepsTrianglesAndRemovesTheVertexAtTheClick)
{
    view.tool = 7;
    ManipulatablePolygonItem* triangle = scene.addEditablePolygon(
        poly({ { 200, 200 }, { 600, 200 }, { 600, 600 } }), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    triangle->setSelected(true);
    view.selectedPoint = 1;
    // The click hits vertex 0 exactly, but a polygon of three vertices is left alone before
    // anything is picked, so the index stays 1.
    click(QPoint(100, 100));
    EXPECT_EQ(triangle->polygon().size(), 3);
    EXPECT_EQ(view.selectedPoint, 1);

    scene.clear();
    ManipulatablePolygonItem* polygon = selectedSquare({ 1, 2, 3, 4 });
    click(QPoint(200, 200)); // near no vertex
    EXPECT_EQ(view.selectedPoint, -1);
    EXPECT_EQ(polygon->polygon().size(), 4);

    // The distance to vertex 1 is 3 + 3 = 6, below the limit of 10. Its mode goes with it, which
    // keeps the remaining modes matched to their vertices.
    click(QPoint(297, 103));
    // The index is not cleared and now names the vertex that followed, at (600, 600).
    EXPECT_EQ(view.selectedPoint, 1);
    EXPECT_EQ(polygon->polygon(), poly({ { 200, 200 }, { 600, 600 }, { 200, 600 } }));
    EXPECT_EQ(polygon->modes(), (std::vector<int> { 1, 3, 4 }));

    // Now a triangle: nothing more goes, and a drag moves nothing.
    drag(QPoint(300, 300), QPoint(350, 350));
    EXPECT_EQ(polygon->polygon().size(), 3);
    EXPECT_EQ(polygon->polygon()[1], QPointF(600, 600));
}

// After vertex 3 is removed the index still says 3 while the vertices end at 2. Code that uses
// selectedPoint must therefore compare it with the size first.
TEST_F(ClippingViewTest, RemovingTheLastVertexLeavesAnIndexThatMarksNothing)
{
    ManipulatablePolygonItem* polygon = selectedSquare();
    view.tool = 7;
    click(QPoint(100, 300));
    EXPECT_EQ(view.selectedPoint, 3);
    EXPECT_EQ(polygon->polygon().size(), 3);
    view.tool = 5;
    drag(QPoint(100, 100), QPoint(120, 120)); // picks vertex 0 again
    EXPECT_EQ(polygon->polygon()[0], QPointF(240, 240));
}

TEST_F(ClippingViewTest, EditItemsArrowsMoveOneSelectedShape)
{
    auto* rect = scene.addEditableRect(QRectF(-50, -50, 100, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    rect->setPos(400, 400);
    rect->setSelected(true);
    view.tool = 1;

    // The steps are those of the vertex keys, 1 unit or 0.1 with Control, applied to the whole
    // shape's position.
    key(Qt::Key_Right, Qt::ControlModifier);
    key(Qt::Key_Down, Qt::ControlModifier);
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_DOUBLE_EQ(rect->pos().x(), 400 + 0.1 - 1);
    EXPECT_DOUBLE_EQ(rect->pos().y(), 400 + 0.1 - 2);
}

TEST_F(ClippingViewTest, EditItemsArrowsWithTwoSelectedNeitherMoveNorScroll)
{
    // The fixture switched the bars off; this test needs them to see whether the view scrolls.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view.setTransform(QTransform::fromScale(2, 2));
    QApplication::processEvents();
    view.horizontalScrollBar()->setValue(500);
    view.verticalScrollBar()->setValue(500);
    // At double size the content is larger than the viewport, and starting from 500 leaves room to
    // scroll either way.
    ASSERT_GT(view.horizontalScrollBar()->maximum(), 600);

    auto* a = scene.addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    auto* b = scene.addEditableEllipse(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    a->setSelected(true);
    b->setSelected(true);

    view.tool = 1;
    for (int k : { Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up })
        key(k);
    // The four arrows above would cancel each other out if they scrolled; one more to the right
    // leaves a difference that can be seen.
    key(Qt::Key_Right);
    EXPECT_EQ(a->pos(), QPointF(0, 0));
    EXPECT_EQ(b->pos(), QPointF(0, 0));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 500);
    EXPECT_EQ(view.verticalScrollBar()->value(), 500);

    // In the other tools arrows keep their usual scrolling.
    view.tool = 5;
    // With the edit points tool and no polygon selected the key falls through to the normal scroll
    // area handling.
    key(Qt::Key_Right);
    EXPECT_GT(view.horizontalScrollBar()->value(), 500);
}

// With a scene of another class the view falls back on the usual handling, so the press selects
// the item under it. The polygon tool is set, yet no shape is added.
TEST_F(ClippingViewTest, APlainSceneGetsTheUsualHandlingAndAMessage)
{
    QGraphicsScene plain(0, 0, 1000, 1000);
    QGraphicsRectItem* rect = plain.addRect(QRectF(100, 100, 200, 200));
    // The usual press selects only items that carry this flag.
    rect->setFlags(QGraphicsItem::ItemIsSelectable);
    view.setScene(&plain);
    view.tool = 4;

    // Has to exist before the click in order to catch the message.
    MessageCatcher catcher;
    click(QPoint(100, 100));
    EXPECT_TRUE(catcher.contains(QStringLiteral("ClippingView has no clippingScene set")));
    EXPECT_TRUE(rect->isSelected());
    EXPECT_EQ(plain.items().size(), 1);
    // The plain scene is local and dies at the end of this test, before the view, so the view is
    // given its own scene back.
    view.setScene(&scene);
}

namespace {

// One even grey, so stretching the picture over the view does not change its value.
QPixmap greyPixmap(int grey)
{
    QPixmap pixmap(16, 9);
    pixmap.fill(QColor(grey, grey, grey));
    return pixmap;
}

// Grey over white or black gives equal channels, which is why one expected number is enough.
struct ReferenceCase
{
    const char* name;
    QColor under;
    float opacity;
    int expected; // each channel, mid-view
};

// The limit itself counts as near, so a tolerance of 1 allows for rounding up or down in 8-bit
// blending.
bool near(int value, int expected, int tolerance)
{
    return std::abs(value - expected) <= tolerance;
}

} // namespace

TEST_F(ClippingViewTest, ReferencePictureIsMultipliedThenLaidOverTheShapes)
{
    // Multiplied at 0.7 of the opacity, then painted plainly at 0.3 of it.
    const std::vector<ReferenceCase> cases = {
        { "white, full", Qt::white, 1.0f, 155 }, // (255 * 0.3 + 128 * 0.7) * 0.7 + 128 * 0.3
        { "white, none", Qt::white, 0.0f, 255 },
        { "white, half", Qt::white, 0.5f, 198 }, // (255 * 0.65 + 128 * 0.35) * 0.85 + 128 * 0.15
        { "black shape, full", Qt::black, 1.0f, 38 }, // 0 * 0.7 + 128 * 0.3
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        // Covers the whole shape space, so the colour under test lies beneath each sampled pixel.
        scene.addEditableRect(QRectF(0, 0, 1000, 1000), QPen(Qt::NoPen), QBrush(c.under), 0);
        view.referenceImage = greyPixmap(128);
        view.referenceOpacity = c.opacity;
        const QImage image = view.viewport()->grab().toImage();
        const QColor mid = image.pixelColor(250, 250);
        EXPECT_TRUE(near(mid.red(), c.expected, 1)) << mid.red();
        EXPECT_TRUE(near(mid.green(), c.expected, 1)) << mid.green();
        EXPECT_TRUE(near(mid.blue(), c.expected, 1)) << mid.blue();
        // Stretched over the whole shape space.
        EXPECT_TRUE(near(qRed(image.pixel(2, 2)), c.expected, 1));
        // The pixel near the opposite corner; together with the first one it shows that the small
        // picture reaches across the view.
        EXPECT_TRUE(near(qRed(image.pixel(497, 497)), c.expected, 1));
    }

    scene.clear();
    // A null picture must leave the white background untouched even at full opacity.
    view.referenceImage = QPixmap();
    view.referenceOpacity = 1.0f;
    EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(250, 250), QColor(255, 255, 255));
}

namespace {

// The extent of the pixels differing from white along one row or column through the window.
int run(const QImage& image, bool row, int fixed, int from, int to, int* first)
{
    int count = 0;
    *first = -1;
    // Both ends are included. With row set, fixed is y and x runs; otherwise fixed is x and y
    // runs.
    for (int v = from; v <= to; ++v) {
        const QRgb p = row ? image.pixel(v, fixed) : image.pixel(fixed, v);
        if (p != qRgb(255, 255, 255)) {
            // Only the first hit is kept, while the count goes on across gaps, so two separate
            // lines of one pixel give 2.
            if (*first < 0)
                *first = v;
            ++count;
        }
    }
    return count;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    // QRect's bottom() and right() are the last pixels inside, so the loops must include them; a
    // height of 16 gives 16 rows.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (near(c.red(), colour.red(), 2) && near(c.green(), colour.green(), 2)
                && near(c.blue(), colour.blue(), 2))
                ++count;
        }
    }
    return count;
}

} // namespace

TEST_F(ClippingViewTest, SelectedPolygonShowsItsOutlineAndVertexMarks)
{
    ManipulatablePolygonItem* polygon = selectedSquare();
    view.selectedPoint = 2;
    const QImage image = view.viewport()->grab().toImage();

    // Outline: grey 128 in difference mode over white.
    int first = 0;
    // Column 200 crosses the top edge near y = 100. The exact pixel is left open, and first passes
    // it on to the colour check.
    EXPECT_GE(run(image, false, 200, 95, 105, &first), 1);
    EXPECT_TRUE(near(qRed(image.pixel(200, first)), 127, 1)) << qRed(image.pixel(200, first));
    EXPECT_EQ(run(image, false, 200, 106, 290, &first), 0); // not filled

    // The mark around vertex 0 at (100, 100): sides 8 viewport pixels apart, from 4 before the vertex.
    for (bool row : { true, false }) {
        SCOPED_TRACE(row ? "across" : "down");
        EXPECT_EQ(run(image, row, 98, 90, 110, &first), 2);
        EXPECT_EQ(first, 96);
        // Starting at 97 skips the first side, so the only hit left is the second one.
        EXPECT_EQ(run(image, row, 98, 97, 110, &first), 1);
        EXPECT_EQ(first, 104);
    }
    EXPECT_TRUE(near(qRed(image.pixel(98, 96)), 127, 1));

    // The selected vertex's mark is orange (difference over white: 0, 63, 255); the others are grey.
    const QColor orange(0, 63, 255);
    // This area is centred on vertex 2 at (300, 300). The lower bound of 8 leaves the exact number
    // of mark pixels open.
    EXPECT_GT(countNear(image, QRect(292, 292, 16, 16), orange), 8);
    EXPECT_EQ(countNear(image, QRect(92, 92, 16, 16), orange), 0);
    EXPECT_EQ(countNear(image, QRect(292, 92, 16, 16), orange), 0);
    EXPECT_GT(countNear(image, QRect(292, 92, 16, 16), QColor(127, 127, 127)), 8);

    // No polygon selected, or two items: no marks.
    polygon->setSelected(false);
    EXPECT_EQ(countNear(view.viewport()->grab().toImage(), QRect(0, 0, 500, 500), QColor(127, 127, 127)), 0);
    // This rectangle has neither pen nor brush, so it adds a second selected item without adding
    // pixels.
    scene.addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::NoBrush), 0)->setSelected(true);
    polygon->setSelected(true);
    EXPECT_EQ(countNear(view.viewport()->grab().toImage(), QRect(0, 0, 500, 500), QColor(127, 127, 127)), 0);
}

// Paints everything together, picture, shapes and marks, and checks just the rough brightness at
// two places.
TEST_F(ClippingViewTest, LooksRightOverAReferencePicture)
{
    QImage reference(400, 300, QImage::Format_RGB32);
    reference.fill(QColor(200, 220, 240));
    for (int y = 0; y < reference.height(); ++y) {
        // A dark column every 40 of 400 pixels lands every 50 pixels in the view.
        for (int x = 0; x < reference.width(); x += 40)
            reference.setPixelColor(x, y, QColor(40, 40, 40));
    }
    view.referenceImage = QPixmap::fromImage(reference);
    scene.addEditableEllipse(QRectF(-100, -100, 200, 200), QPen(Qt::NoPen), QBrush(Qt::black), 0)
        ->setPos(700, 300);
    ManipulatablePolygonItem* polygon
        = scene.addEditablePolygon(poly({ { 150, 500 }, { 450, 550 }, { 400, 850 }, { 200, 800 } }),
            QPen(Qt::NoPen), QBrush(Qt::black), 0);
    polygon->setModes({ 0, 1, 1, 0 });
    polygon->setSelected(true);
    view.selectedPoint = 1;
    // The whole view is grabbed here instead of the viewport; without a frame and scroll bars the
    // pixel positions are the same.
    const QImage image = view.grab().toImage();
    // Darkened where the shapes are, lighter elsewhere.
    EXPECT_LT(qGray(image.pixel(350, 150)), 100);
    // This is scene (940, 940), outside both shapes. In the picture it is column 376, between the
    // dark ones at 360 and 400.
    EXPECT_GT(qGray(image.pixel(470, 470)), 150);
}
