/*
 * Checks the outline the polygon item builds from its vertices and one mode per vertex, where 0
 * makes a corner and 1 a smooth vertex. Several tests set vertices and modes, take shape(), break
 * it into cubics with segments() and check the control points by geometry. When no neighbouring
 * vertices coincide, n vertices give n segments starting at vertex 1, so segment k runs from
 * vertex k + 1 to k + 2, modulo n. Other tests cover the mode list, lookups through the scene's
 * index, and painting.
 */
#include "tests/common/TestUtil.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/ManipulatablePolygonItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

// The path's cubic segments as (start, c1, c2, end).
struct Segment
{
    QPointF start, c1, c2, end;
};

// Move and line elements just advance the current point, so an edge drawn with lineTo would be
// missing from the result and from the counts the tests make.
std::vector<Segment> segments(const QPainterPath& path)
{
    std::vector<Segment> result;
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            // QPainterPath stores a cubic as three elements: the CurveToElement holds the first
            // control point, the next two hold the second control point and the end. The loop then
            // skips those two.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            result.push_back({ current, QPointF(e), QPointF(c2), QPointF(end) });
            current = QPointF(end);
            i += 2;
        } else {
            current = QPointF(e);
        }
    }
    return result;
}

// Zero when a and b are parallel. Divided by the length of b, it is the signed distance of point a
// from the line along b, which is how the tangent test uses it.
double cross(const QPointF& a, const QPointF& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

double norm(const QPointF& a)
{
    return std::hypot(a.x(), a.y());
}

// A polygon that is not convex, with edges of quite different lengths.
QPolygonF arrow()
{
    // The outline turns inward at (400, 150) and (300, 300).
    return poly({ { 100, 100 }, { 400, 150 }, { 600, 120 }, { 500, 400 }, { 300, 300 }, { 150, 450 } });
}

} // namespace

TEST(ManipulatablePolygonItem, TypeCodeTellsTheKindApart)
{
    ManipulatablePolygonItem item(arrow());
    EXPECT_EQ(item.type(), 65537);
    EXPECT_TRUE(item.modes() == std::vector<int>(6, 0)); // a new polygon has no modes: all corners
}

TEST(ManipulatablePolygonItem, FewerThanTwoVerticesGiveThePlainPolygon)
{
    // The extra parentheses keep this from being parsed as a function declaration.
    ManipulatablePolygonItem none((QPolygonF()));
    EXPECT_EQ(none.shape().elementCount(), 0);
    ManipulatablePolygonItem one(poly({ { 5, 6 } }));
    // The mode makes no difference here: a single vertex yields one element and no curve.
    one.setModes({ 1 });
    const QPainterPath path = one.shape();
    ASSERT_EQ(path.elementCount(), 1);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(5, 6));
    EXPECT_FALSE(one.contains(QPointF(5, 6)));
}

TEST(ManipulatablePolygonItem, AllCornersFillExactlyThePlainPolygon)
{
    const QPolygonF vertices = arrow();
    ManipulatablePolygonItem item(vertices);
    const QPainterPath path = item.shape();
    EXPECT_EQ(QPointF(path.elementAt(0)), vertices[1]); // the outline starts at the second vertex
    const std::vector<Segment> s = segments(path);
    // One segment per edge, the closing one included; straight edges are cubics as well.
    ASSERT_EQ(s.size(), size_t(vertices.size()));
    for (const Segment& seg : s) {
        // Straight: both control points on the chord.
        const QPointF chord = seg.end - seg.start;
        // The cross product grows with the square of the length, so the limit is scaled by it: for
        // a chord of length 100 it is 0.01.
        EXPECT_NEAR(cross(seg.c1 - seg.start, chord), 0.0, 1e-6 * norm(chord) * norm(chord));
        EXPECT_NEAR(cross(seg.c2 - seg.start, chord), 0.0, 1e-6 * norm(chord) * norm(chord));
    }
    EXPECT_EQ(s.back().end, vertices[1]);

    // The fixed seed repeats the same points on each run. The range 50 to 650 frames the arrow,
    // which spans 100 to 600 by 100 to 450, so points fall both inside and outside.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(50, 650);
    for (int i = 0; i < 2000; ++i) {
        const QPointF p(coordinate(random), coordinate(random));
        EXPECT_EQ(item.contains(p), vertices.containsPoint(p, Qt::OddEvenFill)) << p.x() << " " << p.y();
    }
}

