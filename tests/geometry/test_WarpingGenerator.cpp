#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/PolynomInterpolation.h"
#include "core/geometry/WarpingGenerator.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

using math::kPi;

// The unit square onto the cut rectangle: centre + R(angle)·((p − (0.5, 0.5)) ∘ size).
V2 placeOnCut(const V2& p, const V2& centre, double degrees, const V2& size)
{
    const double t = degrees / 180.0 * kPi;
    const double x = (p.x - 0.5) * size.x, y = (p.y - 0.5) * size.y;
    return V2(centre.x + x * std::cos(t) - y * std::sin(t), centre.y + x * std::sin(t) + y * std::cos(t));
}

// A fixed non-linear warp, fitted once.
const math::PolynomInterpolation& bentWarp()
{
    static const math::PolynomInterpolation f = [] {
        std::vector<V2> src, dst;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) {
                const V2 p(c / 8.0, r / 8.0);
                src.push_back(p);
                dst.emplace_back(0.1 + 0.8 * p.x + 0.05 * p.y * p.y, 0.2 + 0.6 * p.y + 0.03 * p.x * p.y);
            }
        math::PolynomInterpolation g;
        g.calc_ptn(src, dst, 3);
        return g;
    }();
    return f;
}

} // namespace

TEST(WarpingGenerator, BasicGrid)
{
    const math::IdentityInterpolation id;
    std::vector<V2> positions, images;
    EXPECT_EQ(WarpingGenerator::generateUVWarpingBasic(3, 2, 0, &id, positions, images, V2(0, 0), V2(1, 1)),
        Avec2<int>(3, 2));
    const std::vector<V2> want = { { 0, 0 }, { 0.5, 0 }, { 1, 0 }, { 0, 1 }, { 0.5, 1 }, { 1, 1 } };
    EXPECT_EQ(positions, want);
    EXPECT_EQ(images, want);

    // A border continues the spacing; what was in the lists stays in front.
    std::vector<V2> p2 = { { 9, 9 } }, i2 = { { 8, 8 } };
    EXPECT_EQ(
        WarpingGenerator::generateUVWarpingBasic(3, 2, 1, &id, p2, i2, V2(0, 0), V2(1, 1)), Avec2<int>(5, 4));
    ASSERT_EQ(p2.size(), 21u);
    ASSERT_EQ(i2.size(), 21u);
    EXPECT_EQ(p2[0], V2(9, 9));
    EXPECT_EQ(i2[0], V2(8, 8));
    EXPECT_EQ(p2[1], V2(-0.5, -1));
    EXPECT_EQ(p2.back(), V2(1.5, 2));

    std::vector<V2> p3, i3;
    EXPECT_EQ(
        WarpingGenerator::generateUVWarpingBasic(0, 5, 0, &id, p3, i3, V2(0, 0), V2(1, 1)), Avec2<int>(0, 5));
    EXPECT_TRUE(p3.empty() && i3.empty());

    // A single column or row sits at min instead of dividing by zero.
    std::vector<V2> p4, i4;
    WarpingGenerator::generateUVWarpingBasic(1, 3, 0, &id, p4, i4, V2(0.2, 0.1), V2(0.8, 0.9));
    ASSERT_EQ(p4.size(), 3u);
    EXPECT_EQ(p4[0], V2(0.2, 0.1));
    EXPECT_EQ(p4[2], V2(0.2, 0.9));
}

TEST(WarpingGenerator, ParallelSamplingKeepsRowOrder)
{
    // Large enough to be spread over the pool; every image must sit beside its own position.
    const auto& f = bentWarp();
    std::vector<V2> positions, images;
    const Avec2<int> size = WarpingGenerator::generateUVWarpingBasic(
        321, 207, 2, &f, positions, images, V2(0.1, 0.2), V2(0.9, 0.7));
    EXPECT_EQ(size, Avec2<int>(325, 211));
    ASSERT_EQ(positions.size(), size_t(325 * 211));
    for (size_t i = 0; i < positions.size(); i += 97)
        EXPECT_EQ(images[i], f.perform_ptn(positions[i])) << i;
    EXPECT_EQ(images.back(), f.perform_ptn(positions.back()));
    const int row = 100, column = 50;
    const V2 p = positions[size_t(row * 325 + column)];
    EXPECT_NEAR(p.x, 0.1 + (column - 2) * 0.8 / 320, 1e-12);
    EXPECT_NEAR(p.y, 0.2 + (row - 2) * 0.5 / 206, 1e-12);
}

