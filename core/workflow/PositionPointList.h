#pragma once

#include <QString>

#include <map>

struct Marker;

// The two point lists of a capture position ("pos_%1.txt" measured pixels, "pos_%1.imi" image-plane
// positions): one line per marker, ascending code: code, two blanks, x, three blanks, y, in the C
// stream's default notation (six significant digits, "nan" for a missing value). Written through
// AtomicFile; false when the file could not be written.
bool writePositionPointList(const QString& file, const std::map<int, Marker>& markers, bool imagePositions);
