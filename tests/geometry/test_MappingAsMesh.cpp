#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/WarpingGenerator.h"

#include <gtest/gtest.h>

namespace {

using amath::Avec2;

// Grid point counts from the angle and length steps, per surface type.
TEST(MappingAsMesh, CellCountsFollowTheSteps)
{
    Mapping plane;
    plane.setMappingType(Mapping::Orthographic);
    plane.plane.width = { 0, 40 };
    plane.plane.height = { 0, 30 };
    EXPECT_EQ(plane.getAsMesh(1.0, 100.0, 511, false).coords.size(), 4u); // 2 x 2
    EXPECT_EQ(plane.getAsMesh(1.0, 1.0, 511, false).coords.size(), size_t(41 * 31));
    EXPECT_EQ(plane.getAsMesh(1.0, 1.0, 10, false).coords.size(), size_t(11 * 11));

    Mapping cylinder;
    cylinder.setMappingType(Mapping::Cylindrical);
    cylinder.cylinder.headingMin = -180;
    cylinder.cylinder.headingMax = 180;
    cylinder.cylinder.radius = 1000;
    cylinder.cylinder.height = { 0, 2000 };
    EXPECT_EQ(cylinder.getAsMesh(5.0, 100.0, 511, false).coords.size(), size_t(73 * 21));
}

// Culling 0 adds the turned copy: twice the vertices and triangles, the second half reversed with
// negated normals; culling 2 turns the mesh itself; without applyCulling nothing changes.
TEST(MappingAsMesh, CullingTurnsOrDoublesTheMesh)
{
    Mapping plane;
    plane.setMappingType(Mapping::Orthographic);
    plane.plane.width = { 0, 200 };
    plane.plane.height = { 0, 100 };
    plane.culling = 0;
    const math::CMesh once = plane.getAsMesh(1.0, 100.0, 511, false);
    const math::CMesh both = plane.getAsMesh(1.0, 100.0, 511, true);
    ASSERT_EQ(both.coords.size(), 2 * once.coords.size());
    ASSERT_EQ(both.indices.size(), 2 * once.indices.size());
    const long n = long(once.coords.size());
    EXPECT_EQ(both.indices[once.indices.size()], once.indices[0] + n);
    EXPECT_EQ(both.indices[once.indices.size() + 1], once.indices[2] + n);
    EXPECT_EQ(both.normals[size_t(n)], -once.normals[0]);
    plane.culling = 2;
    const math::CMesh turned = plane.getAsMesh(1.0, 100.0, 511, true);
    ASSERT_EQ(turned.indices.size(), once.indices.size());
    EXPECT_EQ(turned.indices[1], once.indices[2]);
    plane.culling = 1;
    EXPECT_EQ(plane.getAsMesh(1.0, 100.0, 511, true).indices, once.indices);
}

// The one-list grids hold the same values as the two-list ones, appended after what the list held.
TEST(WarpingGeneratorOneList, SameValuesAsTheTwoListForm)
{
    math::IdentityInterpolation identity;
    std::vector<Avec2<double>> positions, values, only { { 9, 9 } };
    WarpingGenerator::generateUVWarpingBasic(4, 3, 1, &identity, positions, values, { 0, 0 }, { 1, 1 });
    const Avec2<int> size
        = WarpingGenerator::generateUVWarpingBasic(4, 3, 1, &identity, only, { 0, 0 }, { 1, 1 });
    EXPECT_EQ(size, Avec2<int>(6, 5));
    ASSERT_EQ(only.size(), values.size() + 1);
    EXPECT_EQ(std::vector<Avec2<double>>(only.begin() + 1, only.end()), values);

    std::vector<Avec2<double>> cutPositions, cut, cutOnly;
    WarpingGenerator::generateUVWarpingCutted(
        5, 4, { 0.5, 0.5 }, 30.0, { 0.5, 0.25 }, &identity, cutPositions, cut, { 0, 0 }, { 1, 1 });
    WarpingGenerator::generateUVWarpingCutted(
        5, 4, { 0.5, 0.5 }, 30.0, { 0.5, 0.25 }, &identity, cutOnly, { 0, 0 }, { 1, 1 });
    EXPECT_EQ(cutOnly, cut);
    EXPECT_EQ(WarpingGenerator::generateUVWarpingBasic(0, 3, 0, &identity, only, { 0, 0 }, { 1, 1 }),
        Avec2<int>(0, 3));
}

} // namespace

namespace {

// After a change every cache is stale; the eager refresh leaves both transforms valid with the
// matrices the parameters give (2D: p -> R S (p - pivot) + position, worked out by hand here).
TEST(MappingTransformRefresh, EveryCacheIsValidAndCurrent)
{
    Mapping screen;
    screen.transform.setPos(10.0, -20.0, 5.0);
    screen.uvTransform.setPos(0.25, 0.5);
    screen.uvTransform.setPivot(0.5, 0.5);
    screen.uvTransform.setScale(2.0, 0.5);
    screen.uvTransform.setRot(90.0);
    ASSERT_FALSE(screen.uvTransform.isMatrixValid());
    ASSERT_FALSE(screen.transform.isInverseMatrixValid());

    screen.updateTransform();
    EXPECT_TRUE(screen.transform.isMatrixValid());
    EXPECT_TRUE(screen.transform.isInverseMatrixValid());
    EXPECT_TRUE(screen.uvTransform.isMatrixValid());
    EXPECT_TRUE(screen.uvTransform.isInverseMatrixValid());

    // (1, 0.5) - pivot = (0.5, 0); scaled (1, 0); turned by 90 degrees (0, 1); moved (0.25, 1.5).
    const Eigen::Vector4d p = screen.uvTransform.getMatrix() * Eigen::Vector4d(1.0, 0.5, 0.0, 1.0);
    EXPECT_NEAR(p.x(), 0.25, 1e-12);
    EXPECT_NEAR(p.y(), 1.5, 1e-12);
    const Eigen::Matrix4d roundTrip = screen.uvTransform.getMatrix() * screen.uvTransform.getInverseMatrix();
    EXPECT_TRUE(roundTrip.isIdentity(1e-12));
    const Eigen::Matrix4d world = screen.transform.getMatrix() * screen.transform.getInverseMatrix();
    EXPECT_TRUE(world.isIdentity(1e-12));
    EXPECT_NEAR(screen.transform.getMatrix()(0, 3), 10.0, 1e-12);
}

} // namespace
