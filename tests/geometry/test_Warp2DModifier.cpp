#include "core/geometry/Warp2DModifier.h"

#include "core/geometry/HvlWarpData.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using amath::Avec2;
using amath::Avec3;

namespace {

// A turned cylinder whose texture layout is itself turned and scaled, so surface and texture
// coordinates differ.
void placeCylinder(Mapping& m)
{
    m.setMappingType(Mapping::Cylindrical);
    m.cylinder.radius = 2000;
    m.cylinder.headingMin = -70;
    m.cylinder.headingMax = 50;
    m.cylinder.height = { -300, 900 };
    m.transform.setPos(40, -80, 15);
    m.transform.setHeading(20);
    m.uvTransform.setRot(10);
    m.uvTransform.setScale(0.9, 1.1);
}

// The world point with texture coordinates t at signed distance d from the surface.
Avec3<double> at(const Mapping& m, Avec2<double> t, double d)
{
    const Avec2<double> s = m.uvTransform.applyInverse(t);
    return m.transform.apply(m.uvTo3dLocal(s.x, s.y, d));
}

std::vector<Avec3<double>> someVertices(const Mapping& m)
{
    std::vector<Avec3<double>> vertices;
    for (double u = 0.1; u < 1.0; u += 0.2)
        for (double v = 0.1; v < 1.0; v += 0.25)
            vertices.push_back(at(m, { u, v }, 300 * (u - v)));
    return vertices;
}

void moveGridPoint(HvlWarpData& w, int index, QPointF position)
{
    int columns, rows;
    QList<QPointF> positions, uvs;
    w.getGrid(columns, rows, positions, uvs);
    positions[index] = position;
    ASSERT_TRUE(w.setGrid(columns, rows, positions, uvs));
}

} // namespace

TEST(Warp2DModifier, IdentityGridChangesNothing)
{
    for (const bool inverse : { true, false }) {
        Warp2DModifier m;
        placeCylinder(*m.getMapping());
        m.setInverse(inverse);
        std::vector<Avec3<double>> vertices = someVertices(*m.getMapping());
        const std::vector<Avec3<double>> start = vertices;
        modifyVertices(m, vertices);
        for (size_t i = 0; i < start.size(); ++i)
            expectNear(vertices[i], start[i], 1e-9);
    }
}

TEST(Warp2DModifier, VertexAtAGridUvLandsOnItsMovedPositionAtItsOldDistance)
{
    const QPointF moved(0.6, 0.45);
    struct Case
    {
        bool inverse;
        Avec2<double> from, to;
    };
    const Case cases[] = {
        { false, { 0.5, 0.5 }, { 0.6, 0.45 } },
        { true, { 0.6, 0.45 }, { 0.5, 0.5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inverse);
        Warp2DModifier m;
        Mapping& mapping = *m.getMapping();
        placeCylinder(mapping);
        m.setInverse(c.inverse);
        moveGridPoint(*m.getWarpData(), 4, moved);
        const double distance = -123.0;
        std::vector<Avec3<double>> vertices { at(mapping, c.from, distance) };
        modifyVertices(m, vertices);
        expectNear(vertices[0], at(mapping, c.to, distance), 1e-9);

        // Read back through the surface: the moved coordinate at the old distance.
        std::vector<Avec2<double>> uv;
        std::vector<Avec3<double>> surface;
        std::vector<double> distances;
        mapping.map(vertices, uv, surface, distances);
        expectNear(uv[0], c.to, 1e-12, "texture coordinate");
        EXPECT_NEAR(distances[0], distance, 1e-9);
    }
}

TEST(Warp2DModifier, UnusableWarpOrSurfaceLeavesTheMesh)
{
    struct Case
    {
        const char* what;
        void (*setup)(Warp2DModifier&);
    };
    const Case cases[] = {
        { "collinear grid: singular spline",
            [](Warp2DModifier& m) {
                QList<QPointF> line;
                for (int i = 0; i < 9; ++i)
                    line.append(QPointF(0.1 * i, 0.05 * i));
                m.getWarpData()->setGrid(3, 3, line, line);
            } },
        { "empty grid", [](Warp2DModifier& m) { m.getWarpData()->setGridResolution(0, 0, false); } },
        { "two grid points",
            [](Warp2DModifier& m) {
                m.getWarpData()->setGrid(2, 1, { { 0, 0 }, { 1, 1 } }, { { 0, 0 }, { 1, 1 } });
            } },
        { "no surface", [](Warp2DModifier& m) { m.getMapping()->setMappingType(-1); } },
        { "reference mesh",
            [](Warp2DModifier& m) { m.getMapping()->setMappingType(Mapping::ReferenceMesh); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Warp2DModifier m;
        placeCylinder(*m.getMapping());
        moveGridPoint(*m.getWarpData(), 4, QPointF(0.7, 0.2));
        c.setup(m);
        std::vector<Avec3<double>> vertices = someVertices(*m.getMapping());
        const std::vector<Avec3<double>> start = vertices;
        MessageCatcher catcher;
        modifyVertices(m, vertices);
        EXPECT_EQ(vertices, start);
    }
}

TEST(Warp2DModifier, OwnedPartsReportChanges)
{
    Warp2DModifier m;
    QSignalSpy spy(&m, &MeshModifier::settingsChanged);
    m.getWarpData()->setGridResolution(4, 4, true);
    EXPECT_EQ(spy.count(), 1);
    m.getMapping()->setMappingType(Mapping::Torus);
    EXPECT_EQ(spy.count(), 2);
    emit m.getBuilder()->parametersChanged();
    EXPECT_EQ(spy.count(), 3);
    m.setInverse(false);
    EXPECT_EQ(spy.count(), 4);
}
