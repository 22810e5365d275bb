#include "core/structuredlight/ImagingFindMarkerBinary.h"

#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/structuredlight/Imaging.h"
#include "core/structuredlight/Marker.h"

ImagingFindMarkerBinary::ImagingFindMarkerBinary(const cv::Mat& on, const cv::Mat& off, int threshold)
    : on(on)
    , off(off)
    , threshold(threshold)
{
}

void ImagingFindMarkerBinary::calc(Marker& marker)
{
    const cv::Rect window = Imaging::searchWindow(marker, on.size());
    if (window.empty())
        return;
    // The average is per pixel, so the window's part of it is the average of the windows.
    const cv::Mat average = ImagingTools::calcAverageImage(on(window), off(window));
    if (average.empty())
        return;
    const cv::Mat b = Imaging::aboveAverage(on(window), average, threshold, 255);
    long long n = 0;
    double sumX = 0.0, sumY = 0.0;
    for (int y = 0; y < b.rows; ++y) {
        const uchar* p = b.ptr<uchar>(y);
        for (int x = 0; x < b.cols; ++x)
            if (int(p[x]) > threshold) {
                ++n;
                sumX += x;
                sumY += y;
            }
    }
    if (n >= 1 && double(window.width) * window.height * 0.5 > double(n)) {
        const double cx = sumX / double(n), cy = sumY / double(n);
        qCDebug(lcStructuredLight) << "count: " << n;
        qCDebug(lcStructuredLight) << "Position: " << cx << cy;
        marker.mx = cx + window.x;
        marker.my = cy + window.y;
    } else {
        qCDebug(lcStructuredLight).noquote() << "found no Marker.";
    }
}
