/*
 * Fits a two-dimensional thin-plate spline to pairs of source and target points and checks what it
 * gives at single points. A test usually bends scattered sources into targets, hands both to
 * calc_ptn() and then looks at isValid(), the weights and perform_ptn(). Regularisation and the
 * cancel check are set before calc_ptn(), and a MessageCatcher is created before the fit whose
 * warnings it collects. The results are held against the targets themselves, OpenCV's transformer,
 * an affine map and a kernel sum written out by hand.
 */
#include "core/geometry/SplineInterpolation.h"
#include "tests/geometry/GeometryTestUtil.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/shape.hpp>

#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <random>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

// Smooth but not affine, so the affine part of a spline cannot absorb it and the kernel weights
// have work to do. The origin, for example, goes to (0, 0.06), as sin 0 is 0 and cos 0 is 1.
V2 bend(const V2& p)
{
    return V2(p.x + 0.08 * std::sin(5.0 * p.y) + 0.03 * p.x * p.y, p.y + 0.06 * std::cos(4.0 * p.x));
}

std::vector<V2> mapAll(const std::vector<V2>& pts, V2 (*f)(const V2&))
{
    std::vector<V2> out;
    for (const auto& p : pts)
        out.push_back(f(p));
    return out;
}

// OpenCV's thin-plate transformer on the same pairs, applied to the probes (single precision).
std::vector<V2> openCvTps(const std::vector<V2>& src, const std::vector<V2>& dst,
    const std::vector<V2>& probes, double regularization)
{
    std::vector<cv::Point2f> a, b, q;
    std::vector<cv::DMatch> matches;
    for (size_t i = 0; i < src.size(); ++i) {
        a.emplace_back(float(src[i].x), float(src[i].y));
        b.emplace_back(float(dst[i].x), float(dst[i].y));
        // The transformer takes its pairing from this list, so point i of a has to be tied to
        // point i of b explicitly.
        matches.emplace_back(int(i), int(i), 0.f);
    }
    for (const auto& p : probes)
        q.emplace_back(float(p.x), float(p.y));
    auto tps = cv::createThinPlateSplineShapeTransformer(regularization);
    tps->estimateTransformation(a, b, matches);
    std::vector<cv::Point2f> out;
    tps->applyTransformation(q, out);
    std::vector<V2> result;
    for (const auto& p : out)
        result.emplace_back(p.x, p.y);
    return result;
}

// Mean over all ordered pairs of the source distances, self-pairs included in the divisor.
double meanDistance(const std::vector<V2>& src)
{
    // A point paired with itself adds 0 to the sum but counts in the divisor: two points 1 apart
    // give (0 + 1 + 1 + 0) / 4 = 0.5. The list must not be empty, or the division is 0 / 0.
    double sum = 0.0;
    for (const auto& a : src)
        for (const auto& b : src)
            sum += (a - b).length();
    return sum / double(src.size() * src.size());
}

} // namespace

TEST(SplineInterpolation, PassesThroughItsNodes)
{
    std::vector<V2> src = scattered(300, 1);
    std::vector<V2> dst = mapAll(src, bend);
    math::SplineInterpolation f;
    f.calc_ptn(src, dst);
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.getWeightsX(), nullptr);
    // 300 kernel weights, one for a node, followed by three affine terms: constant, x and y.
    EXPECT_EQ(f.getWeightsX()->size(), 303);
    for (size_t i = 0; i < src.size(); ++i) {
        EXPECT_NEAR(f.perform_ptn(src[i]).x, dst[i].x, 1e-9);
        EXPECT_NEAR(f.perform_ptn(src[i]).y, dst[i].y, 1e-9);
    }
    // The control lists carry (source x, target coordinate, source y).
    EXPECT_EQ(f.getControlPointsX()[5].x, src[5].x);
    EXPECT_EQ(f.getControlPointsX()[5].y, dst[5].x);
    EXPECT_EQ(f.getControlPointsY()[5].y, dst[5].y);
    EXPECT_EQ(f.getControlPointsY()[5].z, src[5].y);
}

