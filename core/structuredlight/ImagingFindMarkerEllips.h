#pragma once

#include <opencv2/core/mat.hpp>

struct Marker;

// Finds a ring or disc marker as the centre of the ellipse fitted to its longest edge contour.
class ImagingFindMarkerEllips
{
public:
    ImagingFindMarkerEllips(const cv::Mat& on, double threshold);
    // Writes mx, my when an edge contour of at least five points exists in the window.
    void calc(Marker& marker);

private:
    cv::Mat on;
    double threshold; // Canny low threshold; the high one is twice it
};
