#pragma once

#include <opencv2/core.hpp>

#include <vector>

struct Marker;

// Picture steps shared by the marker detectors and the dot detector. Pictures are 8-bit one-channel.
namespace Imaging {

// The binary marker image of a marker-on and a marker-off picture; average receives their average.
cv::Mat binarization(int threshold, cv::Mat on, cv::Mat off, cv::Mat& average);

// on(p) where on(p) >= average(p) + threshold, else value (0 keeps the brightness: pass -1 for on(p)).
cv::Mat aboveAverage(const cv::Mat& on, const cv::Mat& average, int threshold, int value = -1);
// Opening, 5 × 5 blur and a mean adaptive threshold of the given block size, in place.
void smoothBinary(cv::Mat& b, int blockSize);

// The search window of a marker in a picture of the size, never the last column and row; empty when the
// marker has no window or it misses the picture.
cv::Rect searchWindow(const Marker& marker, const cv::Size& size);

// The saddle pixel of a checkerboard-like cross in the window: most negative Hessian eigenvalue product
// with λ2 < −K < K < λ1; false (and (0, 0)) without one.
bool crossCandidate(const cv::Mat& window, cv::Point& candidate);

// Zeroes pixels below threshold, Otsu-thresholds d in place and, when fewer than maxShare of the pixels
// are set, inverts d and detects the blobs; otherwise logs that the picture is too bright.
std::vector<cv::KeyPoint> brightBlobs(cv::Mat& d, int threshold, double maxShare);

} // namespace Imaging
