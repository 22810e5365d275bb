/*
 * Turns warp grids, frusta and cutting rectangles into semicolon-separated text, and warp grids
 * also into 32-bit images. The text writers build the whole content in memory and hand it over in
 * one ExportFile::write call, whose result they return; the grid writers check their sizes first.
 * The image path packs each coordinate pair into one pixel before ExportFile::saveImage. Grids are
 * row-major throughout, so one index rule links the resampling and both grid writers. The
 * functions share no mutable state and need no call order.
 */
#include "exporters/general/GenericExporter.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"
#include "exporters/general/ExportFile.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

const char* const kWriterOpenFailure = "Failed to open file for writing.";

// Builds the text behind both writeFrustumCSV overloads, so their column order cannot drift apart.
// The four frustum sides arrive as angles in degrees, with left and bottom counted positive
// outwards.
QByteArray frustumText(double x, double y, double z, double heading, double pitch, double bank, double left,
    double right, double bottom, double top)
{
    QByteArray out(
        "x;y;z;heading;pitch;bank;left;right;bottom;top;tanLeft;tanRight;tanBottom;tanTop;width;height\n");
    // Negating gives left and bottom a sign on the same axis as right and top. With left = 30 and
    // right = 30, l is -30, the tangents are about -0.5774 and 0.5774, and the width tr - tl is
    // about 1.1547. Without the sign change a symmetric frustum would get width 0.
    const double l = -left, b = -bottom;
    const double tl = std::tan(math::degToRad(l)), tr = std::tan(math::degToRad(right));
    const double tb = std::tan(math::degToRad(b)), tt = std::tan(math::degToRad(top));
    const double values[] = { x, y, z };
    for (double v : values)
        out += ExportFile::fixed(v, 7) + ';';
    out += ExportFile::fixed(heading, 2) + ';' + ExportFile::fixed(pitch, 2) + ';'
        + ExportFile::fixed(bank, 2);
    // The order must match the header from "left" onwards; the last two entries are width and
    // height at unit distance, not angles.
    const double rest[] = { l, right, b, top, tl, tr, tb, tt, tr - tl, tt - tb };
    for (double v : rest)
        out += ';' + ExportFile::fixed(v, 7);
    return out;
}

// An empty or negative grid passes, as it needs no entries. That test comes first because a
// negative int cast to size_t would become huge, and multiplying as size_t keeps large grids from
// overflowing int.
bool hasGrid(size_t available, int columns, int rows)
{
    return columns <= 0 || rows <= 0 || available >= size_t(columns) * size_t(rows);
}

} // namespace

bool GenericExporter::writeWarpingCSV(const QString& fileName,
    const std::vector<amath::Avec2<double>>& positions, const std::vector<amath::Avec2<double>>& values,
    int columns, int rows)
{
    // The shorter list decides, since the loop below reads both with the same index.
    if (!hasGrid(std::min(positions.size(), values.size()), columns, rows)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1: %2 x %3 grid points expected, %4 given; nothing written")
                   .arg(fileName)
                   .arg(columns)
                   .arg(rows)
                   .arg(std::min(positions.size(), values.size()));
        return false;
    }
    QByteArray out("x;y;u;v;column;row\n");
    // An empty grid skips the loop and still writes a file holding just the header.
    if (columns > 0 && rows > 0) {
        out.reserve(out.size() + columns * rows * 40);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Row-major index: with 5 columns, column 2 of row 1 is entry 7.
                const size_t i = size_t(r) * size_t(columns) + size_t(c);
                out += ExportFile::fixed(positions[i].x, 4) + ';' + ExportFile::fixed(positions[i].y, 4) + ';'
                    + ExportFile::fixed(values[i].x, 4) + ';' + ExportFile::fixed(values[i].y, 4) + ';'
                    + QByteArray::number(c) + ';' + QByteArray::number(r) + '\n';
            }
    }
    return ExportFile::write(fileName, out, kWriterOpenFailure);
}

bool GenericExporter::writeFrustumCSV(const QString& fileName, const ViewData& view)
{
    // The view's roll fills the bank column.
    return ExportFile::write(fileName,
        frustumText(view.x, view.y, view.z, view.heading, view.pitch, view.roll, view.left, view.right,
            view.bottom, view.top),
        kWriterOpenFailure);
}

bool GenericExporter::writeFrustumCSV(const QString& fileName, const PhysicalDeviceData& device)
{
    return ExportFile::write(fileName,
        frustumText(device.pos_x, device.pos_y, device.pos_z, device.heading, device.pitch, device.bank,
            device.left, device.right, device.bottom, device.top),
        kWriterOpenFailure);
}

bool GenericExporter::writeCuttingCSV(const QString& fileName, const amath::Avec2<double>& position,
    double rotation, const amath::Avec2<double>& extent, const std::vector<amath::Avec2<double>>& corners)
{
    QByteArray out("posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y\n");
    // The pivot is not passed in but derived as half the extent: an extent of 4 x 2 gives pivot 2,
    // 1.
    const double values[]
        = { position.x, position.y, rotation, extent.x, extent.y, extent.x * 0.5, extent.y * 0.5 };
    bool first = true;
    for (double v : values) {
        if (!first)
            out += ';';
        out += ExportFile::fixed(v, 4);
        first = false;
    }
    // The separator can lead each pair because the seven values above are always written first.
    for (const auto& c : corners)
        out += ';' + ExportFile::fixed(c.x, 4) + ';' + ExportFile::fixed(c.y, 4);
    return ExportFile::write(fileName, out, "GenericExport: Failed to open file for writing.");
}

