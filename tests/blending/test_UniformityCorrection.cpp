#include "core/blending/UniformityCorrection.h"

#include <gtest/gtest.h>

namespace {

using Blending::kUniformityCells;
using Blending::UniformityInput;

constexpr int kCells = kUniformityCells * kUniformityCells;

// A measurement of `base` in every cell, with the given cells replaced; minimum and maximum as
// reported by the measurement (they need not be the extremes of the cells).
LuminanceGrid measured(
    double minimum, double maximum, double base, std::vector<std::pair<int, double>> cells = {})
{
    LuminanceGrid grid;
    grid.minimum = minimum;
    grid.maximum = maximum;
    grid.columns = kUniformityCells;
    grid.rows = kUniformityCells;
    grid.values.assign(kCells, base);
    for (const auto& cell : cells)
        grid.values[size_t(cell.first)] = cell.second;
    return grid;
}

UniformityInput projector(int blendGroup, LuminanceGrid luminance)
{
    UniformityInput input;
    input.blendGroup = blendGroup;
    input.luminance = std::move(luminance);
    return input;
}

} // namespace

TEST(UniformityCorrection, EachBlendGroupToItsOwnTarget)
{
    // Group 0: L = 200, H = 50, target at amount 0.5: 125. Group 1: L = 20, H = 10, target 15.
    const std::vector<UniformityInput> projectors = {
        projector(0, measured(100, 200, 250, { { 0, 100 }, { 9, 0 }, { 63, 125 } })),
        projector(1, measured(10, 20, 30)),
        projector(0, measured(50, 150, 62.5)),
    };
    const std::vector<BrightAdjustGrid> grids = Blending::uniformityCorrection(projectors, 0.5);
    ASSERT_EQ(grids.size(), 3u);
    for (const BrightAdjustGrid& grid : grids) {
        EXPECT_EQ(grid.columns, kUniformityCells);
        EXPECT_EQ(grid.rows, kUniformityCells);
        ASSERT_EQ(grid.fadeValues.size(), size_t(kCells));
    }
    EXPECT_EQ(grids[0].fadeValues[0], 1.0); // 125 / 100, capped
    EXPECT_EQ(grids[0].fadeValues[1], 0.5); // 125 / 250
    EXPECT_EQ(grids[0].fadeValues[9], 1.0); // measured 0
    EXPECT_EQ(grids[0].fadeValues[63], 1.0);
    EXPECT_EQ(grids[1].fadeValues[17], 0.5); // 15 / 30
    EXPECT_EQ(grids[2].fadeValues[40], 1.0); // 125 / 62.5, capped
}

TEST(UniformityCorrection, AmountMovesTargetBetweenBrightestAndDarkest)
{
    const std::vector<UniformityInput> projectors = {
        projector(3, measured(40, 160, 80)),
        projector(3, measured(20, 100, 160)),
    };
    // Amount 0: the target is the group's largest maximum, so no cell dims.
    for (const BrightAdjustGrid& grid : Blending::uniformityCorrection(projectors, 0.0))
        EXPECT_EQ(grid.fadeValues, std::vector<double>(kCells, 1.0));
    // Amount 1: the smallest minimum, 20.
    const std::vector<BrightAdjustGrid> darkest = Blending::uniformityCorrection(projectors, 1.0);
    EXPECT_EQ(darkest[0].fadeValues, std::vector<double>(kCells, 0.25));
    EXPECT_EQ(darkest[1].fadeValues, std::vector<double>(kCells, 0.125));
}

TEST(UniformityCorrection, CellsWithoutMeasurementKeepTheResampledGrid)
{
    UniformityInput input = projector(0, measured(100, 100, 100));
    input.luminance.values.resize(3);
    input.luminance.values[1] = 400;
    // The present grid darkens towards the right; resampling to 8 x 8 keeps that.
    input.grid.setResolution(2, 1, false);
    input.grid.fadeValues = { 1.0, 0.3 };
    const BrightAdjustGrid grid = Blending::uniformityCorrection({ input }, 0.5)[0];
    ASSERT_EQ(grid.fadeValues.size(), size_t(kCells));
    EXPECT_EQ(grid.fadeValues[1], 0.25);
    EXPECT_NEAR(grid.fadeValues[7], 0.3, 1e-12); // last node of row 0: unmeasured, resampled
    EXPECT_NEAR(grid.fadeValues[63], 0.3, 1e-12);
    EXPECT_NEAR(grid.fadeValues[8], 1.0, 1e-12);
}
