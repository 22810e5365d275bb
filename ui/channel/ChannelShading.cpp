/*
 * Small stateless calculations for turning, test square and brightness guess.
 */
#include "ChannelShading.h"

#include "core/blending/LuminanceGrid.h"

#include <cmath>

namespace channelShading {

double quarterTurn(double degrees, double step)
{
    // fmod keeps the sign: 300 + 90 gives 30, -300 - 90 gives -30.
    return std::fmod(degrees + step, 360.0);
}

TestSquare testSquare(int width, int height)
{
    // For 1920 x 1080 the size is 108 and the corner (906, 486).
    const int size = int(0.1 * height);
    return { width / 2 - size / 2, height / 2 - size / 2, size };
}

std::optional<double> guessedBrightness(
    const LuminanceGrid& estimate, bool ok, double measured, double currentBrightness)
{
    constexpr size_t centre = 40; // row 4, column 4 of 9 x 9
    if (!ok || estimate.values.size() <= centre)
        return std::nullopt;
    const double luminance = estimate.values[centre];
    if (!std::isfinite(luminance) || luminance <= 0)
        return std::nullopt;
    return std::trunc(measured * currentBrightness / luminance);
}

} // namespace channelShading
