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

double kernelU(double r)
{
    return r > 0.0 ? r * r * std::log(r) : 0.0;
}

// Centres and weights are stored in groups of kGroup: kGroup centre x, kGroup centre y, kGroup
// x weights, kGroup y weights, so one pass streams through one array.
constexpr std::size_t kGroup = 4;
constexpr std::size_t kGroupDoubles = 4 * kGroup;

struct KernelSums
{
    double x;
    double y;
};

#if defined(__GNUC__)
typedef double Lanes __attribute__((vector_size(kGroup * sizeof(double))));
typedef std::uint64_t Bits __attribute__((vector_size(kGroup * sizeof(double))));

// Σ w·s·ln s over the groups, kGroup centres at a time, with s the squared distance to (x, y). The
// logarithm is computed here in double, without a library call: s = 2^k·m with m in [√½, √2) from
// the exponent and mantissa bits, ln m = 2·atanh(z) with z = (m − 1)/(m + 1), |z| < 0.172, by a
// Chebyshev fit of degree 4 in z² (absolute error below 4e-14 in ln m: two terms fewer than fdlibm's
// log, which is 2^-58, and the one step that holds the evaluation). A point on a centre adds no
// term; one closer than the smallest normal square adds one below 1e-304.
__attribute__((always_inline)) inline KernelSums kernelSums(
    const double* packed, std::size_t groups, double x, double y)
{
    const Lanes X = x - Lanes {}, Y = y - Lanes {};
    Lanes sumX = {}, sumY = {};
    for (std::size_t g = 0; g < groups; ++g, packed += kGroupDoubles) {
        Lanes cx, cy, wx, wy;
        std::memcpy(&cx, packed, sizeof cx);
        std::memcpy(&cy, packed + kGroup, sizeof cy);
        std::memcpy(&wx, packed + 2 * kGroup, sizeof wx);
        std::memcpy(&wy, packed + 3 * kGroup, sizeof wy);
        const Lanes dx = cx - X, dy = cy - Y;
        const Lanes s = dx * dx + dy * dy;
        // u's exponent field is k + 1022; its mantissa field, offset back, is m's.
        const Bits u = Bits(s) - 0x0006A09E667F3BCDull;
        const Lanes m = Lanes((u & 0x000FFFFFFFFFFFFFull) + 0x3FE6A09E667F3BCDull);
        const Lanes k = Lanes((u >> 52) | 0x4330000000000000ull) - (4503599627370496.0 + 1022.0);
        const Lanes z = (m - 1.0) / (m + 1.0), w = z * z;
        // Estrin's scheme: a shorter dependency chain than Horner's lets more centres overlap.
        const Lanes w2 = w * w;
        const Lanes r01 = w * 3.9999998797337585647e-01 + 6.6666666667375090079e-01;
        const Lanes r23 = w * 2.2191400830308503612e-01 + 2.8571754535914488959e-01;
        const Lanes r04 = (w2 * r23 + r01) + (w2 * w2) * 1.9362653714202007739e-01;
        const Lanes lnS = z * (r04 * w + 2.0) + k * 6.93147180559945286227e-01;
        // s = 0 gives a finite lnS from its bits, so the term is 0 without a test.
        const Lanes term = s * lnS;
        sumX += term * wx;
        sumY += term * wy;
    }
    KernelSums sums = { 0.0, 0.0 };
    for (std::size_t l = 0; l < kGroup; ++l) {
        sums.x += sumX[l];
        sums.y += sumY[l];
    }
    return sums;
}

KernelSums kernelSumsBaseline(const double* packed, std::size_t groups, double x, double y)
{
    return kernelSums(packed, groups, x, y);
}

#if defined(__x86_64__) || defined(__i386__)
// The same code on whole 256-bit registers, with fused multiply-adds, where the processor has them.
__attribute__((target("avx2,fma"))) KernelSums kernelSumsAvx2(
    const double* packed, std::size_t groups, double x, double y)
{
    return kernelSums(packed, groups, x, y);
}
#endif

using KernelFunction = KernelSums (*)(const double*, std::size_t, double, double);

KernelFunction chooseKernel()
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return kernelSumsAvx2;
#endif
    return kernelSumsBaseline;
}

#else
KernelSums kernelSumsPortable(const double* packed, std::size_t groups, double x, double y)
{
    KernelSums sums = { 0.0, 0.0 };
    for (std::size_t g = 0; g < groups; ++g, packed += kGroupDoubles)
        for (std::size_t l = 0; l < kGroup; ++l) {
            const double dx = packed[l] - x, dy = packed[kGroup + l] - y;
            const double s = dx * dx + dy * dy;
            const double k = s >= std::numeric_limits<double>::min() ? s * std::log(s) : 0.0;
            sums.x += k * packed[2 * kGroup + l];
            sums.y += k * packed[3 * kGroup + l];
        }
    return sums;
}

