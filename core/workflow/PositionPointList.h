#pragma once

#include <QString>

#include <map>

struct Marker;

// The two point lists of a capture position in folder, "pos_<position>.txt" (measured pixels) and then
// "pos_<position>.imi" (image-plane positions): one line per marker, ascending code: code, two blanks,
// x, three blanks, y, in the C stream's default notation (six significant digits, "nan" for a missing
// value). Each written through AtomicFile; a file that cannot be written does not stop the other. False
// when either could not be written.
bool writePositionPointLists(const QString& folder, int position, const std::map<int, Marker>& markers);
