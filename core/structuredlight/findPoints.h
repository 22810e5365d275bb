#pragma once

#include "core/structuredlight/detectionImages.h"
#include "core/structuredlight/detectionParameter.h"
#include "core/structuredlight/detectionResult.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <vector>

// Finds the projected dots of a dot pattern. parameter.mode picks the variant (0 and above 3 "Classic
// Dot", 1 "Modern Dot", 3 "Modern Dot" with segmentation, 2 "Concentric Circles"); expected is the
// pattern's dot count; debug writes the intermediate images into folder. The caller's images stay
// unchanged. Errors of the image library (an unusable "Classic Dot" block size) propagate.
detectionResult findPoints(
    QString folder, detectionImages images, detectionParameter const& parameter, int expected, bool debug);

namespace dotdetection {

using Contour = std::vector<cv::Point>;

// w × points + (1 − w) × black, w = dynamicBrightness / 100 (50 below 1), saturated to 8 bits.
cv::Mat averageImage(const cv::Mat& points, const cv::Mat& black, int dynamicBrightness);
// The outer contours of the blurred binary image whose enclosing radius lies strictly between the
// limits; false, and none, when there are more than twice expected.
bool filterContours(
    const cv::Mat& binary, std::vector<Contour>& contours, unsigned minRadius, int maxRadius, int expected);
// 255 where w exceeds the mean of its (2·maxRadius + 1)² window, clipped to the image, by
// 2·binThreshold percent; sums in 64 bits.
cv::Mat localThreshold(const cv::Mat& w, int maxRadius, int binThreshold);
// Accepts a region whose thresholded image shows exactly two nested outlines; ellipse becomes the
// inner one's (region coordinates).
bool ringCheck(cv::Mat region, cv::RotatedRect& ellipse, unsigned minRadius);
// The next contour colour of the one program-wide generator (seeded 12345).
cv::Scalar nextColour();
// fitEllipse needs five points; a speck of fewer is skipped instead of failing the whole detection.
bool fitEllipse(const Contour& contour, cv::RotatedRect& ellipse);
// Keeps h where mask is non-zero; a mask of another size is discarded with the message.
void applyMask(cv::Mat& image, const cv::Mat& mask);
void writeDebug(bool debug, const QString& folder, const char* name, const cv::Mat& image);
// The region of the image padded by 3 pixels of 0 on every side (region in padded coordinates), and
// its inverse: the part of a padded region that lies inside the image written back.
cv::Mat cutPadded(const cv::Mat& image, const cv::Rect& region);
void pastePadded(const cv::Mat& part, cv::Mat& image, const cv::Rect& region);

detectionResult concentricCircles(const QString& folder, const detectionImages& images,
    const detectionParameter& parameter, int expected, bool debug);

} // namespace dotdetection
