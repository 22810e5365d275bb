/*
 * Converts frustum edge tangents to and from field of view, zoom and edge angles. Field of view
 * and zoom describe a frustum by its spans and shifts, so their way back runs through shifted,
 * which rebuilds the four edges. Edge angles need no spans and map edge by edge.
 */
#include "ui/channel/FrustumConversions.h"

#include "core/geometry/MathConstants.h"

#include <cmath>

namespace frustum {

namespace {

float width(const Tangents& t)
{
    return t.right - t.left;
}

float height(const Tangents& t)
{
    return t.top - t.bottom;
}

float horizontalShift(const Tangents& t)
{
    // Edges 0 and 2 have their centre at 1 and a width of 2, so the shift is 0.5. A zero width
    // makes the result infinite or NaN.
    return ((t.left + t.right) / 2) / width(t);
}

float verticalShift(const Tangents& t)
{
    return ((t.bottom + t.top) / 2) / height(t);
}

// The frustum of the given spans whose centre lies shift spans off the optical axis.
Tangents shifted(float w, float h, double horizontal, double vertical)
{
    // Inverse of the shift functions: a span of 2 with shift 0.5 puts the centre at 1 and the
    // edges at 0 and 2.
    const float cx = static_cast<float>(horizontal * w);
    const float cy = static_cast<float>(vertical * h);
    return { cx - w / 2, cx + w / 2, cy - h / 2, cy + h / 2 };
}

double degrees(double radians)
{
    return radians * math::kRadToDeg;
}

double radians(double degrees)
{
    return degrees * math::kDegToRad;
}

} // namespace

FieldOfView toFieldOfView(const Tangents& tangents)
{
    // The span is treated as if it were centred: edges 0 and 2 report 90 degrees, although the
    // edge angles themselves are 0 and about 63.4.
    return { degrees(2 * std::atan(double(width(tangents) / 2))),
        degrees(2 * std::atan(double(height(tangents) / 2))), horizontalShift(tangents),
        verticalShift(tangents) };
}

Zoom toZoom(const Tangents& tangents)
{
    const float w = width(tangents);
    const float h = height(tangents);
    // The tangents hold at unit distance, so distance over width is 1 / w: a width of 2 is zoom
    // 0.5.
    return { w / h, 1 / w, horizontalShift(tangents), verticalShift(tangents) };
}

EdgeAngles toEdgeAngles(const Tangents& tangents)
{
    return { degrees(std::atan(double(tangents.left))), degrees(std::atan(double(tangents.right))),
        degrees(std::atan(double(tangents.bottom))), degrees(std::atan(double(tangents.top))) };
}

Tangents fromFieldOfView(const FieldOfView& fov)
{
    const float w = static_cast<float>(2 * std::tan(radians(fov.hfov) / 2));
    const float h = static_cast<float>(2 * std::tan(radians(fov.vfov) / 2));
    return shifted(w, h, fov.horizontalShift, fov.verticalShift);
}

Tangents fromZoom(const Zoom& zoom)
{
    const float w = static_cast<float>(1 / zoom.zoom);
    // Height follows from the width: zoom 0.5 with aspect 2 gives spans 2 and 1.
    const float h = static_cast<float>(w / zoom.aspect);
    return shifted(w, h, zoom.horizontalShift, zoom.verticalShift);
}

Tangents fromEdgeAngles(const EdgeAngles& angles)
{
    return { static_cast<float>(std::tan(radians(angles.left))),
        static_cast<float>(std::tan(radians(angles.right))),
        static_cast<float>(std::tan(radians(angles.bottom))),
        static_cast<float>(std::tan(radians(angles.top))) };
}

bool isFinite(const Tangents& tangents)
{
    return std::isfinite(tangents.left) && std::isfinite(tangents.right) && std::isfinite(tangents.bottom)
        && std::isfinite(tangents.top);
}

} // namespace frustum
