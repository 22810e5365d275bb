/*
 * Checks how ProjectModifier moves vertices onto the surface that its own Mapping describes. The
 * geometry tests configure that mapping, run a vertex list through modifyVertices, which changes
 * it in place, and compare the result with computed positions or with a copy of the input. The
 * last test goes through XML instead: what reading resets, what it leaves alone, and how a number
 * is written.
 */
#include "core/geometry/ProjectModifier.h"

#include "core/geometry/Mapping.h"
#include "core/project/qtXmlSettings.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using amath::Avec2;
using amath::Avec3;

TEST(ProjectModifier, PointsLandOnASphereAtItsRadius)
{
    const Avec3<double> centre(120, -40, 35);
    for (const int type : { Mapping::SphericalPolar, Mapping::SphericalLongLat }) {
        SCOPED_TRACE(type);
        ProjectModifier m;
        m.getMapping()->setMappingType(type);
        // Both sphere parameter sets get the same radius, so one setup serves either type of the
        // loop.
        m.getMapping()->sphere.radius = 2500;
        m.getMapping()->sphereLongLat.radius = 2500;
        m.getMapping()->transform.setPos(centre);
        m.getMapping()->transform.setHeading(25);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> unit(-1, 1), scale(0.3, 2.5);
        std::vector<Avec3<double>> vertices;
        for (int i = 0; i < 200; ++i) {
            // The added 0.05 keeps the vector from having zero length, which would leave
            // normalized() without a direction.
            Avec3<double> d(unit(rng), unit(rng), std::abs(unit(rng)) + 0.05);
            // The scale puts the points 750 to 6250 from the centre, so some must move outwards
            // and others inwards.
            vertices.push_back(centre + d.normalized() * (2500 * scale(rng)));
        }
        const std::vector<Avec3<double>> before = vertices;
        modifyVertices(m, vertices);
        for (size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_NEAR((vertices[i] - centre).length(), 2500, 1e-9 * 2500);
            // Pulled along the line from the centre: the direction is kept.
            expectNear((vertices[i] - centre).normalized(), (before[i] - centre).normalized(), 1e-12);
        }
    }
}

TEST(ProjectModifier, MaximumDistanceKeepsFarPoints)
{
    // The parallel plane lies at local y = 1000; one point 60 beyond, one 40 in front.
    struct Case
    {
        double maxDistance;
        Avec3<double> far, near;
    };
    // With a limit of 50 the point 60 away stays and the one 40 away moves. A limit of 0 means no
    // limit, and a distance equal to the limit still moves.
    const Case cases[] = {
        { 50, { 10, 1060, 20 }, { 10, 1000, 20 } },
        { 0, { 10, 1000, 20 }, { 10, 1000, 20 } },
        { 60, { 10, 1000, 20 }, { 10, 1000, 20 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxDistance);
        ProjectModifier m;
        ASSERT_EQ(m.getMapping()->getMappingType(), Mapping::Orthographic);
        m.setMaxDistance(c.maxDistance);
        std::vector<Avec3<double>> vertices { { 10, 1060, 20 }, { 10, 960, 20 } };
        modifyVertices(m, vertices);
        expectNear(vertices[0], c.far);
        expectNear(vertices[1], c.near);
    }
}

TEST(ProjectModifier, PointsWithoutSurfacePointAndMissingSurfacesStay)
{
    const std::vector<Avec3<double>> start { { 1, 2, 3 }, { -400, 900, 80 } };
    {
        // An empty reference mesh has no point for anything and reports its own origin.
        ProjectModifier m;
        m.getMapping()->setMappingType(Mapping::ReferenceMesh);
        // The offset makes a wrong move visible: a vertex sent to the reported origin would land
        // far from its start.
        m.getMapping()->transform.setPos(300, 200, 100);
        std::vector<Avec3<double>> vertices = start;
        modifyVertices(m, vertices);
        EXPECT_EQ(vertices, start);
    }
    for (const int type : { -1, 42 }) {
        ProjectModifier m;
        m.getMapping()->setMappingType(type);
        std::vector<Avec3<double>> vertices = start;
        modifyVertices(m, vertices);
        EXPECT_EQ(vertices, start) << type;
    }
}

TEST(ProjectModifier, XmlDefaultsAndSixDigits)
{
    ProjectModifier m;
    // A value other than the default, so that the 0 expected after reading can only come from the
    // reset.
    m.setMaxDistance(7);
    m.getMapping()->setMappingType(Mapping::Cylindrical);
    qtXmlSettings settings;
    loadXml(settings, QString());
    m.readFromXML(settings);
    EXPECT_EQ(m.getMaxDistance(), 0.0);
    EXPECT_EQ(m.getMapping()->getMappingType(), Mapping::Cylindrical); // no "mapping": left alone

    // Seven digits are one more than is written, so 1234567 is rounded to 1.23457e+06.
    m.setMaxDistance(1234567.0);
    EXPECT_TRUE(writtenXml(m).contains(QStringLiteral("<maxDistance>1.23457e+06</maxDistance>")));
}
