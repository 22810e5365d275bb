#include "core/geometry/CviewCam.h"

#include "core/geometry/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>

using amath::Avec2;
using amath::Avec3;

namespace math {

namespace {

double tanDeg(double degrees)
{
    return std::tan(degrees * kDegToRad);
}

// Half away from zero, as the frustum and orientation fields are rounded everywhere.
double roundAway(double x)
{
    return std::trunc(x > 0.0 ? x + 0.5 : x - 0.5);
}

} // namespace

CviewCam CviewCam::posed(double left, double right, double bottom, double top, const Avec3<double>& position,
    double heading, double pitch, double bank)
{
    CviewCam camera;
    camera.frustum.left = left;
    camera.frustum.right = right;
    camera.frustum.bottom = bottom;
    camera.frustum.top = top;
    camera.transform.setPos(position);
    camera.transform.setPivot(0, 0, 0);
    camera.transform.setScale(1, 1, 1);
    camera.transform.setHeading(heading);
    camera.transform.setPitch(pitch);
    camera.transform.setBank(bank);
    return camera;
}

void CviewCam::projiPointsToCamera(
    const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& out) const
{
    const double tl = tanDeg(frustum.left), tr = tanDeg(frustum.right);
    const double tb = tanDeg(frustum.bottom), tt = tanDeg(frustum.top);
    out.reserve(out.size() + points.size());
    for (const Avec3<double>& p : points) {
        const Avec3<double> local = transform.applyInverse(p);
        out.emplace_back((tl + local.x / local.y) / (tl + tr), 1.0 - (tb + local.z / local.y) / (tb + tt));
    }
}

void CviewCam::generateRay(const Avec2<double>& uv, Avec3<double>& origin, Avec3<double>& direction) const
{
    const double tl = tanDeg(frustum.left), tr = tanDeg(frustum.right);
    const double tb = tanDeg(frustum.bottom), tt = tanDeg(frustum.top);
    const Avec3<double> local(uv.x * (tl + tr) - tl, 1.0, tt - uv.y * (tb + tt));
    origin = transform.apply(Avec3<double>(0.0, 0.0, 0.0));
    direction = transform.applyToDirection(local).normalized();
}

void CviewCam::calcOptimizeFrustum(const std::vector<Avec3<double>>& points, sFrustum& out, bool round)
{
    if (points.empty())
        return;
    double minA = std::numeric_limits<double>::infinity(), maxA = -minA;
    double minB = minA, maxB = -minA;
    for (const Avec3<double>& p : points) {
        const Avec3<double> local = transform.applyInverse(p);
        const double a = local.x / local.y;
        const double b = local.z / local.y;
        minA = std::min(minA, a);
        maxA = std::max(maxA, a);
        minB = std::min(minB, b);
        maxB = std::max(maxB, b);
    }
    sFrustum f { kRadToDeg * std::atan(minA), kRadToDeg * std::atan(maxA), kRadToDeg * std::atan(minB),
        kRadToDeg * std::atan(maxB) };
    if (round) {
        f.left = roundAway(f.left - 0.5);
        f.right = roundAway(f.right + 0.5);
        f.bottom = roundAway(f.bottom - 0.5);
        f.top = roundAway(f.top + 0.5);
    }
    frustum = f;
    out = f;
}

} // namespace math
