#pragma once

// Each conversion comes in the rounding orders the code has always used: the three differ in the last
// bit, and files written before (exports, stored transforms) must come out byte for byte the same. Take
// the one the code you replace spelled; in new code any will do.
namespace math {
constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kHalfPi = 0.5 * kPi;
constexpr float kPiF = float(kPi);
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;
// Divided before the multiplication, as the transforms and mappings have always rounded it.
constexpr double degToRad(double degrees)
{
    return degrees / 180.0 * kPi;
}
// Multiplied by pi before the division, as the previews, the output and most exporters round it.
constexpr double degToRadPiFirst(double degrees)
{
    return degrees * kPi / 180.0;
}
// One multiplication by the factor, as Qt's qDegreesToRadians rounds it.
constexpr double degToRadFactor(double degrees)
{
    return degrees * kDegToRad;
}
// Divided in single precision, then multiplied in double, as the image generators' view angles are.
constexpr double degToRadFloatDivided(float degrees)
{
    return double(degrees / 180.0f) * kPi;
}
// All in single precision, for the code that draws in float.
constexpr float degToRadPiFirstF(float degrees)
{
    return degrees * kPiF / 180.0f;
}
// Multiplied by 180 before the division.
constexpr double radToDeg(double radians)
{
    return radians * 180.0 / kPi;
}
// Divided by pi before the multiplication.
constexpr double radToDegPiFirst(double radians)
{
    return radians / kPi * 180.0;
}
// One multiplication by the factor, as Qt's qRadiansToDegrees rounds it.
constexpr double radToDegFactor(double radians)
{
    return radians * kRadToDeg;
}
} // namespace math
