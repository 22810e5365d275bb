#include "core/geometry/HvlWarpData.h"

#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Grid
{
    int columns = -1, rows = -1;
    QList<QPointF> positions, uvs;
};

Grid gridOf(const HvlWarpData& w)
{
    Grid g;
    w.getGrid(g.columns, g.rows, g.positions, g.uvs);
    return g;
}

QList<QPointF> regular(int columns, int rows)
{
    QList<QPointF> points;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            points.append(QPointF(double(c) / (columns - 1), double(r) / (rows - 1)));
    return points;
}

void expectSame(const QList<QPointF>& got, const QList<QPointF>& want, double tol = 1e-7)
{
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x(), want[i].x(), tol) << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), tol) << i;
    }
}

// The regular 3 × 3 grid with its centre and one edge point moved, in both lists.
void edit(HvlWarpData& w)
{
    Grid g = gridOf(w);
    g.positions[4] = QPointF(0.6, 0.4);
    g.positions[1] = QPointF(0.45, -0.1);
    g.uvs[4] = QPointF(0.55, 0.5);
    ASSERT_TRUE(w.setGrid(3, 3, g.positions, g.uvs));
}

} // namespace

TEST(HvlWarpData, StartsAsTheRegularThreeByThreeGrid)
{
    HvlWarpData w;
    const Grid g = gridOf(w);
    EXPECT_EQ(g.columns, 3);
    EXPECT_EQ(g.rows, 3);
    ASSERT_EQ(g.positions.size(), 9);
    EXPECT_EQ(g.positions, g.uvs);
    EXPECT_EQ(g.positions[0], QPointF(0, 0));
    EXPECT_EQ(g.positions[4], QPointF(0.5, 0.5));
    EXPECT_EQ(g.positions[8], QPointF(1, 1));
    EXPECT_EQ(g.positions, regular(3, 3));
}

TEST(HvlWarpData, SameResolutionChangesNothing)
{
    HvlWarpData w;
    edit(w);
    const Grid before = gridOf(w);
    QSignalSpy spy(&w, &HvlWarpData::settingsChanged);
    w.setGridResolution(3, 3, true);
    w.setGridResolution(3, 3, false);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(gridOf(w).positions, before.positions);
}

TEST(HvlWarpData, ResamplingKeepsEditsAndPutsBilinearPointsBetween)
{
    HvlWarpData w;
    edit(w);
    const Grid old = gridOf(w);
    QSignalSpy spy(&w, &HvlWarpData::settingsChanged);
    w.setGridResolution(5, 5, true);
    EXPECT_EQ(spy.count(), 1);
    const Grid g = gridOf(w);
    ASSERT_EQ(g.columns, 5);
    ASSERT_EQ(g.rows, 5);
    const auto oldAt = [&](const QList<QPointF>& l, double r, double c) {
        // Bilinear in the old grid at fractional row r, column c (independent of the resampler's form).
        const int r0 = int(r), c0 = int(c);
        const int r1 = std::min(2, r0 + 1), c1 = std::min(2, c0 + 1);
        const double fr = r - r0, fc = c - c0;
        return l[r0 * 3 + c0] * (1 - fr) * (1 - fc) + l[r0 * 3 + c1] * (1 - fr) * fc
            + l[r1 * 3 + c0] * fr * (1 - fc) + l[r1 * 3 + c1] * fr * fc;
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            SCOPED_TRACE(r * 5 + c);
            const QPointF p = g.positions[r * 5 + c], want = oldAt(old.positions, r / 2.0, c / 2.0);
            EXPECT_NEAR(p.x(), want.x(), 1e-12);
            EXPECT_NEAR(p.y(), want.y(), 1e-12);
            const QPointF u = g.uvs[r * 5 + c], wantUv = oldAt(old.uvs, r / 2.0, c / 2.0);
            EXPECT_NEAR(u.x(), wantUv.x(), 1e-12);
            EXPECT_NEAR(u.y(), wantUv.y(), 1e-12);
        }
    EXPECT_EQ(g.positions[12], QPointF(0.6, 0.4));
    EXPECT_EQ(g.positions[2], QPointF(0.45, -0.1));

    w.setGridResolution(4, 6, false);
    const Grid plain = gridOf(w);
    expectSame(plain.positions, regular(4, 6));
    EXPECT_EQ(plain.positions, plain.uvs);
}

