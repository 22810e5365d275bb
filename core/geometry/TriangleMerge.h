#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <vector>

namespace math {

// Indexed triangle corners with exactly equal points (x, y and z compare equal, so -0.0 meets 0.0 and
// a NaN meets nothing) folded into one vertex, the first occurrence's, in the order the index list
// first uses them. An index outside the corner list is skipped. Each vertex gets the uv of its x and y
// within the x-y box of all corners; a box without extent in x (or y) gives u (or v) 0.
void mergeTriangleCorners(const std::vector<amath::Avec3<double>>& corners,
    const std::vector<unsigned long>& cornerIndices, std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices);

} // namespace math