void GenericExporter::resample(const std::vector<amath::Avec2<double>>& source, int sourceColumns,
    int sourceRows, std::vector<amath::Avec2<double>>& target, int targetColumns, int targetRows)
{
    // Clearing comes before the checks so that a rejected call leaves no old points behind. It
    // also means source and target must be different vectors.
    target.clear();
    if (targetColumns < 1 || targetRows < 1 || sourceColumns < 1 || sourceRows < 1
        || source.size() < size_t(sourceColumns) * size_t(sourceRows))
        return;
    target.reserve(size_t(targetColumns) * size_t(targetRows));
    // Per target column the two source columns and the weight, computed once.
    const size_t n = static_cast<size_t>(targetColumns);
    std::vector<int> c0s(n), c1s(n);
    std::vector<double> txs(n);
    for (int j = 0; j < targetColumns; ++j) {
        // Maps the first and last target columns onto the first and last source columns. From 3
        // columns to 5, j = 1 gives fx = 0.5, halfway between columns 0 and 1, and j = 4 gives fx
        // = 2. The single-column case avoids dividing by zero.
        const double fx
            = targetColumns > 1 ? double(j) / double(targetColumns - 1) * double(sourceColumns - 1) : 0.0;
        c0s[size_t(j)] = int(fx);
        // The clamp keeps the right neighbour inside the grid at the last column, where fx + 1
        // would lie one past the end; the weight there is 0 or negligible.
        c1s[size_t(j)] = std::min(sourceColumns - 1, int(fx) + 1);
        txs[size_t(j)] = fx - std::floor(fx);
    }
    for (int i = 0; i < targetRows; ++i) {
        const double fy = targetRows > 1 ? double(i) / double(targetRows - 1) * double(sourceRows - 1) : 0.0;
        const int r0 = int(fy);
        const int r1 = std::min(sourceRows - 1, r0 + 1);
        const double ty = fy - std::floor(fy);
        const amath::Avec2<double>* row0 = source.data() + size_t(r0) * size_t(sourceColumns);
        const amath::Avec2<double>* row1 = source.data() + size_t(r1) * size_t(sourceColumns);
        for (int j = 0; j < targetColumns; ++j) {
            const int c0 = c0s[size_t(j)], c1 = c1s[size_t(j)];
            const double tx = txs[size_t(j)];
            // Blends vertically within each of the two columns by ty, then horizontally between
            // them by tx.
            const double x = (1.0 - tx) * ((1.0 - ty) * row0[c0].x + ty * row1[c0].x)
                + tx * ((1.0 - ty) * row0[c1].x + ty * row1[c1].x);
            const double y = (1.0 - tx) * ((1.0 - ty) * row0[c0].y + ty * row1[c0].y)
                + tx * ((1.0 - ty) * row0[c1].y + ty * row1[c1].y);
            target.emplace_back(x, y);
        }
    }
}

unsigned int GenericExporter::encodeWarpPixel(const amath::Avec2<double>& value)
{
    // Maps 0 to 16384 and 1 to 49151, leaving room for coordinates from about -0.5 to 1.5 before
    // the clamp takes hold. The fraction is cut off, not rounded.
    auto code = [](double v) {
        const double c = std::clamp(v * 32767.0 + 16384.0, 0.0, 65535.0);
        // NaN passes through std::clamp unchanged, and converting it to an integer is undefined,
        // so it is coded as 0.
        return std::isnan(c) ? 0u : static_cast<unsigned int>(c);
    };
    const unsigned int u = code(value.x), v = code(value.y);
    // QRgb is alpha << 24 | red << 16 | green << 8 | blue.
    return ((v & 0xFFu) << 24) | ((u >> 8) << 16) | ((u & 0xFFu) << 8) | (v >> 8);
}

bool GenericExporter::writeWarpingPNG(
    const QString& fileName, const std::vector<amath::Avec2<double>>& values, int width, int height)
{
    // Unlike the CSV writer, an empty size is refused here, as an image needs at least one pixel.
    if (width < 1 || height < 1 || values.size() < size_t(width) * size_t(height)) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("%1: %2 x %3 values expected, %4 given; nothing written")
                   .arg(fileName)
                   .arg(width)
                   .arg(height)
                   .arg(values.size());
        return false;
    }
    // Alpha carries the low byte of v, so the format must not be premultiplied: that would tie the
    // colour bytes to alpha and damage the coded values.
    QImage image(width, height, QImage::Format_ARGB32);
    // QImage is null when its memory cannot be allocated; scanLine would then have no row to write
    // to.
    if (image.isNull())
        return false;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const amath::Avec2<double>* row = values.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
            line[x] = encodeWarpPixel(row[x]);
    }
    return ExportFile::saveImage(image, fileName);
}
