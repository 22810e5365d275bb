#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

class DbSqlite3;
struct Marker;
struct TcontrolPoint;

// The position finder's files and the window-free rules by which its searches change the markers.
namespace posfinder {

// "pos_%1.txt" (measured pixels) and then "pos_%1.imi" (image-plane positions) of the marked
// markers in the picture folder; a file that cannot be written is skipped.
void writeResultFiles(const QString& folder, int position, const std::map<int, Marker>& markers);

// One "object-2d" of a marker file: its "code" (missing: -1) and its "center" (missing: 0 0).
struct MarkerFileObject
{
    int code = -1;
    double x = 0;
    double y = 0;
};

// The objects of a plain XML marker file whose root is "alg_data", in file order; an object whose
// "center" holds fewer than two numbers is skipped. False, with nothing read, for any other file.
bool readMarkerFile(const QString& path, std::vector<MarkerFileObject>& objects);

// The marker list's text of one id: "name id" (or the id alone) and " (marked)" or a tab.
QString listText(const QString& id, const Marker& marker);
// The list's texts of every id, in order; an id without marker shows as an unmarked one without name.
QStringList listTexts(const QStringList& ids, const std::map<int, Marker>& markers);

// Names are UTF-8 bytes in the markers, the project database and the control points.
QString nameText(const std::string& name);
std::string nameBytes(const QString& name);

// A control point seen from the origin: phi = atan(y / x) (-90 to 90), theta = 90 - acos(z / R), both
// in degrees, and R, the distance.
struct Spherical
{
    double phi = 0;
    double theta = 0;
    double r = 0;
};
Spherical spherical(const TcontrolPoint& point);

// The ids of the marked markers.
std::vector<int> markedIds(const std::map<int, Marker>& markers);

// A coded-LED search's findings for markers not yet marked: pixel position, extent, measured and
// image-plane positions and type taken, marked. Returns the ids taken, ascending.
std::vector<int> takeFoundLeds(std::map<int, Marker>& markers, const std::map<int, Marker>& found);

// LED markers already marked, detected again: a detection within half the extent of the pixel
// position gives the new measured position, otherwise measured and image-plane positions become NaN.
// Marked LED markers that were not found keep their values. Returns the ids that moved, ascending.
std::vector<int> redetectMarkedLeds(std::map<int, Marker>& markers, const std::map<int, Marker>& found);

// A laser search's findings: an id of a control point joins the map; a marker of type 1 or an unmarked
// one takes pixel position, extent, measured and image-plane positions and type, the camera and the
// mark. Returns how many were taken.
int takeLaserMarkers(std::map<int, Marker>& markers, const std::map<int, Marker>& found,
    const std::map<int, TcontrolPoint>& controlPoints, const std::string& cameraId);

// The markers a "Find Position" hands to the search: the marked ones, with the image-plane positions
// and (but for LED markers) the measured positions cleared.
std::map<int, Marker> searchSet(const std::map<int, Marker>& markers);

// The markers the finder starts from at a position: one per control point (code, position, camera,
// name); one the database holds a sighting of by that camera is marked with its stored search window,
// type and measured pixel, the others are not found (NaN).
std::map<int, Marker> positionMarkers(DbSqlite3& database, const std::map<int, TcontrolPoint>& controlPoints,
    int position, const std::string& cameraId, bool tarvik);

} // namespace posfinder
