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

} // namespace Blending