TEST(SplineInterpolation, MatchesOpenCvThinPlateTransformer)
{
    // OpenCV's kernel is r²·ln r² = 2·U(r) and its diagonal is the bare regularisation, so the same
    // smoothing needs 2·λ·α² there.
    struct Case
    {
        int points;
        double regularization;
        unsigned seed;
    };
    for (const Case c :
        { Case { 40, 0.0, 3 }, Case { 120, 0.0, 4 }, Case { 80, 0.5, 5 }, Case { 60, 2.0, 6 } }) {
        SCOPED_TRACE(testing::Message() << c.points << " points, regularisation " << c.regularization);
        std::vector<V2> src = scattered(c.points, c.seed);
        std::vector<V2> dst = mapAll(src, bend);
        const std::vector<V2> probes = scattered(200, c.seed + 100, -0.1, 1.1);

        math::SplineInterpolation f;
        f.setRegularization(c.regularization);
        f.calc_ptn(src, dst);
        const double alpha = meanDistance(src);
        // alpha ties the smoothing to the spacing of the sources. A regularisation of 0.5 with an
        // alpha of 0.5 gives OpenCV 2 · 0.5 · 0.25 = 0.25; a regularisation of 0 stays 0, so both
        // sides interpolate.
        const std::vector<V2> ref = openCvTps(src, dst, probes, 2.0 * c.regularization * alpha * alpha);
        double worst = 0.0;
        for (size_t i = 0; i < probes.size(); ++i) {
            const V2 got = f.perform_ptn(probes[i]);
            worst = std::max({ worst, std::fabs(got.x - ref[i].x), std::fabs(got.y - ref[i].y) });
        }
        // OpenCV solves in single precision: about 1e-6 apart here.
        EXPECT_LT(worst, 2e-5);
    }
}

TEST(SplineInterpolation, RegularisationSmoothsInsteadOfInterpolating)
{
    std::vector<V2> src = scattered(80, 8);
    std::vector<V2> dst = mapAll(src, bend);
    math::SplineInterpolation f;
    f.setRegularization(1.0);
    f.calc_ptn(src, dst);
    double worst = 0.0;
    for (size_t i = 0; i < src.size(); ++i)
        worst = std::max(worst, (f.perform_ptn(src[i]) - dst[i]).length());
    // The two bounds belong together: above 1e-4 the nodes are no longer met exactly, below 0.2
    // the smoothed spline still follows the data.
    EXPECT_GT(worst, 1e-4);
    EXPECT_LT(worst, 0.2);
}

TEST(SplineInterpolation, ReproducesAffineMaps)
{
    std::vector<V2> src = scattered(50, 9);
    const auto affine
        = [](const V2& p) { return V2(0.3 + 1.2 * p.x - 0.4 * p.y, -0.2 + 0.7 * p.x + 0.9 * p.y); };
    std::vector<V2> dst;
    for (const auto& p : src)
        dst.push_back(affine(p));
    math::SplineInterpolation f;
    f.calc_ptn(src, dst);
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR((*f.getWeightsX())(i), 0.0, 1e-9);
    // Index 50 holds the constant, 51 the factor of x and 52 that of y, so 0.3 and 0.9 are read
    // straight from the affine map. The kernel weights before them vanish because an affine map
    // needs no bending.
    EXPECT_NEAR((*f.getWeightsX())(50), 0.3, 1e-9);
    EXPECT_NEAR((*f.getWeightsY())(52), 0.9, 1e-9);
    for (const auto& p : scattered(20, 10, -1.0, 2.0)) {
        EXPECT_NEAR(f.perform_ptn(p).x, affine(p).x, 1e-9);
        EXPECT_NEAR(f.perform_ptn(p).y, affine(p).y, 1e-9);
    }
}

TEST(SplineInterpolation, TooFewPairsOrNoFit)
{
    math::SplineInterpolation unfitted;
    EXPECT_FALSE(unfitted.isValid());
    EXPECT_EQ(unfitted.perform_ptn(V2(0.5, 0.5)), V2(0, 0));

    std::vector<V2> src = { { 0.1, 0.2 }, { 0.7, 0.4 } };
    std::vector<V2> dst = { { 1, 1 }, { 2, 2 } };
    math::SplineInterpolation two;
    two.calc_ptn(src, dst);
    // Two pairs cannot determine three affine terms, so there are no weights, yet the object calls
    // itself valid. isValid() alone therefore does not promise weights: the pointer has to be
    // checked before it is dereferenced.
    EXPECT_TRUE(two.isValid());
    EXPECT_EQ(two.getWeightsX(), nullptr);
    EXPECT_EQ(two.perform_ptn(V2(0.1, 0.2)), V2(0, 0));
}

