#include "core/blending/UniformityCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Blending::kUniformityCells;
using Blending::MeasuredBrightness;
using Blending::UniformityTarget;

constexpr int kMinimumCells = kUniformityCells * kUniformityCells;

// A measured projector whose cells run evenly from `low` (cell 0) to `high` (the last cell), with the
// given cells replaced.
MeasuredBrightness ramp(double low, double high, std::vector<std::pair<int, double>> cells = {})
{
    MeasuredBrightness projector;
    projector.measured = true;
    projector.brightness.columns = kUniformityCells;
    projector.brightness.rows = kUniformityCells;
    for (int i = 0; i < kMinimumCells; ++i)
        projector.brightness.values.push_back(low + (high - low) * i / (kMinimumCells - 1));
    for (const auto& cell : cells)
        projector.brightness.values[size_t(cell.first)] = cell.second;
    projector.brightness.minimum = low;
    projector.brightness.maximum = high;
    return projector;
}

// What the brightness computation leaves when it cannot build the mesh: every cell 1.
MeasuredBrightness unmeasured()
{
    MeasuredBrightness projector;
    projector.brightness.columns = kUniformityCells;
    projector.brightness.rows = kUniformityCells;
    projector.brightness.values.assign(kMinimumCells, 1.0);
    projector.brightness.minimum = projector.brightness.maximum = 1.0;
    return projector;
}

BrightAdjustGrid customGrid()
{
    BrightAdjustGrid grid;
    grid.setResolution(4, 5, false);
    for (size_t i = 0; i < grid.fadeValues.size(); ++i)
        grid.fadeValues[i] = 0.5 + 0.01 * double(i);
    return grid;
}

} // namespace

TEST(UniformityToMinimum, OneProjectorIsDimmedToItsDarkestCellWithEitherTarget)
{
    const std::vector<MeasuredBrightness> projectors = { ramp(50, 100) };
    const Blending::BrightnessRange range = Blending::brightnessRange(projectors);
    EXPECT_EQ(range.maximum / range.minimum, 2.0);
    for (UniformityTarget target : { UniformityTarget::OwnMinimum, UniformityTarget::GlobalMinimum }) {
        const std::vector<BrightAdjustGrid> grids = Blending::uniformityToMinimum(projectors, target);
        ASSERT_EQ(grids.size(), 1u);
        EXPECT_EQ(grids[0].columns, kUniformityCells);
        EXPECT_EQ(grids[0].rows, kUniformityCells);
        ASSERT_EQ(grids[0].fadeValues.size(), size_t(kMinimumCells));
        for (int i = 0; i < kMinimumCells; ++i) {
            EXPECT_EQ(grids[0].fadeValues[size_t(i)], 50.0 / projectors[0].brightness.values[size_t(i)]) << i;
            EXPECT_GE(grids[0].fadeValues[size_t(i)], 0.5);
            EXPECT_LE(grids[0].fadeValues[size_t(i)], 1.0);
        }
        EXPECT_EQ(grids[0].fadeValues[0], 1.0) << "the darkest cell";
    }
}

TEST(UniformityToMinimum, TheSecondProjectorFollowsItsOwnOrTheGlobalMinimum)
{
    const std::vector<MeasuredBrightness> projectors = { ramp(50, 100), ramp(80, 120) };
    const std::vector<double>& second = projectors[1].brightness.values;

    const auto own = Blending::uniformityToMinimum(projectors, UniformityTarget::OwnMinimum);
    ASSERT_EQ(own.size(), 2u);
    for (int i = 0; i < kMinimumCells; ++i)
        EXPECT_EQ(own[1].fadeValues[size_t(i)], 80.0 / second[size_t(i)]) << i;
    EXPECT_EQ(own[1].fadeValues[0], 1.0);

    const auto global = Blending::uniformityToMinimum(projectors, UniformityTarget::GlobalMinimum);
    ASSERT_EQ(global.size(), 2u);
    for (int i = 0; i < kMinimumCells; ++i) {
        EXPECT_EQ(global[1].fadeValues[size_t(i)], 50.0 / second[size_t(i)]) << i;
        EXPECT_LE(global[1].fadeValues[size_t(i)], 0.625);
    }
    EXPECT_EQ(global[1].fadeValues[0], 0.625);
}

