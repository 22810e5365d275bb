/*
 * Tests the filling of reference dots that were not measured, each placed at its reference
 * position plus a shift taken from dots present in both lists. The measured lists are passed in
 * and come back holding only the filled dots, so each test works on copies or rebuilds them before
 * the next call. The plain rule, which copies the shift of the nearest shared dot, is checked on
 * small cases and against a direct search. The interpolated rule is checked on a coded projector
 * grid whose shifts are known functions of grid position, and then on inputs that leave the
 * interpolation undetermined.
 */
#include "core/geometry/CFilter_FillTarvik.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/project/Helpers.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

using amath::Avec3;
using V3 = Avec3<double>;
using Codes = std::vector<unsigned long>;
using Points = std::vector<V3>;

namespace {

// One call of calc: reference dots, measured dots going in, and the dots expected to come back in
// the same two lists.
struct FillCase
{
    const char* what;
    Codes codes;
    Points points;
    Codes measuredCodes;
    Points measuredPoints;
    Codes filledCodes;
    Points filledPoints;
};

// In the first case code 3 at x = 100 is 90 away from code 2 and 100 from code 1, so it takes the
// shift (0, 2, 0) of code 2 and lands on (100, 2, 0). In the equidistant case codes 5 and 7 are
// both 1 away; 5 comes first in the reference list and wins, although 7 comes first in the
// measured one.
TEST(CFilter_FillTarvik, NearestSharedDot)
{
    const Points reference { V3(0, 0, 0), V3(10, 0, 0), V3(100, 0, 0) };
    const FillCase cases[] = {
        { "nearest shared dot is code 2", { 1, 2, 3 }, reference, { 1, 2 }, { V3(1, 0, 0), V3(10, 2, 0) },
            { 3 }, { V3(100, 2, 0) } },
        { "equidistant: the earlier reference dot decides", { 5, 1, 7 },
            { V3(-1, 0, 0), V3(0, 0, 0), V3(1, 0, 0) }, { 7, 5 }, { V3(1, 0, 3), V3(-1, 0, 4) }, { 1 },
            { V3(0, 0, 4) } },
        { "first measured entry of a code pairs", { 1, 2 }, { V3(0, 0, 0), V3(1, 0, 0) }, { 1, 1 },
            { V3(0, 5, 0), V3(0, 9, 0) }, { 2 }, { V3(1, 5, 0) } },
        { "all measured", { 1, 2, 3 }, reference, { 3, 2, 1 }, reference, {}, {} },
        { "nothing shared", { 1, 2, 3 }, reference, { 8, 9 }, { V3(), V3() }, {}, {} },
        { "nothing measured", { 1, 2, 3 }, reference, {}, {}, {}, {} },
        { "no reference", {}, {}, { 1 }, { V3() }, {}, {} },
        { "shared dot 1e9 away or more is no neighbour", { 1, 2 }, { V3(0, 0, 0), V3(1e9, 0, 0) }, { 1 },
            { V3(0, 0, 1) }, {}, {} },
        { "unequal measured lists", { 1, 2, 3 }, reference, { 1, 2 }, { V3() }, {}, {} },
    };
    for (const FillCase& c : cases) {
        // calc overwrites its last two arguments, so the table's lists are copied first. Where
        // nothing can be filled, the copies must come back empty instead of still holding the
        // measured dots.
        Codes codes = c.measuredCodes;
        Points points = c.measuredPoints;
        CFilter_FillTarvik().calc(c.codes, c.points, codes, points);
        EXPECT_EQ(codes, c.filledCodes) << c.what;
        ASSERT_EQ(points.size(), c.filledPoints.size()) << c.what;
        for (size_t i = 0; i < points.size(); ++i)
            expectNear(points[i], c.filledPoints[i], 1e-12);
    }
}

// The rule as stated, shared set rebuilt for every missing dot.
void bruteForce(const Codes& codes, const Points& points, Codes& measuredCodes, Points& measuredPoints)
{
    // Results are gathered apart because the measured lists are searched until the last missing
    // dot is done; a filled dot must not become a neighbour for a later one.
    Codes filledCodes;
    Points filledPoints;
    for (size_t f = 0; f < codes.size() && !measuredCodes.empty(); ++f) {
        if (!filterCodes(measuredCodes, codes[f]).empty())
            continue;
        // Starting at 1e9 with a strict comparison sets both limits of the rule: a shared dot
        // exactly 1e9 away is refused, and at equal distance the earlier reference dot stays.
        double best = 1e9;
        V3 shift;
        bool found = false;
        for (size_t i = 0; i < codes.size(); ++i) {
            const std::vector<unsigned long> at = filterCodes(measuredCodes, codes[i]);
            if (at.empty())
                continue;
            const double d = (points[i] - points[f]).length();
            if (d < best) {
                best = d;
                // Only the first measured entry of a repeated code counts, so later duplicates
                // have no influence on the shift.
                shift = measuredPoints[at[0]] - points[i];
                found = true;
            }
        }
        if (found) {
            filledCodes.push_back(codes[f]);
            filledPoints.push_back(points[f] + shift);
        }
    }
    measuredCodes = filledCodes;
    measuredPoints = filledPoints;
}

// Codes come from 1 to 300, with 200 reference and 120 measured dots, so a round mixes shared,
// missing and repeated codes. Even rounds put the 200 dots on just 49 positions to force ties; odd
// rounds use continuous coordinates.
TEST(CFilter_FillTarvik, CalcEqualsBruteForce)
{
    std::mt19937 rng(21);
    std::uniform_int_distribution<unsigned long> code(1, 300);
    std::uniform_real_distribution<double> coordinate(-50, 50);
    // Coarse coordinates make equal distances, and repeated codes make the first-entry rule count.
    std::uniform_int_distribution<int> coarse(-3, 3);
    for (int round = 0; round < 40; ++round) {
        Codes codes, measuredCodes;
        Points points, measuredPoints;
        const bool ties = round % 2 == 0;
        for (int i = 0; i < 200; ++i) {
            codes.push_back(code(rng));
            points.push_back(ties ? V3(coarse(rng), coarse(rng), 0)
                                  : V3(coordinate(rng), coordinate(rng), coordinate(rng)));
        }
        for (int i = 0; i < 120; ++i) {
            measuredCodes.push_back(code(rng));
            measuredPoints.emplace_back(coordinate(rng), coordinate(rng), coordinate(rng));
        }
        Codes wantCodes = measuredCodes, gotCodes = measuredCodes;
        Points wantPoints = measuredPoints, gotPoints = measuredPoints;
        bruteForce(codes, points, wantCodes, wantPoints);
        CFilter_FillTarvik().calc(codes, points, gotCodes, gotPoints);
        // Without any filled dot the comparisons below would pass on empty lists and prove
        // nothing.
        ASSERT_FALSE(wantCodes.empty());
        EXPECT_EQ(gotCodes, wantCodes);
        ASSERT_EQ(gotPoints.size(), wantPoints.size());
        // Points are compared exactly, without a tolerance, so calc has to choose the same
        // neighbour even where the distances tie.
        for (size_t i = 0; i < gotPoints.size(); ++i)
            EXPECT_EQ(gotPoints[i], wantPoints[i]) << i;
    }
}

// A dot grid of projector 0 with its point codes, every dot at a scattered reference position.
constexpr int kProjector = 0, kColumns = 8, kRows = 6;

// Joins projector + 1, row and column with "00" between them: column 3 in row 2 gives 1002003. Row
// and column are written without padding, which fits this grid because both stay single digits.
unsigned long dotCode(int column, int row)
{
    return std::stoul(
        std::to_string(kProjector + 1) + "00" + std::to_string(row) + "00" + std::to_string(column));
}

// The three lists run in parallel: index row * kColumns + column addresses the same dot in each.
struct Grid
{
    Codes codes;
    Points points;
    std::vector<amath::Avec2<double>> g; // normalised grid position
};

// Builds the grid row by row and checks that decodeMarker gets column and row back from each code,
// since the interpolation tests depend on that mapping. The fixed seed gives each call the same
// positions.
Grid grid()
{
    Grid grid;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> coordinate(-500, 500);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const unsigned long code = dotCode(column, row);
            int x = -1, y = -1;
            decodeMarker(kProjector, code, x, y);
            EXPECT_EQ(x, column);
            EXPECT_EQ(y, row);
            grid.codes.push_back(code);
            grid.points.emplace_back(coordinate(rng), coordinate(rng), coordinate(rng));
            // Scales columns 0..7 and rows 0..5 to 0..1, the coordinates in which the shift
            // functions are defined.
            grid.g.emplace_back(double(column) / (kColumns - 1), double(row) / (kRows - 1));
        }
    return grid;
}

