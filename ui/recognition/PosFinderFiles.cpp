/*
 * Keeps the marker map of one position: loads it from the database, picks what a search needs,
 * merges what a search found and exports the result. The marker's flag steers all of this, since
 * it decides which markers are written out, handed to a search or open to being overwritten. The
 * functions hold no state of their own; those that take the map by non-const reference change it
 * in place and report what they changed.
 */
#include "PosFinderFiles.h"

#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/PositionPointList.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace posfinder {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

void writeResultFiles(const QString& folder, int position, const std::map<int, Marker>& markers)
{
    // The filter works on a copy, so the caller's map keeps its unmarked entries.
    std::map<int, Marker> marked;
    for (const auto& entry : markers)
        if (entry.second.flag)
            marked.insert(entry);
    qCDebug(lcUi) << "write pointlist";
    writePositionPointLists(folder, position, marked);
}

bool readMarkerFile(const QString& path, std::vector<MarkerFileObject>& objects)
{
    // Cleared before the file is opened, so a failed read cannot leave the objects of an earlier
    // file behind.
    objects.clear();
    qtXmlSettings xml;
    if (!xml.loadFile(path, false, false) || xml.root.tagName() != QLatin1String("alg_data"))
        return false;
    const auto inObjects = xml.enter(QStringLiteral("Objects-2d"));
    // The right root without an "Objects-2d" element counts as a readable file that holds no
    // objects.
    if (!inObjects)
        return true;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // One pass over the objects: entering the i-th by its index would walk the siblings again each time.
    xml.forEachTag(QStringLiteral("object-2d"), [&](int, const QDomElement&) {
        MarkerFileObject object;
        object.code = xml.getValue(QStringLiteral("code"), -1);
        const bool hasCenter = xml.tagExists(QStringLiteral("center"));
        // Any run of white space separates the numbers, and empty parts are dropped, so "  10.5\n
        // 20" gives "10.5" and "20". A third number is ignored.
        const QStringList center
            = xml.getValue(QStringLiteral("center"), QString()).split(blanks, Qt::SkipEmptyParts);
        // A missing "center" keeps the object at 0 0, while a "center" with a single number drops
        // it. The return inside leaves only the lambda, so the remaining objects are still read.
        if (hasCenter) {
            // The format asks for two numbers; an object with fewer cannot be placed.
            if (center.size() < 2)
                return;
            object.x = qtXmlSettings::parseDouble(center.at(0));
            object.y = qtXmlSettings::parseDouble(center.at(1));
        }
        objects.push_back(object);
    });
    return true;
}

QString listText(const QString& id, const Marker& marker)
{
    // Id 7 named "A" and marked gives "A 7 (marked)"; unmarked and without a name it gives "7" and
    // a tab.
    QString text = id;
    if (!marker.name.empty())
        text = nameText(marker.name) + QLatin1Char(' ') + id;
    text += marker.flag ? QStringLiteral(" (marked)") : QStringLiteral("\t");
    return text;
}

QStringList listTexts(const QStringList& ids, const std::map<int, Marker>& markers)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QString& id : ids) {
        const auto found = markers.find(id.toInt());
        texts << listText(id, found != markers.end() ? found->second : Marker());
    }
    return texts;
}

QString nameText(const std::string& name)
{
    return QString::fromUtf8(name.data(), int(name.size()));
}

std::string nameBytes(const QString& name)
{
    return name.toUtf8().toStdString();
}

Spherical spherical(const TcontrolPoint& point)
{
    Spherical s;
    // The quotient loses the signs of x and y, so opposite directions share one angle: (1, 1) and
    // (-1, -1) both give 45 degrees.
    s.phi = std::atan(point.y / point.x) * math::kRadToDeg;
    s.r = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
    // Needs s.r from the line above. This is the elevation over the x-y plane: a point on the
    // positive z axis has acos(1) = 0 and gives 90, one with z = 0 gives 0.
    s.theta = 90.0 - std::acos(point.z / s.r) * math::kRadToDeg;
    return s;
}

std::vector<int> markedIds(const std::map<int, Marker>& markers)
{
    std::vector<int> ids;
    for (const auto& entry : markers)
        if (entry.second.flag)
            ids.push_back(entry.first);
    return ids;
}

