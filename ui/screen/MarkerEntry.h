#pragma once

#include "ui/screen/CodeMarker.h"

#include <QPoint>

class QGraphicsEllipseItem;
class QGraphicsSimpleTextItem;

// One placed marker of one projector, in picture pixels (origin top-left, y down).
struct MarkerEntry
{
    MarkerEntry(int code, int x, int y, int radius);

    // The centre the writers and the output use: the stored one, moved by the distance the disc was
    // dragged when fromScene is set and the entry has a disc item. An entry added after the last draw
    // has none and counts at its stored place.
    QPoint position(bool fromScene) const;

    // The code index (a line of the code table) for coded markers, the printed number for numbered
    // points.
    int code;
    int x;
    int y;
    int radius;
    // Made by the last draw of the projector and owned by its scene: valid only while the scene shows
    // that projector.
    QGraphicsSimpleTextItem* label = nullptr;
    QGraphicsEllipseItem* disc = nullptr;
    CodeMarker codes;
};
