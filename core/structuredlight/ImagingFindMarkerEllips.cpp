#include "core/structuredlight/ImagingFindMarkerEllips.h"

#include "core/structuredlight/Imaging.h"
#include "core/structuredlight/Marker.h"

#include <opencv2/imgproc.hpp>

#include <vector>

ImagingFindMarkerEllips::ImagingFindMarkerEllips(const cv::Mat& on, double threshold)
    : on(on)
    , threshold(threshold)
{
}

void ImagingFindMarkerEllips::calc(Marker& marker)
{
    const cv::Rect window = Imaging::searchWindow(marker, on.size());
    if (window.empty())
        return;
    cv::Mat blurred;
    cv::blur(on(window), blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat edges;
    cv::Canny(blurred, edges, threshold, 2.0 * threshold, 3, false);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    const std::vector<cv::Point>* longest = nullptr;
    for (const auto& c : contours)
        if (!longest || c.size() > longest->size())
            longest = &c;
    if (!longest || longest->size() < 5)
        return;
    // The fitted rectangle is not drawn into the marker-on picture: later windows and the cross and
    // corner passes read that picture and would find the drawn lines.
    const cv::RotatedRect ellipse = cv::fitEllipse(*longest);
    marker.mx = ellipse.center.x + window.x;
    marker.my = ellipse.center.y + window.y;
}
