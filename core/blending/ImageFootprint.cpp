/*
 * Bounds where a warp sends a rectangle, or each cell of a grid, in image space. Both public
 * functions pass their axis positions to sampleLattice, which warps the nodes in one batch and
 * measures the largest step between neighbours. They then take the extremes of the node images and
 * widen them by that step. One non-finite node makes the result infinite, so no point is wrongly
 * excluded.
 */
#include "core/blending/ImageFootprint.h"

#include "core/geometry/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <limits>

using amath::Avec2;

namespace Blending {

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// toImage at every (xs[i], ys[j]), row by row, and per axis the largest step between neighbouring
// samples (sides and both diagonals of a cell); false when a sample is undefined.
bool sampleLattice(const math::Interpolation& toImage, const std::vector<double>& xs,
    const std::vector<double>& ys, std::vector<Avec2<double>>& lattice, double& stepX, double& stepY)
{
    lattice.clear();
    lattice.reserve(xs.size() * ys.size());
    for (double y : ys)
        for (double x : xs)
            lattice.emplace_back(x, y);
    // Replaces the points by their images in place; node (i, j) stays at j * columns + i.
    toImage.perform_ptn(lattice);
    const size_t columns = xs.size(), rows = ys.size();
    const auto at = [&](size_t i, size_t j) -> const Avec2<double>& { return lattice[j * columns + i]; };
    const auto step = [&](const Avec2<double>& p, const Avec2<double>& q) {
        stepX = std::max(stepX, std::abs(q.x - p.x));
        stepY = std::max(stepY, std::abs(q.y - p.y));
    };
    stepX = 0.0;
    stepY = 0.0;
    for (size_t j = 0; j < rows; ++j)
        for (size_t i = 0; i < columns; ++i) {
            const Avec2<double>& p = at(i, j);
            // The steps are incomplete on this return, so callers must not use them.
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return false;
            // Looking only right and down measures each pair of neighbours once.
            if (i + 1 < columns)
                step(p, at(i + 1, j));
            if (j + 1 < rows)
                step(p, at(i, j + 1));
            if (i + 1 < columns && j + 1 < rows) {
                step(p, at(i + 1, j + 1));
                step(at(i + 1, j), at(i, j + 1));
            }
        }
    return true;
}

} // namespace

ImageFootprint imageFootprint(const math::Interpolation& toImage, const ChipOversizeRect& rect, double margin)
{
    // 32 cells need 33 positions per axis, so both ends of rect are sampled.
    constexpr int kCells = 32;
    std::vector<double> xs, ys;
    for (int i = 0; i <= kCells; ++i) {
        xs.push_back(rect.minX + (rect.maxX - rect.minX) * i / kCells);
        ys.push_back(rect.minY + (rect.maxY - rect.minY) * i / kCells);
    }
    std::vector<Avec2<double>> lattice;
    double stepX = 0.0, stepY = 0.0;
    if (!sampleLattice(toImage, xs, ys, lattice, stepX, stepY))
        return ImageFootprint { -kInf, -kInf, kInf, kInf };
    // Starts inverted, so the first point sets all four sides.
    ImageFootprint f { kInf, kInf, -kInf, -kInf };
    for (const Avec2<double>& p : lattice) {
        f.minX = std::min(f.minX, p.x);
        f.maxX = std::max(f.maxX, p.x);
        f.minY = std::min(f.minY, p.y);
        f.maxY = std::max(f.maxY, p.y);
    }
    // Images from 0.2 to 0.8 with step 0.02 and margin 0.01 give 0.17 to 0.83.
    f.minX -= stepX + margin;
    f.maxX += stepX + margin;
    f.minY -= stepY + margin;
    f.maxY += stepY + margin;
    return f;
}

std::vector<ImageFootprint> cellFootprints(
    const math::Interpolation& toImage, const std::vector<double>& xs, const std::vector<double>& ys)
{
    // Fewer than two positions enclose no cell; the test also keeps an empty list from wrapping
    // the unsigned subtraction.
    const size_t columns = xs.size() < 2 ? 0 : xs.size() - 1, rows = ys.size() < 2 ? 0 : ys.size() - 1;
    std::vector<Avec2<double>> lattice;
    double stepX = 0.0, stepY = 0.0;
    if (!sampleLattice(toImage, xs, ys, lattice, stepX, stepY))
        return std::vector<ImageFootprint>(columns * rows, ImageFootprint { -kInf, -kInf, kInf, kInf });
    std::vector<ImageFootprint> cells;
    cells.reserve(columns * rows);
    for (size_t j = 0; j < rows; ++j)
        for (size_t i = 0; i < columns; ++i) {
            ImageFootprint f { kInf, kInf, -kInf, -kInf };
            // The cell's four corners: with three xs, cell (1, 0) reads nodes 1, 2, 4 and 5.
            for (size_t k : { j * xs.size() + i, j * xs.size() + i + 1, (j + 1) * xs.size() + i,
                     (j + 1) * xs.size() + i + 1 }) {
                f.minX = std::min(f.minX, lattice[k].x);
                f.maxX = std::max(f.maxX, lattice[k].x);
                f.minY = std::min(f.minY, lattice[k].y);
                f.maxY = std::max(f.maxY, lattice[k].y);
            }
            // The step is the whole lattice's, so one steep cell widens all of them.
            f.minX -= stepX;
            f.maxX += stepX;
            f.minY -= stepY;
            f.maxY += stepY;
            cells.push_back(f);
        }
    return cells;
}

} // namespace Blending
