/*
 * Fits the interpolation types to points whose mapping is known, then compares what they return
 * with the known mapping or with plainly written evaluators. Sources and probes come from seeded
 * jittered grids on the unit square, mapAll turns sources into matching targets, calc_ptn fits,
 * and the perform functions are then asked for values. Single points, lists, scattered runs and
 * rows are separate entry points, so they are also compared with one another, some within a
 * tolerance and some to the last bit. Coefficients sit in one triangular order throughout, and the
 * helper evaluators index into it directly.
 */
#include "core/geometry/CombineInterpolation.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/PolynomInterpolation.h"
#include "core/geometry/SplineInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

// A random polynomial field of total degree `degree`, with its coefficients in the monomial order
// 1, x, y, x², xy, y², ... so the fit can be checked term by term.
struct PolyField
{
    // The term x^(h-j) * y^j sits at index h(h+1)/2 + j, where h is its total degree. For xy, h =
    // 2 and j = 1 give 3 + 1 = 4, the fifth entry of the list.
    int degree;
    std::vector<V2> coefficients;

    // A fixed seed gives the same field on each run, so a failure can be repeated. Degree 5 draws
    // 6 * 7 / 2 = 21 coefficient pairs.
    PolyField(int degree_, unsigned seed)
        : degree(degree_)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> c(-3.0, 3.0);
        for (int k = 0; k < (degree + 1) * (degree + 2) / 2; ++k)
            coefficients.emplace_back(c(rng), c(rng));
    }
    V2 operator()(const V2& p) const
    {
        V2 r;
        int k = 0;
        for (int h = 0; h <= degree; ++h)
            for (int j = 0; j <= h; ++j, ++k) {
                // std::pow(0, 0) is 1, so the constant term survives at x = 0 or y = 0 without a
                // special case.
                const double m = std::pow(p.x, h - j) * std::pow(p.y, j);
                r += coefficients[size_t(k)] * m;
            }
        return r;
    }
};

// Puts one point in each cell, at most 0.3 of a cell from its centre. Neighbours therefore stay at
// least 0.4 of a cell apart and no two points coincide, which keeps the fits well determined. With
// 12 columns the first x lies between 0.2 / 12 and 0.8 / 12.
std::vector<V2> jitteredGrid(int columns, int rows, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> j(-0.3, 0.3);
    std::vector<V2> pts;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            pts.emplace_back(std::clamp((c + 0.5 + j(rng)) / columns, 0.0, 1.0),
                std::clamp((r + 0.5 + j(rng)) / rows, 0.0, 1.0));
    return pts;
}

// Keeps order and count, so out[i] is the target of pts[i]; the fits pair the two lists by index.
std::vector<V2> mapAll(const std::vector<V2>& pts, const std::function<V2(const V2&)>& f)
{
    std::vector<V2> out;
    for (const auto& p : pts)
        out.push_back(f(p));
    return out;
}

} // namespace

