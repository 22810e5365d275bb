/*
 * Drives the shape editor panel much as a user would and checks both directions: what the boxes
 * show for a shape, and what typed values do to it. Tests build a Panel, add shapes to its scene,
 * point the editor at one through show() and then type, click or call slots. Lengths and positions
 * in the boxes are fractions, 1.0 being 1000 scene units. Item positions are polar around (500,
 * 500), vertices around the item's origin, and angles are atan2(x, y), so 0 points down and 90 to
 * the right.
 */
#include "tests/common/TestUtil.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/widgets/GraphicsItemEditor.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGraphicsBlurEffect>
#include <QGroupBox>
#include <QMetaMethod>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A panel shown on screen, as the dock holds it, over a scene of its own.
struct Panel
{
    // Declared first and so destroyed last: the editor's pointer to a shape does not outlive the
    // scene that holds it.
    ClippingScene scene;
    GraphicsItemEditor editor;

    Panel()
    {
        // isVisible() is false while the window is hidden, and typing needs a window that is
        // shown, so the panel has to be up before a test starts. gtest does not allow ASSERT in a
        // constructor, hence EXPECT.
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    template <typename Box = QDoubleSpinBox> Box* box(const char* name) const
    {
        // A name with no match of type Box records a failure and returns null; ASSERT cannot be
        // used in a function that returns a value.
        auto* found = editor.findChild<Box*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QGroupBox* group(const char* name) const { return box<QGroupBox>(name); }

    void show(QAbstractGraphicsShapeItem* item, int vertex = 0)
    {
        // Both fields are set before updateUI(), which fills the boxes from them.
        editor.currentItem = item;
        editor.currentVertexIndex = vertex;
        editor.updateUI();
    }

    // Types a number into a box as a user does and finishes it with Return.
    void type(const char* name, double value, int decimals = 4)
    {
        // The common base class lets one helper serve integer and double boxes. A failed ASSERT
        // leaves just this method; the calling test runs on.
        QAbstractSpinBox* field = box<QAbstractSpinBox>(name);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isEnabled()) << name;
        field->setFocus();
        field->selectAll();
        // Typed in the box's own locale, whose decimal separator may be a comma. The selection
        // makes the digits replace the old text. Integer boxes need decimals = 0.
        QTest::keyClicks(field, field->locale().toString(value, 'f', decimals));
        // Return finishes the edit even when the number has not changed; the blur test depends on
        // this when it types 0 over 0.
        QTest::keyClick(field, Qt::Key_Return);
    }

    ManipulatablePolygonItem* triangle()
    {
        auto* polygon = scene.addEditablePolygon(QPolygonF({ { 300, 400 }, { -200, 0 }, { 0, -100 } }),
            QPen(Qt::NoPen), QBrush(QColor(10, 20, 30)), 0);
        // Two modes for three vertices: vertex 2 has none stored, so rounding it has to extend the
        // list.
        polygon->setModes({ 0, 2 });
        return polygon;
    }
};

} // namespace

