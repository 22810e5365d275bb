#include "core/structuredlight/ImagingFindMarkerCross.h"

#include "core/structuredlight/Imaging.h"
#include "core/structuredlight/Marker.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

// Mean brightness of the window inside the 45° sector i (−45(i+1) … −45i degrees) of radius 8.
double sectorMean(const cv::Mat& window, const cv::Point& centre, int i)
{
    cv::Mat mask = cv::Mat::zeros(window.size(), CV_8UC1);
    cv::ellipse(mask, centre, cv::Size(8, 8), 0.0, -45.0 * (i + 1), -45.0 * i, cv::Scalar(255), cv::FILLED,
        cv::LINE_8);
    if (cv::countNonZero(mask) == 0)
        return 0.0;
    return cv::mean(window, mask)[0];
}

} // namespace

ImagingFindMarkerCross::ImagingFindMarkerCross(const cv::Mat& on)
    : on(on)
{
}

void ImagingFindMarkerCross::calc(Marker& marker)
{
    marker.mx = std::numeric_limits<double>::quiet_NaN();
    marker.my = std::numeric_limits<double>::quiet_NaN();
    const cv::Rect window = Imaging::searchWindow(marker, on.size());
    if (window.empty())
        return;
    const cv::Mat w = on(window);
    cv::Point c;
    Imaging::crossCandidate(w, c);
    double m[8];
    for (int i = 0; i < 8; ++i)
        m[i] = sectorMean(w, c, i);
    const double t = std::abs(m[0] + m[4] - m[2] - m[6]) * 0.5 * 0.3;
    const double t2 = std::abs(m[1] + m[5] - m[3] - m[7]) * 0.5 * 0.3;
    const bool straight = std::abs(m[0] - m[4]) < t && std::abs(m[2] - m[6]) < t;
    const bool diagonal = std::abs(m[1] - m[5]) < t2 && std::abs(m[3] - m[7]) < t2;
    if (!straight && !diagonal)
        return;
    const cv::Rect block = cv::Rect(c.x - 5, c.y - 5, 11, 11) & cv::Rect(0, 0, w.cols, w.rows);
    double sw = 0.0, sx = 0.0, sy = 0.0;
    for (int y = block.y; y < block.y + block.height; ++y)
        for (int x = block.x; x < block.x + block.width; ++x) {
            const double v = w.at<uchar>(y, x);
            sw += v * v;
            sx += v * v * x;
            sy += v * v * y;
        }
    if (sw <= 0.0)
        return;
    marker.mx = sx / sw + window.x;
    marker.my = sy / sw + window.y;
}
