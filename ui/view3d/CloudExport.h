#pragma once

#include <QString>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}

// Writers of the point-cloud editor's export formats, window-free. Each writes the whole file through
// AtomicFile: false when the file could not be opened or completed, and an existing file stays as it was.
// Text is UTF-8 in the C locale, one line per point ending in a line feed; g6 is printf's %g.
namespace CloudExport {

using Cloud = pcl::PointCloud<PointNT>;

enum class PcdData { Compressed, Binary };
// PCD 0.7 by the point library's writer, rgb typed U, the cloud's sensor origin and orientation as the
// viewpoint; a compressed form the library refuses is written binary instead. `uncompressed` tells
// whether the file is binary.
bool writePCD(const QString& path, const Cloud& cloud, PcdData data = PcdData::Compressed,
    bool* uncompressed = nullptr);
// The header "// X Y Z Scalar_field R G B[ Nx Ny Nz]", then "x y z i r g b[ nx ny nz]" (g6, colour
// bytes as integers) with the intensity as i = intensity · 2048 − 2048.
bool writePTS(const QString& path, const Cloud& cloud, bool withNormals);
// No header; "x y z intensity[ nx ny nz]", all g6, the intensity as stored.
bool writeXYZ(const QString& path, const Cloud& cloud, bool withNormals);
// "index;x;y;z", the index from 0, the coordinates with 4 decimals.
bool writeTXT(const QString& path, const Cloud& cloud);

} // namespace CloudExport
