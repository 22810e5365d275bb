#include "core/geometry/TriangleMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using amath::Avec2;
using amath::Avec3;

// The merge as a plain first-match walk over the merged list, written out directly.
void plainWalk(const std::vector<Avec3<double>>& corners, const std::vector<unsigned long>& cornerIndices,
    std::vector<Avec3<double>>& vertices, std::vector<long>& indices)
{
    vertices.clear();
    indices.clear();
    for (unsigned long i : cornerIndices) {
        const Avec3<double>& p = corners[i];
        long found = -1;
        for (size_t k = 0; k < vertices.size() && found < 0; ++k)
            if (vertices[k].x == p.x && vertices[k].y == p.y && vertices[k].z == p.z)
                found = long(k);
        if (found < 0) {
            found = long(vertices.size());
            vertices.push_back(p);
        }
        indices.push_back(found);
    }
}

std::vector<unsigned long> allIndices(size_t n)
{
    std::vector<unsigned long> indices(n);
    for (size_t i = 0; i < n; ++i)
        indices[i] = i;
    return indices;
}

// Bitwise, so that the -0.0 kept from the first occurrence and a NaN are told apart.
bool sameBits(double a, double b)
{
    return std::signbit(a) == std::signbit(b) && (a == b || (std::isnan(a) && std::isnan(b)));
}

struct MergeCase
{
    const char* name;
    std::vector<Avec3<double>> corners;
};

TEST(TriangleMerge, AgreesWithThePlainFirstMatchWalk)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const MergeCase cases[] = {
        { "two triangles sharing an edge",
            { { 0, 0, 0 }, { 10, 0, 0 }, { 0, 10, 0 }, { 10, 0, 0 }, { 10, 10, 0 }, { 0, 10, 0 } } },
        { "a fan around one corner",
            { { 5, 5, 1 }, { 0, 0, 1 }, { 10, 0, 1 }, { 5, 5, 1 }, { 10, 0, 1 }, { 10, 10, 1 }, { 5, 5, 1 },
                { 10, 10, 1 }, { 0, 0, 1 } } },
        { "negative zero meets zero, the first one stays",
            { { -0.0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0.0, -0.0, 0 }, { 1, 0, 0 }, { 0, 1, -0.0 } } },
        { "a NaN meets nothing, not even itself",
            { { nan, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { nan, 0, 0 }, { 1, 0, 0 }, { 0, nan, 1 } } },
        { "z alone tells points apart", { { 1, 1, 0 }, { 1, 1, 1 }, { 1, 1, 0 } } },
        { "infinite coordinates merge like any value",
            { { inf, 0, 0 }, { 1, 2, 3 }, { inf, 0, 0 }, { -inf, 0, 0 }, { 1, 2, 3 }, { -inf, 0, 0 } } },
        { "no triangles", {} },
    };
    for (const MergeCase& c : cases) {
        const std::vector<unsigned long> cornerIndices = allIndices(c.corners.size());
        std::vector<Avec3<double>> expectedVertices;
        std::vector<long> expectedIndices;
        plainWalk(c.corners, cornerIndices, expectedVertices, expectedIndices);

        std::vector<Avec3<double>> vertices { { 7, 7, 7 } };
        std::vector<Avec2<double>> uvs { { 7, 7 } };
        std::vector<long> indices { 7 };
        math::mergeTriangleCorners(c.corners, cornerIndices, vertices, uvs, indices);
        EXPECT_EQ(indices, expectedIndices) << c.name;
        ASSERT_EQ(vertices.size(), expectedVertices.size()) << c.name;
        EXPECT_EQ(uvs.size(), vertices.size()) << c.name;
        for (size_t k = 0; k < vertices.size(); ++k)
            EXPECT_TRUE(sameBits(vertices[k].x, expectedVertices[k].x)
                && sameBits(vertices[k].y, expectedVertices[k].y)
                && sameBits(vertices[k].z, expectedVertices[k].z))
                << c.name << " vertex " << k;
    }
}

// A shuffled index list over a larger mesh with many shared corners: the same result as the walk.
TEST(TriangleMerge, AgreesOnAGridWithShuffledIndices)
{
    std::vector<Avec3<double>> corners;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 15; ++c) {
            const double x = c * 0.25, y = r * 0.5;
            corners.insert(corners.end(),
                { { x, y, 1 }, { x + 0.25, y, 1 }, { x, y + 0.5, 1 }, { x + 0.25, y + 0.5, 1 } });
        }
    std::vector<unsigned long> cornerIndices;
    unsigned long state = 12345;
    for (size_t i = 0; i < 3 * corners.size(); ++i) {
        state = state * 6364136223846793005ul + 1442695040888963407ul;
        cornerIndices.push_back((state >> 33) % corners.size());
    }
    std::vector<Avec3<double>> expectedVertices, vertices;
    std::vector<long> expectedIndices, indices;
    std::vector<Avec2<double>> uvs;
    plainWalk(corners, cornerIndices, expectedVertices, expectedIndices);
    math::mergeTriangleCorners(corners, cornerIndices, vertices, uvs, indices);
    EXPECT_EQ(indices, expectedIndices);
    EXPECT_EQ(vertices, expectedVertices);
    EXPECT_LT(vertices.size(), corners.size());
}

// The uvs span the x-y box of all corners; a box without extent gives 0 in that direction, never NaN.
TEST(TriangleMerge, UvsSpanTheBoxAndAFlatDirectionGivesZero)
{
    struct UvCase
    {
        const char* name;
        std::vector<Avec3<double>> corners;
        std::vector<Avec2<double>> expected;
    };
    const UvCase cases[] = {
        { "a box of 4 x 2", { { -2, 1, 0 }, { 2, 1, 5 }, { 0, 3, 9 } }, { { 0, 0 }, { 1, 0 }, { 0.5, 1 } } },
        { "a wall at constant y", { { 0, 1000, 0 }, { 500, 1000, 0 }, { 1000, 1000, 800 } },
            { { 0, 0 }, { 0.5, 0 }, { 1, 0 } } },
        { "a wall at constant x", { { 7, 0, 0 }, { 7, 10, 0 }, { 7, 40, 3 } },
            { { 0, 0 }, { 0, 0.25 }, { 0, 1 } } },
        { "one point three times", { { 3, 4, 5 }, { 3, 4, 5 }, { 3, 4, 5 } }, { { 0, 0 } } },
    };
    for (const UvCase& c : cases) {
        std::vector<Avec3<double>> vertices;
        std::vector<Avec2<double>> uvs;
        std::vector<long> indices;
        math::mergeTriangleCorners(c.corners, allIndices(c.corners.size()), vertices, uvs, indices);
        ASSERT_EQ(uvs.size(), c.expected.size()) << c.name;
        for (size_t k = 0; k < uvs.size(); ++k) {
            EXPECT_DOUBLE_EQ(uvs[k].x, c.expected[k].x) << c.name << " " << k;
            EXPECT_DOUBLE_EQ(uvs[k].y, c.expected[k].y) << c.name << " " << k;
        }
    }
}

} // namespace
