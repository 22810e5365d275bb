#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

// The point table of the reference-mesh generator without its dialog: the number rule of its cells,
// its files, the wall along its points and the fitted preview grid. Table positions are millimetres.
namespace meshpoints {

// The five cell texts of a table row: X, Y, Z, U, V.
using CellRow = std::array<QString, 5>;

struct TablePoint
{
    amath::Avec3<double> position; // mm
    amath::Avec2<double> uv;
};

// What a cell's text counts as: QString::toDouble with "." as decimal point; a text that does not
// parse, and every result that is not finite ("nan", "inf", "1e999"), is 0, so that no fit, wall or
// mapping ever sees a non-number.
double cellNumber(const QString& text);

// A table row for a point: X, Y, Z with two decimals, U and V "0.0".
CellRow rowOf(const amath::Avec3<double>& position);
// A table row for a point with texture coordinate: X, Y, Z with two decimals, U and V with six.
CellRow rowOf(const TablePoint& point);
// The row's numbers by the cell rule.
TablePoint pointOf(const CellRow& row);

// The readers take UTF-8 lines ended by "\n" or "\r\n"; a line longer than a megabyte counts as an
// empty line, so that a file without line ends is not held in memory.

// "x y z" or "name x y z" lines split at blanks (several in a row separate like one, tabs do not);
// every other line is skipped. None when the file cannot be opened.
std::vector<amath::Avec3<double>> readText(QIODevice& device);
std::optional<std::vector<amath::Avec3<double>>> readTextFile(const QString& fileName);

// A header line, then "x;y;z;u;v" or "name;x;y;z;u;v" lines split at ";" with empty fields dropped.
std::vector<TablePoint> readCsv(QIODevice& device);
std::optional<std::vector<TablePoint>> readCsvFile(const QString& fileName);

// The Advanced 3D shape grid: a header line, then lines of exactly seven ";" fields (empty ones
// kept) whose first five become the cells as written.
std::vector<CellRow> readAdvanced3d(QIODevice& device);
std::optional<std::vector<CellRow>> readAdvanced3dFile(const QString& fileName);

// "x;y;z;u;v;" then the rows' texts joined by ";", UTF-8, line feeds; a cell that is empty or holds
// ";" or a line end is written as the number it counts as ("0" for an empty one), so that the CSV
// reader gets the row back. The file is replaced only when everything was written. False when it could not be written.
bool writeTable(const QString& fileName, const std::vector<CellRow>& rows);

// The wall along the points seen from above, between two heights and extended by the overscan.
struct Wall
{
    enum class Status {
        Ok,
        TooFewPoints, // fewer than two points
        NoLength, // the polyline has no finite length above 0 (or is too long to extend)
        NoHeight // the heights are equal (or their span is not finite)
    };
    Status status = Status::TooFewPoints;
    math::CMesh mesh; // coords (mm), uvs, indices; empty unless Ok
    double aspectRatio = 0.0; // polyline length / height span
};
Wall generateWall(const std::vector<amath::Avec3<double>>& points, double overscan, double heightMin,
    double heightMax);

// The triangles of a columns × rows grid stored row after row: (k, k+1, k+columns) and
// (k+1, k+columns+1, k+columns) per cell; empty below 2 × 2.
std::vector<unsigned> gridIndices(int columns, int rows);

// The fitted preview: the surface through the points (metres) over their uvs, sampled on
// columns × rows vertices from origin to corner by a polynomial (type 0, of the given degree) or a
// spline (type 1). Empty when no grid comes out (too few points, a failed fit, an unknown type).
struct PreviewSettings
{
    int columns = 10;
    int rows = 10;
    int type = 0;
    int degree = 5;
    amath::Avec2<double> origin { 0.0, 0.0 };
    amath::Avec2<double> corner { 1.0, 1.0 };
};
// `cancelled` is asked while the fit runs (from its threads); answering true ends it with no grid.
std::vector<amath::Avec3<double>> previewGrid(std::vector<amath::Avec3<double>> points,
    std::vector<amath::Avec2<double>> uvs, const PreviewSettings& settings,
    std::function<bool()> cancelled = {});

} // namespace meshpoints
