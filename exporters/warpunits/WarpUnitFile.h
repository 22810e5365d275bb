#pragma once

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

class QImage;

// Files the warp-unit exporters write, through AtomicFile: a failed write leaves the previous file and
// returns false with one warning.
class WarpUnitFile
{
public:
    static bool write(const QString& path, const QByteArray& bytes);
    // format as QImageWriter names it ("BMP").
    static bool writeImage(const QString& path, const QImage& image, const char* format);
    // Encodes through OpenCV by the path's extension (".tiff").
    static bool writeMat(const QString& path, const cv::Mat& image);
};
