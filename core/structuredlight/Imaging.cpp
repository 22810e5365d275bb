#include "core/structuredlight/Imaging.h"

#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/structuredlight/Marker.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace Imaging {

cv::Mat aboveAverage(const cv::Mat& on, const cv::Mat& average, int threshold, int value)
{
    cv::Mat b = cv::Mat::zeros(on.size(), CV_8UC1);
    for (int y = 0; y < on.rows; ++y) {
        const uchar* op = on.ptr<uchar>(y);
        const uchar* ap = average.ptr<uchar>(y);
        uchar* bp = b.ptr<uchar>(y);
        for (int x = 0; x < on.cols; ++x)
            if (int(op[x]) >= int(ap[x]) + threshold)
                bp[x] = value < 0 ? op[x] : uchar(value);
    }
    return b;
}

void smoothBinary(cv::Mat& b, int blockSize)
{
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    cv::erode(b, b, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::dilate(b, b, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::blur(b, b, cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::adaptiveThreshold(b, b, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, blockSize, 0);
}

cv::Mat binarization(int threshold, cv::Mat on, cv::Mat off, cv::Mat& average)
{
    on = ImagingTools::toGray(on);
    off = ImagingTools::toGray(off);
    average = ImagingTools::calcAverageImage(on, off);
    if (average.empty())
        return cv::Mat();
    cv::Mat b = aboveAverage(on, average, threshold);
    smoothBinary(b, 11);
    return b;
}

cv::Rect searchWindow(const Marker& marker, const cv::Size& size)
{
    if (marker.sx < 1 || marker.sy < 1 || size.width < 2 || size.height < 2)
        return cv::Rect();
    // std::nearbyint rounds ties to even under the default rounding mode.
    const int left = int(std::nearbyint(marker.x - marker.sx * 0.5));
    const int top = int(std::nearbyint(marker.y - marker.sy * 0.5));
    const cv::Rect window
        = cv::Rect(left, top, marker.sx, marker.sy) & cv::Rect(0, 0, size.width - 1, size.height - 1);
    return window.area() > 0 ? window : cv::Rect();
}

bool crossCandidate(const cv::Mat& window, cv::Point& candidate)
{
    cv::Mat dxx, dyy, dxy;
    cv::Sobel(window, dxx, CV_32F, 2, 0, 7, 1, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(window, dyy, CV_32F, 0, 2, 7, 1, 0, cv::BORDER_REFLECT_101);
    cv::Sobel(window, dxy, CV_32F, 1, 1, 7, 1, 0, cv::BORDER_REFLECT_101);
    cv::Mat l1(window.size(), CV_32F), l2(window.size(), CV_32F);
    for (int y = 0; y < window.rows; ++y)
        for (int x = 0; x < window.cols; ++x) {
            const float a = dxx.at<float>(y, x), b = dyy.at<float>(y, x), c = dxy.at<float>(y, x);
            const float d = std::sqrt((a - b) * (a - b) + 4.0f * c * c);
            l1.at<float>(y, x) = (a + b + d) / 2.0f;
            l2.at<float>(y, x) = (a + b - d) / 2.0f;
        }
    double maxL1 = 0.0;
    cv::minMaxLoc(l1, nullptr, &maxL1);
    const double k = 0.03 * maxL1;
    candidate = cv::Point(0, 0);
    bool found = false;
    double best = 0.0;
    for (int x = 0; x < window.cols; ++x)
        for (int y = 0; y < window.rows; ++y) {
            const double a = l1.at<float>(y, x), b = l2.at<float>(y, x);
            if (b < -k && a > k && (!found || a * b < best)) {
                best = a * b;
                candidate = cv::Point(x, y);
                found = true;
            }
        }
    return found;
}

std::vector<cv::KeyPoint> brightBlobs(cv::Mat& d, int threshold, double maxShare)
{
    std::vector<cv::KeyPoint> blobs;
    cv::threshold(d, d, threshold - 1, 0, cv::THRESH_TOZERO);
    cv::threshold(d, d, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    if (cv::countNonZero(d) >= maxShare * double(d.total())) {
        qCInfo(lcStructuredLight).noquote()
            << "Too many active pixels in image. Blob detection skipped, marker detection not feasible.";
        return blobs;
    }
    cv::SimpleBlobDetector::Params params;
    params.minThreshold = 0;
    params.maxThreshold = 255;
    params.filterByColor = false;
    params.filterByArea = true;
    params.minArea = 2;
    params.maxArea = 1000;
    params.filterByCircularity = false;
    params.filterByInertia = false;
    params.filterByConvexity = false;
    cv::bitwise_not(d, d);
    cv::SimpleBlobDetector::create(params)->detect(d, blobs);
    return blobs;
}

} // namespace Imaging
