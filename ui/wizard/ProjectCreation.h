#pragma once

#include "core/database/TcontrolPoint.h"
#include "ui/mainwindow/ScreenFromFit.h"

#include <QString>
#include <QStringList>

#include <vector>

class DbSqlite3;
class Mapping;
class SorelProjectKestrel;

// What a new project's Finish writes into the freshly created project, without any widget: the
// channels' records and dot grids, the render-client rows, the first screen and its reference markers.
namespace ProjectCreation {

// Gives projector j of the project the record of table row recordRow(j) and the default dot grid of
// its resolution. False (with `error` naming the projector) when the project holds fewer channels
// or a channel without capture object; the channels before it are set.
bool applyChannels(SorelProjectKestrel& project, const std::vector<QStringList>& rows, int projectorCount,
    int channelType, int slicing, QString* error = nullptr);

// The render-client rows of the table (Pavrin only), in table order; false when the database is closed.
bool writeRenderClientRows(
    DbSqlite3& database, const std::vector<QStringList>& rows, int channelType, int slicing);

// Shapes and places the screen from the screen page's values: plane, cylinder or sphere segment
// standing unturned on the origin, the sphere raised by sphere_posZ. False, screen untouched, for
// any other type.
bool shapeScreen(Mapping& screen, int screenType, const AssistantValues& values);

// Single-precision equality of the marker de-duplication: within 0.1 or within one float epsilon of
// the larger magnitude.
bool sameCoordinate(double a, double b);

// The screen's corners and the middles of its lower and upper edges in world coordinates (a 3 × 2
// sampling), a point on a seam only once; codes run from 0.
std::vector<TcontrolPoint> referenceMarkers(Mapping& screen);

} // namespace ProjectCreation
