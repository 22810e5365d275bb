/*
 * Pins three small calculations by tables of worked cases: quarter turns of an angle, the place
 * and size of the centred test square, and the brightness guessed from an estimated luminance
 * grid.
 */
#include "core/blending/LuminanceGrid.h"
#include "ui/channel/ChannelShading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using namespace channelShading;

TEST(ChannelShading, QuarterTurnsKeepTheSignAndWrapAtAFullTurn)
{
    struct Case
    {
        double from, step, expected;
    };
    // Only a full turn is taken off: -300 - 90 = -390 becomes -30, and both -360 and 360 become 0,
    // while -180 keeps its sign and does not turn into 180.
    const Case cases[] = { { 0, -90, -90 }, { -90, -90, -180 }, { -300, -90, -30 }, { -270, -90, 0 },
        { 270, 90, 0 }, { 180, 90, 270 }, { 0, 90, 90 }, { 45.5, 90, 135.5 } };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(quarterTurn(c.from, c.step), c.expected) << c.from << " " << c.step;
}

TEST(ChannelShading, TheTestSquareIsATenthOfTheHeightInTheMiddle)
{
    struct Case
    {
        int width, height, x, y, size;
    };
    // For 1920 x 1200 the size is 120 and x is 960 - 60 = 900. Odd sizes are cut at each step:
    // 1023 x 767 gives size 76 and the centre (511, 383).
    const Case cases[] = { { 1920, 1200, 900, 540, 120 }, { 1920, 1080, 906, 486, 108 },
        { 1023, 767, 511 - 38, 383 - 38, 76 } };
    for (const Case& c : cases) {
        const TestSquare square = testSquare(c.width, c.height);
        EXPECT_EQ(square.x, c.x) << c.width << " x " << c.height;
        EXPECT_EQ(square.y, c.y) << c.width << " x " << c.height;
        EXPECT_EQ(square.size, c.size) << c.width << " x " << c.height;
    }
}

TEST(ChannelShading, BrightnessScalesSoTheCentreMatchesTheMeasurement)
{
    LuminanceGrid estimate;
    estimate.columns = estimate.rows = 9;
    estimate.values.assign(81, 5.0);
    // Index 40 is row 4, column 4 of the 9 x 9 grid. Reading one of the other cells would give
    // 1000 * 100 / 5 = 20000 instead of 1000 * 100 / 80 = 1250.
    estimate.values[40] = 80;
    EXPECT_EQ(guessedBrightness(estimate, true, 100, 1000), std::optional<double>(1250));
    EXPECT_EQ(guessedBrightness(estimate, true, 99.99, 1000), std::optional<double>(1249)) << "truncated";
}

TEST(ChannelShading, AnEstimateWithoutInformationGuessesNothing)
{
    struct Case
    {
        const char* what;
        bool ok;
        size_t cells;
        double centre;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The first case has a usable centre of 1, so only the flag can reject it. The last has 40
    // cells, so index 40 is just past the end.
    const Case cases[] = { { "not computed, all 1", false, 81, 1.0 }, { "zero centre", true, 81, 0.0 },
        { "negative centre", true, 81, -3.0 }, { "infinite centre", true, 81, inf },
        { "no number", true, 81, std::nan("") }, { "no centre cell", true, 40, 80.0 } };
    for (const Case& c : cases) {
        LuminanceGrid estimate;
        estimate.values.assign(c.cells, c.centre);
        EXPECT_EQ(guessedBrightness(estimate, c.ok, 100, 1000), std::nullopt) << c.what;
    }
}

} // namespace
