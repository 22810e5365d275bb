#pragma once

#include "core/structuredlight/Matrix.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <limits>
#include <vector>

// One projected dot (or one band cell of a stripe scan): where the projector puts it and which camera
// points were assigned to it. An empty imagePoints means the dot was not measured.
struct DotCell
{
    int32_t x = 0, y = 0; // projector pixels
    std::vector<cv::Vec2d> imagePoints; // camera pixels
    int64_t column = 0, row = 0;
    int64_t columnCode = 0, rowCode = 0; // Gray codes of column and row
    double meanDistance = std::numeric_limits<double>::quiet_NaN(); // camera pixels, NaN until computed
    bool valid = true; // cleared where the camera model does not trust the point
    bool unique = true; // at most one image point assigned
    bool outlier = false;
};

// Empties every cell whose mask pixel (row, column) is non-zero. False, and nothing changed, when the
// mask is not one 8-bit value per cell; an empty mask changes nothing and counts as success.
bool dropMaskedCells(Matrix<DotCell>& grid, const cv::Mat& mask);