// 120 sources overdetermine the 21 coefficients, and the probes use another grid and seed, so
// agreement there shows that the field itself was recovered and not just its values at the fitted
// points.
TEST(PolynomInterpolation, ReproducesPolynomialFieldsUpToItsDegree)
{
    // Fitted on normalised coordinates, degree 5 must carry any field of degree <= 5 exactly.
    const std::vector<V2> src = jitteredGrid(12, 10, 7);
    const std::vector<V2> probes = jitteredGrid(9, 7, 99);
    for (int fieldDegree = 0; fieldDegree <= 5; ++fieldDegree) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "field degree " << fieldDegree << " seed " << seed);
            // Gives each pair of seed and degree its own field: the sums run from 31 to 36, 62 to
            // 67 and 93 to 98 without overlap.
            const PolyField field(fieldDegree, seed * 31 + unsigned(fieldDegree));
            math::PolynomInterpolation f;
            f.calc_ptn(src, mapAll(src, field), 5);
            ASSERT_TRUE(f.isValid());

            // The error is judged relative to the largest value the field takes on the probes,
            // with a floor of 1, so that a field of small values does not demand an impossibly
            // tight absolute match.
            double scale = 0.0, worst = 0.0;
            for (const auto& p : probes) {
                const V2 want = field(p);
                scale = std::max({ scale, std::fabs(want.x), std::fabs(want.y) });
                const V2 got = f.perform_ptn(p);
                worst = std::max({ worst, std::fabs(got.x - want.x), std::fabs(got.y - want.y) });
            }
            EXPECT_LE(worst, 1e-9 * std::max(scale, 1.0));

            // The coefficients come out in the documented monomial order.
            const auto& c = f.getCoefficients();
            // Stops the test on a wrong count, because the loop below takes its length from c and
            // its meaning from the triangular order.
            ASSERT_EQ(c.size(), 21u);
            for (size_t k = 0; k < c.size(); ++k) {
                // Terms above the field's own degree must vanish. A field of degree 2 has 6
                // coefficients, so terms 6 to 20 are expected to be zero.
                const V2 want = k < field.coefficients.size() ? field.coefficients[k] : V2();
                // The bound is looser than the one on values: monomials resemble each other on the
                // unit square, so small coefficient errors can cancel in the sum.
                EXPECT_NEAR(c[k].x, want.x, 1e-6) << "term " << k;
                EXPECT_NEAR(c[k].y, want.y, 1e-6) << "term " << k;
            }
        }
    }
}

TEST(PolynomInterpolation, LowerDegreesUseTheGeneralEvaluation)
{
    const std::vector<V2> src = jitteredGrid(8, 8, 3);
    const std::vector<V2> probes = jitteredGrid(5, 5, 4);
    // Degree 5 is left out because the test above covers it. Degree 7 needs 36 coefficients, which
    // the 64 sources still overdetermine.
    for (int degree : { 1, 2, 3, 4, 6, 7 }) {
        SCOPED_TRACE(degree);
        const PolyField field(degree, 17u + unsigned(degree));
        math::PolynomInterpolation f;
        f.calc_ptn(src, mapAll(src, field), degree);
        EXPECT_EQ(f.getCoefficients().size(), size_t((degree + 1) * (degree + 2) / 2));
        for (const auto& p : probes) {
            const V2 want = field(p);
            const V2 got = f.perform_ptn(p);
            EXPECT_NEAR(got.x, want.x, 1e-8);
            EXPECT_NEAR(got.y, want.y, 1e-8);
        }
    }
}

