#pragma once

namespace math {
constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = 0.5 * kPi;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;
// Divided before the multiplication, as the transforms and mappings have always rounded it.
constexpr double degToRad(double degrees)
{
    return degrees / 180.0 * kPi;
}
} // namespace math
