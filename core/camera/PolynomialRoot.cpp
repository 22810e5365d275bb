#include "PolynomialRoot.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace math {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A complex pair whose imaginary part is below this counts as real.
constexpr double kImaginaryLimit = 1e-6;

struct Poly
{
    double c[5];
    int degree; // leading coefficient c[degree] is non-zero
};

double eval(const Poly& p, double x)
{
    double r = p.c[p.degree];
    for (int k = p.degree - 1; k >= 0; --k)
        r = r * x + p.c[k];
    return r;
}

void evalWithDerivative(const Poly& p, double x, double& f, double& df)
{
    f = p.c[p.degree];
    df = 0.0;
    for (int k = p.degree - 1; k >= 0; --k) {
        df = df * x + f;
        f = f * x + p.c[k];
    }
}

Poly derivative(const Poly& p)
{
    Poly d {};
    d.degree = p.degree - 1;
    for (int k = 0; k <= d.degree; ++k)
        d.c[k] = (k + 1) * p.c[k + 1];
    return d;
}

// 2^ceil(e/j) with v < 2^e: cheap, from the exponent alone, and never below v^(1/j).
double rootOfPowerBound(double v, int j)
{
    const int e = std::ilogb(v) + 1;
    const int exponent = e >= 0 ? (e + j - 1) / j : -((-e) / j);
    return std::ldexp(1.0, exponent);
}

// Fujiwara's bound, rounded up to a power of two: every root has a modulus below it.
double upperRootBound(const Poly& p)
{
    const double lead = std::fabs(p.c[p.degree]);
    double bound = 0.0;
    for (int k = 0; k < p.degree; ++k) {
        double v = std::fabs(p.c[k]) / lead;
        if (k == 0)
            v *= 0.5;
        if (v > 0.0)
            bound = std::fmax(bound, rootOfPowerBound(v, p.degree - k));
    }
    return 2.0 * bound;
}

// The same bound for the reversed polynomial: every root has a modulus above the result (c[0] ≠ 0).
double lowerRootBound(const Poly& p)
{
    Poly r {};
    r.degree = p.degree;
    for (int k = 0; k <= p.degree; ++k)
        r.c[k] = p.c[p.degree - k];
    const double inverse = upperRootBound(r);
    return inverse > 0.0 ? 1.0 / inverse : std::numeric_limits<double>::infinity();
}

// The root of p in (a, b), p monotone there with fa = p(a) and p(b) of opposite signs. Newton steps
// inside the bracket, otherwise a bisection that works on the exponent while the bracket spans
// orders of magnitude (a > 0).
double bracketedRoot(const Poly& p, double a, double b, double fa, double guess)
{
    const bool negativeAtA = fa < 0.0;
    double x = (guess > a && guess < b) ? guess : (b > 4.0 * a ? std::sqrt(a) * std::sqrt(b) : 0.5 * (a + b));
    for (int iteration = 0; iteration < 200; ++iteration) {
        double f, df;
        evalWithDerivative(p, x, f, df);
        if (f == 0.0)
            return x;
        if ((f < 0.0) == negativeAtA)
            a = x;
        else
            b = x;
        double next = x - f / df;
        if (!(next > a && next < b)) {
            next = b > 4.0 * a ? std::sqrt(a) * std::sqrt(b) : 0.5 * (a + b);
            if (!(next > a && next < b))
                return x; // the bracket holds no double between its ends
        } else if (std::fabs(next - x) <= 1e-15 * std::fabs(x)) {
            // Newton converges quadratically: a step this small leaves an error far below one ulp.
            return next;
        }
        if (next == x)
            return x;
        x = next;
    }
    return x;
}

// The real roots of a quadratic, ascending, without cancellation; false for a complex pair.
bool realQuadraticRoots(const Poly& p, double& r1, double& r2)
{
    const double disc = p.c[1] * p.c[1] - 4.0 * p.c[2] * p.c[0];
    if (disc < 0.0)
        return false;
    const double q = -0.5 * (p.c[1] + std::copysign(std::sqrt(disc), p.c[1]));
    r1 = q / p.c[2];
    r2 = q != 0.0 ? p.c[0] / q : r1;
    if (r1 > r2)
        std::swap(r1, r2);
    return true;
}

