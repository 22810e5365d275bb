#include "core/structuredlight/ImagingFindMarkerCorner.h"

#include "core/structuredlight/Imaging.h"
#include "core/structuredlight/Marker.h"

#include <limits>

ImagingFindMarkerCorner::ImagingFindMarkerCorner(const cv::Mat& on)
    : on(on)
{
}

void ImagingFindMarkerCorner::calc(Marker& marker)
{
    marker.mx = std::numeric_limits<double>::quiet_NaN();
    marker.my = std::numeric_limits<double>::quiet_NaN();
    const cv::Rect window = Imaging::searchWindow(marker, on.size());
    if (window.empty())
        return;
    cv::Point c;
    if (!Imaging::crossCandidate(on(window), c))
        return;
    marker.mx = c.x + window.x;
    marker.my = c.y + window.y;
}