TEST(SplineInterpolation, SingularSystemIsReportedAndLeftUnfitted)
{
    struct Case
    {
        const char* name;
        std::vector<V2> src;
    };
    std::vector<V2> duplicated = scattered(30, 12);
    duplicated[17] = duplicated[4];
    std::vector<V2> collinear;
    // The twelve points lie on one line, from (0.1, 0.2) in steps of (0.05, 0.03), which leaves
    // the slope across that line undetermined.
    for (int i = 0; i < 12; ++i)
        collinear.emplace_back(0.1 + 0.05 * i, 0.2 + 0.03 * i);
    // The same duplicate at 1920 times the size: singularity has to be recognised whatever the
    // units of the coordinates are.
    std::vector<V2> duplicatedPixels;
    for (const auto& p : duplicated)
        duplicatedPixels.push_back(p * 1920.0);
    for (const Case& c :
        { Case { "duplicate source point", duplicated }, Case { "collinear points", collinear },
            Case { "duplicate in pixel coordinates", duplicatedPixels } }) {
        SCOPED_TRACE(c.name);
        std::vector<V2> src = c.src;
        std::vector<V2> dst = mapAll(src, bend);
        dst[0].x += 0.01; // a duplicate must not silently pick either target
        MessageCatcher messages;
        math::SplineInterpolation f;
        f.calc_ptn(src, dst);
        EXPECT_EQ(messages.messages().filter(QStringLiteral("singular thin-plate system")).size(), 1);
        EXPECT_FALSE(f.isValid());
        EXPECT_EQ(f.getWeightsX(), nullptr);
        EXPECT_EQ(f.getWeightsY(), nullptr);
        const V2 v = f.perform_ptn(V2(0.4, 0.4));
        EXPECT_EQ(v, V2(0, 0));
    }

    // Regularisation separates coincident points: solvable again.
    std::vector<V2> src = duplicated;
    std::vector<V2> dst = mapAll(src, bend);
    MessageCatcher messages;
    math::SplineInterpolation smooth;
    // The regularisation sits on the diagonal, so the equal rows of points 4 and 17 now differ
    // there.
    smooth.setRegularization(0.1);
    smooth.calc_ptn(src, dst);
    EXPECT_TRUE(smooth.isValid());
    EXPECT_FALSE(messages.contains(QStringLiteral("singular")));
    EXPECT_TRUE(std::isfinite(smooth.perform_ptn(V2(0.4, 0.4)).x));
}

TEST(SplineInterpolation, RefitReplacesTheWeights)
{
    std::vector<V2> src = scattered(20, 13);
    std::vector<V2> dst = mapAll(src, bend);
    math::SplineInterpolation f;
    f.calc_ptn(src, dst);
    // Fewer pairs, with targets equal to the sources, so a leftover of the first fit would show:
    // in the sizes, 10 nodes and 10 + 3 = 13 weights, or as a deviation from the identity at p.
    std::vector<V2> src2 = scattered(10, 14);
    std::vector<V2> dst2 = src2;
    f.calc_ptn(src2, dst2);
    EXPECT_EQ(f.getControlPointsX().size(), 10u);
    EXPECT_EQ(f.getWeightsX()->size(), 13);
    const V2 p(0.37, 0.61);
    EXPECT_NEAR(f.perform_ptn(p).x, p.x, 1e-9);
    EXPECT_NEAR(f.perform_ptn(p).y, p.y, 1e-9);
}

TEST(SplineInterpolation, FitFromAPoolThreadOfABusyPoolFinishes)
{
    // The solver tasks queue behind the caller when the pool has one thread; waiting for them must
    // not dead-lock.
    std::vector<V2> src = scattered(60, 15);
    std::vector<V2> dst = mapAll(src, bend);
    math::SplineInterpolation f;
    EXPECT_TRUE(finishesOnAFullPool([&](int) { f.calc_ptn(src, dst); }));
    EXPECT_TRUE(f.isValid());
}