std::vector<int> takeFoundLeds(std::map<int, Marker>& markers, const std::map<int, Marker>& found)
{
    std::vector<int> taken;
    for (const auto& entry : found) {
        const auto stored = markers.find(entry.first);
        // Ids the map does not know are ignored, so the map never grows here, and a marked marker
        // keeps its values.
        if (stored == markers.end() || stored->second.flag)
            continue;
        takeDetection(stored->second, entry.second);
        taken.push_back(entry.first);
    }
    return taken;
}

std::vector<int> redetectMarkedLeds(std::map<int, Marker>& markers, const std::map<int, Marker>& found)
{
    std::vector<int> moved;
    for (const auto& entry : found) {
        const auto stored = markers.find(entry.first);
        if (stored == markers.end() || stored->second.type != 5 || !stored->second.flag)
            continue;
        Marker& m = stored->second;
        const Marker& d = entry.second;
        // The distance is cut to whole pixels before the comparison and both axes must pass. With
        // sx = 20 an offset of 9.9 becomes 9 and is accepted, while 10.0 is not below 10 and is
        // refused.
        if (int(std::abs(d.mx - m.x)) < m.sx / 2 && int(std::abs(d.my - m.y)) < m.sy / 2) {
            // Only the measured position follows the detection. x and y stay as the centre of the
            // window, so repeated runs do not let the window drift.
            m.mx = d.mx;
            m.my = d.my;
            moved.push_back(entry.first);
        } else {
            // The flag stays set, so the marker remains marked without a measurement and searchSet
            // still includes it.
            m.mx = m.my = m.imageX = m.imageY = kNaN;
        }
    }
    return moved;
}

int takeLaserMarkers(std::map<int, Marker>& markers, const std::map<int, Marker>& found,
    const std::map<int, TcontrolPoint>& controlPoints, const std::string& cameraId)
{
    int count = 0;
    for (const auto& entry : found) {
        auto stored = markers.find(entry.first);
        if (stored == markers.end()) {
            // Only ids with a control point may add an entry; other unknown ids in the findings
            // are dropped.
            if (controlPoints.find(entry.first) == controlPoints.end())
                continue;
            stored = markers.emplace(entry.first, entry.second).first;
        }
        Marker& m = stored->second;
        // A marked marker of another type is protected, whereas one of type 1 is replaced even
        // when marked, so a repeated laser search refreshes its own markers.
        if (m.type != 1 && m.flag)
            continue;
        takeDetection(m, entry.second);
        // Set after takeDetection, so the camera given by the caller has the last word.
        m.camera_id = cameraId;
        ++count;
    }
    return count;
}

std::map<int, Marker> searchSet(const std::map<int, Marker>& markers)
{
    std::map<int, Marker> search;
    for (const auto& entry : markers) {
        if (!entry.second.flag)
            continue;
        // A copy is cleared, not the stored marker, so the caller's positions survive the search.
        // Type 5 keeps its measured position.
        Marker m = entry.second;
        m.imageX = m.imageY = kNaN;
        if (m.type != 5)
            m.mx = m.my = kNaN;
        search.emplace(entry.first, m);
    }
    return search;
}

std::map<int, Marker> positionMarkers(DbSqlite3& database, const std::map<int, TcontrolPoint>& controlPoints,
    int position, const std::string& cameraId, bool tarvik)
{
    std::map<int, Marker> markers;
    for (const auto& entry : controlPoints) {
        Marker m;
        m.code = entry.first;
        m.pos = position;
        m.camera_id = cameraId;
        m.name = entry.second.name;
        cv::Vec2i pixel, extent;
        int type = 0;
        if (database.getMarker(entry.first, position, cameraId, pixel, extent, type, tarvik)) {
            m.x = pixel[0];
            m.y = pixel[1];
            m.sx = extent[0];
            m.sy = extent[1];
            m.type = type;
            cv::Vec2d measured;
            if (database.getMeasuredMarker(
                    static_cast<unsigned long>(entry.first), position, measured, tarvik)) {
                m.mx = measured[0];
                m.my = measured[1];
            }
            // The stored sighting alone decides the mark. Without a measured pixel the marker is
            // still marked, and mx and my keep their defaults.
            m.flag = true;
        }
        markers.emplace(entry.first, m);
    }
    return markers;
}

} // namespace posfinder
