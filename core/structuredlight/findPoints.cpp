/*
 * Finds the centres of projected dots in camera pictures. The mode picks the detector; the ones
 * here separate bright dots from the background, trace their outlines, drop those of unsuitable
 * size and take the centres of fitted ellipses. One variant refines each dot by a graph cut on the
 * thread pool before its centre is taken. The helpers in the namespace do the shared steps. The
 * detectors here return their working images even when they find too many contours, so a failed
 * run can still be inspected.
 */
#include "core/structuredlight/findPoints.h"

#include "core/structuredlight/Imaging.h"

#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"

#include <QDir>
#include <QtConcurrent>

#include <opencv2/imgproc.hpp>

#include <mutex>

namespace dotdetection {

// Mixes both pictures by weight: a dot pixel of 200 over a black level of 20 gives 110 at 50
// percent and 65 at 25 percent.
cv::Mat averageImage(const cv::Mat& points, const cv::Mat& black, int dynamicBrightness)
{
    const double w = (dynamicBrightness < 1 ? 50 : dynamicBrightness) / 100.0;
    cv::Mat average;
    cv::addWeighted(points, w, black, 1.0 - w, 0.0, average, CV_8U);
    return average;
}

// The contour limit is twice the expected number: with 100 expected, 200 contours pass and 201
// fail, leaving the list empty. With 0 or less expected, a single contour is too many. Both radius
// limits are exclusive, measured on the smallest enclosing circle.
bool filterContours(
    const cv::Mat& binary, std::vector<Contour>& contours, unsigned minRadius, int maxRadius, int expected)
{
    contours.clear();
    cv::Mat blurred;
    // Contour search treats every non-zero pixel as foreground, and one white pixel among nine
    // still gives 255 / 9 ≈ 28. The blur therefore widens each blob by about a pixel and joins
    // blobs that nearly touch.
    cv::blur(binary, blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    std::vector<Contour> found;
    cv::findContours(blurred, found, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    if (found.size() > 2 * size_t(std::max(expected, 0))) {
        qCWarning(lcStructuredLight) << "Too many contours detected. Change recognition parameter.";
        return false;
    }
    for (Contour& contour : found) {
        cv::Point2f centre;
        float r = 0;
        cv::minEnclosingCircle(contour, centre, r);
        if (r > float(minRadius) && r < float(maxRadius))
            contours.push_back(std::move(contour));
    }
    return true;
}

// The generator is shared by all calls, so the colours go on from one detection to the next; the
// lock lets several threads draw from it. Separate statements fix the order in which the channels
// are drawn.
cv::Scalar nextColour()
{
    static std::mutex mutex;
    static cv::RNG generator(12345);
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned b = generator.next() % 255;
    const unsigned g = generator.next() % 255;
    const unsigned r = generator.next() % 255;
    return cv::Scalar(b, g, r);
}

// OpenCV's fit throws on fewer than five points, so short contours are refused first and leave the
// ellipse untouched.
bool fitEllipse(const Contour& contour, cv::RotatedRect& ellipse)
{
    if (contour.size() < 5)
        return false;
    ellipse = cv::fitEllipse(contour);
    return true;
}

// Blackens the image in place, so callers must pass a matrix that does not share pixels with the
// caller's pictures. An empty mask or one of another size leaves the image as it is.
void applyMask(cv::Mat& image, const cv::Mat& mask)
{
    if (mask.empty())
        return;
    if (mask.size() != image.size()) {
        qCWarning(lcStructuredLight).noquote()
            << "Mask resolution does not match image resolution and will be "
               "discarded. \nPlease regenerate or delete Mask.";
        return;
    }
    image.setTo(0, mask == 0);
}

// The region has the contour box's corner but is 6 pixels wider and higher; the cut starts 3
// pixels further left and up, which gives a margin of 3 on each side. For a region at x = 10,
// image column 7 lands in column 0 and column 10 in column 3. What lies outside the image stays 0.
cv::Mat cutPadded(const cv::Mat& image, const cv::Rect& region)
{
    cv::Mat out = cv::Mat::zeros(region.size(), image.type());
    const cv::Rect inImage = (region - cv::Point(3, 3)) & cv::Rect(0, 0, image.cols, image.rows);
    image(inImage).copyTo(out(inImage + cv::Point(3, 3) - region.tl()));
    return out;
}

// The reverse of cutPadded: writes the part back with the same shift of 3, margin included, and
// drops what lies outside the image.
void pastePadded(const cv::Mat& part, cv::Mat& image, const cv::Rect& region)
{
    const cv::Rect inImage = (region - cv::Point(3, 3)) & cv::Rect(0, 0, image.cols, image.rows);
    part(inImage + cv::Point(3, 3) - region.tl()).copyTo(image(inImage));
}

void writeDebug(bool debug, const QString& folder, const char* name, const cv::Mat& image)
{
    if (debug)
        ImagingTools::imWrite(QDir(folder).filePath(QString::fromLatin1(name)), image);
}

} // namespace dotdetection

using namespace dotdetection;

namespace {

detectionResult classicDot(const QString& folder, const detectionImages& images,
    const detectionParameter& parameter, int expected, bool debug)
{
    qCDebug(lcStructuredLight) << "FindPoints version ext 0.6";
    detectionResult result;
    // A copy, because the mask is about to be written into it.
    cv::Mat d = images.points.clone();
    applyMask(d, images.mask);
    writeDebug(debug, folder, "ImageAllPoints_kor.jpg", d);
    const cv::Mat a = averageImage(d, images.black, parameter.dynamicBrightness);
    writeDebug(debug, folder, "ImageAverage.jpg", a);

    cv::Mat b = Imaging::aboveAverage(d, a, parameter.binThreshold);
    writeDebug(debug, folder, "imageBinar.jpg", b);

    if (parameter.filter < 3 || parameter.filter % 2 == 0)
        qCWarning(lcStructuredLight).noquote() << QStringLiteral(
            "The adaptive threshold cannot use the block size FILTER = %1: it must be odd and "
            "at least 3.")
                                                      .arg(parameter.filter);
    Imaging::smoothBinary(b, int(parameter.filter));
    // Kept apart as the binary image of the result, while b goes on into the contour search.
    const cv::Mat c = b.clone();
    writeDebug(debug, folder, "imageBinar_0.jpg", c);

    std::vector<Contour> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(b, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    writeDebug(debug, folder, "imageBinar_1.jpg", b);

    // Every drawn pixel holds one contour's colour, so drawing each contour in the grey of its colour
    // gives the grey conversion of the colour drawing; the colour one is only drawn for the debug file.
    cv::Mat drawing = debug ? cv::Mat::zeros(b.size(), CV_8UC3) : cv::Mat();
    cv::Mat g = cv::Mat::zeros(b.size(), CV_8UC1);
    for (size_t i = 0; i < contours.size(); ++i) {
        const cv::Scalar colour = nextColour();
        cv::Mat grey;
        // Sending a single pixel through cvtColor gives exactly the weights and rounding that
        // converting the whole drawing would.
        cv::cvtColor(cv::Mat(1, 1, CV_8UC3, colour), grey, cv::COLOR_RGB2GRAY);
        cv::drawContours(g, contours, int(i), cv::Scalar(grey.at<uchar>(0, 0)), 2, cv::LINE_8, hierarchy, 0);
        if (debug)
            cv::drawContours(drawing, contours, int(i), colour, 2, cv::LINE_8, hierarchy, 0);
    }
    writeDebug(debug, folder, "contours.jpg", drawing);

    // Tested only after drawing, so the contour image is filled even when detection gives up.
    if (contours.size() > 2 * size_t(std::max(expected, 0))) {
        qCWarning(lcStructuredLight) << "Too many contours detected. Change recognition parameter.";
        writeDebug(debug, folder, "ImageMarker.jpg", a);
        result.success = false;
    } else {
        for (const Contour& contour : contours) {
            cv::Point2f centre;
            float r = 0;
            cv::minEnclosingCircle(contour, centre, r);
            cv::RotatedRect e;
            // The radius limits are inclusive here, unlike in filterContours.
            if (r >= float(parameter.minRadius) && r <= float(parameter.maxRadius) && fitEllipse(contour, e))
                result.points.emplace_back(e.center.x, e.center.y);
        }
        // Success only means that the number of contours was acceptable; the list of points may be
        // empty.
        result.success = true;
    }
    result.images = { images.black, d, c, a, g };
    return result;
}

// One dot refined by graph-cut segmentation of its neighbourhood; false when it does not come out as
// exactly one blob.
bool segmentDot(const cv::Mat& h, const Contour& contour, unsigned minRadius, cv::RotatedRect& out)
{
    const cv::Rect box = cv::boundingRect(contour);
    // Only the size grows here; cutPadded adds the shift that centres the box in the region.
    const cv::Rect region(box.x, box.y, box.width + 6, box.height + 6);
    cv::RotatedRect e;
    if (!fitEllipse(contour, e))
        return false;
    // The centre in the region's own coordinates: an ellipse at x = 20 in a box starting at 10
    // lies at 13.
    const cv::Point centre(cvRound(e.center.x - box.x + 3), cvRound(e.center.y - box.y + 3));
    // The starting guess for the graph cut, painted from the outside in, each step over the last:
    // a one-pixel frame of certain background, the inside as probable foreground and a disc of
    // minRadius as certain foreground.
    cv::Mat mask(region.size(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    cv::rectangle(
        mask, cv::Rect(1, 1, region.width - 2, region.height - 2), cv::Scalar(cv::GC_PR_FGD), cv::FILLED);
    cv::circle(mask, centre, int(minRadius), cv::Scalar(cv::GC_FGD), cv::FILLED);
    cv::Mat colour, background, foreground;
    cv::cvtColor(cutPadded(h, region), colour, cv::COLOR_GRAY2BGR);
    // The graph cut seeds its colour models from the thread's generator; a fixed start per dot keeps a
    // dot's outcome independent of which worker takes it and of what ran there before.
    cv::theRNG().state = 0xffffffff;
    cv::grabCut(colour, mask, cv::Rect(), background, foreground, 3, cv::GC_INIT_WITH_MASK);
    // Certain background is already 0, so clearing the probable background leaves only foreground
    // labels non-zero.
    mask.setTo(0, mask == cv::GC_PR_BGD);
    cv::Mat blob;
    // The remaining labels 1 and 3 both become 255, the latter by saturation (3 × 255 = 765).
    mask.convertTo(blob, CV_8U, 255);
    cv::blur(blob, blob, cv::Size(3, 3));
    std::vector<Contour> found;
    cv::findContours(blob, found, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    // Drops specks. What remains has at least 20 points, enough for the ellipse fit.
    found.erase(std::remove_if(found.begin(), found.end(), [](const Contour& c) { return c.size() < 20; }),
        found.end());
    if (found.size() != 1 || !fitEllipse(found.front(), out))
        return false;
    // Back to camera pixels, undoing the shift: 13 in the region becomes 13 + 10 - 3 = 20.
    out.center += cv::Point2f(float(box.x - 3), float(box.y - 3));
    return true;
}

detectionResult modernDot(const QString& folder, const detectionImages& images,
    const detectionParameter& parameter, int expected, bool debug, bool segment)
{
    qCDebug(lcStructuredLight) << "Varoruvuv 1.14137";
    detectionResult result;
    // Made from the unmasked pictures, so the average image also covers what the mask excludes
    // from detection.
    const cv::Mat f = averageImage(images.points, images.black, parameter.dynamicBrightness);
    cv::Mat h;
    // The difference goes into a new matrix, so masking and blurring it leave the caller's
    // pictures alone. In 8 bits, pixels darker than the black picture become 0.
    cv::subtract(images.points, images.black, h);
    applyMask(h, images.mask);
    cv::blur(h, h, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    cv::Mat e;
    cv::threshold(h, e, parameter.binThreshold, 255, cv::THRESH_BINARY);
    // Opening removes spots too small to hold the 5 × 5 ellipse and largely keeps the shape of
    // bigger ones.
    cv::morphologyEx(e, e, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)),
        cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    writeDebug(debug, folder, "imageBinar_0.jpg", e);
    writeDebug(debug, folder, "ImageAverage.jpg", f);
    cv::Mat v = cv::Mat::zeros(images.points.size(), CV_8UC3);

    std::vector<Contour> kept;
    // On too many contours the points stay empty, success stays false and v stays black.
    if (filterContours(e, kept, parameter.minRadius, parameter.maxRadius, expected)) {
        if (!segment) {
            for (const Contour& contour : kept) {
                cv::RotatedRect ellipse;
                if (fitEllipse(contour, ellipse))
                    result.ellipses.push_back(ellipse);
            }
            for (const Contour& contour : kept)
                cv::drawContours(v, std::vector<Contour> { contour }, 0, nextColour(), 2, cv::LINE_8);
        } else {
            // Every dot is segmented on its own, so the pool may take them in any order; the results
            // keep contour order.
            std::vector<int> indices(kept.size());
            std::iota(indices.begin(), indices.end(), 0);
            std::vector<cv::RotatedRect> refined(kept.size());
            // Workers write neighbouring entries at the same time. Each char is a separate memory
            // location, whereas vector<bool> packs several flags into one.
            std::vector<char> ok(kept.size(), 0);
            // Blocks until all dots are done, so capturing the locals by reference holds; each
            // worker writes only the entries of its own index.
            QtConcurrent::blockingMap(indices, [&](int i) {
                ok[size_t(i)] = segmentDot(h, kept[size_t(i)], parameter.minRadius, refined[size_t(i)]);
            });
            for (size_t i = 0; i < kept.size(); ++i)
                if (ok[i])
                    result.ellipses.push_back(refined[i]);
            // In this mode the contour image is the grey difference image with the ellipses drawn
            // in, not a colour drawing.
            v = h.clone();
            for (const cv::RotatedRect& ellipse : result.ellipses)
                cv::ellipse(v, ellipse, cv::Scalar(255), 1, cv::LINE_8);
        }
        writeDebug(debug, folder, "contours.jpg", v);
        for (const cv::RotatedRect& ellipse : result.ellipses)
            result.points.emplace_back(ellipse.center.x, ellipse.center.y);
        // Unlike classicDot, finding no dot counts as failure.
        result.success = !result.points.empty();
    }
    result.images = { images.black, images.points, e, f, v };
    return result;
}

} // namespace

detectionResult findPoints(
    QString folder, detectionImages images, detectionParameter const& parameter, int expected, bool debug)
{
    switch (parameter.mode) {
    case 1:
        return modernDot(folder, images, parameter, expected, debug, false);
    case 2:
        return concentricCircles(folder, images, parameter, expected, debug);
    case 3:
        return modernDot(folder, images, parameter, expected, debug, true);
    // Takes mode 0 and any number not listed above.
    default:
        return classicDot(folder, images, parameter, expected, debug);
    }
}
