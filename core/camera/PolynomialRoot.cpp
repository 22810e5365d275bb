#include "PolynomialRoot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The binary exponent e with v < 2^e, from the bits of a positive normal double (ilogb otherwise).
inline int exponentAbove(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = int((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff)
        return std::ilogb(v) + 1;
    return biased - 1022;
}

inline double powerOfTwo(int k)
{
    return std::ldexp(1.0, k);
}

// Fujiwara's bound, rounded up to a power of two: every root has a modulus below it. Works on binary
// exponents alone: ceil(e/j) bounds log2 of v^(1/j) for v < 2^e.
double upperRootBound(const Poly& p)
{
    const double lead = std::fabs(p.c[p.degree]);
    int best = std::numeric_limits<int>::min();
    for (int k = 0; k < p.degree; ++k) {
        double v = std::fabs(p.c[k]) / lead;
        if (k == 0)
            v *= 0.5;
        if (!(v > 0.0))
            continue;
        const int e = exponentAbove(v);
        const int j = p.degree - k;
        const int exponent = e >= 0 ? (e + j - 1) / j : -((-e) / j);
        best = std::max(best, exponent);
    }
    return best == std::numeric_limits<int>::min() ? 0.0 : powerOfTwo(best + 1);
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
        } else if (std::fabs(next - x) <= 1e-9 * std::fabs(x)) {
            // Newton converges quadratically: after a step this small the error is of its square.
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

// The smallest root of p in (a, hi) at which p changes sign; NaN when there is none. The extrema of p
// are found one at a time, only as far as the search goes. With checkTangency an extremum at which p
// comes within a solver's 1e-6 of a double root counts as a root (the pair b ± i·√(2·p(b)/p''(b))).
double firstSignChange(const Poly& p, double a, double hi, double guess, bool checkTangency)
{
    if (p.degree == 1) {
        const double r = -p.c[0] / p.c[1];
        return r > a && r < hi ? r : kNaN;
    }
    if (p.degree == 2) {
        // A double root does not change sign.
        double r1, r2;
        if (!realQuadraticRoots(p, r1, r2) || r1 == r2)
            return kNaN;
        if (r1 > a && r1 < hi)
            return r1;
        return r2 > a && r2 < hi ? r2 : kNaN;
    }
    const Poly d = derivative(p);
    double fa = eval(p, a);
    for (;;) {
        double b = firstSignChange(d, a, hi, kNaN, false);
        const bool last = !(b == b);
        if (last)
            b = hi;
        const double fb = eval(p, b);
        if ((fa < 0.0 && fb > 0.0) || (fa > 0.0 && fb < 0.0))
            return bracketedRoot(p, a, b, fa, guess);
        if (last)
            return kNaN;
        if (checkTangency) {
            if (fb == 0.0)
                return b;
            const double ratio = 2.0 * fb / eval(derivative(d), b);
            if (ratio > 0.0 && ratio < kImaginaryLimit * kImaginaryLimit)
                return b;
        }
        a = b;
        fa = fb;
    }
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

    // Every positive root lies in [lo, hi]; p is monotone between consecutive roots of p'. The linear
    // approximation at zero is the usual answer for a lens polynomial.
    const double guess = p.c[1] != 0.0 ? -p.c[0] / p.c[1] : kNaN;
    return firstSignChange(p, lowerRootBound(p), upperRootBound(p), guess, true);
}

} // namespace math
