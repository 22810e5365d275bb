#pragma once

#include <QString>

#include <vector>

class SorelProject;

// Hand-made layouts of the projectors' cutting rectangles in normalised reference-image coordinates:
// a row, a column or a grid with overlaps, then a common rotation.
namespace CuttingLayouts {

// A rectangle by its centre and extent.
struct Cell
{
    double x = 0.5;
    double y = 0.5;
    double width = 1;
    double height = 1;
};

struct Grid
{
    int columns = 1;
    int rows = 1;
    double overlapX = 0.1;
    double overlapY = 0.1;
    // Origin (left, top) and corner (right, bottom) of the area the grid covers.
    double left = 0;
    double top = 0;
    double right = 1;
    double bottom = 1;
};

// n rectangles side by side over the whole width (or height), neighbours sharing `overlap` of a
// rectangle's extent.
std::vector<Cell> horizontal(int count, double overlap);
std::vector<Cell> vertical(int count, double overlap);
// Row by row, C cells a row; rectangles beyond columns x rows go on in further rows below the corner.
std::vector<Cell> grid(int count, const Grid& grid);

// Stores cells[k] as the cutting rectangle of the project's k-th projector record (pivot at the
// centre, the scale kept, automatic generation off), turned by the rotation text "0", "90", "180" or
// "-90": a quarter turn exchanges width and height. Records beyond the cells stay as they are.
void apply(SorelProject& project, const std::vector<Cell>& cells, const QString& rotation);

} // namespace CuttingLayouts
