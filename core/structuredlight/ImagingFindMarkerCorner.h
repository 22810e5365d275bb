#pragma once

#include <opencv2/core/mat.hpp>

struct Marker;

// Finds a screen corner as the integer pixel of the strongest brightness saddle in the window.
class ImagingFindMarkerCorner
{
public:
    explicit ImagingFindMarkerCorner(const cv::Mat& on);
    // Resets mx, my to not a number, then writes them when a saddle pixel exists.
    void calc(Marker& marker);

private:
    cv::Mat on;
};
