#pragma once

#include "core/geometry/Avec2.h"

#include <vector>

namespace math {
class Interpolation;
}

// Samples warp functions on regular grids, row after row, columns inside rows, appending to the
// caller's lists. The function is evaluated in parallel on the global thread pool and must stay
// alive for the call; a single column or row is placed at min.
class WarpingGenerator
{
public:
    // (columns + 2·border) × (rows + 2·border) positions from min to max (both ends on the grid,
    // border points continuing the spacing) and their images; returns that grid size.
    static amath::Avec2<int> generateUVWarpingBasic(int columns, int rows, int border,
        const math::Interpolation* function, std::vector<amath::Avec2<double>>& positions,
        std::vector<amath::Avec2<double>>& images, amath::Avec2<double> min, amath::Avec2<double> max);

    // The basic grid without border, after which every image in the list is expressed in the cut
    // rectangle's frame (0..1 across the rectangle centred on centre, turned by angle degrees).
    static void generateUVWarpingCutted(int columns, int rows, amath::Avec2<double> centre, double angle,
        amath::Avec2<double> size, const math::Interpolation* function,
        std::vector<amath::Avec2<double>>& positions, std::vector<amath::Avec2<double>>& images,
        amath::Avec2<double> min, amath::Avec2<double> max);

    // The same grids with only the images: (columns + 2·border) × (rows + 2·border) appended to images.
    static amath::Avec2<int> generateUVWarpingBasic(int columns, int rows, int border,
        const math::Interpolation* function, std::vector<amath::Avec2<double>>& images,
        amath::Avec2<double> min, amath::Avec2<double> max);
    // Every image in the list, also those it held before, ends in the cut rectangle's frame.
    static void generateUVWarpingCutted(int columns, int rows, amath::Avec2<double> centre, double angle,
        amath::Avec2<double> size, const math::Interpolation* function,
        std::vector<amath::Avec2<double>>& images, amath::Avec2<double> min, amath::Avec2<double> max);

    // A columns × rows grid of the unit square into gridCoordinates and, into vertices, the function's
    // image of each grid point placed on the cut rectangle and divided by divisor.
    static void generateVertexWarpingCutted(int columns, int rows, amath::Avec2<double> centre, double angle,
        amath::Avec2<double> size, const math::Interpolation* function,
        std::vector<amath::Avec2<double>>& vertices, std::vector<amath::Avec2<double>>& gridCoordinates,
        amath::Avec2<double> divisor);

    // Replaces points[begin..end) by their images, spread over the global thread pool.
    static void evaluateParallel(const math::Interpolation* function,
        std::vector<amath::Avec2<double>>& points, size_t begin, size_t end);
};
