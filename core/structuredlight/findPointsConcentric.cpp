/*
 * Finds concentric rings in a camera picture and returns an ellipse and a centre for each one
 * accepted. concentricCircles() removes the background, smooths the picture and binarises it, then
 * takes the contours from filterContours() as candidates. A small region around each candidate
 * goes to ringCheck(), first cut from the binary picture, then from the grey one with a threshold
 * of its own. Ellipses come back in region coordinates and are shifted to image coordinates before
 * they are stored.
 */
#include "core/structuredlight/findPoints.h"

#include "core/project/Logging.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace dotdetection {

// The window only moves down, so a row enters the column sums once and leaves them at most once;
// the cost per pixel does not grow with maxRadius.
cv::Mat localThreshold(const cv::Mat& w, int maxRadius, int binThreshold)
{
    CV_Assert(w.type() == CV_8UC1);
    const int width = w.cols, height = w.rows;
    const int q = std::max(maxRadius, 0);
    const int64_t factor = 100 + 2 * int64_t(binThreshold);
    cv::Mat g(w.size(), CV_8UC1); // every pixel is written below
    // A sliding window of column sums stands in for the integral image: the same clipped window sums,
    // kept in 64 bits, with one row of state instead of a 64-bit copy of the picture. A column sum
    // covers at most one image column, which 32 bits hold.
    std::vector<int32_t> columnSum(size_t(width), 0);
    // prefix[i] is the sum of the columns before i. The leading 0 lets a window starting at column
    // 0 use the same subtraction as the others: columns 2 to 4 are prefix[5] - prefix[2].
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
        auto test = [&](int x, int x1, int x2) {
            const int64_t sum = prefix[size_t(x2) + 1] - prefix[size_t(x1)];
            const int64_t count = int64_t(x2 - x1) * rows;
            out[x] = int64_t(in[x]) * count > sum * factor / 100 ? 255 : 0;
        };
        // Away from the left and right borders the window is never clipped.
        const int interiorBegin = std::min(q, width), interiorEnd = std::max(width - q, interiorBegin);
        // With width 10 and q 3, columns 0 to 2 are clipped on the left, 3 to 6 are interior and 7
        // to 9 are clipped on the right. In a picture too narrow for a full window the interior is
        // empty.
        for (int x = 0; x < interiorBegin; ++x)
            test(x, 0, std::min(x + q, width - 1));
        const int64_t interiorCount = int64_t(2 * q) * rows;
        const int64_t* lo = prefix.data();
        const int64_t* hi = prefix.data() + 2 * q + 1;
        if (factor >= 0) {
            // For a sum × factor S ≥ 0, a > S / 100 (truncated) exactly when 100 a > S.
            const int64_t scaledCount = 100 * interiorCount;
            for (int x = interiorBegin; x < interiorEnd; ++x)
                out[x] = int64_t(in[x]) * scaledCount > (hi[x - q] - lo[x - q]) * factor ? 255 : 0;
        } else {
            // The shortcut fails for negative products because the division truncates towards
            // zero. With factor -2 and a window sum of 25, -50 / 100 is 0 and a black pixel fails
            // the test, while 0 > -50 would pass it.
            for (int x = interiorBegin; x < interiorEnd; ++x)
                test(x, x - q, x + q);
        }
        for (int x = interiorEnd; x < width; ++x)
            test(x, std::max(x - q, 0), width - 1);
    }
    return g;
}

bool ringCheck(cv::Mat region, cv::RotatedRect& ellipse, unsigned minRadius)
{
    // The Mat argument shares its pixels with the caller's region, so this write is visible there
    // as well; release() below drops only the local reference.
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
        // First and last point must touch, diagonals included. This relies on CHAIN_APPROX_NONE,
        // which stores every outline point; a compressed outline could end far from its start.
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
    // A plain white ring gives outline 0 with a child and outline 1, its hole, with a parent, so 1
    // is the inner one. A further nested outline of 15 or more points would already have failed
    // the count of two.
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
    const cv::Mat& s = images.rings.empty() ? images.points : images.rings;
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
        // Thresholding comes before the conversion to 8 bits, which would clip values above 255.
        // binThreshold has already been subtracted once: with 10, a grey pixel must exceed the
        // background by more than 30.
        cv::threshold(w, g, 2.0 * parameter.binThreshold, 255, cv::THRESH_BINARY);
        g.convertTo(g, CV_8U);
        w.convertTo(w, CV_8U);
    } else {
        g = localThreshold(w, parameter.maxRadius, parameter.binThreshold);
    }
    cv::Mat m = cv::Mat::zeros(g.size(), CV_8UC3);

    std::vector<Contour> kept;
    if (filterContours(g, kept, parameter.minRadius, parameter.maxRadius, expected)) {
        // The regions are cut from the pictures as if padded by 3 pixels, without padding them whole.
        cv::Mat u;
        // The result picture starts at half brightness. Accepted regions are pasted back at full
        // brightness, so it shows which candidates passed.
        g.convertTo(u, CV_8U, 0.5);
        for (const Contour& contour : kept) {
            const cv::Rect box = cv::boundingRect(contour);
            // Image pixel x is x + 3 in padded coordinates, so the unshifted corner already leaves
            // a margin of 3. A box at x 10 of width 20 gives image columns 7 to 32, and region
            // column 0 is image column 7, hence the shift by box.x - 3.
            const cv::Rect region(box.x, box.y, box.width + 6, box.height + 6);
            cv::Mat d = cutPadded(w, region);
            cv::Mat b = cutPadded(g, region);
            cv::RotatedRect e;
            // This fit only weeds out specks. Its ellipse never reaches the result, since a
            // successful ringCheck() overwrites e.
            if (!fitEllipse(contour, e))
                continue;
            cv::threshold(d, d, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            const cv::Point2f shift(float(box.x - 3), float(box.y - 3));
            if (ringCheck(b, e, parameter.minRadius)) {
                e.center += shift;
                result.ellipses.push_back(e);
                pastePadded(b, u, region);
            } else if (ringCheck(d, e, parameter.minRadius)) {
                e.center += shift;
                result.ellipses.push_back(e);
                pastePadded(d, u, region);
            } else {
                cv::Mat half;
                d.convertTo(half, CV_8U, 0.5);
                pastePadded(half, u, region);
            }
        }
        g = u;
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
