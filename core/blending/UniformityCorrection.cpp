/*
 * Turns measured projector brightness into grids of dimming factors, by two separate routes.
 * uniformityCorrection pulls each blend group towards a target between its brightest and darkest
 * values, while uniformityToMinimum dims cells to the darkest usable one. The second route relies
 * on brightnessMeasured and brightnessUsable both when finding the range and when writing factors,
 * so the two steps agree on which cells count. Both work on copies of the input grids and replace
 * the covered cells instead of multiplying into them.
 */
#include "UniformityCorrection.h"

#include <algorithm>
#include <cmath>

namespace Blending {

std::vector<BrightAdjustGrid> uniformityCorrection(
    const std::vector<UniformityInput>& projectors, double amount)
{
    std::vector<BrightAdjustGrid> grids;
    grids.reserve(projectors.size());
    for (const UniformityInput& projector : projectors) {
        double largest = 0.0;
        double smallest = 1000000.0;
        for (const UniformityInput& other : projectors) {
            if (other.blendGroup != projector.blendGroup)
                continue;
            largest = std::max(largest, other.luminance.maximum);
            smallest = std::min(smallest, other.luminance.minimum);
        }
        // With maxima 100 and 80, minima 40 and 50 and amount 0.5, the target is 70: a cell of 100
        // gets 0.7, and a cell of 50 is capped at 1.
        const double target = largest * (1.0 - amount) + smallest * amount;

        BrightAdjustGrid grid = projector.grid;
        grid.setResolution(kUniformityCells, kUniformityCells, true);
        const std::vector<double>& measured = projector.luminance.values;
        const size_t cells = std::min(grid.fadeValues.size(), measured.size());
        for (size_t i = 0; i < cells; ++i)
            grid.fadeValues[i] = measured[i] == 0.0 ? 1.0 : std::min(1.0, target / measured[i]);
        grids.push_back(std::move(grid));
    }
    return grids;
}

bool brightnessUsable(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool brightnessMeasured(const MeasuredBrightness& projector)
{
    // The lattice has 8 x 8 = 64 values; any other count makes the projector count as unmeasured.
    return projector.measured
        && projector.brightness.values.size() == size_t(kUniformityCells) * size_t(kUniformityCells);
}

namespace {

// Extends the range without resetting it, so repeated calls accumulate over several projectors.
void widen(BrightnessRange& range, const MeasuredBrightness& projector)
{
    for (double value : projector.brightness.values)
        if (brightnessUsable(value)) {
            range.minimum = std::min(range.minimum, value);
            range.maximum = std::max(range.maximum, value);
        }
}

} // namespace

BrightnessRange brightnessRange(const std::vector<MeasuredBrightness>& projectors)
{
    BrightnessRange range;
    for (const MeasuredBrightness& projector : projectors)
        if (brightnessMeasured(projector))
            widen(range, projector);
    return range;
}

std::vector<BrightAdjustGrid> uniformityToMinimum(
    const std::vector<MeasuredBrightness>& projectors, UniformityTarget target)
{
    const BrightnessRange global = brightnessRange(projectors);
    std::vector<BrightAdjustGrid> grids;
    grids.reserve(projectors.size());
    for (const MeasuredBrightness& projector : projectors) {
        BrightAdjustGrid grid = projector.grid;
        if (brightnessMeasured(projector)) {
            BrightnessRange own;
            widen(own, projector);
            const double darkest = target == UniformityTarget::GlobalMinimum ? global.minimum : own.minimum;
            grid.setResolution(kUniformityCells, kUniformityCells, true);
            const std::vector<double>& cells = projector.brightness.values;
            // No cap at 1 is needed, since the darkest value is never above a usable cell. Cells
            // of 50 and 80 with a minimum of 50 give 1 and 0.625.
            for (size_t i = 0; i < cells.size() && i < grid.fadeValues.size(); ++i)
                grid.fadeValues[i] = brightnessUsable(cells[i]) ? darkest / cells[i] : 1.0;
        }
        grids.push_back(std::move(grid));
    }
    return grids;
}

} // namespace Blending
