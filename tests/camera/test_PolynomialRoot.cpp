#include "core/camera/PolynomialRoot.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <random>

namespace {

// The reference: OpenCV's Durand–Kerner solver with the iteration count the lens model used, then the
// smallest root with positive real part and an imaginary part below 1e-6.
double referenceRoot(const double (&c)[5])
{
    cv::Mat coefficients(1, 5, CV_64F);
    for (int k = 0; k < 5; ++k)
        coefficients.at<double>(k) = c[k];
    cv::Mat roots;
    cv::solvePoly(coefficients, roots, 3000);
    double best = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < roots.rows; ++i) {
        const cv::Vec2d r = roots.at<cv::Vec2d>(i);
        if (r[0] > 0.0 && std::fabs(r[1]) < 1e-6 && !(r[0] >= best))
            best = r[0];
    }
    return best;
}

void expectSameRoot(const double (&c)[5], const char* what)
{
    const double want = referenceRoot(c);
    const double got = math::smallestPositiveRoot(c);
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what << ": got " << got;
        return;
    }
    // Both solvers end at the noise floor of the polynomial's evaluation: a few ulps.
    EXPECT_NEAR(got, want, 8 * std::numeric_limits<double>::epsilon() * want)
        << what << " c = " << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3] << ", " << c[4];
}

} // namespace

TEST(PolynomialRoot, MatchesSolvePolyOnLensPolynomials)
{
    // Lens polynomials a0 − m·ρ + a2ρ² + a3ρ³ + a4ρ⁴ for directions from the axis to beyond 90°, both
    // signs of a0, and with a4 = 0 and a3 = a4 = 0.
    struct Lens
    {
        double a0, a2, a3, a4;
        const char* name;
    };
    const Lens lenses[] = {
        { 343.06, -9.245e-4, 0.0, -8.744e-10, "pseudo 540/90" },
        { 514.82, -6.218e-4, 1e-19, -2.491e-10, "pseudo 540/60" },
        { -300.0, 0.001, 0.0, 0.0, "a3 = a4 = 0" },
        { -300.0, 0.0008, 2e-7, 0.0, "a4 = 0" },
        { -612.3, 7.1e-4, -3.3e-7, 4.4e-10, "measured-like" },
    };
    for (const Lens& lens : lenses)
        for (double angle = 0.5; angle < 179.6; angle += 0.7) {
            const double m = std::copysign(1.0 / std::tan(angle * 3.141592653589793 / 180.0), lens.a0);
            const double c[5] = { lens.a0, -m, lens.a2, lens.a3, lens.a4 };
            expectSameRoot(c, lens.name);
        }
}

TEST(PolynomialRoot, MatchesSolvePolyOnRandomPolynomials)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coefficient(-10.0, 10.0);
    for (int i = 0; i < 3000; ++i) {
        double c[5];
        for (double& value : c)
            value = coefficient(rng);
        if (i % 3 == 1)
            c[4] = 0.0;
        if (i % 3 == 2)
            c[4] = c[3] = 0.0;
        expectSameRoot(c, "random");
    }
}

TEST(PolynomialRoot, EdgeCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double c[5];
        double want; // NaN for none
        const char* name;
        // solvePoly reports each dropped leading coefficient as one more real "root" of that value.
        bool solvePolyAgrees = true;
    };
    const Case cases[] = {
        { { -300, 2.9, 0.001, 0, 0 }, 100.0, "the lens example's radius" },
        { { -2, 1, 0, 0, 0 }, 2.0, "linear" },
        { { 2, 1, 0, 0, 0 }, nan, "linear, negative root" },
        { { 1, 0, 1, 0, 0 }, nan, "purely imaginary pair" },
        { { 4, -4, 1, 0, 0 }, 2.0, "double root of a quadratic" },
        { { 0, -1, 1, 0, 0 }, 1.0, "root at zero is not positive" },
        { { 1, -2, 1, 0, 1e-17 }, 1.0, "leading coefficient below epsilon counts as zero", false },
        { { 1, 2, 3, 4, 5 }, nan, "all positive coefficients" },
        { { nan, 1, 0, 0, 0 }, nan, "NaN coefficient" },
    };
    for (const Case& k : cases) {
        const double got = math::smallestPositiveRoot(k.c);
        if (std::isnan(k.want))
            EXPECT_TRUE(std::isnan(got)) << k.name << ": " << got;
        else
            EXPECT_NEAR(got, k.want, 1e-7 * k.want) << k.name;
        if (k.solvePolyAgrees)
            expectSameRoot(k.c, k.name);
    }
}
