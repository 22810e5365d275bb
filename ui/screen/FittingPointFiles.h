#pragma once

#include "core/geometry/Avec3.h"

#include <QString>

#include <optional>
#include <vector>

class QIODevice;
class QWidget;

// The point files of the fitting dialog, read without any widget. Points in millimetres, in file
// order; none when the file cannot be opened (an empty file gives an empty list).
namespace FittingPointFiles {

// Text lines "x y z" or "name x y z" separated by white space, millimetres; other lines are skipped.
// A part that is not a finite number reads 0.
std::vector<amath::Avec3<double>> readText(QIODevice& device);
std::optional<std::vector<amath::Avec3<double>>> readTextFile(const QString& fileName);

struct DistoPoint
{
    unsigned long number = 0; // from the identifier "<name>_<number>"; 0 when it has none
    amath::Avec3<double> position; // mm, relative to the last origin row
};

// A Leica Disto 3D export: rows of 19 semicolon fields (empty ones kept as blanks) with x, y, z in
// metres; a row without a type is the origin of itself and the rows after it; "Lin..." rows are
// lines. Rows whose coordinates are not finite numbers are skipped.
std::vector<DistoPoint> readDisto(QIODevice& device);
std::optional<std::vector<DistoPoint>> readDistoFile(const QString& fileName);

// The Disto 3D import of the point dialogs: asks for the file, writes every point read to standard
// output ("number: x, y, z") and returns the points. None when the chooser was cancelled, and none
// after a warning over `parent` when the file cannot be opened: a file that cannot be read is no
// empty measurement, so the caller keeps its table. The chooser starts in `folder` (empty: the
// working folder); `chosen`, when given, receives the file picked.
std::optional<std::vector<amath::Avec3<double>>> importDisto(
    QWidget* parent, const QString& folder = QString(), QString* chosen = nullptr);

// The "v x y z" lines of a Wavefront OBJ, times scale, y and z swapped when asked; vertices that are
// not finite numbers are skipped.
std::vector<amath::Avec3<double>> readObj(QIODevice& device, double scale, bool flipYZ);
std::optional<std::vector<amath::Avec3<double>>> readObjFile(
    const QString& fileName, double scale, bool flipYZ);

} // namespace FittingPointFiles
