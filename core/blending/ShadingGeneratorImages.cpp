/*
 * Turns float masks into 8-bit or 16-bit images and writes them to files. Masks are first brought
 * to one or three channels by the two conversion functions, then quantised by dithering,
 * truncation or rounding, and written through ImagingTools or AtomicFile. Both save functions map
 * an unknown kind to 0, build the path from a suffix table and report a failed write by a warning
 * and false. Dithering draws from the shared DitherNoise generator, so the order of pixels and
 * channels affects the exact bytes.
 */
#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/DitherNoise.h"
#include "core/project/AtomicFile.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"

#include <QDir>
#include <QImage>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>

namespace {

// Saturated, so that values above 1 stay white instead of wrapping; NaN is black.
uchar saturate(float v)
{
    // Written as a negated comparison because NaN fails every ordered one and so ends here
    // together with 0 and negative values.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uchar(int(v));
}

uchar truncated(float f)
{
    // Cuts the fraction off: 0.999 gives 254.745 and so 254; 255 takes a value of 1 or practically
    // 1.
    return saturate(std::trunc(f * 255.0f));
}

cv::Mat ditheredGrey(const cv::Mat& grey)
{
    cv::Mat bytes(grey.rows, grey.cols, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y) {
        const float* in = grey.ptr<float>(y);
        uchar* out = bytes.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            out[x] = ShadingGeneratorCV::ditherTo8Bit(in[x]);
    }
    return bytes;
}

} // namespace

uchar ShadingGeneratorCV::ditherTo8Bit(float value)
{
    const float v = value * 255.0f;
    const float whole = std::floor(v);
    // The draw happens even for a whole value, so the sequence advances by one per call whatever
    // the input. For 0.5, v is 127.5 and the fraction counts 500: draws 0 to 499 give 128, the
    // others 127. The strict comparison below keeps whole values unchanged even on a draw of 0.
    const int r = DitherNoise::next() % 1000;
    return saturate((v - whole) * 1000.0f > float(r) ? whole + 1.0f : whole);
}

cv::Mat ShadingGeneratorCV::color2Gray_32f(const cv::Mat& mask)
{
    cv::Mat prepared(mask.rows, mask.cols, CV_32FC1, cv::Scalar(0));
    if (mask.type() == CV_32FC1)
        return mask;
    if (mask.type() != CV_32FC3)
        return prepared;
    // cvtColor throws on an empty mask; the prepared image of the same size is then returned.
    try {
        cv::cvtColor(mask, prepared, cv::COLOR_BGR2GRAY);
    } catch (const cv::Exception&) {
    }
    return prepared;
}

cv::Mat ShadingGeneratorCV::gray2Color_32f(const cv::Mat& mask)
{
    cv::Mat prepared(mask.rows, mask.cols, CV_32FC3, cv::Scalar::all(0));
    if (mask.channels() != 1)
        return mask;
    try {
        cv::Mat source = mask;
        // Only the type changes, not the scale: an 8-bit 255 becomes 255.0, not 1.
        if (mask.depth() != CV_32F)
            mask.convertTo(source, CV_32F);
        cv::cvtColor(source, prepared, cv::COLOR_GRAY2BGR);
    } catch (const cv::Exception&) {
    }
    return prepared;
}

