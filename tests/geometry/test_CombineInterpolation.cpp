/*
 * Checks a two-stage interpolation of 2D point pairs: a spline is fitted to scattered pairs and
 * sampled on a regular grid over the unit square, and a rational interpolant then evaluates
 * between the samples. The rational stage is first driven alone with grid values of known fields,
 * then the combined object is compared with the spline it exposes. In both classes calc_ptn has to
 * run before perform_ptn, and isValid tells whether the fit succeeded.
 */
#include "core/geometry/CombineInterpolation.h"
#include "core/geometry/RationalInterpolation.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

// Smooth non-affine warp that leaves the origin in place. For x between 0 and 1 it shifts x by at
// most 0.08 and y by at most 0.06.
V2 bend(const V2& p)
{
    return V2(p.x + 0.08 * std::sin(5.0 * p.y), p.y + 0.06 * std::cos(4.0 * p.x) * p.x);
}

// Grid nodes in the order the combined fit hands them over: x outer, y inner.
std::vector<V2> gridNodes(int dimX, int dimY)
{
    std::vector<V2> nodes;
    // Node (a, b) lands at index a * (dimY + 1) + b, so a 7 x 12 grid gives 8 * 13 = 104 nodes and
    // node (1, 0) has index 13. Both dimensions have to be at least 1, as a zero would make the
    // coordinate 0 / 0.
    for (int a = 0; a <= dimX; ++a)
        for (int b = 0; b <= dimY; ++b)
            nodes.emplace_back(double(a) / dimX, double(b) / dimY);
    return nodes;
}

std::unique_ptr<math::CombineInterpolation> fitted(
    int points, unsigned seed, Avec2<int> dim = Avec2<int>(30, 30))
{
    std::vector<V2> src = scattered(points, seed);
    std::vector<V2> dst;
    for (const auto& p : src)
        dst.push_back(bend(p));
    auto f = std::make_unique<math::CombineInterpolation>();
    f->calc_ptn(src, dst, dim);
    return f;
}

} // namespace

TEST(RationalInterpolation, DefaultGridHasFloaterHormannWeights)
{
    const auto fp = fitted(60, 1);
    const math::CombineInterpolation& f = *fp;
    const math::RationalInterpolation& r = f.getRational();
    ASSERT_EQ(r.getNodesX().size(), 31u);
    ASSERT_EQ(r.getNodesY().size(), 31u);
    ASSERT_EQ(r.getWeightsX().size(), 31u);
    ASSERT_EQ(r.getValuesX().size(), 31u);
    ASSERT_EQ(r.getValuesX()[0].size(), 31u);
    EXPECT_DOUBLE_EQ(r.getNodesX()[1], 1.0 / 30.0);
    EXPECT_EQ(r.getNodesX().back(), 1.0);

    // For degree 3 and equal steps the weights are running sums of 1, 3, 3, 1, that is 1, 4, 7, 8,
    // mirrored at the far end and alternating in sign. A common factor cancels in the barycentric
    // quotient, so the first weight serves as the unit. For k = 29 of 31 nodes, edge is min(29, 1)
    // = 1, which expects +4 units.
    const std::vector<double>& w = r.getWeightsX();
    EXPECT_LT(w[0], 0.0);
    const double unit = -w[0];
    for (size_t k = 0; k < w.size(); ++k) {
        const size_t edge = std::min(k, w.size() - 1 - k);
        const double magnitude = edge == 0 ? 1 : edge == 1 ? 4 : edge == 2 ? 7 : 8;
        EXPECT_NEAR(w[k], (k % 2 == 0 ? -1.0 : 1.0) * magnitude * unit, 1e-9 * unit) << "node " << k;
    }
    EXPECT_EQ(r.getWeightsY(), w);
}

TEST(RationalInterpolation, ReproducesTensorCubics)
{
    // Blending degree 3 reproduces cubics in each direction, so products of cubics come back exactly.
    const auto field = [](const V2& p) {
        const double fx = 1.0 - 2.0 * p.x + 0.5 * p.x * p.x * p.x;
        const double gy = 0.3 + p.y * p.y - 0.7 * p.y * p.y * p.y;
        return V2(fx * gy, fx + gy);
    };
    // 3 x 3 cells give four nodes per axis, the fewest that determine a cubic, and 7 x 12 would
    // expose a mix-up of the two axes.
    for (const Avec2<int> dim : { Avec2<int>(30, 30), Avec2<int>(7, 12), Avec2<int>(3, 3) }) {
        SCOPED_TRACE(testing::Message() << dim.x << " x " << dim.y);
        const std::vector<V2> nodes = gridNodes(dim.x, dim.y);
        std::vector<V2> values;
        for (const auto& n : nodes)
            values.push_back(field(n));
        math::RationalInterpolation r;
        EXPECT_FALSE(r.isValid());
        r.calc_ptn(nodes, values, dim, 3, 3);
        EXPECT_TRUE(r.isValid());
        EXPECT_EQ(int(r.type()), 3);
        for (const auto& p : scattered(50, 2)) {
            EXPECT_NEAR(r.perform_ptn(p).x, field(p).x, 1e-10);
            EXPECT_NEAR(r.perform_ptn(p).y, field(p).y, 1e-10);
        }
    }
}

