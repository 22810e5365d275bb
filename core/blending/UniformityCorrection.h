#pragma once

#include "BrightAdjustGrid.h"
#include "LuminanceGrid.h"

#include <vector>

namespace Blending {

// Cells per side of the automatic uniformity grids; the brightness is measured on the same lattice.
constexpr int kUniformityCells = 8;

// One projector of the automatic uniformity pass.
struct UniformityInput
{
    int blendGroup = 0;
    BrightAdjustGrid grid; // its present brightness grid
    LuminanceGrid luminance; // its measured luminance, kUniformityCells on each side
};

// The brightness grids that make the projectors of each blend group equally bright, one per input in
// the same order. Each grid is resampled to kUniformityCells x kUniformityCells; over its blend group
// the target is T = L (1 - amount) + H amount, L the largest maximum and H the smallest minimum, and
// every measured cell becomes min(1, T / value), 1 for a cell measured as 0. Cells the measurement
// lacks keep their resampled values.
std::vector<BrightAdjustGrid> uniformityCorrection(
    const std::vector<UniformityInput>& projectors, double amount);

// One projector of the correction to a darkest cell: its present grid and its brightness on the
// kUniformityCells x kUniformityCells lattice; `measured` false when the brightness could not be computed.
struct MeasuredBrightness
{
    BrightAdjustGrid grid;
    LuminanceGrid brightness;
    bool measured = false;
};

// What every cell is dimmed down to: the projector's own darkest cell, or the darkest of all.
enum class UniformityTarget { OwnMinimum, GlobalMinimum };

// A cell takes part only with a positive, finite brightness: 0 or inf would give 0, inf or NaN factors.
bool brightnessUsable(double value);
// Measured, and on the full lattice.
bool brightnessMeasured(const MeasuredBrightness& projector);

// The darkest and brightest usable cell over the measured projectors; minimum 1000000 and maximum 0
// when there is none.
struct BrightnessRange
{
    double minimum = 1000000.0;
    double maximum = 0.0;
    bool empty() const { return maximum < minimum; }
};
BrightnessRange brightnessRange(const std::vector<MeasuredBrightness>& projectors);

// The grids that dim every cell to the target, one per input in the same order: each measured
// projector's grid resampled to kUniformityCells x kUniformityCells with factor target / brightness per
// cell, 1 for a cell that takes no part. An unmeasured projector keeps its grid and plays no part in
// the global minimum.
std::vector<BrightAdjustGrid> uniformityToMinimum(
    const std::vector<MeasuredBrightness>& projectors, UniformityTarget target);

} // namespace Blending
