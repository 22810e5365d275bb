/*
 * Tests how the position finder presents markers, first as label texts and as control point
 * clouds, then as items in its graphics scene. The scene tests draw one fixed set of markers and
 * find the resulting groups again by position, which is the marker's pixel plus 0.5. The picture,
 * the scene and the screen have different sizes in the fixture, so a mix-up between their
 * coordinates shows in the numbers. The last test sends real mouse events through a view to check
 * placing and dragging.
 */
#include "ui/recognition/FinderLabels.h"
#include "ui/recognition/widgets/CposFinderGraphicsScene.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Stands for a coordinate that has not been measured.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The numbers are the values of Marker::type. Type 2 has no name here but is labelled like
// Hotspot, as the label test shows.
enum MarkerType {
    UserMarked = 0,
    Hotspot = 1,
    Checkerboard = 3,
    CodeMarker = 4,
    CodedLed = 5,
    Corner = 6,
    Solid = 7
};

// Sets only what the labels need; all other fields keep the defaults of Marker, and callers fill
// in positions themselves.
Marker marker(int code, int type, bool marked, const char* name)
{
    Marker m;
    m.code = code;
    m.type = type;
    m.flag = marked;
    m.name = name;
    return m;
}

// Hotspot 12 marked with its measurement and reprojection, 13 only reprojected (a UTF-8 name), 14
// reprojected at x = 0 (none), user marker 15 not measured.
std::map<int, Marker> markers()
{
    std::map<int, Marker> all;
    Marker m = marker(12, Hotspot, true, "P12");
    m.x = 100;
    m.y = 50;
    m.sx = 21;
    m.sy = 11;
    m.mx = 101.25;
    m.my = 49.5;
    m.reprojectedX = 110;
    m.reprojectedY = 60;
    all[12] = m;
    // The whole marker is replaced, so no position or measurement of 12 carries over to 13.
    m = marker(13, Hotspot, false, "S\xc3\xa4ule");
    m.reprojectedX = 300;
    m.reprojectedY = 200;
    all[13] = m;
    m = marker(14, Hotspot, false, "P14");
    m.reprojectedX = 0;
    m.reprojectedY = 250;
    all[14] = m;
    m = marker(15, UserMarked, true, "P15");
    m.x = 400;
    m.y = 300;
    m.mx = m.my = kNaN;
    all[15] = m;
    return all;
}

// Finds the group at a scene position, or gives null if there is none. It returns the first match,
// so the markers used here must lie at different places.
QGraphicsItemGroup* groupAt(QGraphicsScene& scene, const QPointF& at)
{
    for (QGraphicsItem* item : scene.items())
        if (auto* group = qgraphicsitem_cast<QGraphicsItemGroup*>(item))
            if (std::abs(group->pos().x() - at.x()) < 1e-9 && std::abs(group->pos().y() - at.y()) < 1e-9)
                return group;
    return nullptr;
}

// Collects plain and rich text children alike, so a test need not know which kind an item uses.
// The group must not be null.
QStringList texts(const QGraphicsItemGroup* group)
{
    QStringList all;
    for (QGraphicsItem* child : group->childItems()) {
        if (auto* simple = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(child))
            all << simple->text();
        if (auto* rich = qgraphicsitem_cast<QGraphicsTextItem*>(child))
            all << rich->toPlainText();
    }
    return all;
}

class FinderSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        drawing.picture = QPixmap(640, 480);
        drawing.picture.fill(Qt::darkGray);
        drawing.pictureTime = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30));
        // Twice the picture's 640 x 480, so the picture has to be stretched by 2. The view scale
        // of 0.5 in turn means that two scene pixels make one screen pixel.
        drawing.modelSize = QSizeF(1280, 960);
        drawing.viewScale = 0.5f;
    }

    CposFinderGraphicsScene scene;
    CposFinderGraphicsScene::Drawing drawing;
};

