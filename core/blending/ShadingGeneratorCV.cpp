/*
 * Estimates the luminance of one projector over a coarse grid by sharing its light output equally
 * among the grid cells and dividing by the surface area each one covers. The early returns hand
 * back the neutral grid of ones prepared at the start, with ok left false.
 */
#include "core/blending/ShadingGeneratorCV.h"

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/MathConstants.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include <algorithm>
#include <vector>

using amath::Avec2;
using amath::Avec3;

LuminanceGrid ShadingGeneratorCV::getBrightness(
    SorelProject& project, int projector, int columns, int rows, double gain, bool* ok)
{
    if (ok)
        *ok = false;
    LuminanceGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.minimum = 1.0;
    grid.maximum = 1.0;
    grid.values.assign(size_t(std::max(columns, 0)) * size_t(std::max(rows, 0)), 1.0);
    // One column or row has no cell size.
    if (columns < 2 || rows < 2)
        return grid;

    math::InterpolationBuilder* builder = project.getInterpolationBuilder(SorelProject::FULL_MESH, true);
    // The lattice reaches half a cell beyond the image on each side: with 8 columns hx is 0.5 / 7,
    // about 0.071, and 17 lattice nodes run from -0.071 to 1.071, so node 1 falls on 0.
    const double hx = 0.5 / (columns - 1);
    const double hy = 0.5 / (rows - 1);
    // A lattice at half-cell spacing: odd nodes are cell centres, even ones the middles of cell edges.
    const int latticeColumns = 2 * columns + 1;
    const int latticeRows = 2 * rows + 1;
    std::vector<Avec3<double>> points;
    std::vector<Avec2<double>> coords;
    if (!project.getFullMesh(projector, latticeColumns, latticeRows, points, coords, builder,
            Avec2<double>(-hx, -hy), Avec2<double>(1 + hx, 1 + hy))
        || points.size() != size_t(latticeColumns) * size_t(latticeRows))
        return grid;

    auto V = [&](int i, int j) -> const Avec3<double>& {
        return points[size_t(i) * size_t(latticeColumns) + size_t(j)];
    };
    const double brightness = project.getProjectorInfo(projector)->brightness;
    const double flux = double(float(brightness / (columns - 1) / (rows - 1)));
    // Reset only now, so that the failing returns above keep 1.
    grid.minimum = 1000000;
    grid.maximum = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const Avec3<double> across = V(2 * r + 1, 2 * c + 2) - V(2 * r + 1, 2 * c);
            const Avec3<double> down = V(2 * r, 2 * c + 1) - V(2 * r + 2, 2 * c + 1);
            const double area = across.cross(down).length() / 1000000.0;
            // Lumens per square metre times gain over pi give the luminance: 100 lumens on 0.5
            // square metres at gain 1 are about 63.7.
            const double value = flux / area * gain / math::kPi;
            grid.values[size_t(r) * size_t(columns) + size_t(c)] = value;
            grid.minimum = std::min(grid.minimum, value);
            grid.maximum = std::max(grid.maximum, value);
        }
    if (ok)
        *ok = true;
    return grid;
}
