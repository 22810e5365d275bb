#include "exporters/warpunits/WarpUnitFile.h"

#include "core/project/Logging.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <opencv2/imgcodecs.hpp>

namespace {

void warnFailed(const QString& path)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(path);
}

} // namespace

bool WarpUnitFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        warnFailed(path);
        return false;
    }
    return true;
}

bool WarpUnitFile::writeImage(const QString& path, const QImage& image, const char* format)
{
    QSaveFile file(path);
    if (image.isNull() || !file.open(QIODevice::WriteOnly) || !image.save(&file, format) || !file.commit()) {
        warnFailed(path);
        return false;
    }
    return true;
}

bool WarpUnitFile::writeMat(const QString& path, const cv::Mat& image)
{
    std::vector<uchar> buffer;
    try {
        const std::string extension = "." + QFileInfo(path).suffix().toStdString();
        if (image.empty() || !cv::imencode(extension, image, buffer) || buffer.empty()) {
            warnFailed(path);
            return false;
        }
    } catch (const cv::Exception&) {
        warnFailed(path);
        return false;
    }
    return write(path, QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size())));
}