namespace {

// The point form written plainly: Horner's scheme in y, then in x, from zero starts at
// degree 5; elsewhere the sum of the monomials, powers by repeated multiplication.
V2 plainPointForm(const std::vector<V2>& c, int degree, const V2& p)
{
    // In the degree 5 branch k is the power of x and j the power of y, so the total degree is k +
    // j. For k = 1, j = 1 the index is 2 * 3 / 2 + 1 = 4, the xy term.
    double rx = 0.0, ry = 0.0;
    // The two branches agree mathematically but round differently. Since results are compared
    // without tolerance, the order of operations here is part of the expectation and must not be
    // rearranged.
    if (degree == 5) {
        for (int k = 5; k >= 0; --k) {
            // Starting from zero matters for non-finite input: with y infinite the first step
            // computes 0 * inf, which is NaN, whereas starting from the top coefficient would skip
            // that product.
            double ax = 0.0, ay = 0.0;
            for (int j = 5 - k; j >= 0; --j) {
                ax = ax * p.y + c[size_t((k + j) * (k + j + 1) / 2 + j)].x;
                ay = ay * p.y + c[size_t((k + j) * (k + j + 1) / 2 + j)].y;
            }
            rx = rx * p.x + ax;
            ry = ry * p.x + ay;
        }
        return V2(rx, ry);
    }
    // Entry 0 stays 1 whatever the coordinate, even for NaN or infinity, so the constant term is
    // multiplied by exactly 1 unless another factor interferes.
    std::vector<double> px(size_t(degree) + 1, 1.0), py(size_t(degree) + 1, 1.0);
    for (int k = 1; k <= degree; ++k) {
        px[size_t(k)] = px[size_t(k) - 1] * p.x;
        py[size_t(k)] = py[size_t(k) - 1] * p.y;
    }
    size_t k = 0;
    for (int h = 0; h <= degree; ++h)
        for (int j = 0; j <= h; ++j, ++k) {
            // The two powers are multiplied first and the coefficient last; another grouping could
            // change the final bit.
            rx += c[k].x * (px[size_t(h - j)] * py[size_t(j)]);
            ry += c[k].y * (px[size_t(h - j)] * py[size_t(j)]);
        }
    return V2(rx, ry);
}

// The row form written plainly: per power of x its coefficients by Horner's scheme in y, then
// Horner's scheme in x from the highest power.
V2 plainRowForm(const std::vector<V2>& c, int degree, double x, double y)
{
    // a[i] collects the polynomial in y that multiplies x^i. For degree 2 and i = 1 it becomes
    // c[4] * y + c[1], from the terms xy and x. These values depend on y alone, so they are the
    // same along a whole row.
    std::vector<V2> a(size_t(degree) + 1);
    for (int i = 0; i <= degree; ++i)
        for (int j = degree - i; j >= 0; --j) {
            a[size_t(i)].x = a[size_t(i)].x * y + c[size_t((i + j) * (i + j + 1) / 2 + j)].x;
            a[size_t(i)].y = a[size_t(i)].y * y + c[size_t((i + j) * (i + j + 1) / 2 + j)].y;
        }
    // Begins with the highest coefficient itself, unlike the zero start of the point form, so
    // degree 0 would return a[0] without entering the loop.
    V2 r = a[size_t(degree)];
    for (int k = degree - 1; k >= 0; --k)
        r = V2(r.x * x + a[size_t(k)].x, r.y * x + a[size_t(k)].y);
    return r;
}

// Comparing with == would accept 0.0 for -0.0 and reject a NaN against an identical NaN; the raw
// bits tell the first pair apart and match the second. Copying by memcpy avoids reading a double
// through an unrelated pointer type.
uint64_t bitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

TEST(PolynomInterpolation, PointAndRowFormsEqualThePlainEvaluationsExactly)
{
    const std::vector<V2> src = jitteredGrid(9, 9, 5);
    std::mt19937 rng(11);
    // Many probes fall outside the unit square the fit was made on. That is harmless, because both
    // sides evaluate the same coefficients and the quality of the fit plays no part.
    std::uniform_real_distribution<double> any(-2.0, 2.0);
    std::vector<V2> probes;
    // An odd count, so that a run's last point is taken alone.
    for (int i = 0; i < 501; ++i)
        probes.emplace_back(any(rng), any(rng));
    const double inf = HUGE_VAL, nan = std::nan("");
    const std::vector<V2> special { { 0.0, 0.0 }, { -0.0, -0.0 }, { 0.0, -0.0 }, { inf, 0.5 }, { 0.5, -inf },
        { nan, 0.5 }, { 0.5, nan }, { 1e300, -1e300 } };
    for (int degree = 1; degree <= 6; ++degree)
        // A smooth field, then targets of zeros and of negative zeros, whose fits hold signed zeros.
        for (int targets = 0; targets < 3; ++targets) {
            SCOPED_TRACE(testing::Message() << "degree " << degree << ", targets " << targets);
            const PolyField field(degree, 29u + unsigned(degree));
            std::vector<V2> dst = mapAll(src, field);
            // With targets at 0 the field's own values stay; 1 and 2 replace them by zeros of
            // either sign.
            if (targets > 0)
                dst.assign(src.size(), targets == 1 ? V2(0.0, 0.0) : V2(-0.0, -0.0));
            math::PolynomInterpolation f;
            f.calc_ptn(src, dst, degree);
            std::vector<V2> got(probes.size());
            f.perform_points(probes.data(), got.data(), int(probes.size()));
            for (size_t i = 0; i < probes.size(); ++i) {
                const V2 want = plainPointForm(f.getCoefficients(), degree, probes[i]);
                EXPECT_EQ(got[i].x, want.x);
                EXPECT_EQ(got[i].y, want.y);
            }
            std::vector<double> xs;
            for (const V2& p : probes)
                xs.push_back(p.x);
            std::vector<V2> row(xs.size());
            // A row has a single y, so the x of every probe is combined with the y of the first
            // one.
            f.perform_row(xs.data(), probes[0].y, int(xs.size()), row.data());
            for (size_t i = 0; i < xs.size(); ++i) {
                const V2 want = plainRowForm(f.getCoefficients(), degree, xs[i], probes[0].y);
                EXPECT_EQ(row[i].x, want.x);
                EXPECT_EQ(row[i].y, want.y);
            }
            // Signed zeros and non-finite points to the bit.
            std::vector<V2> edge(special.size());
            f.perform_points(special.data(), edge.data(), int(special.size()));
            for (size_t i = 0; i < special.size(); ++i) {
                const V2 want = plainPointForm(f.getCoefficients(), degree, special[i]);
                EXPECT_EQ(bitsOf(edge[i].x), bitsOf(want.x)) << i;
                EXPECT_EQ(bitsOf(edge[i].y), bitsOf(want.y)) << i;
            }
        }
}

// Works in coordinates of tens to hundreds instead of the unit square, so it also covers whatever
// scaling the fit needs. Four corners give four equations for three coefficients, which an affine
// map satisfies without residual.
TEST(PolynomInterpolation, AffineMapFromRectangleCorners)
{
    const std::vector<V2> src = { { 10, 20 }, { 110, 20 }, { 110, 70 }, { 10, 70 } };
    const auto affine
        = [](const V2& p) { return V2(2.0 + 0.5 * p.x - 0.25 * p.y, -1.0 + 0.1 * p.x + 3.0 * p.y); };
    math::PolynomInterpolation f;
    f.calc_ptn(src, mapAll(src, affine), 1);
    ASSERT_EQ(f.getCoefficients().size(), 3u);
    EXPECT_NEAR(f.getCoefficients()[0].x, 2.0, 1e-9);
    EXPECT_NEAR(f.getCoefficients()[1].x, 0.5, 1e-12);
    EXPECT_NEAR(f.getCoefficients()[2].x, -0.25, 1e-12);
    EXPECT_NEAR(f.getCoefficients()[0].y, -1.0, 1e-9);
    EXPECT_NEAR(f.getCoefficients()[1].y, 0.1, 1e-12);
    EXPECT_NEAR(f.getCoefficients()[2].y, 3.0, 1e-12);
    // Only the middle point lies inside the rectangle; the others extrapolate. The origin must
    // give the constant terms, (2, -1).
    for (const V2 p : { V2(0, 0), V2(55.5, 42.25), V2(-30, 200) }) {
        EXPECT_NEAR(f.perform_ptn(p).x, affine(p).x, 1e-9);
        EXPECT_NEAR(f.perform_ptn(p).y, affine(p).y, 1e-9);
    }
}

TEST(PolynomInterpolation, DegenerateInputs)
{
    math::PolynomInterpolation unfitted;
    EXPECT_FALSE(unfitted.isValid());
    EXPECT_EQ(unfitted.perform_ptn(V2(0.3, 0.4)), V2(0, 0));
    EXPECT_EQ(unfitted.getDegree(), 5);

    const std::vector<V2> src = jitteredGrid(4, 4, 5);
    // Validity follows from having been fitted, not from a useful result: a negative degree leaves
    // no coefficients and maps to (0, 0), yet the object reports itself valid, as it does below
    // after a fit to empty lists.
    math::PolynomInterpolation negative;
    negative.calc_ptn(src, src, -1);
    EXPECT_TRUE(negative.isValid());
    EXPECT_TRUE(negative.getCoefficients().empty());
    EXPECT_EQ(negative.perform_ptn(V2(0.3, 0.4)), V2(0, 0));

    // Ten points cannot determine 21 coefficients: the least-squares solution zeroes the rest and
    // still passes through the points.
    std::vector<V2> few(src.begin(), src.begin() + 10);
    const auto field = [](const V2& p) { return V2(std::sin(3 * p.x) + p.y, std::cos(2 * p.y) * p.x); };
    math::PolynomInterpolation under;
    under.calc_ptn(few, mapAll(few, field), 5);
    int nonZero = 0;
    for (const auto& c : under.getCoefficients())
        nonZero += (c.x != 0.0 || c.y != 0.0) ? 1 : 0;
    // A term counts once if either component is nonzero, so x and y together may use no more than
    // ten monomials, one per point.
    EXPECT_LE(nonZero, 10);
    for (const auto& p : few) {
        EXPECT_NEAR(under.perform_ptn(p).x, field(p).x, 1e-8);
        EXPECT_NEAR(under.perform_ptn(p).y, field(p).y, 1e-8);
    }

    math::PolynomInterpolation empty;
    empty.calc_ptn({}, {}, 5);
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.perform_ptn(V2(0.5, 0.5)), V2(0, 0));
}

