#pragma once

#include <opencv2/core/mat.hpp>

struct Marker;

// Finds a checkerboard-like cross (two dark, two bright quadrants) at the saddle of the brightness.
class ImagingFindMarkerCross
{
public:
    explicit ImagingFindMarkerCross(const cv::Mat& on);
    // Resets mx, my to not a number, then writes them when a cross passes the sector test.
    void calc(Marker& marker);

private:
    cv::Mat on;
};
