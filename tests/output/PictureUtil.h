#pragma once

#include <QImage>

#include <opencv2/core.hpp>

// A cv::Mat over an output's picture (32-bit ARGB: bytes B, G, R, A), deep-copied so the picture may go.
inline cv::Mat pictureMat(const QImage& picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return cv::Mat(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
        static_cast<size_t>(argb.bytesPerLine()))
        .clone();
}

// 255 where the pixel is not opaque black.
inline cv::Mat litMask(const QImage& picture)
{
    const cv::Mat bgra = pictureMat(picture);
    cv::Mat mask(bgra.rows, bgra.cols, CV_8UC1);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x) {
            const cv::Vec4b p = bgra.at<cv::Vec4b>(y, x);
            mask.at<uchar>(y, x) = (p[0] || p[1] || p[2]) ? 255 : 0;
        }
    return mask;
}
