/*
 * Builds the label texts for markers and sorts control points into a selected and an unselected
 * cloud. Both label functions end in withNameInFront, which fills the id and, if wanted, the name
 * into a translated format.
 */
#include "FinderLabels.h"

#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"

#include <QCoreApplication>

namespace finder {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CdlgPosFinder", text);
}

QString typeFormat(int type)
{
    switch (type) {
    case 0:
        return tr("%1 (user)");
    case 1:
    case 2:
        return tr("%1 (o)");
    case 3:
        return tr("%1 (+)");
    case 4:
        return tr("%1 (m)");
    case 5:
        return tr("%1 (LED)");
    case 6:
        return tr("%1 (c)");
    case 7:
        return tr("%1 (3D)");
    default:
        // The empty format makes markerLabel return an empty text instead of a bare id.
        return QString();
    }
}

// The name goes in as %2 after the id, so a name holding "%1" stays as it is.
QString withNameInFront(const QString& format, const Marker& marker, bool withName)
{
    if (!withName)
        return format.arg(marker.code);
    // The two-argument arg fills both places in one pass: "%2 %1 (o)" with 12 and "P12" gives "P12
    // 12 (o)".
    return (QStringLiteral("%2 ") + format)
        .arg(QString::number(marker.code), QString::fromStdString(marker.name));
}

} // namespace

QString markerLabel(const Marker& marker, bool withName)
{
    const QString format = typeFormat(marker.type);
    return format.isEmpty() ? QString() : withNameInFront(format, marker, withName);
}

QString reprojectionLabel(const Marker& marker, bool withName)
{
    if (marker.flag)
        return QStringLiteral("%1").arg(marker.code);
    return withNameInFront(tr("%1 (?)"), marker, withName);
}

ControlPointClouds controlPointClouds(
    const std::map<int, TcontrolPoint>& controlPoints, const std::set<int>& selectedIds)
{
    ControlPointClouds clouds;
    for (const auto& [code, point] : controlPoints) {
        // The loop runs over the control points, so a selected id without one adds nothing.
        LabelledPoints& cloud = selectedIds.count(code) ? clouds.selected : clouds.others;
        cloud.points.emplace_back(point.x / 1000.0, point.y / 1000.0, point.z / 1000.0);
        // arg binds to the translated part before the name is joined, so a "%1" inside a name is
        // not replaced. Point and label are added together and share their index.
        cloud.labels << QString::fromStdString(point.name) + tr(" %1").arg(code);
    }
    return clouds;
}

} // namespace finder
