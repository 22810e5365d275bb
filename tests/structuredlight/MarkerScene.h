#pragma once

#include <opencv2/core.hpp>

#include <functional>

// Supersampled renderings of marker pictures with a known sub-pixel centre: each pixel gets the mean of
// 8 × 8 samples of the shape, so edges carry the partial coverage a camera sees.
namespace markerscene {

// inside(x, y) in picture pixels, (0, 0) the centre of the top-left pixel; the pixel becomes
// background + (foreground − background) × covered share.
cv::Mat render(
    cv::Size size, int background, int foreground, const std::function<bool(double, double)>& inside);
cv::Mat disc(cv::Size size, cv::Point2d centre, double radius, int background, int foreground);
// Draws a disc into image over the given background, touching only the pixels of its bounding box.
void stampDisc(cv::Mat& image, cv::Point2d centre, double radius, int background, int foreground);
// Bright top-right and bottom-left quadrants of half-side `half`, dark elsewhere.
cv::Mat cross(cv::Size size, cv::Point2d centre, double half, int dark, int bright);

} // namespace markerscene
