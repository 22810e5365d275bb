#include "core/geometry/Cintersect.h"

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <cmath>
#include <limits>

using amath::Avec2;
using amath::Avec3;

namespace math {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rotation matrix of a rotation vector, in the closed form OpenCV's Rodrigues uses (identity below
// machine epsilon); done here so that a solve allocates nothing.
Eigen::Matrix3d rodrigues(const Avec3<double>& r)
{
    const double theta = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (theta < std::numeric_limits<double>::epsilon())
        return Eigen::Matrix3d::Identity();
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double c1 = 1.0 - c;
    const Eigen::Vector3d k(r.x / theta, r.y / theta, r.z / theta);
    Eigen::Matrix3d skew;
    skew << 0.0, -k.z(), k.y(), k.z(), 0.0, -k.x(), -k.y(), k.x(), 0.0;
    return c * Eigen::Matrix3d::Identity() + c1 * k * k.transpose() + s * skew;
}

// R⁺ c for an upper-triangular R. ‖R‖_F · ‖R⁻¹‖_F bounds the condition number from above; while it
// stays far below the SVD's cut-off (1 / (3 ε)) no singular value would be dropped, R⁺ = R⁻¹ and
// back-substitution gives the same point for a fraction of the cost. Near-degenerate systems (a
// station repeated, rays almost parallel) take the SVD and its minimum-norm solution.
Eigen::Vector3d pseudoInverseSolve(const Eigen::Matrix3d& r, const Eigen::Vector3d& c)
{
    if (r(0, 0) != 0.0 && r(1, 1) != 0.0 && r(2, 2) != 0.0) {
        const auto upper = r.triangularView<Eigen::Upper>();
        const Eigen::Matrix3d inverse = upper.solve(Eigen::Matrix3d::Identity());
        const double conditionBound = r.norm() * inverse.norm();
        if (conditionBound < 1e10)
            return upper.solve(c);
    }
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.solve(c);
}

// Fills the collinearity rows [A | b] and solves A X = b as X = A⁺ b. A = Q R gives A⁺ = R⁺ Qᵀ, so
// the pseudo-inverse only needs the 3 × 3 factor; Householder QR of [A | b] yields Qᵀ b in
// its fourth column at no extra cost.
template <typename System>
double solveForward(const std::vector<Avec3<double>>& stations, const std::vector<Avec3<double>>& rotations,
    const std::vector<double>& focalLengths, const std::vector<Avec2<double>>& imagePoints,
    Avec3<double>& point)
{
    const Eigen::Index n = Eigen::Index(imagePoints.size());
    System system(2 * n, 4);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Matrix3d R = rodrigues(rotations[size_t(i)]);
        const Avec3<double>& s = stations[size_t(i)];
        const Eigen::Vector3d C(s.x, s.y, s.z);
        const double f = focalLengths[size_t(i)];
        const Avec2<double>& ip = imagePoints[size_t(i)];
        const Eigen::RowVector3d rowX = f * R.row(0) - ip.x * R.row(2);
        // The image y axis runs against the station's second axis.
        const Eigen::RowVector3d rowY = -f * R.row(1) - ip.y * R.row(2);
        system.row(2 * i) << rowX, rowX.dot(C);
        system.row(2 * i + 1) << rowY, rowY.dot(C);
    }
    const Eigen::HouseholderQR<System> qr(system);
    const Eigen::Matrix3d r
        = qr.matrixQR().template topLeftCorner<3, 3>().template triangularView<Eigen::Upper>();
    const Eigen::Vector3d qtb = qr.matrixQR().template block<3, 1>(0, 3);
    const Eigen::Vector3d X = pseudoInverseSolve(r, qtb);
    point = Avec3<double>(X.x(), X.y(), X.z());

    double sum = 0.0;
    for (Eigen::Index k = 0; k < 2 * n; ++k) {
        const double residual = system.row(k).template head<3>().dot(X) - system(k, 3);
        sum += residual * residual;
    }
    return std::sqrt(sum / double(2 * n - 3));
}

} // namespace

bool Cintersect::line2triangle(Cline3 line, Avec3<double> P0, Avec3<double> P1, Avec3<double> P2,
    Avec3<double>& point, double& u, double& v, double& t, int facing)
{
    const Avec3<double> e1 = P1 - P0;
    const Avec3<double> e2 = P2 - P0;
    const Avec3<double> n = e1.cross(e2).normalized();
    const Avec3<double>& d = line.direction;
    const double r = n.dot(d);
    if ((facing == Entering && r > 0.0) || (facing == Leaving && r < 0.0))
        return false;
    if (r >= -1e-4 && r <= 1e-4)
        return false;

    t = n.dot(P0 - line.origin) / r;
    point = line.origin + d * t;

    const double a = e1.dot(e1);
    const double b = e2.dot(e2);
    const double c = e1.dot(e2);
    const double den = a * b - c * c;
    if (den == 0.0)
        return false;
    const Avec3<double> w = point - P0;
    const double p = e1.dot(w);
    const double q = e2.dot(w);
    u = (b * p - c * q) / den;
    v = (a * q - c * p) / den;
    return u >= 0.0 && v >= 0.0 && u + v <= 1.0;
}