TEST(IdentityInterpolation, MapsEveryPointOntoItself)
{
    math::IdentityInterpolation id;
    EXPECT_EQ(id.perform_ptn(V2(0.25, 0.75)), V2(0.25, 0.75));
    EXPECT_TRUE(id.isValid());
    EXPECT_EQ(int(id.type()), 100);
    std::vector<V2> list = { { 1, 2 }, { -3, 4.5 } };
    const std::vector<V2> before = list;
    // This overload overwrites the list it is given, hence the copy taken before the call.
    id.perform_ptn(list);
    EXPECT_EQ(list, before);
}

TEST(Interpolation, ListFormEqualsPointFormForEveryType)
{
    const std::vector<V2> src = jitteredGrid(6, 5, 11);
    const auto field = [](const V2& p) { return V2(p.x + 0.1 * std::sin(4 * p.y), p.y + 0.05 * p.x * p.x); };
    std::vector<V2> dst = mapAll(src, field);

    std::vector<std::unique_ptr<math::Interpolation>> functions;
    auto poly = std::make_unique<math::PolynomInterpolation>();
    poly->calc_ptn(src, dst, 5);
    functions.push_back(std::move(poly));
    auto spline = std::make_unique<math::SplineInterpolation>();
    // The spline fits from its own copy, so src is sure to be unchanged when the combined fit uses
    // it.
    std::vector<V2> splineSrc = src;
    spline->calc_ptn(splineSrc, dst);
    functions.push_back(std::move(spline));
    auto combined = std::make_unique<math::CombineInterpolation>();
    combined->calc_ptn(src, dst, Avec2<int>(30, 30));
    functions.push_back(std::move(combined));
    functions.push_back(std::make_unique<math::IdentityInterpolation>());

    // Matches the order in which the functions were pushed; adding one in between means shifting
    // this list too.
    const std::vector<int> expectedTypes = { 0, 1, 2, 100 };
    const std::vector<V2> probes = jitteredGrid(7, 3, 12);
    for (size_t t = 0; t < functions.size(); ++t) {
        const auto& f = *functions[t];
        EXPECT_EQ(int(f.type()), expectedTypes[t]);
        std::vector<V2> list = probes;
        f.perform_ptn(list);
        ASSERT_EQ(list.size(), probes.size());
        for (size_t i = 0; i < probes.size(); ++i)
            EXPECT_EQ(list[i], f.perform_ptn(probes[i])) << "type " << int(f.type()) << " point " << i;
    }
}

