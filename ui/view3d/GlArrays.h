#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <vector>

// The flat single-precision arrays the 3D view's display-list builders take, made without GL.
namespace glarrays {

// Three floats a point, each coordinate times scale (0.001 turns the model's millimetres into the
// view's metres).
std::vector<float> positions(const std::vector<amath::Avec3<double>>& points, double scale);
// Two floats a texture coordinate.
std::vector<float> texCoords(const std::vector<amath::Avec2<double>>& uvs);

} // namespace glarrays
