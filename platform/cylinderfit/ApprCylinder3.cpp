#include "platform/cylinderfit/ApprCylinder3.h"

#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace cylinderfit {

namespace {

using Vector6d = Eigen::Matrix<double, 6, 1>;
using Matrix6d = Eigen::Matrix<double, 6, 6>;
using Matrix36d = Eigen::Matrix<double, 3, 6>;

// Point data enters the error only through these moments of the centred points X: M = mean X X^T,
// xiMean = mean xi, F = mean X xi^T and xiCov = covariance of xi, with xi = (x², 2xy, 2xz, y², 2yz, z²)
// so that X^T P X = p · xi for a symmetric P with unique entries p.
struct Moments
{
    Eigen::Vector3d mean;
    Eigen::Matrix3d M;
    Vector6d xiMean;
    Matrix36d F;
    Matrix6d xiCov;
};

Vector6d xiOf(const Eigen::Vector3d& x)
{
    Vector6d xi;
    xi << x.x() * x.x(), 2 * x.x() * x.y(), 2 * x.x() * x.z(), x.y() * x.y(), 2 * x.y() * x.z(),
        x.z() * x.z();
    return xi;
}

Moments gatherMoments(const std::vector<Eigen::Vector3d>& points)
{
    Moments m;
    const double inv = 1.0 / double(points.size());
    m.mean.setZero();
    for (const Eigen::Vector3d& p : points)
        m.mean += p;
    m.mean *= inv;

    m.M.setZero();
    m.xiMean.setZero();
    m.F.setZero();
    for (const Eigen::Vector3d& p : points) {
        const Eigen::Vector3d x = p - m.mean;
        const Vector6d xi = xiOf(x);
        m.M += x * x.transpose();
        m.xiMean += xi;
        m.F += x * xi.transpose();
    }
    m.M *= inv;
    m.xiMean *= inv;
    m.F *= inv;

    // Second pass about the mean keeps the fourth-order moments free of cancellation.
    m.xiCov.setZero();
    for (const Eigen::Vector3d& p : points) {
        const Vector6d d = xiOf(p - m.mean) - m.xiMean;
        m.xiCov += d * d.transpose();
    }
    m.xiCov *= inv;
    return m;
}

struct Candidate
{
    double error = std::numeric_limits<double>::infinity();
    Eigen::Vector3d direction = Eigen::Vector3d::UnitZ();
    Eigen::Vector3d offset = Eigen::Vector3d::Zero(); // axis point relative to the mean
    double radiusSqr = 0;
    bool valid = false;
};

// Error of the best cylinder about direction w: with Y = P X (P = I - w w^T), the circle centre c in the
// plane solves A c = B / 2 (A = mean Y Y^T, B = mean |Y|² Y), r² = mean |Y|² + |c|², and the error is
// mean (|Y|² - mean|Y|² - 2 Y·c)². A non-finite error (degenerate points) never wins.
void evaluate(const Moments& m, const Eigen::Vector3d& w, Candidate& out)
{
    const Eigen::Matrix3d P = Eigen::Matrix3d::Identity() - w * w.transpose();
    Vector6d p;
    p << P(0, 0), P(0, 1), P(0, 2), P(1, 1), P(1, 2), P(2, 2);
    const double mu = p.dot(m.xiMean);
    const Eigen::Matrix3d A = P * m.M * P;
    const Eigen::Vector3d B = P * (m.F * p);
    Eigen::Matrix3d S;
    S << 0, -w.z(), w.y(), w.z(), 0, -w.x(), -w.y(), w.x(), 0;
    const Eigen::Matrix3d Ahat = S * A * S.transpose();
    const Eigen::Vector3d c = Ahat * B / (Ahat * A).trace();
    double error = p.dot(m.xiCov * p) - 4 * c.dot(B) + 4 * c.dot(A * c);
    if (!std::isfinite(error))
        error = std::numeric_limits<double>::infinity();
    out.error = error;
    out.direction = w;
    out.offset = c;
    out.radiusSqr = mu + c.squaredNorm();
    out.valid = true;
}

void keepBetter(Candidate& best, const Candidate& c)
{
    if (!best.valid || c.error < best.error)
        best = c;
}

// Polar steps [first, last] of the search; step 0 is the pole.
Candidate searchSteps(const Moments& m, unsigned first, unsigned last, unsigned numTheta, unsigned numPhi)
{
    Candidate best, c;
    const double pi = math::kPi;
    for (unsigned j = first; j <= last; ++j) {
        if (j == 0) {
            evaluate(m, Eigen::Vector3d::UnitZ(), c);
            keepBetter(best, c);
            continue;
        }
        const double phi = double(j) * (pi / 2) / double(numPhi);
        const double sp = std::sin(phi), cp = std::cos(phi);
        for (unsigned i = 0; i < numTheta; ++i) {
            const double theta = double(i) * 2 * pi / double(numTheta);
            evaluate(m, Eigen::Vector3d(std::cos(theta) * sp, std::sin(theta) * sp, cp), c);
            keepBetter(best, c);
        }
    }
    return best;
}

} // namespace

ApprCylinder3::ApprCylinder3(unsigned numThreads, unsigned numThetaSamples, unsigned numPhiSamples)
    : m_numThreads(numThreads)
    , m_numThetaSamples(std::max(1u, numThetaSamples))
    , m_numPhiSamples(std::max(1u, numPhiSamples))
{
}

bool ApprCylinder3::operator()(const std::vector<Eigen::Vector3d>& points, Eigen::Vector3d& center,
    Eigen::Vector3d& direction, double& radiusSqr, double& error) const
{
    if (points.size() < minimumPoints)
        return false;
    const Moments m = gatherMoments(points);

    Candidate best;
    if (m_numThreads <= 1) {
        best = searchSteps(m, 0, m_numPhiSamples, m_numThetaSamples, m_numPhiSamples);
    } else {
        // Every direction's error is computed the same way on any thread, and the blocks are reduced in
        // order with the same strict comparison, so the winner is the first minimum in search order.
        // Blocks of a few rings balance the load; at most numThreads threads take part.
        const unsigned ringsPerBlock = 8;
        const unsigned blocks = m_numPhiSamples / ringsPerBlock + 1;
        std::vector<Candidate> results(blocks);
        math::ParallelFor::run(blocks, m_numThreads, [&](std::size_t k) {
            const unsigned first = unsigned(k) * ringsPerBlock;
            const unsigned last = std::min(m_numPhiSamples, first + ringsPerBlock - 1);
            results[k] = searchSteps(m, first, last, m_numThetaSamples, m_numPhiSamples);
        });
        for (const Candidate& c : results)
            keepBetter(best, c);
    }

    center = m.mean + best.offset;
    direction = best.direction;
    radiusSqr = best.radiusSqr;
    error = best.error;
    return true;
}

} // namespace cylinderfit