TEST(GraphicsItemEditor, WithoutAShapeTheGroupsAreDisabledAndNoEditDoesAnything)
{
    Panel panel;
    EXPECT_EQ(panel.group("gb_item")->title(), QStringLiteral("[ItemType]"));
    for (const char* name : { "gb_general", "gb_transform", "gb_item" })
        EXPECT_FALSE(panel.group(name)->isEnabled()) << name;
    EXPECT_FALSE(panel.box<QWidget>("cb_shapeType")->isVisible());
    EXPECT_TRUE(panel.box<QWidget>("sw_shapeSettings")->isVisible());

    // Every edit slot, called directly, leaves a shape that is not shown untouched.
    EditableRectangleItem* rect
        = panel.scene.addEditableRect(QRectF(-50, -50, 100, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    rect->setPos(100, 200);
    int changes = 0;
    QObject::connect(&panel.scene, &QGraphicsScene::changed, [&changes] { ++changes; });
    // QGraphicsScene emits changed() from the event loop, not at once. The signals for adding and
    // moving the rectangle are drained here and the count is reset, so they are not mistaken for
    // the work of a slot.
    QCoreApplication::processEvents();
    changes = 0;
    const QMetaObject* meta = panel.editor.metaObject();
    int slotCount = 0;
    // methodOffset() skips the inherited methods, so the loop visits the editor's own, private
    // slots included.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot)
            continue;
        ++slotCount;
        // invoke() returns false when it is given too few arguments, so a slot with a second
        // parameter would be reported here.
        if (method.parameterCount() == 0)
            EXPECT_TRUE(method.invoke(&panel.editor, Qt::DirectConnection)) << method.name().constData();
        else
            EXPECT_TRUE(method.invoke(&panel.editor, Qt::DirectConnection, Q_ARG(bool, true)));
    }
    // Without this count a loop that found no slots would pass. Adding a slot to the editor means
    // changing the number.
    EXPECT_EQ(slotCount, 12);
    // Delivers any changed() the slots caused; without this pass the count would still be 0
    // whatever they did.
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(rect->pos(), QPointF(100, 200));
    EXPECT_EQ(rect->graphicsEffect(), nullptr);
    EXPECT_EQ(rect->brush().color(), QColor(Qt::black));
}

TEST(GraphicsItemEditor, PositionIsShownAsFractionsAndAsPolarAroundTheCentre)
{
    struct Case
    {
        QPointF position;
        double angle, distance;
    };
    // For (200, 100) the offset from the centre is (-0.3, -0.4), so the distance is 0.5 and the
    // angle shows as -143.13, rounded to two decimals. On the centre itself atan2(0, 0) gives 0.
    const Case cases[] = {
        { { 500, 500 }, 0, 0 }, { { 1000, 500 }, 90, 0.5 }, { { 500, 1000 }, 0, 0.5 },
        { { 500, 0 }, 180, 0.5 }, { { 200, 100 }, -143.13, 0.5 }, // atan2(-0.3, -0.4)
    };
    Panel panel;
    EditableEllipseItem* ellipse
        = panel.scene.addEditableEllipse(QRectF(-100, -50, 200, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(c.position.x()).arg(c.position.y()).toStdString());
        ellipse->setPos(c.position);
        panel.show(ellipse);
        EXPECT_DOUBLE_EQ(panel.box("sb_x")->value(), c.position.x() / 1000);
        EXPECT_DOUBLE_EQ(panel.box("sb_y")->value(), c.position.y() / 1000);
        EXPECT_DOUBLE_EQ(panel.box("sb_angle")->value(), c.angle);
        EXPECT_DOUBLE_EQ(panel.box("sb_distance")->value(), c.distance);
    }
    EXPECT_TRUE(panel.group("gb_general")->isEnabled());
    EXPECT_EQ(panel.group("gb_item")->title(), QStringLiteral("Ellipse"));
    EXPECT_DOUBLE_EQ(panel.box("sb_ellipseWidth")->value(), 0.2);
    EXPECT_DOUBLE_EQ(panel.box("sb_ellipseHeight")->value(), 0.1);
    EXPECT_TRUE(panel.box("sb_ellipseWidth")->isVisible());
}

TEST(GraphicsItemEditor, PolarEditsPlaceTheShapeAroundTheCentre)
{
    Panel panel;
    EditableRectangleItem* rect
        = panel.scene.addEditableRect(QRectF(-50, -50, 100, 100), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    rect->setPos(800, 300);
    panel.show(rect);
    panel.type("sb_distance", 0);
    // Distance 0 puts the shape on the centre whatever the angle box holds.
    EXPECT_EQ(rect->pos(), QPointF(500, 500));

    // 0.5 + 0.3 cos 30° = 0.7598076..., which the box shows rounded to 0.7598: the shape takes that.
    panel.type("sb_distance", 0.3);
    panel.type("sb_angle", 30, 2);
    EXPECT_NEAR(rect->pos().x(), 650, 1e-9);
    EXPECT_NEAR(rect->pos().y(), 759.8, 1e-9);
    EXPECT_DOUBLE_EQ(panel.box("sb_y")->value(), 0.7598);

    panel.type("sb_x", 0.25);
    panel.type("sb_y", 0.4);
    EXPECT_EQ(rect->pos(), QPointF(250, 400));
    // Cartesian edits refresh the polar boxes too. The offset is now (-0.25, -0.1), so the
    // distance is about 0.2693 and the angle about -111.80; the tolerances allow for the rounding
    // in the boxes.
    EXPECT_NEAR(panel.box("sb_distance")->value(), std::hypot(0.25, 0.1), 1e-4);
    EXPECT_NEAR(panel.box("sb_angle")->value(), std::atan2(-0.25, -0.1) * 180 / M_PI, 0.01);
}

TEST(GraphicsItemEditor, VertexFieldsFollowTheVertexIndex)
{
    struct Case
    {
        int vertex;
        bool enabled;
        double x, y, angle, distance;
        bool rounded;
    };
    // The checkbox is ticked for mode 2 but not for 0, -1 or a missing entry. Vertex 0 at (300,
    // 400) gives atan2(0.3, 0.4) = 36.87 and distance 0.5, with no offset by 500. Index 4 equals
    // the vertex count and is the first one out of range.
    const Case cases[] = {
        { 0, true, 0.3, 0.4, 36.87, 0.5, false }, // mode 0
        { 1, true, -0.2, 0, -90, 0.2, true }, // mode 2
        { 2, true, 0, -0.1, 180, 0.1, false }, // mode -1
        { 3, true, 0.1, 0.1, 45, 0.1414, false }, // no mode stored
        { 4, false, 0, 0, 0, 0, false },
        { -1, false, 0, 0, 0, 0, false },
    };
    Panel panel;
    ManipulatablePolygonItem* polygon
        = panel.scene.addEditablePolygon(QPolygonF({ { 300, 400 }, { -200, 0 }, { 0, -100 }, { 100, 100 } }),
            QPen(Qt::NoPen), QBrush(Qt::black), 0);
    polygon->setModes({ 0, 2, -1 });
    // One panel serves all the cases, so the rows out of range also check that the values of
    // vertex 3 are cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertex);
        panel.show(polygon, c.vertex);
        EXPECT_EQ(panel.group("gb_item")->title(), QStringLiteral("Polygon"));
        for (const char* name : { "sb_point_x", "sb_point_y", "sb_point_angle", "sb_point_distance" })
            EXPECT_EQ(panel.box<QWidget>(name)->isEnabled(), c.enabled) << name;
        auto* rounded = panel.box<QCheckBox>("cb_polygon_rounded");
        EXPECT_EQ(rounded->isEnabled(), c.enabled);
        EXPECT_EQ(rounded->isChecked(), c.rounded);
        EXPECT_DOUBLE_EQ(panel.box("sb_point_x")->value(), c.x);
        EXPECT_DOUBLE_EQ(panel.box("sb_point_y")->value(), c.y);
        EXPECT_DOUBLE_EQ(panel.box("sb_point_angle")->value(), c.angle);
        EXPECT_DOUBLE_EQ(panel.box("sb_point_distance")->value(), c.distance);
    }
    // A vertex index outside the polygon leaves it as it is whatever the slots are asked.
    const QPolygonF before = polygon->polygon();
    for (int vertex : { 4, -1 }) {
        SCOPED_TRACE(vertex);
        panel.show(polygon, vertex);
        // Called directly, because the fields are disabled and type() would stop at them.
        panel.editor.onPointCartesianEdited();
        panel.editor.onPointPolarEdited();
        panel.editor.on_cb_polygon_rounded_clicked(true);
        EXPECT_EQ(polygon->polygon(), before);
        // Also shows that displaying vertices 1 and 2 kept their stored 2 and -1 instead of
        // writing back 1 and 0.
        EXPECT_EQ(polygon->modes(), (std::vector<int> { 0, 2, -1, 0 }));
    }
}

TEST(GraphicsItemEditor, TypedFieldsChangeTheShape)
{
    Panel panel;
    ManipulatablePolygonItem* polygon = panel.triangle();
    panel.show(polygon, 2);

    panel.type("sb_point_x", 0.1);
    // The vertex started at (0, -100): 0.1 becomes x = 100 and y keeps its value.
    EXPECT_EQ(polygon->polygon().at(2), QPointF(100, -100));
    EXPECT_NEAR(panel.box("sb_point_distance")->value(), std::sqrt(0.02), 1e-4);
    // The vertex takes the computed position, not the one the boxes show rounded.
    panel.type("sb_point_distance", 0.3);
    panel.type("sb_point_angle", 30, 2);
    // x = 300 sin 30° = 150 and y = 300 cos 30° = 259.8076. The rounded 0.2598 would give 259.8
    // and miss the 1e-9 tolerance. An item's position differs: it does take the rounded value.
    EXPECT_NEAR(polygon->polygon().at(2).x(), 150, 1e-9);
    EXPECT_NEAR(polygon->polygon().at(2).y(), 300 * std::cos(M_PI / 6), 1e-9);
    EXPECT_DOUBLE_EQ(panel.box("sb_point_y")->value(), 0.2598);
    EXPECT_EQ(polygon->polygon().at(0), QPointF(300, 400)) << "the other vertices stay";

    QTest::mouseClick(panel.box<QCheckBox>("cb_polygon_rounded"), Qt::LeftButton);
    // Ticking stores 1 and unticking stores 0 at the shown vertex; the 2 at vertex 1 stays.
    EXPECT_EQ(polygon->modes(), (std::vector<int> { 0, 2, 1 }));
    QTest::mouseClick(panel.box<QCheckBox>("cb_polygon_rounded"), Qt::LeftButton);
    EXPECT_EQ(polygon->modes(), (std::vector<int> { 0, 2, 0 }));

    panel.type("sb_red", 200, 0);
    panel.type("sb_blue", 7, 0);
    // Green was not typed and keeps the 20 from triangle().
    EXPECT_EQ(polygon->brush().color(), QColor(200, 20, 7));
    EXPECT_EQ(polygon->brush().style(), Qt::SolidPattern);
    panel.type("sb_rotation", 30, 2);
    EXPECT_DOUBLE_EQ(polygon->rotation(), 30);
    panel.type("sb_scale", 2.5);
    EXPECT_DOUBLE_EQ(polygon->scale(), 2.5);

    // Ellipse and rectangle keep their centre at the item's origin.
    EditableEllipseItem* ellipse
        = panel.scene.addEditableEllipse(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    panel.show(ellipse);
    panel.type("sb_ellipseWidth", 0.3);
    panel.type("sb_ellipseHeight", 0.1);
    // The rect began with its corner at the origin; the size edits recentre it, so width 0.3 runs
    // from -150 to 150.
    EXPECT_EQ(ellipse->rect(), QRectF(-150, -50, 300, 100));
    EditableRectangleItem* rect
        = panel.scene.addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    panel.show(rect);
    EXPECT_EQ(panel.group("gb_item")->title(), QStringLiteral("Rectangle"));
    panel.type("sb_rectangleWidth", 0.3);
    panel.type("sb_rectangleHeight", 0.2);
    EXPECT_EQ(rect->rect(), QRectF(-150, -100, 300, 200));
    EXPECT_EQ(ellipse->rect(), QRectF(-150, -50, 300, 100)) << "only the shown shape changes";
}

TEST(GraphicsItemEditor, BlurAlwaysInstallsAnEffect)
{
    Panel panel;
    EditableEllipseItem* ellipse
        = panel.scene.addEditableEllipse(QRectF(-10, -10, 20, 20), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    ellipse->setPos(500, 500);
    panel.show(ellipse);
    EXPECT_EQ(panel.box<QSpinBox>("sb_blur")->value(), 0);
    // Showing the shape must not install an effect by itself.
    ASSERT_EQ(ellipse->graphicsEffect(), nullptr);

    panel.type("sb_blur", 0, 0);
    auto* blur = qobject_cast<QGraphicsBlurEffect*>(ellipse->graphicsEffect());
    ASSERT_NE(blur, nullptr) << "radius 0 installs an effect too";
    EXPECT_EQ(blur->blurRadius(), 0);

    panel.type("sb_blur", 12, 0);
    // Looked up again, because installing a new effect on an item deletes the old one and would
    // leave the earlier pointer dangling.
    blur = qobject_cast<QGraphicsBlurEffect*>(ellipse->graphicsEffect());
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->blurRadius(), 12);

    // A fractional radius shows cut to an integer.
    blur->setBlurRadius(7.9);
    panel.show(ellipse);
    EXPECT_EQ(panel.box<QSpinBox>("sb_blur")->value(), 7);

    panel.show(panel.triangle(), 1);
}

TEST(GraphicsItemEditor, StepsStopAtTheLimitsOfScalePositionAndVertex)
{
    struct Case
    {
        const char* box;
        double typed;
        Qt::Key key;
        // Reads the edited property back from the shape, so the check does not rest on what the
        // box shows.
        std::function<double(ManipulatablePolygonItem*)> applied;
        double expected;
    };
    const Case cases[] = {
        { "sb_scale", 0, Qt::Key_Down, [](ManipulatablePolygonItem* p) { return p->scale(); }, 0 },
        { "sb_x", 99.9999, Qt::Key_Up, [](ManipulatablePolygonItem* p) { return p->pos().x(); }, 99999.9 },
        { "sb_y", -99.9999, Qt::Key_Down, [](ManipulatablePolygonItem* p) { return p->pos().y(); },
            -99999.9 },
        { "sb_point_x", 99.9999, Qt::Key_Up,
            [](ManipulatablePolygonItem* p) { return p->polygon().at(0).x(); }, 99999.9 },
        { "sb_point_y", -99.9999, Qt::Key_Down,
            [](ManipulatablePolygonItem* p) { return p->polygon().at(0).y(); }, -99999.9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        Panel panel;
        ManipulatablePolygonItem* polygon = panel.triangle();
        panel.show(polygon, 0);
        panel.type(c.box, c.typed);
        QAbstractSpinBox* field = panel.box<QAbstractSpinBox>(c.box);
        // The typed value already sits at the limit, so this step has to be clamped: 99.9999 stays
        // and reaches the shape as 99999.9 units. The Return after it finishes the edit.
        QTest::keyClick(field, c.key);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_NEAR(c.applied(polygon), c.expected, 1e-6);
    }
}
