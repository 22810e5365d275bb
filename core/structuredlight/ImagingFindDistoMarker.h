#pragma once

#include <opencv2/core/mat.hpp>

struct Marker;

// Finds a laser spot in the difference picture of laser on and off.
class ImagingFindDistoMarker
{
public:
    explicit ImagingFindDistoMarker(int threshold);
    // Fills marker from the largest spot; false, marker unchanged, without one. Overwrites image.
    bool findMarker(Marker& marker, cv::Mat& image);

private:
    int threshold;
};