TEST(RationalInterpolation, CoarseGridStillInterpolates)
{
    // Fewer cells than the blending degree: the degree drops to what the grid allows.
    const auto linear = [](const V2& p) { return V2(2.0 * p.x + p.y, p.x - 3.0 * p.y); };
    for (const Avec2<int> dim : { Avec2<int>(2, 2), Avec2<int>(1, 5) }) {
        // A 2 x 2 grid has three nodes per axis and the x axis of 1 x 5 has two, fewer than the
        // four a cubic needs. Two nodes still determine a straight line, so the linear field has
        // to come back, here as (1.39, -2.0) at (0.31, 0.77).
        const std::vector<V2> nodes = gridNodes(dim.x, dim.y);
        std::vector<V2> values;
        for (const auto& n : nodes)
            values.push_back(linear(n));
        math::RationalInterpolation r;
        r.calc_ptn(nodes, values, dim, 3, 3);
        const V2 p(0.31, 0.77);
        EXPECT_NEAR(r.perform_ptn(p).x, linear(p).x, 1e-12);
        EXPECT_NEAR(r.perform_ptn(p).y, linear(p).y, 1e-12);
    }
}

TEST(CombineInterpolation, NodesReturnTheSplineSamples)
{
    const auto fp = fitted(80, 3);
    const math::CombineInterpolation& f = *fp;
    const math::SplineInterpolation& s = f.getSpline();
    for (const V2 node : { V2(0, 0), V2(1, 1), V2(10.0 / 30, 17.0 / 30), V2(29.0 / 30, 1.0 / 30) }) {
        const V2 sample = s.perform_ptn(node);
        // Compared for equality, since a node has to return its stored sample; the barycentric
        // quotient would divide by a zero distance there.
        EXPECT_EQ(f.perform_ptn(node), sample);
        // Within 1e-4 of a node in both coordinates snaps onto it.
        EXPECT_EQ(f.perform_ptn(V2(node.x + 9e-5, node.y - 9e-5)), sample);
    }
    // Near an x node only: interpolated along y within that column.
    const double xNode = 12.0 / 30;
    // With 30 cells, 0.123 and 0.871 fall between rows at 3.69 and 26.13, while 0.5 is row 15
    // itself.
    for (double y : { 0.123, 0.5, 0.871 })
        EXPECT_EQ(f.perform_ptn(V2(xNode + 5e-5, y)), f.perform_ptn(V2(xNode, y)));
}

TEST(CombineInterpolation, ApproximatesItsSplineAndReproducesAffineMaps)
{
    const auto fp = fitted(80, 4);
    const math::CombineInterpolation& f = *fp;
    double worst = 0.0;
    for (const auto& p : scattered(200, 5))
        worst = std::max(worst, (f.perform_ptn(p) - f.getSpline().perform_ptn(p)).length());
    EXPECT_LT(worst, 1e-4);

    std::vector<V2> src = scattered(40, 6);
    const auto affine
        = [](const V2& p) { return V2(0.1 + 0.8 * p.x + 0.2 * p.y, 0.05 - 0.3 * p.x + 1.1 * p.y); };
    std::vector<V2> dst;
    for (const auto& p : src)
        dst.push_back(affine(p));
    math::CombineInterpolation a;
    EXPECT_FALSE(a.isValid());
    a.calc_ptn(src, dst, Avec2<int>(30, 30));
    EXPECT_TRUE(a.isValid());
    EXPECT_EQ(int(a.type()), 2);
    // Exact away from the nodes; within 1e-4 of a node line the value snaps onto that line.
    const auto nearNodeLine = [](double v) { return std::fabs(v * 30 - std::round(v * 30)) < 30e-4; };
    int snapped = 0;
    for (const auto& p : scattered(2000, 7)) {
        const bool snaps = nearNodeLine(p.x) || nearNodeLine(p.y);
        snapped += snaps ? 1 : 0;
        // Snapping moves a coordinate by less than 1e-4 and the steepest slope of the map is 1.1,
        // so one snapped coordinate costs up to 1.1e-4.
        const double tol = snaps ? 1.2e-4 : 1e-9;
        EXPECT_NEAR(a.perform_ptn(p).x, affine(p).x, tol);
        EXPECT_NEAR(a.perform_ptn(p).y, affine(p).y, tol);
    }
    // Makes sure the looser tolerance was exercised at least once.
    EXPECT_GT(snapped, 0);
}

TEST(CombineInterpolation, DegenerateInputs)
{
    // Two pairs: the spline is zero everywhere, so is the combined function, and it is still valid.
    math::CombineInterpolation two;
    two.calc_ptn({ { 0.1, 0.1 }, { 0.9, 0.9 } }, { { 1, 1 }, { 2, 2 } }, Avec2<int>(30, 30));
    EXPECT_TRUE(two.isValid());
    EXPECT_EQ(two.perform_ptn(V2(0.3, 0.6)), V2(0, 0));

    // A zero grid size would divide by zero; it is raised to one cell, with a warning.
    MessageCatcher messages;
    const auto zp = fitted(30, 8, Avec2<int>(0, 4));
    EXPECT_TRUE(messages.contains(
        "sorel.geometry", QStringLiteral("CombineInterpolation: grid 0 x 4 raised to at least 1 x 1")));
    const math::CombineInterpolation& zero = *zp;
    const V2 v = zero.perform_ptn(V2(0.4, 0.4));
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    EXPECT_EQ(zero.getRational().getNodesX().size(), 2u);

    // A singular spline leaves nothing to sample.
    std::vector<V2> src = scattered(20, 9);
    // Two equal source points with different targets ask one function for two values, which makes
    // the spline system singular. dst is copied after the duplication, so the shift by 0.05 is
    // what separates the two targets.
    src[3] = src[11];
    std::vector<V2> dst = src;
    dst[3].x += 0.05;
    math::CombineInterpolation singular;
    singular.calc_ptn(src, dst, Avec2<int>(30, 30));
    EXPECT_FALSE(singular.isValid());
}
