/*
 * Formats a cloud as PCD bytes or as lines of text and sends both through one writing path.
 * writePCD() builds the whole file in memory with pcdBytes(), while the text writers give
 * writeLines() a callback that appends one point's line to a block. Both end in writeFile(), and
 * their fill callbacks return false as soon as the device takes fewer bytes than it was given.
 */
#include "ui/view3d/CloudExport.h"

#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"
#include "exporters/general/ExportFile.h"
#include "ui/view3d/PointNT.h"

#include <QByteArray>
#include <QIODevice>

#include <pcl/conversions.h>
#include <pcl/io/pcd_io.h>

#include <functional>
#include <sstream>
#include <string>

namespace CloudExport {

namespace {

QByteArray g6(double value)
{
    // QByteArray::number ignores the system locale, so the decimal sign is a point everywhere;
    // 1234567 comes out as 1.23457e+06.
    return QByteArray::number(value, 'g', 6);
}

// AtomicFile, saying so when the file cannot be opened; an empty name never can.
bool writeFile(const QString& path, const std::function<bool(QIODevice&)>& fill)
{
    // An empty path leaves this false, which skips AtomicFile and still logs the message below.
    bool opened = !path.isEmpty();
    const bool written = opened && AtomicFile::write(path, fill, &opened);
    if (!opened)
        qCDebug(lcUi).noquote() << "Failed to open file for writing.";
    return written;
}

// `header` and one line per point, in blocks, so a large cloud never needs its whole text in memory.
bool writeLines(const QString& path, const Cloud& cloud, const QByteArray& header,
    const std::function<void(QByteArray&, std::size_t)>& line)
{
    return writeFile(path, [&](QIODevice& device) {
        QByteArray block = header;
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            line(block, i);
            // Tested after a whole line, so a block passes 1 MiB by less than one line. The header
            // travels in the first block.
            if (block.size() >= (1 << 20)) {
                if (device.write(block) != block.size())
                    return false;
                block.clear();
            }
        }
        // Writes what has gathered since the last flush, or the header alone for a cloud without
        // points.
        return device.write(block) == block.size();
    });
}

// The compressed form, else the binary one; empty when the point library refuses both.
std::string pcdBytes(const Cloud& cloud, PcdData data, bool& uncompressed)
{
    pcl::PCLPointCloud2 blob;
    // Converted once for both forms, so the change of the rgb type below reaches the compressed
    // and the binary file alike.
    pcl::toPCLPointCloud2(cloud, blob);
    // The colour is four packed bytes, not a number.
    for (pcl::PCLPointField& field : blob.fields)
        if (field.name == "rgb")
            field.datatype = pcl::PCLPointField::UINT32;
    pcl::PCDWriter writer;
    try {
        std::ostringstream compressed;
        if (data == PcdData::Compressed
            && writer.writeBinaryCompressed(compressed, blob, cloud.sensor_origin_, cloud.sensor_orientation_)
                == 0) {
            // Set only once a form has succeeded; after a failure the caller's value stands.
            uncompressed = false;
            return compressed.str();
        }
        const std::string header
            = writer.generateHeaderBinary(blob, cloud.sensor_origin_, cloud.sensor_orientation_);
        if (header.empty())
            return {};
        uncompressed = true;
        // The library's binary header stops before the DATA line, so it is added here. The blob's
        // raw bytes must follow directly, padding included, because the header describes that
        // layout.
        std::string bytes = header + "DATA binary\n";
        bytes.append(reinterpret_cast<const char*>(blob.data.data()), blob.data.size());
        return bytes;
    } catch (const std::exception& error) {
        qCWarning(lcUi).noquote() << "PCD writer:" << error.what();
        // An exception becomes the same empty result as a refusal, so it does not unwind through
        // the file writing.
        return {};
    }
}

} // namespace

bool writePCD(const QString& path, const Cloud& cloud, PcdData data, bool* uncompressed)
{
    // Tells the form of the file only when the call returns true: it stays false if the path never
    // opened, and can be true although the device then failed.
    bool binary = false;
    const bool written = writeFile(path, [&](QIODevice& device) {
        const std::string bytes = pcdBytes(cloud, data, binary);
        // Empty bytes mean that both forms were refused, so they count as a failure and not as an
        // empty file.
        return !bytes.empty() && device.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
    });
    if (uncompressed)
        *uncompressed = binary;
    if (written)
        qCDebug(lcUi).noquote() << QStringLiteral("Saved %1 data points %2%3.")
                                       .arg(cloud.size())
                                       .arg(binary ? QStringLiteral("uncompressed to ")
                                                   : QStringLiteral("to "))
                                       .arg(path);
    return written;
}

bool writePTS(const QString& path, const Cloud& cloud, bool withNormals)
{
    const QByteArray header
        = withNormals ? "// X Y Z Scalar_field R G B Nx Ny Nz\n" : "// X Y Z Scalar_field R G B\n";
    return writeLines(path, cloud, header, [&](QByteArray& out, std::size_t i) {
        const PointNT& p = cloud[i];
        // An intensity of 0 is written as −2048, 0.5 as −1024 and 1 as 0. The colour bytes reach
        // number() as integers, so 65 is written as 65 and not as a letter.
        out += g6(p.x) + ' ' + g6(p.y) + ' ' + g6(p.z) + ' ' + g6(p.intensity * 2048.0 - 2048.0) + ' '
            + QByteArray::number(p.r) + ' ' + QByteArray::number(p.g) + ' ' + QByteArray::number(p.b);
        if (withNormals)
            out += ' ' + g6(p.normal_x) + ' ' + g6(p.normal_y) + ' ' + g6(p.normal_z);
        out += '\n';
    });
}

bool writeXYZ(const QString& path, const Cloud& cloud, bool withNormals)
{
    return writeLines(path, cloud, QByteArray(), [&](QByteArray& out, std::size_t i) {
        const PointNT& p = cloud[i];
        out += g6(p.x) + ' ' + g6(p.y) + ' ' + g6(p.z) + ' ' + g6(p.intensity);
        if (withNormals)
            out += ' ' + g6(p.normal_x) + ' ' + g6(p.normal_y) + ' ' + g6(p.normal_z);
        out += '\n';
    });
}

bool writeTXT(const QString& path, const Cloud& cloud)
{
    return writeLines(path, cloud, QByteArray(), [&](QByteArray& out, std::size_t i) {
        const PointNT& p = cloud[i];
        // The cast picks one overload of number() whatever type std::size_t is on the platform.
        // Fixed decimals keep what six significant digits would round away: 12345.875 is written
        // as 12345.8750, not 12345.9.
        out += QByteArray::number(qulonglong(i)) + ';' + ExportFile::fixed(p.x, 4) + ';'
            + ExportFile::fixed(p.y, 4) + ';' + ExportFile::fixed(p.z, 4) + '\n';
    });
}

} // namespace CloudExport
