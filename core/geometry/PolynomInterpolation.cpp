#include "core/geometry/PolynomInterpolation.h"

#include <Eigen/Dense>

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
    if (degree == 5)
        hornerRow<5>(a, degree, xs, n, out);
    else
        hornerRow<0>(a, degree, xs, n, out);
}

void PolynomInterpolation::perform_points(
    const amath::Avec2<double>* in, amath::Avec2<double>* out, int n) const
{
    if (degree != 5 || coefficients.size() != 21) {
        for (int i = 0; i < n; ++i)
            out[i] = PolynomInterpolation::perform_ptn(in[i]);
        return;
    }
    // Horner's scheme in y for the coefficient of each power of x, then in x.
    const amath::Avec2<double>* c = coefficients.data();
    for (int i = 0; i < n; ++i) {
        const double x = in[i].x, y = in[i].y;
        double rx = 0.0, ry = 0.0;
        for (int k = 5; k >= 0; --k) {
            double ax = 0.0, ay = 0.0;
            for (int j = 5 - k; j >= 0; --j) {
                const amath::Avec2<double>& term = c[(k + j) * (k + j + 1) / 2 + j];
                ax = ax * y + term.x;
                ay = ay * y + term.y;
            }
            rx = rx * x + ax;
            ry = ry * x + ay;
        }
        out[i] = amath::Avec2<double>(rx, ry);
    }
}

} // namespace math
