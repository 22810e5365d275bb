#pragma once

#include <QList>
#include <QPointF>

class SorelProjectKestrel;

// The dots measured of a projector (record number) at a capture position, in pixels of that
// position's camera pictures: the stored image points through the lens of the camera that took the
// position, or the Tarvik points as stored. Empty without an open database; image points of a
// position whose camera is not in the project are left as stored.
QList<QPointF> measuredResultPoints(SorelProjectKestrel& project, int projector, int position, bool tarvik);
