#pragma once

#include "core/geometry/Avec3.h"

namespace math {

// A line through origin along direction; the direction's length scales the line parameter t of a
// hit (point = origin + t · direction), so it need not be a unit vector.
struct Cline3
{
    amath::Avec3<double> origin;
    amath::Avec3<double> direction;
};

} // namespace math
