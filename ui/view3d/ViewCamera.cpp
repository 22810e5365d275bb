/*
 * Camera arithmetic for the 3D view, without GL or stored state. View space looks along +y, with x
 * to the right and z up, and Tangents gives the window's edges at depth 1. Panning, picking rays
 * and projection all scale these edges by depth, so they must be given the same view and tangents
 * to agree.
 */
#include "ui/view3d/ViewCamera.h"

#include "core/geometry/MathConstants.h"

#include <algorithm>
#include <cmath>

namespace ViewCamera {

double wrapAngle(double degrees)
{
    // Both ends stay as they are: 0 and 360 are each returned unchanged, while -30 gives 330 and
    // 725 gives 5.
    while (degrees < 0.0)
        degrees += 360.0;
    while (degrees > 360.0)
        degrees -= 360.0;
    return degrees;
}

double zoomDistance(double distance, double exponent, double minDistance, double maxDistance)
{
    // One unit of exponent is one percent: a wheel delta of 120 gives exponent -12 and about 0.89
    // of the distance.
    double result = distance * std::pow(1.01, exponent);
    // Raised first, then lowered: an inverted range ends at its maximum.
    if (result < minDistance)
        result = minDistance;
    if (result > maxDistance)
        result = maxDistance;
    return result;
}

double wheelDistance(double distance, int delta, double minDistance, double maxDistance)
{
    return zoomDistance(distance, -delta / 10.0, minDistance, maxDistance);
}

double dragDistance(double distance, int dx, double minDistance, double maxDistance)
{
    return zoomDistance(distance, -double(dx), minDistance, maxDistance);
}

Tangents symmetricTangents(double vFOV, int width, int height)
{
    const float t = std::tan(math::degToRadPiFirstF(float(vFOV) / 2.0f));
    // At 90 degrees and 800 x 400 pixels, t is 1 and a is 2, so the edges are -2, 2, -1, 1.
    const float a = float(width) / float(std::max(height, 1));
    const float right = t * a;
    return { -double(right), double(right), -double(t), double(t) };
}

Tangents tangentsFromAngles(double left, double right, double bottom, double top)
{
    const auto tangent
        = [](double degrees) { return double(std::tan(math::degToRadPiFirstF(float(degrees)))); };
    return { tangent(left), tangent(right), tangent(bottom), tangent(top) };
}

amath::Avec3<double> pannedCentre(
    const amath::Ctransform3D& view, const Tangents& tangents, int height, int dx, int dy)
{
    const double d = view.getPivot().y;
    // World length of one pixel at the pivot's depth; the floor keeps panning alive when that
    // depth reaches zero.
    const double s = (tangents.top - tangents.bottom) / double(std::max(height, 1)) * std::max(d, 0.001);
    return view.apply(amath::Avec3<double>(-dx * s, d, dy * s));
}

void viewportToRay(const amath::Ctransform3D& view, const Tangents& tangents, bool orthographic,
    const amath::Avec2<double>& p, amath::Avec3<double>& origin, amath::Avec3<double>& direction)
{
    const double h = tangents.left + p.x * (tangents.right - tangents.left);
    const double v = tangents.bottom + p.y * (tangents.top - tangents.bottom);
    if (orthographic) {
        // Scaling by the pivot's depth makes both projections show the same extent there.
        const double d = view.getPivot().y;
        origin = view.apply(amath::Avec3<double>(d * h, 0.0, d * v));
        direction = view.applyToDirection(amath::Avec3<double>(0.0, 1.0, 0.0)).normalized();
    } else {
        origin = view.apply(amath::Avec3<double>(0.0, 0.0, 0.0));
        direction = view.applyToDirection(amath::Avec3<double>(h, 1.0, v)).normalized();
    }
}

bool worldToPixel(const amath::Ctransform3D& view, const Tangents& tangents, bool orthographic, int width,
    int height, const amath::Avec3<double>& world, amath::Avec2<int>& pixel)
{
    const amath::Avec3<double> q = view.applyInverse(world);
    // Rejects points level with or behind the eye, and NaN, leaving pixel untouched.
    if (!(q.y > 0.0))
        return false;
    double u = 0.0;
    double w = 0.0;
    if (orthographic) {
        const double d = view.getPivot().y;
        u = (q.x - d * tangents.left) / ((tangents.right - tangents.left) * d);
        w = (q.z - d * tangents.bottom) / ((tangents.top - tangents.bottom) * d);
    } else {
        u = (q.x / q.y - tangents.left) / (tangents.right - tangents.left);
        w = (q.z / q.y - tangents.bottom) / (tangents.top - tangents.bottom);
    }
    // Pixel rows count downwards, hence 1 - w. Points outside the window still return true, with
    // pixels beyond its edges.
    pixel = amath::Avec2<int>(int(u * width), int((1.0 - w) * height));
    return true;
}

} // namespace ViewCamera