int Cintersect::line2mesh(
    Cline3 line, CMesh mesh, Avec3<double>& point, Avec2<double>& uv, int facing, bool forwardOnly)
{
    const size_t vertexCount = mesh.coords.size();
    const auto inside = [](long index, size_t size) { return index >= 0 && size_t(index) < size; };
    int best = -1;
    double bestDistance = 0.0;
    Avec3<double> bestPoint;
    double bestU = 0.0, bestV = 0.0;
    const size_t triangleCount = mesh.indices.size() / 3;
    for (size_t k = 0; k < triangleCount; ++k) {
        const long i0 = mesh.indices[3 * k], i1 = mesh.indices[3 * k + 1], i2 = mesh.indices[3 * k + 2];
        if (!inside(i0, vertexCount) || !inside(i1, vertexCount) || !inside(i2, vertexCount))
            continue;
        Avec3<double> hit;
        double u = 0.0, v = 0.0, t = 0.0;
        if (!line2triangle(line, mesh.coords[size_t(i0)], mesh.coords[size_t(i1)], mesh.coords[size_t(i2)],
                hit, u, v, t, facing))
            continue;
        if (forwardOnly && t < 0.0)
            continue;
        const double distance = std::abs(t);
        if (best < 0 || distance < bestDistance) {
            best = int(k);
            bestDistance = distance;
            bestPoint = hit;
            bestU = u;
            bestV = v;
        }
    }
    if (best < 0)
        return -1;
    point = bestPoint;
    const size_t k = size_t(best);
    const long i0 = mesh.indices[3 * k], i1 = mesh.indices[3 * k + 1], i2 = mesh.indices[3 * k + 2];
    const size_t uvCount = mesh.uvs.size();
    if (inside(i0, uvCount) && inside(i1, uvCount) && inside(i2, uvCount))
        uv = mesh.uvs[size_t(i0)] * (1.0 - bestU - bestV) + mesh.uvs[size_t(i1)] * bestU
            + mesh.uvs[size_t(i2)] * bestV;
    return best;
}

double Cintersect::resectForward(const std::vector<Avec3<double>>& stations,
    const std::vector<Avec3<double>>& rotations, std::vector<double> focalLengths,
    const std::vector<Avec2<double>>& imagePoints, Avec3<double>& point)
{
    const size_t n = imagePoints.size();
    if (n < 2 || stations.size() != n || rotations.size() != n || focalLengths.size() != n)
        return kNaN;
    // Up to eight stations the system lives on the stack: the stripe scan solves one per band cell.
    constexpr int kStackRows = 16;
    if (n * 2 <= size_t(kStackRows))
        return solveForward<Eigen::Matrix<double, Eigen::Dynamic, 4, Eigen::ColMajor, kStackRows, 4>>(
            stations, rotations, focalLengths, imagePoints, point);
    return solveForward<Eigen::Matrix<double, Eigen::Dynamic, 4>>(
        stations, rotations, focalLengths, imagePoints, point);
}

double Cintersect::leastSquareRayIntersection(const std::vector<Avec3<double>>& origins,
    const std::vector<Avec3<double>>& directions, Avec3<double>& point)
{
    if (origins.size() < 2 || directions.size() != origins.size())
        return kNaN;
    Eigen::Matrix3d S = Eigen::Matrix3d::Zero();
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    std::vector<Avec3<double>> units(directions.size());
    for (size_t i = 0; i < origins.size(); ++i) {
        units[i] = directions[i].lengthSquared() > 0.0 ? directions[i].normalized() : directions[i];
        const Eigen::Vector3d d(units[i].x, units[i].y, units[i].z);
        const Eigen::Matrix3d P = Eigen::Matrix3d::Identity() - d * d.transpose();
        S += P;
        c += P * Eigen::Vector3d(origins[i].x, origins[i].y, origins[i].z);
    }
    // Eigen's default threshold (3 · epsilon of the largest singular value) keeps a set of parallel
    // rays solvable: the minimum-norm point along their common direction.
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(S, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector3d p = svd.solve(c);
    point = Avec3<double>(p.x(), p.y(), p.z());

    double largest = 0.0;
    for (size_t i = 0; i < origins.size(); ++i) {
        // |w|² − (w · d)² written as the squared length of w's part across the ray: the same value
        // without the cancellation that turns an exact crossing several units away into 1e-7.
        const Avec3<double> w = point - origins[i];
        const Avec3<double> across = w - units[i] * w.dot(units[i]);
        largest = std::max(largest, across.lengthSquared());
    }
    return std::sqrt(largest);
}

std::vector<int> Cintersect::reduceClosePositions(
    const std::vector<Avec3<double>>& positions, double minDistance)
{
    std::vector<int> kept;
    for (size_t i = 0; i < positions.size(); ++i) {
        bool farEnough = true;
        for (const int k : kept)
            if ((positions[i] - positions[size_t(k)]).length() < minDistance) {
                farEnough = false;
                break;
            }
        if (farEnough)
            kept.push_back(int(i));
    }
    return kept;
}

} // namespace math
