/*
 * Flattens double-precision vectors into packed float arrays in input order, three floats a point
 * and two a texture coordinate; empty input gives an empty array.
 */
#include "ui/view3d/GlArrays.h"

namespace glarrays {

std::vector<float> positions(const std::vector<amath::Avec3<double>>& points, double scale)
{
    std::vector<float> floats;
    floats.reserve(3 * points.size());
    // Scaled in double and narrowed afterwards, so only the product is rounded.
    for (const amath::Avec3<double>& p : points)
        floats.insert(floats.end(), { float(p.x * scale), float(p.y * scale), float(p.z * scale) });
    return floats;
}

std::vector<float> texCoords(const std::vector<amath::Avec2<double>>& uvs)
{
    std::vector<float> floats;
    floats.reserve(2 * uvs.size());
    for (const amath::Avec2<double>& uv : uvs)
        floats.insert(floats.end(), { float(uv.x), float(uv.y) });
    return floats;
}

} // namespace glarrays
