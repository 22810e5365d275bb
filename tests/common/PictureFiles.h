#pragma once

// Pictures for the image tools' tests and the check of a written picture file against an image.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <QImage>
#include <QString>

namespace testpictures {

// A different colour at every pixel, partly transparent in the top-left 8 × 8 corner.
inline QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(
                x, y, qRgba((x * 5) & 255, (y * 7) & 255, (x * y) & 255, x < 8 && y < 8 ? 90 : 255));
    return image;
}

// A file read back by OpenCV equals the picture, channel by channel (alpha where the file has one; with
// opaque the file's alpha must be 255).
inline void expectFileEquals(const QString& path, const QImage& expected, bool opaque)
{
    const cv::Mat read = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(read.empty()) << path.toStdString();
    ASSERT_EQ(read.cols, expected.width()) << path.toStdString();
    ASSERT_EQ(read.rows, expected.height()) << path.toStdString();
    ASSERT_EQ(read.depth(), CV_8U);
    ASSERT_GE(read.channels(), 3);
    int differing = 0;
    for (int y = 0; y < read.rows; ++y)
        for (int x = 0; x < read.cols; ++x) {
            const QRgb want = expected.pixel(x, y);
            const uchar* got = read.ptr<uchar>(y) + x * read.channels();
            bool same = got[0] == qBlue(want) && got[1] == qGreen(want) && got[2] == qRed(want);
            if (read.channels() == 4)
                same = same && got[3] == (opaque ? 255 : qAlpha(want));
            differing += same ? 0 : 1;
        }
    EXPECT_EQ(differing, 0) << path.toStdString();
}

} // namespace testpictures
