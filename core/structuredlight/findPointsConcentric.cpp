#include "core/structuredlight/findPoints.h"

#include "core/project/Logging.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace dotdetection {

cv::Mat localThreshold(const cv::Mat& w, int maxRadius, int binThreshold)
{
    CV_Assert(w.type() == CV_8UC1);
    const int width = w.cols, height = w.rows;
    const int q = std::max(maxRadius, 0);
    const int64_t factor = 100 + 2 * int64_t(binThreshold);
    cv::Mat g = cv::Mat::zeros(w.size(), CV_8UC1);
    // A sliding window of column sums stands in for the integral image: the same clipped window sums,
    // kept in 64 bits, with one row of state instead of a 64-bit copy of the picture.
    std::vector<int64_t> columnSum(size_t(width), 0);
    std::vector<int64_t> prefix(size_t(width) + 1, 0);
    int top = 0, bottom = -1; // rows currently summed
    for (int y = 0; y < height; ++y) {
        const int y1 = std::max(y - q, 0), y2 = std::min(y + q, height - 1);
        while (bottom < y2) {
            ++bottom;
            const uchar* row = w.ptr<uchar>(bottom);
            for (int x = 0; x < width; ++x)
                columnSum[size_t(x)] += row[x];
        }
        while (top < y1) {
            const uchar* row = w.ptr<uchar>(top);
            for (int x = 0; x < width; ++x)
                columnSum[size_t(x)] -= row[x];
            ++top;
        }
        for (int x = 0; x < width; ++x)
            prefix[size_t(x) + 1] = prefix[size_t(x)] + columnSum[size_t(x)];
        const uchar* in = w.ptr<uchar>(y);
        uchar* out = g.ptr<uchar>(y);
        const int64_t rows = y2 - y1;
        for (int x = 0; x < width; ++x) {
            const int x1 = std::max(x - q, 0), x2 = std::min(x + q, width - 1);
            const int64_t sum = prefix[size_t(x2) + 1] - prefix[size_t(x1)];
            const int64_t count = int64_t(x2 - x1) * rows;
            if (int64_t(in[x]) * count > sum * factor / 100)
                out[x] = 255;
        }
    }
    return g;
}

bool ringCheck(cv::Mat region, cv::RotatedRect& ellipse, unsigned minRadius)
{
    region.setTo(0, region < 255);
    std::vector<Contour> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(region, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    region.release();
    if (contours.size() > 5)
        return false;
    std::vector<int> kept;
    for (size_t i = 0; i < contours.size(); ++i) {
        const Contour& c = contours[i];
        const bool closed
            = std::abs(c.front().x - c.back().x) <= 1 && std::abs(c.front().y - c.back().y) <= 1;
        const bool nested = hierarchy[i][3] >= 0 || hierarchy[i][2] >= 0;
        if (closed && c.size() >= 15 && nested)
            kept.push_back(int(i));
    }
    if (kept.size() != 2)
        return false;
    auto hasChild = [&](int i) { return hierarchy[size_t(i)][2] >= 0; };
    auto hasParent = [&](int i) { return hierarchy[size_t(i)][3] >= 0; };
    int inner = -1;
    if (hasChild(kept[0]) && hasParent(kept[1]))
        inner = kept[1];
    else if (hasChild(kept[1]) && hasParent(kept[0]))
        inner = kept[0];
    else
        return false;
    cv::Point2f centre;
    float r = 0;
    cv::minEnclosingCircle(contours[size_t(inner)], centre, r);
    if (!(r > float(minRadius)))
        return false;
    ellipse = cv::fitEllipse(contours[size_t(inner)]);
    return true;
}

detectionResult concentricCircles(const QString& folder, const detectionImages& images,
    const detectionParameter& parameter, int expected, bool debug)
{
    qCDebug(lcStructuredLight) << "FindPoints Concentric Circles version 6.6";
    detectionResult result;
    const cv::Mat f = averageImage(images.points, images.black, parameter.dynamicBrightness);
    const cv::Mat s = images.rings.empty() ? images.points.clone() : images.rings.clone();
    cv::Mat w;
    cv::subtract(s, images.black, w);
    applyMask(w, images.mask);
    cv::blur(w, w, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::subtract(w, cv::Scalar(parameter.binThreshold), w);
    if (w.channels() > 1)
        cv::cvtColor(w, w, cv::COLOR_RGB2GRAY);
    cv::Mat g;
    if (w.depth() != CV_8U) {
        qCWarning(lcStructuredLight)
            << "Camera image is not in 8bit gray scale. Bypassing adaptive thresholding.";
        cv::threshold(w, g, 2.0 * parameter.binThreshold, 255, cv::THRESH_BINARY);
        g.convertTo(g, CV_8U);
        w.convertTo(w, CV_8U);
    } else {
        g = localThreshold(w, parameter.maxRadius, parameter.binThreshold);
    }
    cv::Mat m = cv::Mat::zeros(g.size(), CV_8UC3);

    std::vector<Contour> kept;
    if (filterContours(g.clone(), kept, parameter.minRadius, parameter.maxRadius, expected)) {
        cv::Mat paddedW, paddedG, u;
        cv::copyMakeBorder(w, paddedW, 3, 3, 3, 3, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::copyMakeBorder(g, paddedG, 3, 3, 3, 3, cv::BORDER_CONSTANT, cv::Scalar(0));
        paddedG.convertTo(u, CV_8U, 0.5);
        for (const Contour& contour : kept) {
            const cv::Rect box = cv::boundingRect(contour);
            const cv::Rect region(box.x, box.y, box.width + 6, box.height + 6);
            cv::Mat d = paddedW(region).clone();
            cv::Mat b = paddedG(region).clone();
            cv::RotatedRect e;
            if (!fitEllipse(contour, e))
                continue;
            cv::threshold(d, d, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            const cv::Point2f shift(float(box.x - 3), float(box.y - 3));
            if (ringCheck(b, e, parameter.minRadius)) {
                e.center += shift;
                result.ellipses.push_back(e);
                b.copyTo(u(region));
            } else if (ringCheck(d, e, parameter.minRadius)) {
                e.center += shift;
                result.ellipses.push_back(e);
                d.copyTo(u(region));
            } else {
                cv::Mat half;
                d.convertTo(half, CV_8U, 0.5);
                half.copyTo(u(region));
            }
        }
        g = u(cv::Rect(3, 3, g.cols, g.rows)).clone();
        for (const Contour& contour : kept)
            cv::drawContours(m, std::vector<Contour> { contour }, 0, nextColour(), 2, cv::LINE_8);
        writeDebug(debug, folder, "contours.jpg", m);
        for (const cv::RotatedRect& ellipse : result.ellipses)
            result.points.emplace_back(ellipse.center.x, ellipse.center.y);
        result.success = !result.points.empty();
    }
    result.images = { images.black, images.points, g, f, m };
    writeDebug(debug, folder, "imageBinar_0.jpg", g);
    writeDebug(debug, folder, "ImageAverage.jpg", f);
    return result;
}

} // namespace dotdetection