using KernelFunction = KernelSums (*)(const double*, std::size_t, double, double);

KernelFunction chooseKernel()
{
    return kernelSumsPortable;
}
#endif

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

std::vector<std::size_t> SplineInterpolation::keptPairs(std::size_t count)
{
    const std::size_t kept = std::min(count, maximumControlPoints);
    std::vector<std::size_t> indices(kept);
    for (std::size_t i = 0; i < kept; ++i)
        indices[i] = kept == count ? i : std::size_t((unsigned long long)i * count / kept);
    return indices;
}

std::optional<Eigen::VectorXd> SplineInterpolation::solve(
    std::vector<amath::Avec3<double>> cp, double regularization, const CancelCheck& cancelled)
{
    const int p = int(cp.size());
    if (p < 3)
        return std::nullopt;
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    if (stop())
        return std::nullopt;

    const int n = p + 3;
    Eigen::MatrixXd L = Eigen::MatrixXd::Zero(n, n);
    double distanceSum = 0.0;
    for (int j = 0; j < p; ++j) {
        if (j % 64 == 0 && stop())
            return std::nullopt;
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
    if (isDegenerate(cp, diagonal) || stop())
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
    if (!weights.allFinite() || stop())
        return std::nullopt;
    return weights;
}

void SplineInterpolation::calc_ptn(
    std::vector<amath::Avec2<double>>& src, std::vector<amath::Avec2<double>>& dst)
{
    const size_t pairs = std::min(src.size(), dst.size());
    const std::vector<std::size_t> kept = keptPairs(pairs);
    const size_t count = kept.size();
    if (count < pairs) {
        const QString text = QStringLiteral("SplineInterpolation: %1 point pairs are more than a fit takes; "
                                            "the spline runs through %2 of them, spread evenly");
        qCWarning(lcGeometry).noquote() << text.arg(pairs).arg(count);
    }
    controlPointsX.clear();
    controlPointsY.clear();
    controlPointsX.reserve(count);
    controlPointsY.reserve(count);
    for (const std::size_t i : kept) {
        controlPointsX.emplace_back(src[i].x, dst[i].x, src[i].y);
        controlPointsY.emplace_back(src[i].x, dst[i].y, src[i].y);
    }
    weightsX.reset();
    weightsY.reset();

    // One task per coordinate; each writes only its own weights, so the result is the same on any
    // number of threads.
    ParallelFor::run(2, [this](std::size_t k) {
        if (k == 0)
            weightsX = solve(controlPointsX, regularization, cancelCheck);
        else
            weightsY = solve(controlPointsY, regularization, cancelCheck);
    });

    // Fewer than three pairs is a degenerate but accepted fit; a singular system is a failed one,
    // and so is a cancelled one.
    const bool stopped = cancelCheck && cancelCheck();
    const bool solved = weightsX && weightsY && !stopped;
    if (!solved) {
        weightsX.reset();
        weightsY.reset();
        if (stopped) {
            fitted = false;
            packForEvaluation();
            return;
        }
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
    packed.clear();
    if (!weightsX || !weightsY)
        return;
    const std::size_t p = controlPointsX.size();
    // Padding centres carry zero weights and sit at the first centre, so they add nothing.
    packed.assign((p + kGroup - 1) / kGroup * kGroupDoubles, 0.0);
    for (std::size_t i = 0; i < packed.size() / kGroupDoubles * kGroup; ++i) {
        const std::size_t j = i < p ? i : 0;
        double* group = packed.data() + i / kGroup * kGroupDoubles + i % kGroup;
        group[0] = controlPointsX[j].x;
        group[kGroup] = controlPointsX[j].z;
        // ½·s·ln s with s = r² equals U(r): the ½ goes into the weights once.
        group[2 * kGroup] = i < p ? 0.5 * (*weightsX)(Eigen::Index(i)) : 0.0;
        group[3 * kGroup] = i < p ? 0.5 * (*weightsY)(Eigen::Index(i)) : 0.0;
    }
    for (int k = 0; k < 3; ++k) {
        affineX[k] = (*weightsX)(Eigen::Index(p) + k);
        affineY[k] = (*weightsY)(Eigen::Index(p) + k);
    }
}

amath::Avec2<double> SplineInterpolation::perform_ptn(const amath::Avec2<double>& point) const
{
    if (controlPointsX.empty() || !weightsX || !weightsY)
        return amath::Avec2<double>(0.0, 0.0);
    static const KernelFunction kernel = chooseKernel();
    const double x = point.x, y = point.y;
    const KernelSums sums = kernel(packed.data(), packed.size() / kGroupDoubles, x, y);
    return amath::Avec2<double>(affineX[0] + affineX[1] * x + affineX[2] * y + sums.x,
        affineY[0] + affineY[1] * x + affineY[2] * y + sums.y);
}

} // namespace math
