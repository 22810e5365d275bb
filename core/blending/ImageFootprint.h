#pragma once

#include "core/blending/ChipOversizeRect.h"
#include "core/geometry/Avec2.h"

#include <vector>

namespace math {
class Interpolation;
}

namespace Blending {

// An axis-parallel rectangle of image space (normalised image coordinates) holding every image point
// of a projector's picture. Empty when minX > maxX; everything when the warp left a sample undefined.
struct ImageFootprint
{
    double minX = 1.0, minY = 1.0, maxX = 0.0, maxY = 0.0;

    bool contains(const amath::Avec2<double>& p) const
    {
        return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY;
    }
    bool meets(const ImageFootprint& other) const
    {
        return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
    }
};

// The footprint of the projector points in rect through toImage, widened by margin: toImage sampled on
// a lattice over rect and widened per axis by the largest step between neighbouring samples, which bounds a
// smooth warp (the project's polynomials and splines) between the samples.
ImageFootprint imageFootprint(
    const math::Interpolation& toImage, const ChipOversizeRect& rect, double margin);

// The footprint of each cell of the lattice xs x ys through toImage, row by row: its corners' images
// widened per axis by the lattice's largest step, as imageFootprint bounds its rectangle. Every cell
// is everything when a sample is undefined.
std::vector<ImageFootprint> cellFootprints(
    const math::Interpolation& toImage, const std::vector<double>& xs, const std::vector<double>& ys);

} // namespace Blending