TEST(Interpolation, RowFormAgreesWithPointFormWithinANanopixel)
{
    // Checked in pixels of a 4096-pixel-wide image: 1e-9 px.
    const double scale = 4096.0;
    const std::vector<V2> src = jitteredGrid(21, 21, 5);
    const auto curved = [](const V2& p) {
        return V2(
            p.x + 0.01 * std::sin(3 * p.y) * p.x * (1 - p.x), p.y + 0.02 * p.x * (1 - p.x) * (p.y - 0.5));
    };
    std::vector<std::unique_ptr<math::Interpolation>> functions;
    // Each degree is fitted twice, to a gentle distortion near the identity and to a random field
    // of its own degree with coefficients up to 3 in size.
    for (int degree : { 1, 2, 3, 5, 7 }) {
        auto fitted = std::make_unique<math::PolynomInterpolation>();
        fitted->calc_ptn(src, mapAll(src, curved), degree);
        functions.push_back(std::move(fitted));
        const PolyField field(degree, unsigned(degree));
        auto random = std::make_unique<math::PolynomInterpolation>();
        random->calc_ptn(src, mapAll(src, field), degree);
        functions.push_back(std::move(random));
    }
    auto spline = std::make_unique<math::SplineInterpolation>();
    std::vector<V2> splineSrc = src, splineDst = mapAll(src, curved);
    spline->calc_ptn(splineSrc, splineDst);
    functions.push_back(std::move(spline));

    std::vector<double> xs;
    // Pixel centres of a 3840-wide row with 20 extra on either side, so x runs from about -0.005
    // to 1.005 and the edges of the unit square are crossed.
    for (int c = -20; c < 3860; ++c)
        xs.push_back((c + 0.5) / 3840.0);
    std::vector<V2> row(xs.size()), part(7), points(xs.size());
    for (const auto& f : functions)
        for (double y : { -0.01, 0.0, 0.37, 0.999, 1.02 }) {
            f->perform_row(xs.data(), y, int(xs.size()), row.data());
            double worst = 0.0;
            for (size_t i = 0; i < xs.size(); ++i) {
                const V2 p = f->perform_ptn(V2(xs[i], y));
                worst = std::max({ worst, std::abs(p.x - row[i].x), std::abs(p.y - row[i].y) });
                // Refilled for each y, because perform_points below writes its results over these
                // inputs.
                points[i] = V2(xs[i], y);
            }
            EXPECT_LT(worst * scale, 1e-9) << "type " << int(f->type()) << " y " << y;
            // A run's values do not depend on where it starts or how long it is.
            f->perform_row(xs.data() + 100, y, 7, part.data());
            // Exact equality: point 103 must come out the same as the fourth of seven as it does
            // within the full row, so an evaluation in blocks may not round differently at its
            // ends.
            for (size_t i = 0; i < part.size(); ++i)
                EXPECT_EQ(part[i], row[100 + i]);
            // The many-point form agrees as closely, also in place, whatever run a point is in.
            f->perform_points(points.data(), points.data(), int(points.size()));
            worst = 0.0;
            for (size_t i = 0; i < xs.size(); ++i) {
                const V2 p = f->perform_ptn(V2(xs[i], y));
                worst = std::max({ worst, std::abs(p.x - points[i].x), std::abs(p.y - points[i].y) });
            }
            EXPECT_LT(worst * scale, 1e-9) << "type " << int(f->type()) << " y " << y;
            // A run of a single point has to reproduce the bits found at position 500 of the long
            // run.
            V2 one = V2(xs[500], y);
            f->perform_points(&one, &one, 1);
            EXPECT_EQ(one, points[500]);
        }
}