TEST(FinderLabels, TypesNamesAndTheReprojectionLayer)
{
    struct Case
    {
        int type;
        const char* plain;
        const char* named;
    };
    const Case cases[] = {
        { UserMarked, "12 (user)", "P12 12 (user)" },
        { Hotspot, "12 (o)", "P12 12 (o)" },
        { 2, "12 (o)", "P12 12 (o)" },
        { Checkerboard, "12 (+)", "P12 12 (+)" },
        { CodeMarker, "12 (m)", "P12 12 (m)" },
        { CodedLed, "12 (LED)", "P12 12 (LED)" },
        { Corner, "12 (c)", "P12 12 (c)" },
        { Solid, "12 (3D)", "P12 12 (3D)" },
        { 8, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Marker m = marker(12, c.type, true, "P12");
        EXPECT_EQ(finder::markerLabel(m, false), QLatin1String(c.plain));
        EXPECT_EQ(finder::markerLabel(m, true), QLatin1String(c.named));
    }
    // A marked point already has its name at the marker, so its reprojection shows the bare code;
    // an unmarked one gets the name, if wanted, and a question mark.
    EXPECT_EQ(finder::reprojectionLabel(marker(12, Hotspot, true, "P12"), true), QStringLiteral("12"));
    EXPECT_EQ(finder::reprojectionLabel(marker(13, Hotspot, false, "S\xc3\xa4ule"), true),
        QString::fromUtf8("S\xc3\xa4ule 13 (?)"));
    EXPECT_EQ(finder::reprojectionLabel(marker(13, Hotspot, false, "P13"), false), QStringLiteral("13 (?)"));
    // A name is text, not a format.
    EXPECT_EQ(finder::markerLabel(marker(12, Hotspot, true, "%1"), true), QStringLiteral("%1 12 (o)"));
}

TEST(FinderLabels, ControlPointsInMetresSplitBySelection)
{
    std::map<int, TcontrolPoint> points;
    for (int code : { 7, 3, 12 }) {
        TcontrolPoint p;
        p.code = code;
        p.x = 1000.0 * code;
        p.y = -2500.0;
        p.z = 250.0;
        p.name = code == 12 ? "S\xc3\xa4ule" : "P";
        points[code] = p;
    }
    // Code 99 has no control point and must be passed over without leaving an empty entry.
    const finder::ControlPointClouds clouds = finder::controlPointClouds(points, { 12, 99 });
    ASSERT_EQ(clouds.selected.points.size(), 1u);
    // Millimetres become metres: 1000 * 12 = 12000 gives 12, and -2500 gives -2.5.
    EXPECT_EQ(clouds.selected.points[0].x, 12.0);
    EXPECT_EQ(clouds.selected.points[0].y, -2.5);
    EXPECT_EQ(clouds.selected.points[0].z, 0.25);
    EXPECT_EQ(clouds.selected.labels, QStringList { QString::fromUtf8("S\xc3\xa4ule 12") });
    ASSERT_EQ(clouds.others.points.size(), 2u);
    EXPECT_EQ(clouds.others.points[0].x, 3.0);
    // The points were inserted as 7, 3, 12 but come out by ascending code, in the order of the
    // map.
    EXPECT_EQ(clouds.others.labels, QStringList({ "P 3", "P 7" }));
}

TEST_F(FinderSceneTest, MarkingsSitOnPixelCentresAtAConstantScreenSize)
{
    scene.drawMarkers(markers(), drawing);
    EXPECT_EQ(scene.sceneRect(), QRectF(0, 0, 1280, 960));
    QGraphicsPixmapItem* picture = nullptr;
    for (QGraphicsItem* item : scene.items())
        if (auto* pixmap = qgraphicsitem_cast<QGraphicsPixmapItem*>(item))
            picture = pixmap;
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->zValue(), 0);
    EXPECT_EQ(picture->sceneBoundingRect(), QRectF(0, 0, 1280, 960));

    QGraphicsItemGroup* hotspot = groupAt(scene, QPointF(100.5, 50.5));
    ASSERT_TRUE(hotspot);
    // Item data 0 holds the marker's code, which links the group back to its marker.
    EXPECT_EQ(hotspot->data(0).toInt(), 12);
    EXPECT_TRUE(hotspot->flags() & QGraphicsItem::ItemIsMovable);
    EXPECT_TRUE(hotspot->flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_EQ(hotspot->zValue(), 1);
    // The inverse of the view scale, 1 / 0.5 = 2, so the marking keeps its size on screen.
    EXPECT_EQ(hotspot->scale(), 2.0);
    EXPECT_EQ(texts(hotspot), QStringList { "P12 12 (o)" });
    for (QGraphicsItem* child : hotspot->childItems()) {
        if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(child)) {
            // The grey pen tells the extent from the label's box. The half sizes are whole
            // numbers, 21 / 2 = 10 and 11 / 2 = 5, which puts the corner at (100 - 10, 50 - 5) =
            // (90, 45).
            if (rect->pen().color() != QColor(192, 192, 192))
                continue; // the label's box
            // The extent in scene pixels: corner (x - hw, y - hh), size (width, height).
            EXPECT_EQ(rect->sceneBoundingRect(), QRectF(90, 45, 21, 11));
            // A cosmetic pen keeps its line width on screen although the group is scaled by 2.
            EXPECT_TRUE(rect->pen().isCosmetic());
        }
        if (auto* label = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(child)) {
            // Positions inside the group are in screen pixels, so the half sizes 10 and 5 are
            // multiplied by the view scale; the further 20 lift the label above the extent. The
            // result is (-5, -22.5).
            EXPECT_EQ(label->pos(), QPointF(-10 * 0.5, -5 * 0.5 - 20));
        }
    }

    // The measurement is a group of its own, half a pixel on from (101.25, 49.5).
    ASSERT_TRUE(groupAt(scene, QPointF(101.75, 50.0))) << "measured cross";
    QGraphicsItemGroup* user = groupAt(scene, QPointF(400.5, 300.5));
    ASSERT_TRUE(user);
    EXPECT_EQ(texts(user), QStringList { "P15 15 (user)" });

    QGraphicsItemGroup* marked = groupAt(scene, QPointF(110.5, 60.5));
    ASSERT_TRUE(marked);
    EXPECT_EQ(texts(marked), QStringList { "12" });
    // The marker itself can be selected already, so the reprojection of a marked point stays
    // passive; that of an unmarked one can be picked.
    EXPECT_FALSE(marked->flags() & QGraphicsItem::ItemIsSelectable);
    QGraphicsItemGroup* unmarked = groupAt(scene, QPointF(300.5, 200.5));
    ASSERT_TRUE(unmarked);
    EXPECT_EQ(texts(unmarked), QStringList { QString::fromUtf8("S\xc3\xa4ule 13 (?)") });
    EXPECT_TRUE(unmarked->flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_EQ(unmarked->data(0).toInt(), 13);
    EXPECT_FALSE(groupAt(scene, QPointF(0.5, 250.5))) << "x = 0 is no reprojection";

    // The time sits at the picture's own size, its lower right corner 5 screen pixels inside.
    QGraphicsItemGroup* time = groupAt(scene, QPointF(640, 480));
    ASSERT_TRUE(time);
    EXPECT_EQ(texts(time), QStringList { drawing.pictureTime.toString(Qt::TextDate) });
    // Five screen pixels are 5 / 0.5 = 10 scene pixels, so the corner lies at (640 - 10, 480 -
    // 10).
    EXPECT_EQ(time->childItems().front()->sceneBoundingRect().bottomRight(), QPointF(630, 470));
}

TEST_F(FinderSceneTest, OptionsDropNamesReprojectionsAndTheTime)
{
    drawing.drawNames = false;
    drawing.showReprojection = false;
    // An invalid time stands for no time, and then no group may appear at the picture's corner.
    drawing.pictureTime = QDateTime();
    scene.drawMarkers(markers(), drawing);
    ASSERT_TRUE(groupAt(scene, QPointF(100.5, 50.5)));
    EXPECT_EQ(texts(groupAt(scene, QPointF(100.5, 50.5))), QStringList { "12 (o)" });
    EXPECT_FALSE(groupAt(scene, QPointF(110.5, 60.5)));
    EXPECT_FALSE(groupAt(scene, QPointF(300.5, 200.5)));
    EXPECT_FALSE(groupAt(scene, QPointF(640, 480)));
    drawing.showReprojection = true;
    scene.drawMarkers(markers(), drawing);
    // Names are still switched off, so the reprojection that is back shows only code and question
    // mark.
    EXPECT_EQ(texts(groupAt(scene, QPointF(300.5, 200.5))), QStringList { "13 (?)" });
}

TEST_F(FinderSceneTest, ALiveFrameReplacesThePictureAtTheModelsSize)
{
    // Before the first drawing there is no picture item to replace, which is reported as false.
    EXPECT_FALSE(scene.replacePicture(drawing.picture, drawing.modelSize));
    scene.drawMarkers(markers(), drawing);
    QPixmap frame(320, 240);
    frame.fill(Qt::white);
    ASSERT_TRUE(scene.replacePicture(frame, drawing.modelSize));
    int pictures = 0;
    for (QGraphicsItem* item : scene.items())
        if (auto* pixmap = qgraphicsitem_cast<QGraphicsPixmapItem*>(item)) {
            ++pictures;
            EXPECT_EQ(pixmap->pixmap().size(), QSize(320, 240));
            // A frame of 320 x 240 is stretched by 4 to cover the same scene area, so the markers
            // still fit the picture.
            EXPECT_EQ(pixmap->sceneBoundingRect(), QRectF(0, 0, 1280, 960));
        }
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(groupAt(scene, QPointF(100.5, 50.5))) << "markers stay";
}

TEST_F(FinderSceneTest, DoubleClickGivesThePixelAndLeftDragsReportEveryMove)
{
    // With a scale of 1 and an untransformed view, a mouse move of one pixel is one scene pixel,
    // which keeps the drag numbers below simple.
    drawing.viewScale = 1.0f;
    scene.drawMarkers(markers(), drawing);
    QGraphicsView view(&scene);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy placed(&scene, &CposFinderGraphicsScene::setMarker);
    QSignalSpy dragged(&scene, &CposFinderGraphicsScene::dragged);

    const QPoint free = view.mapFromScene(QPointF(250.7, 120.2));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, free);
    ASSERT_EQ(placed.count(), 1);
    // mapFromScene() rounds to whole viewport pixels, so the expected pixel is worked out from the
    // point really clicked and not from 250.7 and 120.2.
    const QPointF clicked = view.mapToScene(free);
    EXPECT_EQ(placed.front(), QVariantList({ int(clicked.x()), int(clicked.y()) }));

    // Press on marker 12, move twice with the button held: the group follows and both moves report.
    QGraphicsItemGroup* hotspot = groupAt(scene, QPointF(100.5, 50.5));
    ASSERT_TRUE(hotspot);
    const QPoint start = view.mapFromScene(QPointF(100.5, 50.5));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(hotspot->isSelected());
    for (const QPoint& to : { start + QPoint(5, 3), start + QPoint(12, 8) }) {
        // A move has no button that caused it, hence NoButton first; the left button is given as
        // held, which is what makes the move a drag.
        QMouseEvent move(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }
    EXPECT_EQ(dragged.count(), 2);
    // The group follows by the whole distance from the press: 100.5 + 12 = 112.5 and 50.5 + 8 =
    // 58.5.
    EXPECT_EQ(hotspot->pos(), QPointF(112.5, 58.5));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(12, 8));
    // Without the button nothing is dragged.
    QMouseEvent hover(QEvent::MouseMove, start, view.viewport()->mapToGlobal(start), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &hover);
    EXPECT_EQ(dragged.count(), 2);
}

} // namespace
