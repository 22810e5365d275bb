/*
 * Simulates a stripe scan in memory. Each pattern is drawn as a projector image, warped through
 * the camera's homography, averaged down, blurred and made noisy, and collected in a StripeScan; a
 * second step subtracts black and puts the frames into a GraycodeStripes object. That step needs
 * the projector size, line width and code type the scan was rendered with. Index 0 of the
 * two-element arrays stands for rows and index 1 for columns throughout. The last function is
 * independent of the rendering: it turns decoded row and column maps into one mean camera position
 * per code pair by slow, direct grouping.
 */
#include "tests/common/StripeScene.h"

#include "core/structuredlight/GraycodeStripes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <map>

cv::Matx33d tiltedView(cv::Size projector, cv::Size camera)
{
    // Both corner lists run top left, top right, bottom right, bottom left; the transform pairs
    // them by index, so reordering one list alone would fold or mirror the view.
    const std::vector<cv::Point2f> from { { 0, 0 }, { float(projector.width), 0 },
        { float(projector.width), float(projector.height) }, { 0, float(projector.height) } };
    const float w = float(camera.width), h = float(camera.height);
    const std::vector<cv::Point2f> to { { 0.08f * w, 0.12f * h }, { 0.93f * w, 0.06f * h },
        { 0.89f * w, 0.90f * h }, { 0.05f * w, 0.83f * h } };
    return cv::Matx33d(cv::getPerspectiveTransform(from, to));
}

