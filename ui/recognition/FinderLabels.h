#pragma once

#include "core/database/TcontrolPoint.h"
#include "core/geometry/Avec3.h"
#include "core/structuredlight/Marker.h"

#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <vector>

// The texts and 3D points with which the position finder shows markers and control points, without
// any widget. Names are UTF-8.
namespace finder {

// The picture label of a marked marker: id and type ("12 (o)"), the name in front when withName
// ("P12 12 (o)"); empty for a type without a label.
QString markerLabel(const Marker& marker, bool withName);
// The label of a reprojection circle: the id alone for a marked marker (never a name), "12 (?)" for an
// unmarked one, its name in front when withName.
QString reprojectionLabel(const Marker& marker, bool withName);

struct LabelledPoints
{
    std::vector<amath::Avec3<double>> points; // metres
    QStringList labels; // one per point
};

struct ControlPointClouds
{
    LabelledPoints selected; // control points whose code is a selected marker id
    LabelledPoints others;
};

// The control points in ascending code, in metres, labelled "<name> <code>", split by selection.
ControlPointClouds controlPointClouds(
    const std::map<int, TcontrolPoint>& controlPoints, const std::set<int>& selectedIds);

} // namespace finder