TEST(ManipulatablePolygonItem, TwoCornersEncloseNothing)
{
    ClippingScene scene;
    scene.addEditablePolygon(poly({ { 100, 100 }, { 900, 900 } }), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    QImage image(200, 200, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it needs the fill. The outline runs along the
    // diagonal and back, covers no area and has no pen, so rendering must leave the white
    // untouched.
    image.fill(Qt::white);
    scene.renderToImage(&image);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << " " << y;
}

TEST(ManipulatablePolygonItem, SmoothSquareBulgesThroughItsCorners)
{
    ManipulatablePolygonItem item(poly({ { 0, 0 }, { 100, 0 }, { 100, 100 }, { 0, 100 } }));
    item.setModes({ 1, 1, 1, 1 });
    const std::vector<Segment> s = segments(item.shape());
    ASSERT_EQ(s.size(), 4u);
    // The last segment runs 0 -> 1 along the top edge; its tangents follow the diagonals.
    const Segment& top = s[3];
    EXPECT_EQ(top.start, QPointF(0, 0));
    EXPECT_EQ(top.end, QPointF(100, 0));
    EXPECT_NEAR(top.c1.x(), 16.6666665, 1e-6);
    EXPECT_NEAR(top.c1.y(), -16.6666665, 1e-6);
    EXPECT_NEAR(top.c2.x(), 83.3333335, 1e-6);
    EXPECT_NEAR(top.c2.y(), -16.6666665, 1e-6);
    // With both control points 16.67 above the edge the curve peaks at three quarters of that,
    // 12.5, so a point 10 above the edge is inside.
    EXPECT_TRUE(item.contains(QPointF(50, -10))); // beyond the square
    EXPECT_LT(item.boundingRect().top(), -10);
}

TEST(ManipulatablePolygonItem, SmoothVerticesHaveTangentsAlongTheirNeighboursChord)
{
    const QPolygonF v = arrow();
    const int n = v.size();
    ManipulatablePolygonItem item(v);
    // Covers smooth to corner, corner to smooth and, between vertices 2 and 3 and across the wrap
    // from 5 to 0, smooth to smooth.
    item.setModes({ 1, 0, 1, 1, 0, 1 });
    const std::vector<int> modes = item.modes();
    const std::vector<Segment> s = segments(item.shape());
    ASSERT_EQ(int(s.size()), n);
    for (int k = 0; k < n; ++k) {
        const Segment& seg = s[size_t(k)];
        const int a = (k + 1) % n; // segment k runs from vertex k + 1 to k + 2
        const int b = (k + 2) % n;
        ASSERT_EQ(seg.start, v[a]);
        ASSERT_EQ(seg.end, v[b]);
        // The chord of a vertex joins its two neighbours. Adding n before the modulo matters where
        // a = 0, since -1 % n is -1 in C++.
        const QPointF chordA = v[b] - v[(a + n - 1) % n];
        const QPointF chordB = v[(b + 1) % n] - v[a];
        if (modes[size_t(a)]) {
            EXPECT_NEAR(cross(seg.c1 - seg.start, chordA) / norm(chordA), 0.0, 1e-4) << k;
        }
        if (modes[size_t(b)]) {
            EXPECT_NEAR(cross(seg.end - seg.c2, chordB) / norm(chordB), 0.0, 1e-4) << k;
        }
        if (modes[size_t(a)] != modes[size_t(b)]) {
            // Between a corner and a smooth vertex the segment is a raised quadratic: both control
            // points are two thirds of the way to one common point.
            const QPointF fromStart = seg.start + (seg.c1 - seg.start) * 1.5;
            const QPointF fromEnd = seg.end + (seg.c2 - seg.end) * 1.5;
            EXPECT_NEAR(fromStart.x(), fromEnd.x(), 1e-4) << k;
            EXPECT_NEAR(fromStart.y(), fromEnd.y(), 1e-4) << k;
        }
    }
}

TEST(ManipulatablePolygonItem, ModeListShorterOrLongerThanTheVertices)
{
    ManipulatablePolygonItem shortList(arrow());
    shortList.setModes({ 1, 0, 1 });
    // Missing entries read as 0, and the outline matches that of the list written out in full.
    EXPECT_TRUE(shortList.modes() == std::vector<int>({ 1, 0, 1, 0, 0, 0 }));
    ManipulatablePolygonItem explicitList(arrow());
    explicitList.setModes({ 1, 0, 1, 0, 0, 0 });
    EXPECT_TRUE(shortList.shape() == explicitList.shape());

    ManipulatablePolygonItem longList(poly({ { 0, 0 }, { 100, 0 }, { 50, 80 } }));
    longList.setModes({ 0, 1, 0, 2, 3 });
    EXPECT_TRUE(longList.modes() == std::vector<int>({ 0, 1, 0 }));
    // Only modes() cuts: the stored entries come back with more vertices.
    longList.setPolygon(poly({ { 0, 0 }, { 100, 0 }, { 50, 80 }, { 0, 80 }, { -10, 40 }, { -5, 10 } }));
    EXPECT_TRUE(longList.modes() == std::vector<int>({ 0, 1, 0, 2, 3, 0 }));
}

TEST(ManipulatablePolygonItem, SetModeAtExtendsTheListWithCorners)
{
    ManipulatablePolygonItem item(poly({ { 0, 0 }, { 100, 0 }, { 50, 80 } }));
    // The mode comes first and the index second: this stores 1 at index 5, past the three
    // vertices, with zeros before it. It shows up below once the polygon has six vertices.
    item.setModeAt(1, 5);
    EXPECT_TRUE(item.modes() == std::vector<int>({ 0, 0, 0 }));
    item.setModeAt(1, 1);
    EXPECT_TRUE(item.modes() == std::vector<int>({ 0, 1, 0 }));
    item.setPolygon(poly({ { 0, 0 }, { 100, 0 }, { 50, 80 }, { 0, 80 }, { -10, 40 }, { -5, 10 } }));
    EXPECT_TRUE(item.modes() == std::vector<int>({ 0, 1, 0, 0, 0, 1 }));
}

TEST(ManipulatablePolygonItem, CoincidentVerticesLeaveTheirSegmentOut)
{
    struct Case
    {
        const char* name;
        std::vector<int> modes;
    };
    // With a corner among the two equal vertices the control points are 0 / 0; with both smooth the
    // segment has no length. Either way the outline runs on without it.
    const Case cases[] = {
        { "corners", { 0, 0, 0, 0 } },
        { "corner then smooth", { 0, 0, 1, 0 } },
        { "smooth then corner", { 0, 1, 0, 0 } },
        { "both smooth", { 0, 1, 1, 0 } },
    };
    for (const Case& c : cases) {
        ManipulatablePolygonItem item(poly({ { 0, 0 }, { 100, 0 }, { 100, 0 }, { 100, 100 } }));
        item.setModes(c.modes);
        // Must exist before shape() runs. QPainterPath drops a curve with non-finite points and
        // can log a warning, so the finished elements alone would not reveal the attempt.
        MessageCatcher catcher;
        const QPainterPath path = item.shape();
        EXPECT_TRUE(catcher.messages().isEmpty())
            << c.name << ": " << catcher.messages().join('\n').toStdString();
        // Four vertices would otherwise give four segments; the one between the equal pair is left
        // out.
        EXPECT_EQ(segments(path).size(), 3u) << c.name;
        for (int i = 0; i < path.elementCount(); ++i) {
            EXPECT_TRUE(std::isfinite(path.elementAt(i).x)) << c.name;
            EXPECT_TRUE(std::isfinite(path.elementAt(i).y)) << c.name;
        }
        EXPECT_TRUE(item.contains(QPointF(90, 20))) << c.name;
    }
}

TEST(ManipulatablePolygonItem, ModeChangesReachTheScenesIndex)
{
    ClippingScene scene;
    scene.setBspTreeDepth(10); // small index cells, so stale bounds would hide the bulge
    ManipulatablePolygonItem* item
        = scene.addEditablePolygon(poly({ { 100, 100 }, { 200, 100 }, { 200, 200 }, { 100, 200 } }),
            QPen(Qt::NoPen), QBrush(Qt::black), 0);
    // The point lies 10 above the top edge. Querying before the mode change matters: an index
    // first built afterwards would already have the new bounds, and stale ones could not show.
    EXPECT_TRUE(scene.items(QPointF(150, 90)).isEmpty()); // builds the index
    item->setModes({ 1, 1, 1, 1 });
    // Smoothed, the 100-unit edge bulges by 12.5 up to y = 87.5, which takes in the point at y =
    // 90.
    EXPECT_TRUE(scene.items(QPointF(150, 90)).contains(item));
    item->setModes({});
    // Smoothing vertices 0 and 1 is enough to bulge the top edge again, this time through
    // setModeAt().
    item->setModeAt(1, 0);
    item->setModeAt(1, 1);
    EXPECT_TRUE(scene.items(QPointF(150, 90)).contains(item));
}

TEST(ManipulatablePolygonItem, PaintsNoSelectionFrame)
{
    ClippingScene scene;
    ManipulatablePolygonItem* item
        = scene.addEditablePolygon(arrow(), QPen(Qt::NoPen), QBrush(QColor(10, 200, 30)), 0);
    item->setModes({ 1, 1, 0, 1, 0, 0 });
    auto paint = [&](bool selected) {
        QImage image(700, 500, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        // paint() is called directly, so the selected state has to be put into the option by hand.
        // Qt's own shape items draw a dashed frame when they find this flag.
        if (selected)
            option.state |= QStyle::State_Selected;
        item->paint(&painter, &option, nullptr);
        return image;
    };
    item->setSelected(true);
    EXPECT_TRUE(paint(true) == paint(false));
}
