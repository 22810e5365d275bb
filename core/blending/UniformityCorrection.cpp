#include "UniformityCorrection.h"

#include <algorithm>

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

} // namespace Blending