TEST(UniformityToMinimum, AnUnmeasuredProjectorKeepsItsGridAndTheMinimumAt50)
{
    std::vector<MeasuredBrightness> projectors = { ramp(50, 100), unmeasured(), ramp(80, 120) };
    projectors[1].grid = customGrid();
    // Measured, but not on the full lattice: no part either.
    MeasuredBrightness short_ = ramp(10, 20);
    short_.brightness.values.resize(kMinimumCells - 1);
    short_.grid = customGrid();
    projectors.push_back(short_);

    const Blending::BrightnessRange range = Blending::brightnessRange(projectors);
    EXPECT_EQ(range.minimum, 50.0) << "not the unmeasured projector's 1";
    EXPECT_EQ(range.maximum, 120.0);

    for (UniformityTarget target : { UniformityTarget::OwnMinimum, UniformityTarget::GlobalMinimum }) {
        const auto grids = Blending::uniformityToMinimum(projectors, target);
        ASSERT_EQ(grids.size(), 4u);
        for (size_t kept : { size_t(1), size_t(3) }) {
            EXPECT_EQ(grids[kept].columns, 4) << kept;
            EXPECT_EQ(grids[kept].rows, 5) << kept;
            EXPECT_EQ(grids[kept].fadeValues, customGrid().fadeValues) << kept;
        }
        for (int i = 0; i < kMinimumCells; ++i)
            EXPECT_EQ(grids[0].fadeValues[size_t(i)], 50.0 / projectors[0].brightness.values[size_t(i)]) << i;
        const double third = target == UniformityTarget::GlobalMinimum ? 50.0 : 80.0;
        EXPECT_EQ(grids[2].fadeValues[0], third / 80.0);
    }
}

TEST(UniformityToMinimum, CellsWithoutAUsableBrightnessGetFactorOneAndNoPart)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<int, double>> bad
        = { { 5, 0.0 }, { 9, inf }, { 20, nan }, { 33, -3.0 }, { 40, -inf } };
    const std::vector<MeasuredBrightness> projectors = { ramp(50, 100, bad), ramp(80, 120) };
    const Blending::BrightnessRange range = Blending::brightnessRange(projectors);
    EXPECT_EQ(range.minimum, 50.0);
    EXPECT_EQ(range.maximum, 120.0);

    for (UniformityTarget target : { UniformityTarget::OwnMinimum, UniformityTarget::GlobalMinimum }) {
        const auto grids = Blending::uniformityToMinimum(projectors, target);
        ASSERT_EQ(grids.size(), 2u);
        for (const auto& cell : bad)
            EXPECT_EQ(grids[0].fadeValues[size_t(cell.first)], 1.0) << cell.first;
        for (const BrightAdjustGrid& grid : grids)
            for (double factor : grid.fadeValues) {
                EXPECT_TRUE(std::isfinite(factor));
                EXPECT_GT(factor, 0.0);
                EXPECT_LE(factor, 1.0);
            }
        EXPECT_EQ(grids[0].fadeValues[0], 1.0) << "the darkest usable cell";
        EXPECT_EQ(grids[0].fadeValues[6], 50.0 / projectors[0].brightness.values[6]);
    }
}

TEST(UniformityToMinimum, NothingMeasuredLeavesAnEmptyRangeAndEveryGrid)
{
    std::vector<MeasuredBrightness> projectors = { unmeasured(), ramp(0, 0) };
    projectors[0].grid = customGrid();
    EXPECT_TRUE(Blending::brightnessRange(projectors).empty());
    const auto grids = Blending::uniformityToMinimum(projectors, UniformityTarget::GlobalMinimum);
    ASSERT_EQ(grids.size(), 2u);
    EXPECT_EQ(grids[0].fadeValues, customGrid().fadeValues);
    // Measured, but every cell dark: every factor 1.
    EXPECT_EQ(grids[1].fadeValues, std::vector<double>(kMinimumCells, 1.0));
}
