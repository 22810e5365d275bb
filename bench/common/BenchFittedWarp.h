#pragma once

#include "bench/common/BenchHomography.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/PolynomInterpolationBuilder.h"

#include <memory>
#include <vector>

// The project's degree-5 polynomial fitted to benchHomography on a 31 x 21 lattice of projector
// points: projector -> image, or image -> projector with `inverse`. What a measured projector's warp
// costs to evaluate, without a measurement.
inline std::shared_ptr<math::Interpolation> benchFittedWarp(bool inverse = false)
{
    std::vector<amath::Avec2<double>> grid, images;
    for (int j = 0; j <= 20; ++j)
        for (int i = 0; i <= 30; ++i) {
            grid.emplace_back(i / 30.0, j / 20.0);
            images.push_back(benchHomography(grid.back()));
        }
    math::PolynomInterpolationBuilder builder(5);
    return inverse ? builder.getPtr(images, grid) : builder.getPtr(grid, images);
}
