/*
 * Checks that RemapModifier carries a vertex from the surface of mapping A to the point of mapping
 * B with the same texture coordinate. The tests build world points from known (u, v) on a plane,
 * run them through modifyVertices and compare them with the cylinder point or, after a second
 * modifier with A and B exchanged, with the start. Pairs with an unusable mapping must leave the
 * vertices exactly as they were.
 */
#include "core/geometry/RemapModifier.h"

#include "core/geometry/Mapping.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <gtest/gtest.h>

using amath::Avec2;
using amath::Avec3;

namespace {

// A parallel plane turned and moved, and a cylinder placed elsewhere.
void setUp(Mapping& plane, Mapping& cylinder)
{
    plane.setMappingType(Mapping::Orthographic);
    plane.transform.setPos(50, 20, -10);
    plane.transform.setHeading(15);
    cylinder.setMappingType(Mapping::Cylindrical);
    cylinder.cylinder.radius = 1500;
    cylinder.cylinder.headingMin = -60;
    cylinder.cylinder.headingMax = 60;
    cylinder.cylinder.height = { -200, 800 };
    cylinder.transform.setPos(-100, 300, 40);
}

} // namespace

TEST(RemapModifier, PlanePointGoesToTheCylinderPointOfItsTextureCoordinate)
{
    RemapModifier m;
    setUp(*m.getMappingA(), *m.getMappingB());
    // uvTo3dLocal gives a point in the mapping's own frame; transform.apply takes it to world
    // space, where the modifier works.
    std::vector<Avec3<double>> vertices { m.getMappingA()->transform.apply(
        m.getMappingA()->uvTo3dLocal(0.5, 0.5, 0.0)) };
    modifyVertices(m, vertices);
    // (0.5, 0.5) is the middle of the heading range (straight ahead) at half height.
    expectNear(vertices[0], Avec3<double>(-100, 300 + 1500, 40 + 300), 1e-9);
}

TEST(RemapModifier, PlaneToCylinderAndBackReturnsThePlanePoints)
{
    RemapModifier there, back;
    setUp(*there.getMappingA(), *there.getMappingB());
    // The arguments are exchanged: here the cylinder is mapping A and the plane mapping B.
    setUp(*back.getMappingB(), *back.getMappingA());
    const Mapping& plane = *there.getMappingA();
    std::vector<Avec3<double>> vertices;
    // u takes ten values and v seven, from 0.05 to 0.95, so no point lies on the border of the
    // surfaces.
    for (double u = 0.05; u < 1.0; u += 0.1)
        for (double v = 0.05; v < 1.0; v += 0.15)
            vertices.push_back(plane.transform.apply(plane.uvTo3dLocal(u, v, 0.0)));
    const std::vector<Avec3<double>> start = vertices;
    modifyVertices(there, vertices);
    // Without this check two modifiers that do nothing would pass the round trip.
    for (size_t i = 0; i < vertices.size(); ++i)
        EXPECT_GT((vertices[i] - start[i]).length(), 1.0);
    modifyVertices(back, vertices);
    for (size_t i = 0; i < vertices.size(); ++i)
        expectNear(vertices[i], start[i], 1e-9);
}

TEST(RemapModifier, MissingSurfaceReferenceMeshOrUnknownTypeLeavesTheMesh)
{
    const std::vector<Avec3<double>> start { { 1, 1200, 3 }, { -40, 900, 80 } };
    // Type codes outside the surface table (7, 9, -2) are as unusable as no surface or a reference mesh.
    for (const int a :
        { -1, int(Mapping::ReferenceMesh), int(Mapping::Orthographic), int(Mapping::Cylindrical) })
        for (const int b : { -1, int(Mapping::ReferenceMesh), 7, 9, -2 }) {
            // Each pair is tried in both orders, so a usable surface on one side must not hide an
            // unusable one on the other.
            RemapModifier m;
            m.getMappingA()->setMappingType(a);
            m.getMappingB()->setMappingType(b);
            std::vector<Avec3<double>> vertices = start;
            modifyVertices(m, vertices);
            EXPECT_EQ(vertices, start) << a << " " << b;
            RemapModifier swapped;
            swapped.getMappingA()->setMappingType(b);
            swapped.getMappingB()->setMappingType(a);
            // The list is passed on without a reset, since the first modifier must have left it
            // equal to start.
            modifyVertices(swapped, vertices);
            EXPECT_EQ(vertices, start) << b << " " << a;
        }
}