// The sign-changing real roots of p in (lo, hi), ascending; at most degree of them.
int monotoneRoots(const Poly& p, double lo, double hi, double* out)
{
    int count = 0;
    if (p.degree == 1) {
        const double r = -p.c[0] / p.c[1];
        if (r > lo && r < hi)
            out[count++] = r;
        return count;
    }
    if (p.degree == 2) {
        // A double root does not change sign.
        double r1, r2;
        if (!realQuadraticRoots(p, r1, r2) || r1 == r2)
            return 0;
        if (r1 > lo && r1 < hi)
            out[count++] = r1;
        if (r2 > lo && r2 < hi)
            out[count++] = r2;
        return count;
    }
    double breaks[4];
    const int breakCount = monotoneRoots(derivative(p), lo, hi, breaks);
    double a = lo;
    double fa = eval(p, a);
    for (int i = 0; i <= breakCount; ++i) {
        const double b = i < breakCount ? breaks[i] : hi;
        const double fb = eval(p, b);
        if ((fa < 0.0 && fb > 0.0) || (fa > 0.0 && fb < 0.0))
            out[count++] = bracketedRoot(p, a, b, fa, kNaN);
        a = b;
        fa = fb;
    }
    return count;
}

double smallestQuadraticRoot(const Poly& p)
{
    double r1, r2;
    if (!realQuadraticRoots(p, r1, r2)) {
        const double disc = p.c[1] * p.c[1] - 4.0 * p.c[2] * p.c[0];
        const double real = -p.c[1] / (2.0 * p.c[2]);
        const double imaginary = std::sqrt(-disc) / (2.0 * std::fabs(p.c[2]));
        return real > 0.0 && imaginary < kImaginaryLimit ? real : kNaN;
    }
    if (r1 > 0.0)
        return r1;
    return r2 > 0.0 ? r2 : kNaN;
}

} // namespace

double smallestPositiveRoot(const double (&coefficients)[5])
{
    Poly p {};
    for (int k = 0; k < 5; ++k) {
        if (!std::isfinite(coefficients[k]))
            return kNaN;
        p.c[k] = coefficients[k];
    }
    p.degree = 4;
    while (p.degree > 1 && !(std::fabs(p.c[p.degree]) > DBL_EPSILON))
        --p.degree;
    // A root at zero is not positive: divide it out.
    while (p.degree > 1 && p.c[0] == 0.0) {
        for (int k = 0; k < p.degree; ++k)
            p.c[k] = p.c[k + 1];
        --p.degree;
    }
    if (p.degree == 1) {
        const double r = -p.c[0] / p.c[1];
        return r > 0.0 && std::isfinite(r) ? r : kNaN;
    }
    if (p.degree == 2)
        return smallestQuadraticRoot(p);

    // Every positive root lies in [lo, hi]; p is monotone between consecutive roots of p'.
    const double lo = lowerRootBound(p);
    const double hi = upperRootBound(p);
    const Poly d = derivative(p);
    double breaks[3];
    const int breakCount = monotoneRoots(d, lo, hi, breaks);
    const Poly dd = derivative(d);
    // The linear approximation at zero is the usual answer for a lens polynomial.
    const double guess = p.c[1] != 0.0 ? -p.c[0] / p.c[1] : kNaN;
    double a = lo;
    double fa = eval(p, a);
    for (int i = 0; i <= breakCount; ++i) {
        const double b = i < breakCount ? breaks[i] : hi;
        const double fb = eval(p, b);
        if ((fa < 0.0 && fb > 0.0) || (fa > 0.0 && fb < 0.0))
            return bracketedRoot(p, a, b, fa, guess);
        if (i < breakCount) {
            if (fb == 0.0)
                return b;
            // Near an extremum p ≈ fb + s/2·(x − b)²: a pair b ± i·√(2·fb/s) that a solver would
            // report with an imaginary part below the limit.
            const double s = eval(dd, b);
            const double ratio = 2.0 * fb / s;
            if (ratio > 0.0 && ratio < kImaginaryLimit * kImaginaryLimit)
                return b;
        }
        a = b;
        fa = fb;
    }
    return kNaN;
}

} // namespace math