TEST(WarpingGenerator, CutGridIsRelativeToTheRectangle)
{
    const math::IdentityInterpolation id;
    std::vector<V2> positions, images;
    WarpingGenerator::generateUVWarpingCutted(
        5, 5, V2(0.5, 0.5), 0.0, V2(1, 1), &id, positions, images, V2(0, 0), V2(1, 1));
    for (size_t i = 0; i < images.size(); ++i)
        expectNear(images[i], positions[i], 1e-15);

    positions.clear();
    images.clear();
    WarpingGenerator::generateUVWarpingCutted(
        5, 5, V2(0.5, 0.5), 0.0, V2(0.5, 0.5), &id, positions, images, V2(0, 0), V2(1, 1));
    expectNear(images[12], V2(0.5, 0.5), 1e-15); // the image (0.5, 0.5)
    expectNear(images[18], V2(1, 1), 1e-15); // the image (0.75, 0.75)

    // Turned rectangle and a real warp: placing the result back on the rectangle gives the image.
    const auto& f = bentWarp();
    const V2 centre(0.45, 0.55), size(0.7, 0.4);
    const double angle = 30.0;
    std::vector<V2> p2 = { { 0, 0 } }, i2 = { { 0.5, 0.5 } };
    WarpingGenerator::generateUVWarpingCutted(6, 4, centre, angle, size, &f, p2, i2, V2(0, 0), V2(1, 1));
    ASSERT_EQ(i2.size(), 25u);
    for (size_t i = 1; i < i2.size(); ++i)
        expectNear(placeOnCut(i2[i], centre, angle, size), f.perform_ptn(p2[i]), 1e-12);
    // Points already in the list are carried into the rectangle's frame as well.
    expectNear(placeOnCut(i2[0], centre, angle, size), V2(0.5, 0.5), 1e-12);
}

TEST(WarpingGenerator, VertexGridOverTheRectangle)
{
    const math::IdentityInterpolation id;
    std::vector<V2> vertices, grid;
    WarpingGenerator::generateVertexWarpingCutted(
        4, 3, V2(0.5, 0.5), 0.0, V2(1, 1), &id, vertices, grid, V2(1, 1));
    ASSERT_EQ(grid.size(), 12u);
    EXPECT_EQ(grid[1], V2(1.0 / 3, 0));
    EXPECT_EQ(grid[4], V2(0, 0.5));
    for (size_t i = 0; i < grid.size(); ++i)
        expectNear(vertices[i], grid[i], 1e-15);

    const auto& f = bentWarp();
    const V2 centre(0.4, 0.6), size(0.5, 0.3), divisor(2, 4);
    const double angle = -20.0;
    std::vector<V2> v2 = { { 7, 7 } }, g2 = { { 6, 6 } };
    WarpingGenerator::generateVertexWarpingCutted(5, 6, centre, angle, size, &f, v2, g2, divisor);
    ASSERT_EQ(v2.size(), 31u);
    EXPECT_EQ(v2[0], V2(7, 7)); // earlier vertices are left as they were
    EXPECT_EQ(g2[0], V2(6, 6));
    for (size_t i = 1; i < v2.size(); ++i) {
        const V2 onCut = placeOnCut(g2[i], centre, angle, size);
        expectNear(v2[i], f.perform_ptn(V2(onCut.x / divisor.x, onCut.y / divisor.y)), 1e-12);
    }

    std::vector<V2> v3, g3;
    WarpingGenerator::generateVertexWarpingCutted(0, 6, centre, angle, size, &f, v3, g3, divisor);
    EXPECT_TRUE(v3.empty() && g3.empty());
}

TEST(WarpingGenerator, SamplingFromABusyPoolThreadFinishes)
{
    // Blending samples from its own pool workers; with every pool thread taken the sampler must
    // still get through on the calling thread.
    const auto& f = bentWarp();
    std::vector<V2> positions, images;
    EXPECT_TRUE(finishesOnAFullPool([&](int) {
        WarpingGenerator::generateUVWarpingBasic(400, 300, 0, &f, positions, images, V2(0, 0), V2(1, 1));
    }));
    ASSERT_EQ(images.size(), 120000u);
    EXPECT_EQ(images[12345], f.perform_ptn(positions[12345]));

    // Every thread of a larger pool sampling at once: none may wait for helpers that cannot start.
    std::vector<std::vector<V2>> allPositions(4), allImages(4);
    EXPECT_TRUE(finishesOnAFullPool(
        [&](int k) {
            WarpingGenerator::generateUVWarpingBasic(
                400, 300, 0, &f, allPositions[size_t(k)], allImages[size_t(k)], V2(0, 0), V2(1, 1));
        },
        4));
    for (const std::vector<V2>& sampled : allImages)
        EXPECT_EQ(sampled, images);
}
