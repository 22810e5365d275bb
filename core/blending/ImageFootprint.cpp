#include "core/blending/ImageFootprint.h"

#include "core/geometry/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using amath::Avec2;

namespace Blending {

ImageFootprint imageFootprint(const math::Interpolation& toImage, const ChipOversizeRect& rect, double margin)
{
    constexpr int kCells = 32;
    std::vector<Avec2<double>> lattice;
    lattice.reserve((kCells + 1) * (kCells + 1));
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            lattice.emplace_back(rect.minX + (rect.maxX - rect.minX) * i / kCells,
                rect.minY + (rect.maxY - rect.minY) * j / kCells);
    toImage.perform_ptn(lattice);

    const double inf = std::numeric_limits<double>::infinity();
    ImageFootprint f { inf, inf, -inf, -inf };
    // Per axis, the largest step between neighbouring samples (sides and both diagonals of a cell).
    double stepX = 0.0, stepY = 0.0;
    const auto at
        = [&](int i, int j) -> const Avec2<double>& { return lattice[size_t(j * (kCells + 1) + i)]; };
    const auto step = [&](const Avec2<double>& p, const Avec2<double>& q) {
        stepX = std::max(stepX, std::abs(q.x - p.x));
        stepY = std::max(stepY, std::abs(q.y - p.y));
    };
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const Avec2<double>& p = at(i, j);
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return ImageFootprint { -inf, -inf, inf, inf };
            f.minX = std::min(f.minX, p.x);
            f.maxX = std::max(f.maxX, p.x);
            f.minY = std::min(f.minY, p.y);
            f.maxY = std::max(f.maxY, p.y);
            if (i < kCells)
                step(p, at(i + 1, j));
            if (j < kCells)
                step(p, at(i, j + 1));
            if (i < kCells && j < kCells) {
                step(p, at(i + 1, j + 1));
                step(at(i + 1, j), at(i, j + 1));
            }
        }
    f.minX -= stepX + margin;
    f.maxX += stepX + margin;
    f.minY -= stepY + margin;
    f.maxY += stepY + margin;
    return f;
}

} // namespace Blending
