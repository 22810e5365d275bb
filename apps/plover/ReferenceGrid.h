#pragma once

#include "core/geometry/CMesh.h"

#include <QString>

#include <vector>

// A measured grid of 13 rows of 17 points, given in pixels of a 1392 x 1040 picture, turned into a flat
// reference mesh in the plane 6000 mm along the second axis, 0.00465 m a pixel around the picture's
// centre, with a regular texture lattice.
namespace ReferenceGrid {

constexpr int kColumns = 17;
constexpr int kRows = 13;
constexpr int kPoints = kColumns * kRows;

enum class Result { Read, CannotOpen, Incomplete };

struct Point
{
    long long id = 0; // only reported; the record's place in the file places the point
    double x = 0; // metres, right of the centre
    double y = 0; // metres, above the centre
};

// Where a file was refused, for the user: the line (from 1; 0 for a file that could not be opened),
// the record (from 1) and what was wrong there.
struct Refusal
{
    int line = 0;
    int record = 0;
    QString reason;
};

// Reads the first 221 records (id, picture x, picture y; any whitespace between the tokens) of a grid
// file; tokens beyond them are ignored. Incomplete, with nothing read, when the file ends before them
// or one of their tokens is not a finite number in C notation (ids whole numbers).
Result read(const QString& path, std::vector<Point>& points, Refusal* refusal = nullptr);

// The refusal as one sentence naming the file, for the import's notice.
QString describe(const QString& path, const Refusal& refusal);

// The mesh of 221 points in row order: vertices (1000 x, 6000, 1000 y), texture (c/16, r/12), two
// triangles per cell.
math::CMesh mesh(const std::vector<Point>& points);

} // namespace ReferenceGrid
