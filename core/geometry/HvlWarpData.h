#pragma once

#include <QList>
#include <QObject>
#include <QPointF>

#include <optional>
#include <vector>

class qtXmlSettings;

// An editable grid of control points for a 2D warp: per grid point where it is (positions) and its
// texture coordinate (uvs), row by row with the column running fastest. Starts as the regular 3 × 3
// grid over the unit square; every accepted change emits settingsChanged().
class HvlWarpData : public QObject
{
    Q_OBJECT

public:
    explicit HvlWarpData(QObject* parent = nullptr);

    // A new number of columns and rows; with resample the current grid is interpolated bilinearly,
    // otherwise it becomes the regular grid (edits are lost). A size of 1 in either direction leaves
    // the grid as it is: the grid coordinates would divide by zero.
    void setGridResolution(int columns, int rows, bool resample);
    // Installs a complete grid; false, and a regular grid of that size, unless both lists hold
    // columns × rows points.
    bool setGrid(int columns, int rows, QList<QPointF> positions, QList<QPointF> uvs);
    void getGrid(int& columns, int& rows, QList<QPointF>& positions, QList<QPointF>& uvs) const;
    // Positions and uvs become the regular grid of the current column and row coordinates.
    void initializePoints();

    // Reading ends with setGrid, so lists that do not fit the stored size give the regular grid.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // The stored size and list lengths of the last read when they did not fit together; empty after a
    // read that fit. The grid itself does not know whose it is: its owner names it in the warning.
    struct MismatchedRead
    {
        int columns, rows, positions, uvs;
    };
    const std::optional<MismatchedRead>& lastMismatchedRead() const { return mismatchedRead; }

signals:
    void settingsChanged();

private:
    // The u of the first row's uvs and the v of the first column's; uvs holds columnCount × rowCount.
    void coordinatesFromUvs(int columnCount, int rowCount);

    std::vector<float> columns; // u of each grid column
    std::vector<float> rows; // v of each grid row
    QList<QPointF> positions;
    QList<QPointF> uvs;
    std::optional<MismatchedRead> mismatchedRead;
};
