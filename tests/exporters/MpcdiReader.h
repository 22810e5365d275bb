#pragma once

#include <QJsonObject>
#include <QString>

// An MPCDI package as Python's zipfile, xml.etree, struct and Pillow read it: "names" (zip order),
// "deflated", "bad" (testzip), "root", "buffers", "regions" (attributes, "frustum", "frame", "color"
// as [tag, value] lists), "filesets" ({region, items}), "maps" by entry name (PNG: mode, size,
// pixels; PFM: header "PF|W H|-1", length, size, values with NaN as null). Pixels and values only
// for maps of at most 20000 samples.
QJsonObject readPackage(const QString& path);