TEST(SplineInterpolation, EvaluationMatchesTheDirectKernelSum)
{
    // The evaluation computes its logarithms itself; check it against the plain formula with the
    // library logarithm, from tiny to pixel-sized coordinates.
    for (double scale : { 1e-100, 1e-3, 1.0, 1920.0, 1e100 }) {
        SCOPED_TRACE(scale);
        std::vector<V2> src = scattered(37, 16); // not a multiple of the vector width
        std::vector<V2> dst;
        for (auto& p : src) {
            // The target has to be computed before p is scaled, as p refers to the element of src
            // that the next line overwrites.
            dst.push_back(bend(p) * scale);
            p = p * scale;
        }
        math::SplineInterpolation f;
        f.calc_ptn(src, dst);
        ASSERT_TRUE(f.isValid());
        const Eigen::VectorXd& wx = *f.getWeightsX();
        const Eigen::VectorXd& wy = *f.getWeightsY();
        std::vector<V2> probes = scattered(100, 17, -0.2, 1.2);
        // A probe exactly on a node gives a squared distance of 0. It is in scaled coordinates
        // already, so the loop must not scale it again.
        probes.push_back(src[7]);
        for (auto& q : probes) {
            if (q != src[7])
                q = q * scale;
            double fx = wx(37) + wx(38) * q.x + wx(39) * q.y;
            double fy = wy(37) + wy(38) * q.x + wy(39) * q.y;
            double magnitude = std::fabs(fx) + std::fabs(fy);
            for (int i = 0; i < 37; ++i) {
                const double s = (src[size_t(i)] - q).lengthSquared();
                // Half of s · ln s equals r² · ln r without a square root: r = 2 gives s = 4 and
                // 0.5 · 4 · ln 4 = 4 · ln 2. At s = 0 the product would be 0 times minus infinity,
                // which is NaN, so the limit 0 is put in.
                const double k = s > 0.0 ? 0.5 * s * std::log(s) : 0.0;
                fx += wx(i) * k;
                fy += wy(i) * k;
                // Large terms of opposite sign can cancel to a small result, so the rounding error
                // follows the sum of their sizes and not the result. A magnitude of 100 allows a
                // difference of 1e-12.
                magnitude += std::fabs(wx(i) * k) + std::fabs(wy(i) * k);
            }
            const V2 got = f.perform_ptn(q);
            EXPECT_NEAR(got.x, fx, 1e-14 * magnitude);
            EXPECT_NEAR(got.y, fy, 1e-14 * magnitude);
        }
    }
}

TEST(SplineInterpolation, SameFitOnAnyPoolSize)
{
    std::vector<V2> src = scattered(250, 18);
    std::vector<V2> dst = mapAll(src, bend);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool belongs to the whole process, so its size is remembered here and put back at
    // the end.
    const int previous = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    math::SplineInterpolation single;
    single.setRegularization(0.01);
    single.calc_ptn(src, dst);
    ASSERT_TRUE(single.isValid());
    const std::vector<V2> probes = scattered(50, 19, -0.1, 1.1);
    for (int threads : { 2, 8 }) {
        SCOPED_TRACE(threads);
        pool->setMaxThreadCount(threads);
        math::SplineInterpolation many;
        many.setRegularization(0.01);
        many.calc_ptn(src, dst);
        ASSERT_NE(many.getWeightsX(), nullptr);
        // Compared with == and not within a tolerance: dividing the work among more threads must
        // not change even the last bit.
        EXPECT_TRUE(*many.getWeightsX() == *single.getWeightsX());
        EXPECT_TRUE(*many.getWeightsY() == *single.getWeightsY());
        for (const V2& p : probes)
            EXPECT_EQ(many.perform_ptn(p), single.perform_ptn(p));
    }
    pool->setMaxThreadCount(previous);
}

TEST(SplineInterpolation, SingularFitWarnsThroughTheGeometryCategory)
{
    std::vector<V2> src = scattered(10, 20);
    src[3] = src[7];
    // The coincident points agree on their target here, and the fit must fail all the same, as the
    // matrix depends on the sources alone.
    std::vector<V2> dst = src;
    MessageCatcher messages;
    math::SplineInterpolation f;
    f.calc_ptn(src, dst);
    EXPECT_TRUE(
        messages.contains("sorel.geometry", QStringLiteral("singular thin-plate system of 10 points")));
    EXPECT_EQ(messages.caught().size(), 1u);
}

TEST(SplineInterpolation, DenseDotGridsPassThroughTheirNodes)
{
    // The jittered dot grids of a projector at 500 and 1000 dots, normalised: the evaluation's own
    // logarithm must not cost the fit its exactness at the nodes.
    std::mt19937 rng(23);
    // At most a quarter of a cell either way, so neighbouring dots stay at least half a cell apart
    // and no two sources coincide.
    std::uniform_real_distribution<double> jitter(-0.25, 0.25);
    for (const Avec2<int> grid : { Avec2<int>(25, 20), Avec2<int>(40, 25) }) {
        SCOPED_TRACE(grid.x * grid.y);
        std::vector<V2> src;
        for (int r = 0; r < grid.y; ++r)
            for (int c = 0; c < grid.x; ++c)
                src.emplace_back((c + 0.5 + jitter(rng)) / grid.x, (r + 0.5 + jitter(rng)) / grid.y);
        std::vector<V2> dst = mapAll(src, bend);
        math::SplineInterpolation f;
        f.calc_ptn(src, dst);
        ASSERT_TRUE(f.isValid());
        double worst = 0.0;
        for (size_t i = 0; i < src.size(); ++i)
            worst = std::max(worst, (f.perform_ptn(src[i]) - dst[i]).length());
        EXPECT_LT(worst, 1e-9);
    }
}

