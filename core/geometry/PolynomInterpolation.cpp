#include "core/geometry/PolynomInterpolation.h"

#include <Eigen/Dense>

#include <cmath>

namespace math {

namespace {
// Powers by repeated multiplication so that the fit, the general evaluation and the unrolled
// degree-5 evaluation all see the very same monomial values.
void powers(double v, int degree, double* out)
{
    out[0] = 1.0;
    for (int k = 1; k <= degree; ++k)
        out[k] = out[k - 1] * v;
}
} // namespace

int PolynomInterpolation::monomialCount(int degree)
{
    return degree < 0 ? 0 : (degree + 1) * (degree + 2) / 2;
}

void PolynomInterpolation::calc_ptn(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst, int degree_)
{
    degree = degree_;
    const int n = monomialCount(degree);
    const int rows = int(std::min(src.size(), dst.size()));
    coefficients.assign(size_t(n), amath::Avec2<double>());
    fitted = true;
    if (n == 0 || rows == 0)
        return;

    Eigen::MatrixXd design(rows, n);
    Eigen::MatrixXd rhs(rows, 2);
    std::vector<double> xp(size_t(degree) + 1), yp(size_t(degree) + 1);
    for (int i = 0; i < rows; ++i) {
        powers(src[size_t(i)].x, degree, xp.data());
        powers(src[size_t(i)].y, degree, yp.data());
        int k = 0;
        for (int h = 0; h <= degree; ++h)
            for (int j = 0; j <= h; ++j)
                design(i, k++) = xp[size_t(h - j)] * yp[size_t(j)];
        rhs(i, 0) = dst[size_t(i)].x;
        rhs(i, 1) = dst[size_t(i)].y;
    }
    const Eigen::MatrixXd solution = design.colPivHouseholderQr().solve(rhs);
    for (int k = 0; k < n; ++k)
        coefficients[size_t(k)] = amath::Avec2<double>(solution(k, 0), solution(k, 1));
}

amath::Avec2<double> PolynomInterpolation::evaluateDegree5(double x, double y) const
{
    const double x2 = x * x, x3 = x2 * x, x4 = x3 * x, x5 = x4 * x;
    const double y2 = y * y, y3 = y2 * y, y4 = y3 * y, y5 = y4 * y;
    const double m[21] = { 1.0, x, y, x2, x * y, y2, x3, x2 * y, x * y2, y3, x4, x3 * y, x2 * y2, x * y3, y4,
        x5, x4 * y, x3 * y2, x2 * y3, x * y4, y5 };
    const amath::Avec2<double>* c = coefficients.data();
    double rx = 0.0, ry = 0.0;
    for (int k = 0; k < 21; ++k) {
        rx += c[k].x * m[k];
        ry += c[k].y * m[k];
    }
    return amath::Avec2<double>(rx, ry);
}

amath::Avec2<double> PolynomInterpolation::perform_ptn(const amath::Avec2<double>& point) const
{
    if (coefficients.empty())
        return amath::Avec2<double>(0.0, 0.0);
    if (degree == 5 && coefficients.size() == 21)
        return evaluateDegree5(point.x, point.y);

    double xp[64], yp[64];
    std::vector<double> xpHeap, ypHeap;
    double* px = xp;
    double* py = yp;
    if (degree >= 64) {
        xpHeap.resize(size_t(degree) + 1);
        ypHeap.resize(size_t(degree) + 1);
        px = xpHeap.data();
        py = ypHeap.data();
    }
    powers(point.x, degree, px);
    powers(point.y, degree, py);
    double rx = 0.0, ry = 0.0;
    size_t k = 0;
    for (int h = 0; h <= degree; ++h)
        for (int j = 0; j <= h; ++j, ++k) {
            const double m = px[h - j] * py[j];
            rx += coefficients[k].x * m;
            ry += coefficients[k].y * m;
        }
    return amath::Avec2<double>(rx, ry);
}

namespace {

// Horner's scheme in x over the row's coefficients a[0 .. degree] (x and y parts interleaved); a
// fixed degree lets the compiler unroll and vectorise the loop.
template <int Fixed>
void hornerRow(const double* a, int degree, const double* xs, int n, amath::Avec2<double>* out)
{
    const int d = Fixed > 0 ? Fixed : degree;
    for (int i = 0; i < n; ++i) {
        const double x = xs[i];
        double rx = a[2 * d], ry = a[2 * d + 1];
        for (int k = d - 1; k >= 0; --k) {
            rx = rx * x + a[2 * k];
            ry = ry * x + a[2 * k + 1];
        }
        out[i] = amath::Avec2<double>(rx, ry);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define KB_POLY_AVX 1

using Quad = double __attribute__((vector_size(32)));

bool haveAvx()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// hornerRow<5> for two points per instruction where the processor has AVX: the same operations, part
// by part (no fused multiply-add).
__attribute__((target("avx"))) void hornerRow5Avx(
    const double* a, const double* xs, int n, amath::Avec2<double>* out)
{
    Quad c[6];
    for (int k = 0; k < 6; ++k)
        c[k] = Quad { a[2 * k], a[2 * k + 1], a[2 * k], a[2 * k + 1] };
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const Quad x = { xs[i], xs[i], xs[i + 1], xs[i + 1] };
        const Quad r = ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
        out[i] = amath::Avec2<double>(r[0], r[1]);
        out[i + 1] = amath::Avec2<double>(r[2], r[3]);
    }
    if (i < n)
        hornerRow<5>(a, 5, xs + i, n - i, out + i);
}
#endif

} // namespace

void PolynomInterpolation::perform_row(const double* xs, double y, int n, amath::Avec2<double>* out) const
{
    if (n <= 0)
        return;
    if (coefficients.empty()) {
        for (int i = 0; i < n; ++i)
            out[i] = amath::Avec2<double>(0.0, 0.0);
        return;
    }
    // a[i] = sum over j of the coefficient of x^i y^j times y^j, itself by Horner in y; the monomial
    // x^i y^j has index (i + j)(i + j + 1) / 2 + j.
    std::vector<double> heap;
    double stack[2 * 64];
    double* a = stack;
    if (degree >= 64) {
        heap.resize(2 * (size_t(degree) + 1));
        a = heap.data();
    }
    for (int i = 0; i <= degree; ++i) {
        double ax = 0.0, ay = 0.0;
        for (int j = degree - i; j >= 0; --j) {
            const amath::Avec2<double>& c = coefficients[size_t((i + j) * (i + j + 1) / 2 + j)];
            ax = ax * y + c.x;
            ay = ay * y + c.y;
        }
        a[2 * i] = ax;
        a[2 * i + 1] = ay;
    }
    if (degree == 5) {
#ifdef KB_POLY_AVX
        if (haveAvx()) {
            hornerRow5Avx(a, xs, n, out);
            return;
        }
#endif
        hornerRow<5>(a, degree, xs, n, out);
    } else {
        hornerRow<0>(a, degree, xs, n, out);
    }
}

namespace {

// The x and y parts of a value side by side, so that both go through one instruction; each part is
// rounded as its own scalar would be.
using Pair = double __attribute__((vector_size(16)));

// Degree 5 by Horner's scheme in y for the coefficient of each power of x, then in x, over the
// coefficient vectors C[0 .. 20], without the schemes' zero starts.
#define KB_HORNER5(C, X, Y)                                                                                  \
    (((((C[15] * (X) + (C[16] * (Y) + C[10])) * (X) + ((C[17] * (Y) + C[11]) * (Y) + C[6])) * (X)            \
          + (((C[18] * (Y) + C[12]) * (Y) + C[7]) * (Y) + C[3]))                                             \
             * (X)                                                                                           \
         + ((((C[19] * (Y) + C[13]) * (Y) + C[8]) * (Y) + C[4]) * (Y) + C[1]))                               \
            * (X)                                                                                            \
        + (((((C[20] * (Y) + C[14]) * (Y) + C[9]) * (Y) + C[5]) * (Y) + C[2]) * (Y) + C[0]))

// A zero start adds nothing to a coefficient that is not -0 at a finite point; elsewhere it decides
// signed zeros and non-finite values, so it is kept.
bool zeroStartsVanish(bool negativeZero, const amath::Avec2<double>& p)
{
    return !negativeZero && std::isfinite(p.x) && std::isfinite(p.y);
}

amath::Avec2<double> degree5Point(const Pair* c, bool negativeZero, const amath::Avec2<double>& p)
{
    const Pair x = { p.x, p.x };
    const Pair y = { p.y, p.y };
    if (zeroStartsVanish(negativeZero, p)) {
        const Pair r = KB_HORNER5(c, x, y);
        return amath::Avec2<double>(r[0], r[1]);
    }
    const auto at = [c](int k, int j) { return c[(k + j) * (k + j + 1) / 2 + j]; };
    const Pair zero = { 0.0, 0.0 };
    const Pair a5 = zero * y + at(5, 0);
    const Pair a4 = (zero * y + at(4, 1)) * y + at(4, 0);
    const Pair a3 = ((zero * y + at(3, 2)) * y + at(3, 1)) * y + at(3, 0);
    const Pair a2 = (((zero * y + at(2, 3)) * y + at(2, 2)) * y + at(2, 1)) * y + at(2, 0);
    const Pair a1 = ((((zero * y + at(1, 4)) * y + at(1, 3)) * y + at(1, 2)) * y + at(1, 1)) * y + at(1, 0);
    const Pair a0
        = (((((zero * y + at(0, 5)) * y + at(0, 4)) * y + at(0, 3)) * y + at(0, 2)) * y + at(0, 1)) * y
        + at(0, 0);
    const Pair r = (((((zero * x + a5) * x + a4) * x + a3) * x + a2) * x + a1) * x + a0;
    return amath::Avec2<double>(r[0], r[1]);
}

#ifdef KB_POLY_AVX
// Two points per instruction where the processor has AVX: the pair form's operations, part by part
// (no fused multiply-add).
__attribute__((target("avx"))) void degree5PointsAvx(
    const Pair* pairs, bool negativeZero, const amath::Avec2<double>* in, amath::Avec2<double>* out, int n)
{
    Quad c[21];
    for (int k = 0; k < 21; ++k)
        c[k] = Quad { pairs[k][0], pairs[k][1], pairs[k][0], pairs[k][1] };
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const amath::Avec2<double> p = in[i], q = in[i + 1];
        if (!zeroStartsVanish(negativeZero, p) || !zeroStartsVanish(negativeZero, q)) {
            out[i] = degree5Point(pairs, negativeZero, p);
            out[i + 1] = degree5Point(pairs, negativeZero, q);
            continue;
        }
        const Quad x = { p.x, p.x, q.x, q.x };
        const Quad y = { p.y, p.y, q.y, q.y };
        const Quad r = KB_HORNER5(c, x, y);
        out[i] = amath::Avec2<double>(r[0], r[1]);
        out[i + 1] = amath::Avec2<double>(r[2], r[3]);
    }
    if (i < n)
        out[i] = degree5Point(pairs, negativeZero, in[i]);
}
#endif

#undef KB_HORNER5

} // namespace

void PolynomInterpolation::perform_points(
    const amath::Avec2<double>* in, amath::Avec2<double>* out, int n) const
{
    if (degree != 5 || coefficients.size() != 21) {
        for (int i = 0; i < n; ++i)
            out[i] = PolynomInterpolation::perform_ptn(in[i]);
        return;
    }
    Pair c[21];
    bool negativeZero = false;
    for (int k = 0; k < 21; ++k) {
        const amath::Avec2<double>& term = coefficients[size_t(k)];
        c[k] = Pair { term.x, term.y };
        negativeZero = negativeZero || (term.x == 0.0 && std::signbit(term.x))
            || (term.y == 0.0 && std::signbit(term.y));
    }
#ifdef KB_POLY_AVX
    if (haveAvx()) {
        degree5PointsAvx(c, negativeZero, in, out, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        out[i] = degree5Point(c, negativeZero, in[i]);
#undef KB_POLY_AVX
}

} // namespace math
