#pragma once

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

// Conversions between QImage and cv::Mat, masks, and image files moved through memory. Matrices are
// 8-bit with channels in OpenCV's blue, green, red (alpha) order.
namespace ImagingTools {

// For one and four channels the image shares the matrix's pixels: keep the matrix alive meanwhile.
QImage MatToQImage(const cv::Mat& mat);
// Always a copy; RGB888 gives three channels, every other format four (through ARGB32).
cv::Mat QImageToMat(const QImage& image);
cv::Mat QImageToGrayMat(const QImage& image);

// One channel: the image itself when it has one, else its gray conversion.
cv::Mat toGray(const cv::Mat& image);

// The image where the 8-bit mask is non-zero, zero elsewhere.
cv::Mat maskIplImage(const cv::Mat& image, const cv::Mat& mask);
// Bitwise AND; an empty side yields the other one (shared, not copied).
cv::Mat combineMask(const cv::Mat& a, const cv::Mat& b);
// Per-pixel floor((gray a + gray b) / 2) of two 8-bit images of one size; empty when they differ.
cv::Mat calcAverageImage(const cv::Mat& a, const cv::Mat& b);

cv::Mat imRead(const QString& path, cv::ImreadModes flags);
// The format follows the extension; false unless every encoded byte reached the file.
bool imWrite(const QString& path, const cv::Mat& image);

} // namespace ImagingTools
