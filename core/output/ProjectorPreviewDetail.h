#pragma once

#include "core/geometry/Avec2.h"

#include <cmath>
#include <stdexcept>

class BrightAdjustGrid;

namespace math {
class Interpolation;
}

// Shared by the sources of ProjectorPreview only.
namespace previewdetail {

// An output that fails mid-picture ends only the operation it was serving; what it received so far
// stays on it.
template <typename Body> void quietly(Body&& body)
{
    try {
        body();
    } catch (const std::runtime_error&) {
    }
}

// A point counts when the round trip through both warp functions lands within sqrt(0.001) of it.
bool roundTrips(const math::Interpolation& toProjector, const math::Interpolation& toImage,
    const amath::Avec2<double>& p);

// The preview's colour of a grid value: value^(1/gamma) times full, not clamped above, so a tweak
// beyond 1 gives more than full. A negative value would make the power undefined and reads as 0.
int tweakValue(const BrightAdjustGrid& grid, double s, double t, double gamma, int full);

// A pixel position computed in doubles, truncated toward zero; a mapped point that is no number or
// lies beyond any picture counts as 0 rather than overflowing the conversion.
inline int pixel(double value)
{
    return std::isfinite(value) && std::abs(value) < 1e9 ? static_cast<int>(value) : 0;
}

} // namespace previewdetail
