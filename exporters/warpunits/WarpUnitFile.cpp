/*
 * Puts raw bytes, Qt images and OpenCV images on disk through AtomicFile. writeMat encodes in
 * memory and hands the bytes to write, while writeImage encodes straight into the device; each
 * failure path warns once and returns false.
 */
#include "exporters/warpunits/WarpUnitFile.h"

#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"

#include <QFileInfo>
#include <QIODevice>
#include <QImage>

#include <opencv2/imgcodecs.hpp>

namespace {

void warnFailed(const QString& path)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(path);
}

} // namespace

bool WarpUnitFile::write(const QString& path, const QByteArray& bytes)
{
    // A short write counts as a failure, hence the comparison with the full size.
    if (!AtomicFile::write(path, [&](QIODevice& file) { return file.write(bytes) == bytes.size(); })) {
        warnFailed(path);
        return false;
    }
    return true;
}

bool WarpUnitFile::writeImage(const QString& path, const QImage& image, const char* format)
{
    if (image.isNull()
        || !AtomicFile::write(path, [&](QIODevice& file) { return image.save(&file, format); })) {
        warnFailed(path);
        return false;
    }
    return true;
}

bool WarpUnitFile::writeMat(const QString& path, const cv::Mat& image)
{
    std::vector<uchar> buffer;
    try {
        // suffix() comes without the dot that imencode expects: "map.tiff" gives "tiff", hence
        // ".tiff".
        const std::string extension = "." + QFileInfo(path).suffix().toStdString();
        if (image.empty() || !cv::imencode(extension, image, buffer) || buffer.empty()) {
            warnFailed(path);
            return false;
        }
    } catch (const cv::Exception&) {
        warnFailed(path);
        return false;
    }
    // write logs its own failure, so no second warning is added here.
    return write(path, QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size())));
}
