/*
 * Computes centre and extent of cutting rectangles as plain cells, then writes them into a
 * project. The row is the base case, the column is the row with its axes exchanged, and the grid
 * applies the same spacing per axis inside a chosen area. The layout functions touch no project;
 * apply pairs their cells with projector records by index.
 */
#include "CuttingLayouts.h"

#include "core/project/SorelProject.h"

#include <algorithm>

namespace CuttingLayouts {

namespace {

// The extent of the whole strip in rectangles: n of them less the n − 1 overlaps.
double stripLength(int count, double overlap)
{
    return count - overlap * (count - 1);
}

} // namespace

std::vector<Cell> horizontal(int count, double overlap)
{
    std::vector<Cell> cells;
    const double d = stripLength(count, overlap);
    for (int k = 0; k < count; ++k) {
        Cell cell;
        // Neighbouring centres lie 1 - overlap rectangle widths apart, and dividing by d fits the
        // strip to 0..1. Three cells with overlap 0.1 give d = 2.8, width 0.357 and centres 0.179,
        // 0.5 and 0.821.
        cell.x = (1 - overlap) / d * k + 0.5 / d;
        cell.y = 0.5;
        cell.width = 1 / d;
        cell.height = 1;
        cells.push_back(cell);
    }
    return cells;
}

std::vector<Cell> vertical(int count, double overlap)
{
    std::vector<Cell> cells = horizontal(count, overlap);
    for (Cell& cell : cells) {
        std::swap(cell.x, cell.y);
        std::swap(cell.width, cell.height);
    }
    return cells;
}

std::vector<Cell> grid(int count, const Grid& g)
{
    std::vector<Cell> cells;
    // Also keeps the modulo and division by columns below from dividing by zero.
    if (g.columns < 1 || g.rows < 1)
        return cells;
    const double w = g.right - g.left;
    const double h = g.bottom - g.top;
    const double dx = stripLength(g.columns, g.overlapX);
    const double dy = stripLength(g.rows, g.overlapY);
    for (int k = 0; k < count; ++k) {
        const int c = k % g.columns;
        const int r = k / g.columns;
        Cell cell;
        cell.x = g.left + 0.5 * w / dx + c * (1 - g.overlapX) * w / dx;
        cell.y = g.top + 0.5 * h / dy + r * (1 - g.overlapY) * h / dy;
        cell.width = w / dx;
        cell.height = h / dy;
        cells.push_back(cell);
    }
    return cells;
}

void apply(SorelProject& project, const std::vector<Cell>& cells, const QString& rotation)
{
    // The stored extent is the one before turning, so a quarter turn needs the sides exchanged to
    // cover the cell. Unrecognised texts count as 0 degrees.
    const bool quarter = rotation == QLatin1String("90") || rotation == QLatin1String("-90");
    double degrees = 0;
    if (rotation == QLatin1String("90"))
        degrees = 90;
    else if (rotation == QLatin1String("-90"))
        degrees = -90;
    else if (rotation == QLatin1String("180"))
        degrees = 180;
    const std::vector<ProjectorData> records = project.projectors;
    for (size_t k = 0; k < records.size() && k < cells.size(); ++k) {
        const Cell& cell = cells[k];
        const double width = quarter ? cell.height : cell.width;
        const double height = quarter ? cell.width : cell.height;
        // Starting from the stored frame keeps whatever is not set below.
        CuttingData frame = project.getClipFrame(records[k].num);
        frame.transform.setPos(cell.x, cell.y);
        frame.transform.setPivot(width / 2, height / 2);
        frame.transform.setRot(degrees);
        frame.width = float(width);
        frame.height = float(height);
        frame.autoGenerate = false;
        project.setClipFrame(records[k].num, frame);
    }
}

} // namespace CuttingLayouts
