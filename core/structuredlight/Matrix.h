#pragma once

#include <vector>

// A bounds-checked row-major grid of cells. Misuse throws the bare C string that names it, which the
// capture catches together with any other failure of a processing step.
template <typename T> class Matrix
{
public:
    Matrix(unsigned int rows, int columns)
        : rows(rows)
        , columns(columns)
    {
        if (rows == 0 || columns <= 0)
            throw "row and column not null";
        elements.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    }

    unsigned int rowCount() const { return rows; }
    int columnCount() const { return columns; }

    T& operator()(unsigned int row, unsigned int column)
    {
        check(row, column);
        return elements[static_cast<size_t>(row) * columns + column];
    }
    // A copy, so a reader never holds a reference into the grid.
    T operator()(unsigned int row, unsigned int column) const
    {
        check(row, column);
        return elements[static_cast<size_t>(row) * columns + column];
    }

private:
    void check(unsigned int row, unsigned int column) const
    {
        if (row >= rows || column >= static_cast<unsigned int>(columns))
            throw "const Matrix subscript out of bounds";
    }

    unsigned int rows;
    int columns;
    std::vector<T> elements;
};
