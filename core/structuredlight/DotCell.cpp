/*
 * Discards the measured points of masked grid cells, leaving the cells' positions and flags alone.
 */
#include "core/structuredlight/DotCell.h"

bool dropMaskedCells(Matrix<DotCell>& grid, const cv::Mat& mask)
{
    if (mask.empty())
        return true;
    if (mask.rows != static_cast<int>(grid.rowCount()) || mask.cols != grid.columnCount())
        return false;
    cv::Mat values = mask;
    // The conversion rounds and saturates, so a float mask value of 0.3 becomes 0 and keeps its
    // cell.
    if (mask.type() != CV_8UC1)
        mask.convertTo(values, CV_8U);
    for (int i = 0; i < values.rows; ++i)
        for (int j = 0; j < values.cols; ++j)
            if (values.at<uchar>(i, j) != 0)
                std::vector<cv::Vec2d>().swap(grid(i, j).imagePoints);
    return true;
}