QImage ShadingGeneratorCV::convertToQImage(const cv::Mat& mask, int mode, bool useDither)
{
    if (mode == 0) {
        const cv::Mat colour = gray2Color_32f(mask);
        // gray2Color_32f passes masks of two or more channels through unchanged, so those that are
        // not three-channel float end here as a null image.
        if (colour.type() != CV_32FC3)
            return QImage();
        cv::Mat bytes(colour.rows, colour.cols, CV_8UC3);
        for (int y = 0; y < colour.rows; ++y) {
            const auto* in = colour.ptr<cv::Vec3f>(y);
            uchar* out = bytes.ptr<uchar>(y);
            // Index 2 - c turns the mask's blue, green, red into the red, green, blue of
            // Format_RGB888.
            for (int x = 0; x < colour.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = useDither ? ShadingGeneratorCV::ditherTo8Bit(in[x][2 - c]) : truncated(in[x][2 - c]);
        }
        // The QImage only borrows the buffer of bytes, which is freed on return, so copy() has to
        // give it pixels of its own.
        return QImage(bytes.data, bytes.cols, bytes.rows, int(bytes.step), QImage::Format_RGB888).copy();
    }
    if (mode == 1) {
        const cv::Mat grey = color2Gray_32f(mask);
        cv::Mat bytes;
        // Without dithering convertTo rounds to nearest, unlike the truncation of the colour mode:
        // 0.999 becomes 255 here and 254 there.
        if (useDither)
            bytes = ditheredGrey(grey);
        else
            grey.convertTo(bytes, CV_8U, 255.0, 0.0);
        return QImage(bytes.data, bytes.cols, bytes.rows, int(bytes.step), QImage::Format_Indexed8).copy();
    }
    return QImage();
}

bool ShadingGeneratorCV::saveBlendImage(
    const cv::Mat& mask, const QString& directory, const QString& name, int kind)
{
    if (kind < 0 || kind > 5)
        kind = 0;
    static const char* const suffixes[] = { ".bmp", ".png", ".png", ".png", ".xpm", ".png" };
    const QString path = QDir(directory).filePath(name + QLatin1String(suffixes[kind]));

    bool written = false;
    switch (kind) {
    case 0:
    case 1: {
        const cv::Mat colour = gray2Color_32f(mask);
        cv::Mat bytes(colour.rows, colour.cols, kind == 0 ? CV_8UC3 : CV_8UC4);
        const int n = bytes.channels();
        for (int y = 0; y < colour.rows && colour.type() == CV_32FC3; ++y) {
            const auto* in = colour.ptr<cv::Vec3f>(y);
            uchar* out = bytes.ptr<uchar>(y);
            for (int x = 0; x < colour.cols; ++x) {
                for (int c = 0; c < 3; ++c)
                    out[n * x + c] = ShadingGeneratorCV::ditherTo8Bit(in[x][c]);
                if (n == 4)
                    out[n * x + 3] = 255;
            }
        }
        written = ImagingTools::imWrite(path, bytes);
        break;
    }
    case 2:
        written = ImagingTools::imWrite(path, ditheredGrey(color2Gray_32f(mask)));
        break;
    case 3: {
        const cv::Mat grey = ditheredGrey(color2Gray_32f(mask));
        cv::Mat bytes(grey.rows, grey.cols, CV_8UC4, cv::Scalar::all(0));
        // Alpha is the inverse of the grey byte over black: a mask of 1 becomes fully transparent,
        // 0 opaque black, and a grey byte of 51 an alpha of 204.
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x)
                bytes.at<cv::Vec4b>(y, x)[3] = uchar(255 - grey.at<uchar>(y, x));
        written = ImagingTools::imWrite(path, bytes);
        break;
    }
    case 4: {
        const cv::Mat grey = ditheredGrey(color2Gray_32f(mask));
        // This image borrows the pixels too, but needs no copy, as grey outlives the write.
        const QImage image(grey.data, grey.cols, grey.rows, int(grey.step), QImage::Format_Indexed8);
        written = AtomicFile::write(path, [&](QIODevice& device) { return image.save(&device, "XPM"); });
        break;
    }
    case 5: {
        cv::Mat words;
        color2Gray_32f(mask).convertTo(words, CV_16U, 65535.0, 0.0);
        written = ImagingTools::imWrite(path, words);
        break;
    }
    }
    if (!written)
        qCWarning(lcBlending).noquote() << QStringLiteral("Could not write blend image %1").arg(path);
    return written;
}

bool ShadingGeneratorCV::saveBlendImage(
    QImage image, int number, const QString& folder, const QString& namePattern, int fileType)
{
    if (fileType < 0 || fileType > 4)
        fileType = 0;
    static const char* const suffixes[] = { ".bmp", ".png", ".png", ".png", ".xpm" };
    // Saving goes to a device, not to a file name, so the format has to be named here; both tables
    // must keep the same order.
    static const char* const formats[] = { "BMP", "PNG", "PNG", "PNG", "XPM" };
    const QString path = QDir(folder).filePath(namePattern.arg(number) + QLatin1String(suffixes[fileType]));

    bool written = false;
    if (fileType == 2) {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        // Wrapped, not copied: the step keeps the image's line padding.
        const cv::Mat bytes(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
            size_t(grey.bytesPerLine()));
        written = !grey.isNull() && ImagingTools::imWrite(path, bytes);
    } else {
        if (fileType == 3) {
            // ARGB32 stores each pixel as one QRgb, which the line cast below relies on, and has
            // the alpha byte that receives the result.
            image = image.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = qRgba(0, 0, 0, 255 - qRed(line[x]));
            }
        }
        written = !image.isNull() && AtomicFile::write(path, [&](QIODevice& device) {
            return image.save(&device, formats[fileType]);
        });
    }
    if (!written)
        qCWarning(lcBlending).noquote() << QStringLiteral("Could not write blend image %1").arg(path);
    return written;
}