cv::Mat renderFrame(const cv::Mat& projectorImage, const StripeCamera& camera, unsigned frameSeed)
{
    // Values below 1 count as 1, so the fine image never gets an empty size.
    const int s = std::max(camera.supersample, 1);
    // Sub-sample centre k of camera pixel u sits at camera coordinate u + (k + 0.5) / s − 0.5.
    const cv::Matx33d toFine(s, 0, 0.5 * s - 0.5, 0, s, 0.5 * s - 0.5, 0, 0, 1);
    // With s = 2, camera pixel 10 maps to 2 * 10 + 0.5 = 20.5, midway between its fine samples 20
    // and 21. Nearest-neighbour sampling copies projector values unmixed, so grey edges come from
    // the averaging below.
    cv::Mat lit;
    cv::warpPerspective(projectorImage, lit, toFine * camera.projectorToCamera,
        cv::Size(camera.size.width * s, camera.size.height * s), cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    cv::Mat frame;
    // 0 becomes 20 and 255 becomes 220. Floating point keeps blur and noise free of rounding until
    // the end.
    lit.convertTo(frame, CV_32F, 200.0 / 255.0, 20.0);
    // Area averaging gives partial coverage: with s = 2 and two of four samples lit, the pixel is
    // (220 + 220 + 20 + 20) / 4 = 120.
    if (s > 1)
        cv::resize(frame, frame, camera.size, 0, 0, cv::INTER_AREA);
    if (camera.blurSigma > 0)
        cv::GaussianBlur(frame, frame, cv::Size(0, 0), camera.blurSigma);
    if (camera.noiseSigma > 0) {
        cv::Mat noise(frame.size(), CV_32F);
        // The same camera seed and frame number repeat the same noise, while frames of one scan
        // differ from each other.
        cv::RNG rng(camera.seed * 7919u + frameSeed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, camera.noiseSigma);
        frame += noise;
    }
    cv::Mat out;
    // The conversion rounds and clamps to 0..255, so strong noise cannot wrap around.
    frame.convertTo(out, CV_8U);
    return out;
}

namespace {

// Direction 0 looks the plane up by y and gives horizontal bands, direction 1 by x and gives
// vertical ones. The plane needs an entry for each row or column.
cv::Mat planeImage(const std::vector<bool>& plane, int direction, cv::Size projector, bool negate)
{
    cv::Mat image(projector, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < projector.height; ++y)
        for (int x = 0; x < projector.width; ++x) {
            const bool lit = plane[size_t(direction == 0 ? y : x)] != negate;
            image.at<uchar>(y, x) = lit ? 255 : 0;
        }
    return image;
}

} // namespace

StripeScan renderStripeScan(
    cv::Size projector, int lineWidth, int codeType, bool withInverse, const StripeCamera& camera)
{
    GraycodeStripes layout;
    layout.setParameter({ projector.height, projector.width }, lineWidth, codeType);
    StripeScan scan;
    unsigned frameSeed = 0;
    // Black and white take frame numbers 0 and 1. Captured inverses use up numbers too, so
    // switching them on changes the noise of the planes that follow.
    scan.black = renderFrame(cv::Mat(projector, CV_8UC1, cv::Scalar(0)), camera, frameSeed++);
    scan.white = renderFrame(cv::Mat(projector, CV_8UC1, cv::Scalar(255)), camera, frameSeed++);
    for (int d = 0; d < 2; ++d) {
        const int length = d == 0 ? projector.height : projector.width;
        const int n = int(layout.usedBits[d]);
        // Planes are numbered from 1 for the generator but land at index k - 1.
        for (int k = 1; k <= n; ++k) {
            const std::vector<bool> plane = codeType == 1
                ? GraycodeStripes::graycodeVector_XOR04(length, k, n)
                : GraycodeStripes::graycodeVector(length, k);
            scan.frames[d].push_back(
                renderFrame(planeImage(plane, d, projector, false), camera, frameSeed++));
            if (withInverse)
                scan.inverses[d].push_back(
                    renderFrame(planeImage(plane, d, projector, true), camera, frameSeed++));
        }
    }
    return scan;
}

void loadScan(
    GraycodeStripes& stripes, const StripeScan& scan, cv::Size projector, int lineWidth, int codeType)
{
    stripes.setParameter({ projector.height, projector.width }, lineWidth, codeType);
    stripes.buildProjection({ 25, 15 });
    // Saturating subtraction: a pixel that noise left darker than black, say 18 against 20,
    // becomes 0 rather than 254.
    cv::subtract(scan.white, scan.black, stripes.whiteImage);
    stripes.blackImage = scan.black;
    for (int d = 0; d < 2; ++d) {
        // Cleared first, so loading another scan into the same object does not append to the old
        // planes.
        stripes.stripeImages[d].clear();
        stripes.inverseImages[d].clear();
        for (size_t k = 0; k < scan.frames[d].size(); ++k) {
            cv::Mat stripe, inverse;
            cv::subtract(scan.frames[d][k], scan.black, stripe);
            // White already has black removed here: a lit pixel gives 200 - 200 = 0 and a dark one
            // 200 - 0 = 200.
            if (scan.inverses[d].empty())
                cv::subtract(stripes.whiteImage, stripe, inverse);
            else
                cv::subtract(scan.inverses[d][k], scan.black, inverse);
            stripes.stripeImages[d].push_back(stripe);
            stripes.inverseImages[d].push_back(inverse);
        }
    }
}

std::vector<cv::Vec2f> literalEvaluate(
    const cv::Mat& rowMap, const cv::Mat& columnMap, uint32_t cloudWidth, uint32_t cloudHeight)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<cv::Vec2f> cloud(size_t(cloudWidth) * cloudHeight, cv::Vec2f(nan, nan));
    std::map<std::pair<int, int>, std::vector<cv::Vec2d>> keyed;
    // x is the outer loop because the list order decides which pixel starts a group, and so which
    // group wins a tie.
    for (int x = 0; x < columnMap.cols; ++x)
        for (int y = 0; y < columnMap.rows; ++y) {
            const int c = columnMap.at<uint16_t>(y, x);
            const int r = rowMap.at<uint16_t>(y, x);
            if (c == 0 || r == 0 || c > int(cloudWidth) || r > int(cloudHeight))
                continue;
            keyed[{ c, r }].emplace_back(x, y);
        }
    for (auto& entry : keyed) {
        std::vector<cv::Vec2d> remaining = entry.second;
        std::vector<cv::Vec2d> bestGroup;
        while (!remaining.empty()) {
            std::vector<cv::Vec2d> group { remaining.front() };
            remaining.erase(remaining.begin());
            bool grown = true;
            // Passes repeat until one adds nothing, since a pixel that joins late may touch one
            // that was passed over earlier. Diagonal neighbours count as touching.
            while (grown) {
                grown = false;
                // The index stays put after an erase, because the next pixel has moved into that
                // place.
                for (size_t i = 0; i < remaining.size();) {
                    bool near = false;
                    for (const cv::Vec2d& m : group)
                        if (std::abs(int(remaining[i][0] - m[0])) <= 1
                            && std::abs(int(remaining[i][1] - m[1])) <= 1) {
                            near = true;
                            break;
                        }
                    if (near) {
                        group.push_back(remaining[i]);
                        remaining.erase(remaining.begin() + long(i));
                        grown = true;
                    } else {
                        ++i;
                    }
                }
            }
            if (group.size() > bestGroup.size())
                bestGroup = group;
        }
        double sx = 0, sy = 0;
        for (const cv::Vec2d& p : bestGroup) {
            sx += p[0];
            sy += p[1];
        }
        // Codes start at 1: column 3, row 2 in a cloud 10 wide lands at (2 - 1) * 10 + 2 = 12. The
        // divisor is at least 1, as a key exists once a pixel has been added.
        cloud[size_t(entry.first.second - 1) * cloudWidth + size_t(entry.first.first - 1)]
            = cv::Vec2f(float(sx / double(bestGroup.size())), float(sy / double(bestGroup.size())));
    }
    return cloud;
}
