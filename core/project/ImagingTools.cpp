#include "ImagingTools.h"

#include "AtomicFile.h"
#include "Logging.h"

#include <QFile>
#include <QStringList>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <vector>

namespace ImagingTools {

// OpenCV stores colour as blue, green, red (alpha): the gray weights must follow that order.
cv::Mat toGray(const cv::Mat& image)
{
    if (image.channels() == 1)
        return image;
    cv::Mat gray;
    cv::cvtColor(image, gray, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return gray;
}

QImage MatToQImage(const cv::Mat& mat)
{
    switch (mat.type()) {
    case CV_8UC1:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_Grayscale8);
    case CV_8UC3:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_RGB888).rgbSwapped();
    case CV_8UC4:
        return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_ARGB32);
    default:
        qCWarning(lcProject) << "Qev::cvMatToQImage() - cv::Mat image type not handled in switch:"
                             << mat.type();
        return QImage();
    }
}

cv::Mat QImageToMat(const QImage& image)
{
    if (image.isNull())
        return cv::Mat();
    switch (image.format()) {
    case QImage::Format_RGB32:
        return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
            size_t(image.bytesPerLine()))
            .clone();
    case QImage::Format_RGB888: {
        const cv::Mat rgb(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
            size_t(image.bytesPerLine()));
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    default: {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        return cv::Mat(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
            size_t(argb.bytesPerLine()))
            .clone();
    }
    }
}

cv::Mat QImageToGrayMat(const QImage& image)
{
    const cv::Mat mat = QImageToMat(image);
    return mat.channels() > 1 ? toGray(mat) : mat;
}

cv::Mat maskIplImage(const cv::Mat& image, const cv::Mat& mask)
{
    cv::Mat result = cv::Mat::zeros(image.size(), image.type());
    image.copyTo(result, mask);
    return result;
}

cv::Mat combineMask(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    cv::Mat result;
    cv::bitwise_and(a, b, result);
    return result;
}

cv::Mat calcAverageImage(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || a.size() != b.size() || a.depth() != CV_8U || b.depth() != CV_8U)
        return cv::Mat();
    const cv::Mat grayA = toGray(a);
    const cv::Mat grayB = toGray(b);
    cv::Mat result(a.size(), CV_8UC1);
    for (int y = 0; y < result.rows; ++y) {
        const uchar* pa = grayA.ptr<uchar>(y);
        const uchar* pb = grayB.ptr<uchar>(y);
        uchar* out = result.ptr<uchar>(y);
        for (int x = 0; x < result.cols; ++x)
            out[x] = uchar((unsigned(pa[x]) + unsigned(pb[x])) >> 1);
    }
    return result;
}

cv::Mat imRead(const QString& path, cv::ImreadModes flags)
{
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file) {
        qCDebug(lcProject) << "Could not open file " << path << " for reading.";
        return cv::Mat();
    }
    std::vector<uchar> buffer;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long length = std::ftell(file);
        if (length > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            buffer.resize(size_t(length));
            buffer.resize(std::fread(buffer.data(), 1, buffer.size(), file));
        }
    }
    std::fclose(file);
    if (buffer.empty())
        return cv::Mat();
    try {
        return cv::imdecode(buffer, flags);
    } catch (const cv::Exception&) {
        return cv::Mat();
    }
}

bool imWrite(const QString& path, const cv::Mat& image)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    if (parts.size() == 1) {
        qCDebug(lcProject) << "file extension missing";
        return false;
    }
    const std::string extension = "." + parts.last().toStdString();
    std::vector<uchar> buffer;
    try {
        if (!cv::imencode(extension, image, buffer) || buffer.empty())
            return false;
    } catch (const cv::Exception&) {
        return false; // no encoder for this extension, or not for this kind of image
    }

    bool opened = true;
    const qint64 size = qint64(buffer.size());
    const bool written = AtomicFile::write(
        path,
        [&](QIODevice& device) {
            return device.write(reinterpret_cast<const char*>(buffer.data()), size) == size;
        },
        &opened);
    if (!opened)
        qCDebug(lcProject) << "Could not open file " << path << " for writing.";
    return written;
}

} // namespace ImagingTools