// The grid measured again with every dot whose index is not in missing moved by shift(g).
void remeasure(const Grid& grid, const std::vector<size_t>& missing, V3 (*shift)(amath::Avec2<double>),
    Codes& codes, Points& points)
{
    codes.clear();
    points.clear();
    for (size_t i = 0; i < grid.codes.size(); ++i)
        if (std::find(missing.begin(), missing.end(), i) == missing.end()) {
            codes.push_back(grid.codes[i]);
            points.push_back(grid.points[i] + shift(grid.g[i]));
        }
}

V3 uniformShift(amath::Avec2<double>)
{
    return V3(0, 0, 5);
}

// Linear in g with a different slope for each component, so swapped axes or components would show;
// at g = (1, 1) it gives (0, 2.5, 2.25).
V3 affineShift(amath::Avec2<double> g)
{
    return V3(1 + 2 * g.x - 3 * g.y, -2 + 0.5 * g.x + 4 * g.y, 3 - g.x + 0.25 * g.y);
}

// Reference positions are random, so the shift follows no pattern in space, only in the grid. Both
// shifts lie within what a degree 5 polynomial can express, and the 43 remaining dots exceed its
// 21 coefficients, so the fill must match up to rounding.
TEST(CFilter_FillTarvik, InterpolatedReproducesUniformAndAffineShifts)
{
    const Grid dots = grid();
    // Two opposite corners and three inner dots: index 9 is column 1 in row 1, index 47 is column
    // 7 in row 5.
    const std::vector<size_t> missing { 0, 9, 20, 33, 47 };
    math::PolynomInterpolationBuilder polynom(5);
    for (auto shift : { uniformShift, affineShift }) {
        Codes codes;
        Points points;
        remeasure(dots, missing, shift, codes, points);
        CFilter_FillTarvik().calcInterpolated(
            dots.codes, dots.points, codes, points, kProjector, kColumns, kRows, &polynom);
        ASSERT_EQ(codes.size(), missing.size());
        for (size_t k = 0; k < missing.size(); ++k) {
            EXPECT_EQ(codes[k], dots.codes[missing[k]]);
            expectNear(points[k], dots.points[missing[k]] + shift(dots.g[missing[k]]), 1e-8);
        }
    }
}

