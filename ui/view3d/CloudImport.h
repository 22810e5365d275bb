#pragma once

#include "core/geometry/Avec3.h"
#include "ui/view3d/PointNT.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Readers of the point-cloud editor's import formats, window-free. Every reader fills `cloud` (or
// `points`) only when it succeeds; on failure it leaves them empty and puts a reason into `problem`, so the
// caller can warn naming the file and change nothing. Fields a file does not set stay zero; every number
// is narrowed to 32 bits. PCD and PLY drop points that are not finite (a warning says how many); in the
// text formats "nan", "inf" and numbers beyond float read as 0. Safe on worker threads.
namespace CloudImport {

// The length unit of a file's coordinates (the first entries of ReferenceMeshImport's unit list).
enum class Unit { Millimeter, Centimeter, Meter, Inches };
// The file's axis convention (ReferenceMeshImport's axis list); the editor's is x right, y front, z up.
enum class Axis { RightFrontUp, RightUpBack, LeftUpFront };

struct Convention
{
    Unit unit = Unit::Meter;
    Axis axis = Axis::RightUpBack;
};

// Millimetres per unit.
double unitFactor(Unit unit);
// A file position in the editor's axes and millimetres: the axis conversion, then the unit factor.
amath::Avec3<double> toEditor(const amath::Avec3<double>& file, const Convention& convention);

// PCD: the header checked against the file (the `required` fields as 32- or 64-bit floats, the latter
// narrowed), then the point library's reader; non-finite points are dropped, the rest kept as stored.
bool readPCD(const QString& file, PointCloudT& cloud, QString* problem = nullptr,
    const QStringList& required = { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") });
// PLY: the header's element count times its size checked against the file (an element of records
// without properties refused), then the point library's reader; of the grid it reads, the vertices (the
// range grid's points, when the file has one) are taken, non-finite ones dropped; coordinates scaled and
// points and normals turned by `convention`, points beyond float in millimetres dropped too.
bool readPLY(
    const QString& file, const Convention& convention, PointCloudT& cloud, QString* problem = nullptr);

// White-space separated text, one point a line (lines of other field counts skip):
// TXT: "x y z" or "name x y z"; positions only, the caller estimates normals.
bool readTXT(const QString& file, std::vector<amath::Avec3<double>>& points, QString* problem = nullptr);
// XYZ: "x y z", "x y z intensity", "x y z nx ny nz" or "x y z intensity nx ny nz".
bool readXYZ(const QString& file, PointCloudT& cloud, QString* problem = nullptr);
// PTS: "x y z intensity r g b [nx ny nz]"; positions times `scale`, intensity / 2048 + 1; "//" lines skip.
bool readPTS(const QString& file, double scale, PointCloudT& cloud, QString* problem = nullptr);
// Leica Disto 3D export (";"-separated, metres): positions in mm relative to the last origin record.
bool readDistoCSV(const QString& file, std::vector<amath::Avec3<double>>& points, QString* problem = nullptr);
// The "v x y z" lines of a Wavefront OBJ file, converted by `convention`.
bool readOBJVertices(
    const QString& file, const Convention& convention, PointCloudT& cloud, QString* problem = nullptr);

// A cloud of the positions (intensity 0, the rest zero), one row.
PointCloudT toCloud(const std::vector<amath::Avec3<double>>& points);

} // namespace CloudImport
