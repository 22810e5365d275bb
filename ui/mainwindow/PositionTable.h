#pragma once

#include <QBrush>
#include <QString>

#include <vector>

class SorelProjectKestrel;

// What the positions table shows, read from the project database and the image files without any
// widget: one row per position with a pose, one cell per projector record of the project model.
// `tarvik` picks the Tarvik tables and folders throughout.

struct PositionCell
{
    bool active = false;
    // "ImageAllPoints.tif", else "ImageMarker.jpg", in the capture folder.
    bool result = false;
    int detected = 0; // measured dots
    int total = 0; // dots switched on in the dot mask the capture object uses there
    bool dotMask = false;
    bool imageMask = false; // "mask.png" in the capture folder
    bool recognitionOverride = false; // "param.xml" in the capture folder

    // The cell's background: green, red or a hue from red to yellow for a result, patterned when a
    // per-position dot mask exists; black for a mask without result; transparent otherwise.
    QBrush background() const;
    // Empty without a result.
    QString toolTip() const;
};

struct PositionRow
{
    int position = 0;
    QString cameraId; // "" without a pose
    bool posed = false; // a pose with a non-zero translation or orientation
    bool positionMask = false;
    std::vector<PositionCell> cells; // by projector record
};

// The colour of a result: green when all dots came, red for more, else a hue (60 · detected) / total.
QColor resultColor(int detected, int total);

// The table in the order of the pose table; the positions' rows and the kept dot counts are each read
// with one query.
std::vector<PositionRow> readPositionTable(SorelProjectKestrel& project, bool tarvik);
// One cell of a position, as readPositionTable fills it; projectorIndex is the record's index.
PositionCell readPositionCell(SorelProjectKestrel& project, int position, size_t projectorIndex, bool tarvik);
