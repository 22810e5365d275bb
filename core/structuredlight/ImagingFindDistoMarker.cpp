#include "core/structuredlight/ImagingFindDistoMarker.h"

#include "core/structuredlight/Imaging.h"
#include "core/structuredlight/Marker.h"

#include <cmath>

ImagingFindDistoMarker::ImagingFindDistoMarker(int threshold)
    : threshold(threshold)
{
}

bool ImagingFindDistoMarker::findMarker(Marker& marker, cv::Mat& image)
{
    const std::vector<cv::KeyPoint> blobs = Imaging::brightBlobs(image, threshold, 0.01);
    if (blobs.empty())
        return false;
    const cv::KeyPoint* largest = &blobs.front();
    for (const cv::KeyPoint& k : blobs)
        if (k.size > largest->size)
            largest = &k;
    marker.type = 1;
    marker.mx = largest->pt.x;
    marker.my = largest->pt.y;
    marker.x = int(std::nearbyint(largest->pt.x));
    marker.y = int(std::nearbyint(largest->pt.y));
    marker.sx = marker.sy = 50;
    return true;
}
