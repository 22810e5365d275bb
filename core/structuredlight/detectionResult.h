#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

// What dot detection found: centres in camera pixels in contour order, and five images: black, dot
// image, binary image, average image (the Gray-code decision level), contour image.
struct detectionResult
{
    std::vector<cv::Vec2d> points;
    std::vector<cv::Mat> images;
    std::vector<cv::RotatedRect> ellipses; // not filled by "Classic Dot"
    bool success = false;
};