TEST(HvlWarpData, InconsistentGridFallsBackToARegularOne)
{
    HvlWarpData w;
    edit(w);
    QSignalSpy spy(&w, &HvlWarpData::settingsChanged);
    EXPECT_FALSE(w.setGrid(2, 2, regular(2, 2), regular(2, 2).mid(0, 3)));
    const Grid g = gridOf(w);
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.rows, 2);
    expectSame(g.positions, regular(2, 2));
    EXPECT_EQ(g.positions, g.uvs);
    EXPECT_EQ(spy.count(), 1);
}

TEST(HvlWarpData, SizesOfOneAreRefusedAndKeepTheGrid)
{
    HvlWarpData w;
    edit(w);
    const Grid before = gridOf(w);
    QSignalSpy spy(&w, &HvlWarpData::settingsChanged);
    MessageCatcher catcher;
    w.setGridResolution(1, 4, false);
    w.setGridResolution(4, 1, true);
    EXPECT_FALSE(w.setGrid(1, 2, regular(2, 2), regular(2, 2)));
    const Grid after = gridOf(w);
    EXPECT_EQ(after.columns, 3);
    EXPECT_EQ(after.positions, before.positions);
    EXPECT_EQ(after.uvs, before.uvs);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(catcher.count(QStringLiteral("a grid needs at least two columns and two rows")), 3);
}

TEST(HvlWarpData, ZeroSizesEmptyTheGrid)
{
    for (const bool resample : { true, false }) {
        HvlWarpData w;
        w.setGridResolution(0, 0, resample);
        const Grid g = gridOf(w);
        EXPECT_EQ(g.columns, 0);
        EXPECT_EQ(g.rows, 0);
        EXPECT_TRUE(g.positions.isEmpty());
        EXPECT_TRUE(g.uvs.isEmpty());
    }
}

TEST(HvlWarpData, GridWithoutPointsHasNoCoordinates)
{
    struct Case
    {
        int columns, rows;
    };
    for (const Case& c : { Case { 0, 5 }, Case { 4, 0 }, Case { 0, 0 } }) {
        HvlWarpData w;
        EXPECT_TRUE(w.setGrid(c.columns, c.rows, {}, {}));
        const Grid g = gridOf(w);
        EXPECT_EQ(g.columns, 0);
        EXPECT_EQ(g.rows, 0);
        EXPECT_TRUE(g.positions.isEmpty());
    }
    qtXmlSettings settings;
    loadXml(settings, QStringLiteral("<columns>3</columns><rows>0</rows>"));
    HvlWarpData w;
    w.readFromXML(settings);
    EXPECT_EQ(gridOf(w).columns, 0);
}

TEST(HvlWarpData, XmlRoundTripAndTolerantReading)
{
    HvlWarpData w;
    edit(w);
    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("warpData"), QStringLiteral("4.0"));
    w.writeToXML(out);
    EXPECT_EQ(out.getValue(QStringLiteral("columns"), QString()), QStringLiteral("3"));
    EXPECT_TRUE(
        out.getValue(QStringLiteral("positions"), QString()).startsWith(QStringLiteral("0 0 0.45 -0.1 1 0")));

    HvlWarpData back;
    back.setGridResolution(5, 5, false);
    QSignalSpy spy(&back, &HvlWarpData::settingsChanged);
    back.readFromXML(out);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(gridOf(back).positions, gridOf(w).positions);
    EXPECT_EQ(gridOf(back).uvs, gridOf(w).uvs);

    // An empty element is an empty grid; a trailing odd value is ignored.
    qtXmlSettings empty;
    loadXml(empty, QString());
    back.readFromXML(empty);
    EXPECT_EQ(gridOf(back).columns, 0);
    EXPECT_EQ(gridOf(back).rows, 0);
    EXPECT_TRUE(gridOf(back).positions.isEmpty());

    qtXmlSettings odd;
    loadXml(odd,
        QStringLiteral("<columns>2</columns><rows>1</rows><positions>0 0 1 0.5 7</positions>"
                       "<uvs>0 0 1 0</uvs>"));
    // One row reads as given: only a new resolution computes coordinates.
    back.readFromXML(odd);
    const Grid g = gridOf(back);
    EXPECT_EQ(g.columns, 2);
    EXPECT_EQ(g.rows, 1);
    EXPECT_EQ(g.positions, (QList<QPointF> { { 0, 0 }, { 1, 0.5 } }));
}
