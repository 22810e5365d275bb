#include "core/geometry/SplineInterpolation.h"

#include "core/geometry/ParallelFor.h"
#include "core/project/Logging.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace math {

namespace {
#if defined(__GNUC__)
constexpr int kLanes = 4;
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef std::uint64_t Bits __attribute__((vector_size(4 * sizeof(double))));
#else
constexpr int kLanes = 1;
#endif

double kernelU(double r)
{
    return r > 0.0 ? r * r * std::log(r) : 0.0;
}
} // namespace

SplineInterpolation::SplineInterpolation() = default;
SplineInterpolation::~SplineInterpolation() = default;

// With distinct source points that are not all on one line the thin-plate system is regular (the
// kernel is conditionally positive definite); with regularisation the diagonal separates even
// coincident points. Decided on the points, so pixel and normalised coordinates are judged alike.
bool SplineInterpolation::isDegenerate(const std::vector<amath::Avec3<double>>& cp, double diagonal)
{
    const double n = double(cp.size());
    double mx = 0.0, my = 0.0;
    for (const auto& c : cp) {
        mx += c.x;
        my += c.z;
    }
    mx /= n;
    my /= n;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const auto& c : cp) {
        sxx += (c.x - mx) * (c.x - mx);
        syy += (c.z - my) * (c.z - my);
        sxy += (c.x - mx) * (c.z - my);
    }
    // Extent along the principal axis and across it, measured on the points themselves.
    const double axis = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    const double ux = std::cos(axis), uy = std::sin(axis);
    double length = 0.0, thickness = 0.0;
    for (const auto& c : cp) {
        length = std::max(length, std::fabs(ux * (c.x - mx) + uy * (c.z - my)));
        thickness = std::max(thickness, std::fabs(-uy * (c.x - mx) + ux * (c.z - my)));
    }
    // Thinner than 1e-10 of its length: on one line up to rounding.
    if (!(thickness > 1e-10 * length))
        return true;
    if (diagonal != 0.0)
        return false;
    std::vector<std::pair<double, double>> sorted;
    sorted.reserve(cp.size());
    for (const auto& c : cp)
        sorted.emplace_back(c.x, c.z);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

std::optional<Eigen::VectorXd> SplineInterpolation::solve(
    std::vector<amath::Avec3<double>> cp, double regularization)
{
    const int p = int(cp.size());
    if (p < 3)
        return std::nullopt;

    const int n = p + 3;
    Eigen::MatrixXd L = Eigen::MatrixXd::Zero(n, n);
    double distanceSum = 0.0;
    for (int j = 0; j < p; ++j) {
        for (int i = j + 1; i < p; ++i) {
            const double dx = cp[size_t(i)].x - cp[size_t(j)].x;
            const double dy = cp[size_t(i)].z - cp[size_t(j)].z;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double u = kernelU(r);
            L(i, j) = u;
            L(j, i) = u;
            distanceSum += 2.0 * r;
        }
    }
    const double alpha = distanceSum / (double(p) * double(p));
    const double diagonal = regularization * alpha * alpha;
    // Partial pivoting solves a singular matrix without complaint, giving inf, NaN or noise.
    if (isDegenerate(cp, diagonal))
        return std::nullopt;

    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(n);
    for (int i = 0; i < p; ++i) {
        const auto& c = cp[size_t(i)];
        L(i, i) = diagonal;
        L(i, p) = L(p, i) = 1.0;
        L(i, p + 1) = L(p + 1, i) = c.x;
        L(i, p + 2) = L(p + 2, i) = c.z;
        rhs(i) = c.y;
    }
    Eigen::VectorXd weights = Eigen::PartialPivLU<Eigen::MatrixXd>(L).solve(rhs);
    if (!weights.allFinite())
        return std::nullopt;
    return weights;
}

void SplineInterpolation::calc_ptn(
    std::vector<amath::Avec2<double>>& src, std::vector<amath::Avec2<double>>& dst)
{
    const size_t count = std::min(src.size(), dst.size());
    controlPointsX.clear();
    controlPointsY.clear();
    controlPointsX.reserve(count);
    controlPointsY.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        controlPointsX.emplace_back(src[i].x, dst[i].x, src[i].y);
        controlPointsY.emplace_back(src[i].x, dst[i].y, src[i].y);
    }
    weightsX.reset();
    weightsY.reset();

    // One task per coordinate; each writes only its own weights, so the result is the same on any
    // number of threads.
    ParallelFor::run(2, [this](std::size_t k) {
        if (k == 0)
            weightsX = solve(controlPointsX, regularization);
        else
            weightsY = solve(controlPointsY, regularization);
    });

    // Fewer than three pairs is a degenerate but accepted fit; a singular system is a failed one.
    const bool solved = weightsX && weightsY;
    if (!solved) {
        weightsX.reset();
        weightsY.reset();
        if (count >= 3) {
            const QString text
                = QStringLiteral("SplineInterpolation: singular thin-plate system of %1 points "
                                 "(coincident or collinear source points); the spline is left "
                                 "unfitted");
            qCWarning(lcGeometry).noquote() << text.arg(count);
        }
    }
    fitted = solved || count < 3;
    packForEvaluation();
}