// A polynomial of degree 5 in two variables has 6 * 7 / 2 = 21 coefficients, so 20 shared dots are
// one too few and 21 just suffice. When the fill succeeds, all other dots return: 48 - 21 = 27, or
// 48 - 3 = 45 for the spline.
TEST(CFilter_FillTarvik, InterpolatedFillsNothingWhenUndetermined)
{
    const Grid dots = grid();
    math::PolynomInterpolationBuilder polynom(5);
    math::SplineInterpolationBuilder spline;
    // The shared dots spread over the grid, so that three of them are not on one line.
    std::vector<size_t> order(dots.codes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::shuffle(order.begin(), order.end(), std::mt19937(8));
    // Returns the indices to leave out, not the ones to keep: everything in the shuffled order
    // after the first count entries.
    const auto keepOnly = [&order](size_t count) {
        std::vector<size_t> missing(order.begin() + long(count), order.end());
        return missing;
    };
    const struct
    {
        const char* what;
        math::InterpolationBuilder* builder;
        size_t shared;
        int columns, rows;
        size_t filled;
    } cases[] = {
        { "two shared dots, spline", &spline, 2, kColumns, kRows, 0 },
        { "three shared dots, spline", &spline, 3, kColumns, kRows, 45 },
        { "20 shared dots, degree 5", &polynom, 20, kColumns, kRows, 0 },
        { "21 shared dots, degree 5", &polynom, 21, kColumns, kRows, 27 },
        { "one row", &polynom, 40, kColumns, 1, 0 },
        { "one column", &polynom, 40, 1, kRows, 0 },
        { "no builder", nullptr, 40, kColumns, kRows, 0 },
    };
    for (const auto& c : cases) {
        Codes codes;
        Points points;
        remeasure(dots, keepOnly(c.shared), uniformShift, codes, points);
        CFilter_FillTarvik().calcInterpolated(
            dots.codes, dots.points, codes, points, kProjector, c.columns, c.rows, c.builder);
        EXPECT_EQ(codes.size(), c.filled) << c.what;
        EXPECT_EQ(points.size(), c.filled) << c.what;
    }

    Codes codes;
    Points points;
    CFilter_FillTarvik().calcInterpolated(
        dots.codes, dots.points, codes, points, kProjector, kColumns, kRows, &polynom);
    EXPECT_TRUE(codes.empty()) << "nothing measured";
    // With all 48 dots measured there is nothing to fill, and the lists must come back empty, not
    // with the measured dots in them.
    remeasure(dots, {}, uniformShift, codes, points);
    CFilter_FillTarvik().calcInterpolated(
        dots.codes, dots.points, codes, points, kProjector, kColumns, kRows, &polynom);
    EXPECT_TRUE(codes.empty()) << "nothing missing";
    EXPECT_TRUE(points.empty());
}

} // namespace
