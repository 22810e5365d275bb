#pragma once

#include "Fadeout.h"

#include <functional>
#include <vector>

// A bilinear grid of node values: node (column i, row j) lies at (i / (columns - 1), j / (rows - 1)),
// a lone column or row at 0. Values are stored row by row from the top, each row from the left.
// A copyable value type; starts as 3 x 3 nodes of 1.0.
class BrightAdjustGrid : public Fadeout
{
public:
    // Columns and rows a project file may set: what the grid editors offer.
    static constexpr int minimumSize = 2;
    static constexpr int maximumSize = 40;

    BrightAdjustGrid();

    // At x = 1 or y = 1 the last column or row exactly. A grid whose value list does not cover its
    // nodes (fields set by hand, or an empty size) is neutral: 1 everywhere.
    double fadeAt(const amath::Avec2<double>& p) const override;
    // A stored size outside minimumSize ... maximumSize reads as the default 3 with every value 1.0,
    // and a stored value list that does not fit the size is padded with 1.0 or cut, each with one
    // warning, so every node has a value after a read.
    void readFromXML(qtXmlSettings& settings) override;
    // fadeAt bit for bit over the pixels of a width x height raster (pixel i of n at i / (n - 1)),
    // handed over one row of width values at a time, from the top.
    void fadeRaster(
        int width, int height, const std::function<void(int row, const double* values)>& rowDone) const;
    void writeToXML(qtXmlSettings& settings) override;

    // fadeAt bit for bit at (xs[i], y) for every i of a row: the columns' part is worked out once, so
    // rows may be filled on any thread while the grid is left unchanged.
    class RowSampler
    {
    public:
        RowSampler(const BrightAdjustGrid& grid, const std::vector<double>& xs);
        // Writes xs.size() values to out.
        void row(double y, double* out) const;

    private:
        const BrightAdjustGrid& grid;
        bool neutral;
        std::vector<int> lower, upper;
        std::vector<double> fraction;
    };

    // With resample, the new nodes sample the present grid; without, every value becomes 1.0.
    // A size of 0 leaves no values.
    void setResolution(unsigned int columns, unsigned int rows, bool resample);
    // Pads the value list with 1.0 or cuts it to columns x rows (none for an empty size), with one
    // warning when it did not fit.
    void fitValues();

    int columns = 3;
    int rows = 3;
    std::vector<double> fadeValues;
};
