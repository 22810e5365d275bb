/*
 * Builds a synthetic picture set of 64 LEDs and has findAll locate the blobs and read each LED's
 * number from the Gray code pictures. An on and off pair shows where the LEDs are, and comparing
 * each code picture with the reference picture gives the bits of the number. The search replaces
 * the caller's marker map and empties the code and reference pictures, whether or not it succeeds,
 * so each search needs freshly filled codes.
 */
#include "core/structuredlight/ImagingFindLEDMarker.h"

#include "core/project/ImagingTools.h"
#include "core/structuredlight/Cgraycode.h"
#include "core/structuredlight/Marker.h"
#include "tests/common/TestUtil.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

const cv::Size kSize(640, 480);

// 64 LEDs on an 8 × 8 raster at sub-pixel places; code images lit per Gray bit, as the LED controller
// shows them, and the on picture with every LED lit (the only picture in which LED 0 shines).
struct LedScene
{
    std::vector<cv::Point2d> centres;
    cv::Mat on, off;
    Cgraycode codes;

    LedScene()
    {
        std::mt19937 random(64);
        std::uniform_real_distribution<double> jitter(-10.0, 10.0);
        // Neighbours are at least 55 - 20 = 35 pixels apart and the centres stay within 30 to 540
        // across and 30 to 435 down, so discs of radius 3 neither touch each other nor the border.
        for (int i = 0; i < 64; ++i)
            centres.emplace_back(40 + 70 * (i % 8) + jitter(random), 40 + 55 * (i / 8) + jitter(random));
        off = cv::Mat(kSize, CV_8UC1, cv::Scalar(20));
        on = lit([](int) { return true; });
        // The loop below relies on columnBits and codeImages as this call leaves them, so it has
        // to come first.
        codes.buildProjektion({ 64, 1 }, { 0, 0 }, { 0, 0 }, 1, { 64, 1 });
        // The Gray code of i is i ^ (i >> 1), one bit per picture. LED 5 gives 5 ^ 2 = 7 and
        // shines in pictures 0, 1 and 2; LED 0 gives 0 and stays dark in all of them.
        for (int b = 0; b < codes.columnBits; ++b)
            codes.codeImages[b] = lit([b](int i) { return ((i ^ (i >> 1)) >> b) & 1; });
        // On an LED the average is (20 + 230) / 2 = 125, which lies between lit and dark and so
        // separates the two bit values.
        codes.referenceImage = ImagingTools::calcAverageImage(on, off);
    }

    // Reads centres, so they must be filled before the first call. The background equals that of
    // the off picture, leaving the discs as the only difference.
    cv::Mat lit(const std::function<bool(int)>& shines) const
    {
        cv::Mat image(kSize, CV_8UC1, cv::Scalar(20));
        for (int i = 0; i < 64; ++i)
            if (shines(i))
                markerscene::stampDisc(image, centres[i], 3.0, 20, 230);
        return image;
    }
};

} // namespace

TEST(ImagingFindLEDMarker, SixtyFourLedsGiveCodesOneToSixtyThree)
{
    LedScene scene;
    std::map<int, Marker> markers;
    // An entry under a code that will be found again shows whether the map is rebuilt: a merge
    // would keep the old name.
    Marker stale;
    stale.code = 7;
    stale.name = "old";
    markers[7] = stale;
    ASSERT_TRUE(ImagingFindLEDMarker(30).findAll(markers, scene.on, scene.off, scene.codes));
    ASSERT_EQ(markers.size(), 63u);
    EXPECT_EQ(markers.count(0), 0u);
    double worst = 0.0;
    for (const auto& entry : markers) {
        const Marker& m = entry.second;
        worst = std::max(
            worst, std::hypot(m.mx - scene.centres[entry.first].x, m.my - scene.centres[entry.first].y));
        const cv::Point2d& c = scene.centres[entry.first];
        EXPECT_EQ(m.code, entry.first);
        EXPECT_EQ(m.type, 5);
        EXPECT_EQ(m.sx, 50);
        EXPECT_EQ(m.sy, 50);
        // The pixel position is the centre with its fraction cut off, not rounded.
        EXPECT_EQ(m.x, int(m.mx));
        EXPECT_EQ(m.y, int(m.my));
        EXPECT_TRUE(m.name.empty()) << "replaced, not merged";
        EXPECT_LE(std::hypot(m.mx - c.x, m.my - c.y), 0.3) << entry.first;
    }
    RecordProperty("worst_px", std::to_string(worst));
    EXPECT_TRUE(scene.codes.codeImages.empty());
    EXPECT_TRUE(scene.codes.referenceImage.empty());
}

TEST(ImagingFindLEDMarker, ShareOfActivePixelsEitherSideOfFivePercent)
{
    // 100 × 100 pixels: 499 bright ones are searched, 500 are too many.
    for (const int bright : { 499, 500 }) {
        cv::Mat on(100, 100, CV_8UC1, cv::Scalar(0));
        // 20 × 25 = 500 pixels are exactly five percent; darkening one corner pixel gives 499.
        on(cv::Rect(10, 10, 20, 25)).setTo(200);
        if (bright == 499)
            on.at<uchar>(10, 10) = 0;
        cv::Mat off(on.size(), CV_8UC1, cv::Scalar(0));
        Cgraycode codes;
        codes.buildProjektion({ 64, 1 }, { 0, 0 }, { 0, 0 }, 1, { 64, 1 });
        // Dark code pictures under a reference of 100 make each bit 0, so the blob reads as number
        // 0, which yields no marker.
        for (int b = 0; b < codes.columnBits; ++b)
            codes.codeImages[b] = cv::Mat(on.size(), CV_8UC1, cv::Scalar(0));
        codes.referenceImage = cv::Mat(on.size(), CV_8UC1, cv::Scalar(100));
        MessageCatcher catcher;
        std::map<int, Marker> markers;
        const bool found = ImagingFindLEDMarker(30).findAll(markers, on, off, codes);
        // True although the map stays empty: the result tells that blobs were found and evaluated,
        // not that a marker came out.
        EXPECT_EQ(found, bright == 499) << bright;
        EXPECT_EQ(catcher.contains("Too many active pixels in image. Blob detection skipped, marker "
                                   "detection not feasible."),
            bright == 500)
            << bright;
        EXPECT_TRUE(markers.empty()) << "the blob decodes to column 0";
        EXPECT_TRUE(codes.codeImages.empty());
    }
}

TEST(ImagingFindLEDMarker, NoBlobReturnsFalseAndEmptiesTheCodeImages)
{
    LedScene scene;
    std::map<int, Marker> markers;
    // With the on picture equal to the off picture there is no difference left to form a blob.
    cv::Mat dark = scene.off.clone();
    EXPECT_FALSE(ImagingFindLEDMarker(30).findAll(markers, dark, scene.off, scene.codes));
    EXPECT_TRUE(markers.empty());
    EXPECT_TRUE(scene.codes.codeImages.empty());
    EXPECT_TRUE(scene.codes.referenceImage.empty());
}
