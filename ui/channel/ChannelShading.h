#pragma once

#include <optional>

struct LuminanceGrid;

// What the channel editor's cutting and shading tools compute without a widget.
namespace channelShading {

// The rotation turned by step degrees (+90 or -90) and brought into (-360, 360), keeping its sign.
double quarterTurn(double degrees, double step);

// The white square the brightness and contrast guesses show: a tenth of the image height, its
// corner found with integer halves so that it sits in the middle of the image.
struct TestSquare
{
    int x;
    int y;
    int size;
};
TestSquare testSquare(int width, int height);

// The whole lumen that make the centre cell of a 9 x 9 estimate equal the measured luminance
// (cd/m²). None when the estimate was not computed, has no centre cell or its centre is not a
// positive finite number: the estimate holds no information then.
std::optional<double> guessedBrightness(
    const LuminanceGrid& estimate, bool ok, double measured, double currentBrightness);

} // namespace channelShading
