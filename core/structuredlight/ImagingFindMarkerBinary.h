#pragma once

#include <opencv2/core/mat.hpp>

struct Marker;

// Finds a marker as the centroid of the pixels its light raises above the average of on and off.
class ImagingFindMarkerBinary
{
public:
    ImagingFindMarkerBinary(const cv::Mat& on, const cv::Mat& off, int threshold);
    // Writes mx, my when between one pixel and less than half of the window are set.
    void calc(Marker& marker);

private:
    cv::Mat on, off;
    int threshold;
};