void SplineInterpolation::packForEvaluation()
{
    if (!weightsX || !weightsY) {
        packedCx.clear();
        packedCy.clear();
        packedWx.clear();
        packedWy.clear();
        return;
    }
    const Eigen::Index p = Eigen::Index(controlPointsX.size());
    const size_t padded = (size_t(p) + kLanes - 1) / kLanes * kLanes;
    packedCx.assign(padded, 0.0);
    packedCy.assign(padded, 0.0);
    packedWx.assign(padded, 0.0);
    packedWy.assign(padded, 0.0);
    for (Eigen::Index i = 0; i < p; ++i) {
        packedCx[size_t(i)] = controlPointsX[size_t(i)].x;
        packedCy[size_t(i)] = controlPointsX[size_t(i)].z;
        // ½·s·ln s with s = r² equals U(r): the ½ goes into the weights once.
        packedWx[size_t(i)] = 0.5 * (*weightsX)(i);
        packedWy[size_t(i)] = 0.5 * (*weightsY)(i);
    }
    for (int k = 0; k < 3; ++k) {
        affineX[k] = (*weightsX)(p + k);
        affineY[k] = (*weightsY)(p + k);
    }
}

amath::Avec2<double> SplineInterpolation::perform_ptn(const amath::Avec2<double>& point) const
{
    if (controlPointsX.empty() || !weightsX || !weightsY)
        return amath::Avec2<double>(0.0, 0.0);

    const double x = point.x;
    const double y = point.y;
    const size_t padded = packedCx.size();
    const double* cxs = packedCx.data();
    const double* cys = packedCy.data();
    const double* wxs = packedWx.data();
    const double* wys = packedWy.data();
    double kernelX = 0.0, kernelY = 0.0;
#if defined(__GNUC__)
    // s·ln s over kLanes centres at a time: ln s = e·ln 2 + ln m from the exponent and mantissa bits,
    // ln m = 2·atanh((m − 1)/(m + 1)) with m in [√½, √2), series to z^19 (relative error < 1e-15).
    const Lanes X = { x, x, x, x }, Y = { y, y, y, y };
    Lanes sumX = { 0.0, 0.0, 0.0, 0.0 }, sumY = { 0.0, 0.0, 0.0, 0.0 };
    for (size_t i = 0; i < padded; i += kLanes) {
        Lanes cx, cy, wx, wy;
        std::memcpy(&cx, cxs + i, sizeof cx);
        std::memcpy(&cy, cys + i, sizeof cy);
        std::memcpy(&wx, wxs + i, sizeof wx);
        std::memcpy(&wy, wys + i, sizeof wy);
        const Lanes dx = cx - X, dy = cy - Y;
        const Lanes s = dx * dx + dy * dy;
        const Bits bits = Bits(s);
        Lanes m = Lanes((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
        Lanes e = Lanes((bits >> 52) | 0x4330000000000000ull) - (4503599627370496.0 + 1023.0);
        const Bits high = Bits(m > 1.4142135623730951);
        const Lanes one = { 1.0, 1.0, 1.0, 1.0 };
        m = Lanes((Bits(m * 0.5) & high) | (Bits(m) & ~high));
        e = e + Lanes(Bits(one) & high);
        const Lanes z = (m - 1.0) / (m + 1.0), z2 = z * z;
        Lanes poly = z2 * (1.0 / 19) + 1.0 / 17;
        poly = poly * z2 + 1.0 / 15;
        poly = poly * z2 + 1.0 / 13;
        poly = poly * z2 + 1.0 / 11;
        poly = poly * z2 + 1.0 / 9;
        poly = poly * z2 + 1.0 / 7;
        poly = poly * z2 + 1.0 / 5;
        poly = poly * z2 + 1.0 / 3;
        poly = poly * z2 + 1.0;
        const Lanes lnS = e * 0.6931471805599453 + 2.0 * z * poly;
        // A point on a centre (or closer than the smallest normal square) adds no term.
        const Lanes k = Lanes(Bits(s * lnS) & Bits(s >= std::numeric_limits<double>::min()));
        sumX += k * wx;
        sumY += k * wy;
    }
    for (int l = 0; l < kLanes; ++l) {
        kernelX += sumX[l];
        kernelY += sumY[l];
    }
#else
    for (size_t i = 0; i < padded; ++i) {
        const double dx = cxs[i] - x, dy = cys[i] - y;
        const double s = dx * dx + dy * dy;
        const double k = s > 0.0 ? s * std::log(s) : 0.0;
        kernelX += k * wxs[i];
        kernelY += k * wys[i];
    }
#endif
    return amath::Avec2<double>(affineX[0] + affineX[1] * x + affineX[2] * y + kernelX,
        affineY[0] + affineY[1] * x + affineY[2] * y + kernelY);
}

} // namespace math
