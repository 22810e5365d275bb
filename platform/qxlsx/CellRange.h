#pragma once

namespace QXlsx {

// A rectangle of cells, rows and columns counted from 1; a default range is invalid.
class CellRange
{
public:
    CellRange() = default;
    CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn)
        : top(firstRow)
        , left(firstColumn)
        , bottom(lastRow)
        , right(lastColumn)
    {
    }

    bool isValid() const { return top >= 1 && left >= 1 && bottom >= top && right >= left; }
    int firstRow() const { return top; }
    int firstColumn() const { return left; }
    int lastRow() const { return bottom; }
    int lastColumn() const { return right; }
    int rowCount() const { return isValid() ? bottom - top + 1 : 0; }
    int columnCount() const { return isValid() ? right - left + 1 : 0; }

private:
    int top = -1;
    int left = -1;
    int bottom = -2;
    int right = -2;
};

} // namespace QXlsx