TEST(SplineInterpolation, PairsBeyondTheMaximumAreThinnedEvenly)
{
    constexpr std::size_t kMax = math::SplineInterpolation::maximumControlPoints;
    for (const std::size_t count : { std::size_t(0), std::size_t(5), kMax })
        EXPECT_EQ(math::SplineInterpolation::keptPairs(count).size(), count) << count;
    // kMax + 1 is the smallest count that gets thinned, with a single pair to drop; kMax * 7 + 3
    // is no multiple of kMax, so its gaps cannot all be equal.
    for (const std::size_t count : { kMax + 1, 4000 * std::size_t(1), 16000 * std::size_t(1), kMax * 7 + 3 }) {
        SCOPED_TRACE(count);
        const std::vector<std::size_t> kept = math::SplineInterpolation::keptPairs(count);
        ASSERT_EQ(kept.size(), kMax);
        EXPECT_EQ(kept.front(), 0u);
        EXPECT_LT(kept.back(), count);
        // Evenly: neighbours lie count / kMax apart, up to rounding.
        const double step = double(count) / double(kMax);
        for (std::size_t i = 1; i < kept.size(); ++i) {
            // Strictly rising indices mean that no pair is taken twice and the order is kept. With
            // kMax * 7 + 3 pairs the step is a little over 7, so a gap may be 7 or 8.
            ASSERT_GT(kept[i], kept[i - 1]);
            ASSERT_LE(double(kept[i] - kept[i - 1]), std::ceil(step));
            ASSERT_GE(double(kept[i] - kept[i - 1]), std::floor(step));
        }
    }
}

TEST(SplineInterpolation, AFitOfMorePairsThanTheMaximumIsBoundedAndSaysSo)
{
    constexpr std::size_t kMax = math::SplineInterpolation::maximumControlPoints;
    const std::size_t count = kMax + kMax / 2;
    const std::vector<V2> grid = scattered(int(count), 41);
    std::vector<V2> src = grid;
    std::vector<V2> dst = mapAll(src, bend);
    MessageCatcher messages;
    math::SplineInterpolation f;
    f.calc_ptn(src, dst);
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.getControlPointsX().size(), kMax);
    ASSERT_NE(f.getWeightsX(), nullptr);
    // The size of the system follows the kept pairs and not the pairs passed in. keptPairs()
    // counts in the full list, so the loop below can use its indices on src and dst directly.
    EXPECT_EQ(std::size_t(f.getWeightsX()->size()), kMax + 3);
    EXPECT_TRUE(messages.contains("sorel.geometry",
        QStringLiteral("%1 point pairs are more than a fit takes; the spline runs through %2 of them")
            .arg(count)
            .arg(kMax)));
    // It runs through the pairs it kept.
    for (const std::size_t i : math::SplineInterpolation::keptPairs(count))
        ASSERT_LT((f.perform_ptn(src[i]) - dst[i]).length(), 1e-6) << i;
}

TEST(SplineInterpolation, ACancelledFitStopsUnfitted)
{
    const std::vector<V2> grid = scattered(400, 43);
    struct Case
    {
        const char* name;
        int answerTrueFrom; // the call from which the check answers true
    };
    for (const Case c : { Case { "cancelled before the start", 1 }, Case { "cancelled while it runs", 3 } }) {
        SCOPED_TRACE(c.name);
        std::vector<V2> src = grid;
        std::vector<V2> dst = mapAll(src, bend);
        std::atomic<int> calls { 0 };
        math::SplineInterpolation f;
        // The count goes up before the comparison: with 1 the first call already cancels, with 3
        // two calls answer false and the third true. Later calls stay true, so a cancellation is
        // not taken back.
        f.setCancelCheck([&calls, c] { return ++calls >= c.answerTrueFrom; });
        MessageCatcher messages;
        f.calc_ptn(src, dst);
        EXPECT_FALSE(f.isValid());
        EXPECT_EQ(f.getWeightsX(), nullptr);
        EXPECT_EQ(f.getWeightsY(), nullptr);
        EXPECT_EQ(f.perform_ptn(V2(0.5, 0.5)), V2(0, 0));
        EXPECT_GE(calls.load(), c.answerTrueFrom);
        // A cancelled fit ends in the same empty state as a singular one; the absence of the
        // warning is what tells them apart.
        EXPECT_FALSE(messages.contains("sorel.geometry", QStringLiteral("singular")));
    }
    // A check that never answers true leaves the fit as it was.
    std::vector<V2> src = grid;
    std::vector<V2> dst = mapAll(src, bend);
    math::SplineInterpolation f;
    f.setCancelCheck([] { return false; });
    f.calc_ptn(src, dst);
    EXPECT_TRUE(f.isValid());
}
