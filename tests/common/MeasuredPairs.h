#pragma once

#include "core/database/DbSqlite3.h"
#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

// Stores measured pairs of one projector the way a capture leaves them: a 3D point per code in the
// coordinate table and the code's projector pixel in the Gray-code grid. Codes are unique per
// projector and pixel index. Header only, so any test area with a project database can use it.
inline void storeMeasuredPairs(DbSqlite3& database, int projector, const std::vector<amath::Avec2<int>>& pixels,
    const std::function<amath::Avec3<double>(double x, double y)>& place, bool tarvik = false)
{
    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<cv::Vec2i> grid;
    for (size_t i = 0; i < pixels.size(); ++i) {
        codes.push_back((unsigned long)(projector + 1) * 100000000ul + i);
        points.push_back(place(pixels[i].x, pixels[i].y));
        grid.emplace_back(pixels[i].x, pixels[i].y);
    }
    const std::vector<double> errors(points.size(), 0.0);
    if (tarvik)
        database.setTarvikCoords(projector, codes, points, errors, 1);
    else
        database.setCoords(projector, codes, points, errors);
    database.setGray(projector, codes, grid, tarvik);
}

// A columns x rows lattice of pixels spread over a width x height image, corners included.
inline std::vector<amath::Avec2<int>> pixelLattice(int width, int height, int columns, int rows)
{
    std::vector<amath::Avec2<int>> pixels;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            pixels.emplace_back(c * width / (columns - 1), r * height / (rows - 1));
    return pixels;
}
