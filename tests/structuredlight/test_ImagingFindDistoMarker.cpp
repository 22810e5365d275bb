/*
 * Runs the spot search on single pictures and checks which spot is chosen, what is written into
 * the marker, and when the search declines. Success fills the measured centre, its rounded pixel
 * position, a 50 by 50 window and type 1, while the code set by the caller is kept. Too many
 * bright pixels or none above the threshold give false and leave the centre NaN.
 */
#include "core/structuredlight/ImagingFindDistoMarker.h"

#include "core/structuredlight/Marker.h"
#include "tests/common/TestUtil.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ImagingFindDistoMarker, LargestSpotWins)
{
    // The radii 2.5 and 5 give areas of about 20 and 79 pixels, together far below one percent of
    // the 32000 in the picture, so both spots reach the size comparison.
    const cv::Point2d small(40.3, 50.6), large(150.7, 90.2);
    cv::Mat image = markerscene::render({ 200, 160 }, 0, 220, [&](double x, double y) {
        return std::hypot(x - small.x, y - small.y) <= 2.5 || std::hypot(x - large.x, y - large.y) <= 5.0;
    });
    Marker m;
    m.code = 12;
    ASSERT_TRUE(ImagingFindDistoMarker(30).findMarker(m, image));
    EXPECT_EQ(m.code, 12);
    EXPECT_EQ(m.type, 1);
    EXPECT_NEAR(m.mx, large.x, 0.3);
    EXPECT_NEAR(m.my, large.y, 0.3);
    EXPECT_EQ(m.x, int(std::nearbyint(m.mx)));
    EXPECT_EQ(m.y, int(std::nearbyint(m.my)));
    EXPECT_EQ(m.sx, 50);
    EXPECT_EQ(m.sy, 50);
}

TEST(ImagingFindDistoMarker, ShareOfActivePixelsEitherSideOfOnePercent)
{
    // One percent of 100 × 100 pixels is 100. The 9 × 11 block has 99 and is still searched; the
    // 10 × 10 block reaches the limit and is refused with a message.
    for (const int bright : { 99, 100 }) {
        cv::Mat image(100, 100, CV_8UC1, cv::Scalar(0));
        image(bright == 99 ? cv::Rect(40, 40, 9, 11) : cv::Rect(40, 40, 10, 10)).setTo(200);
        MessageCatcher catcher;
        Marker m;
        EXPECT_EQ(ImagingFindDistoMarker(30).findMarker(m, image), bright == 99) << bright;
        EXPECT_EQ(catcher.contains("Too many active pixels in image."), bright == 100) << bright;
        if (bright == 100) {
            EXPECT_TRUE(std::isnan(m.mx));
        }
    }
}

TEST(ImagingFindDistoMarker, SpotBelowTheThresholdIsNoSpot)
{
    cv::Mat image(100, 100, CV_8UC1, cv::Scalar(0));
    // 29 is one grey level below the threshold of 30.
    image(cv::Rect(40, 40, 6, 6)).setTo(29);
    Marker m;
    EXPECT_FALSE(ImagingFindDistoMarker(30).findMarker(m, image));
    EXPECT_EQ(m.type, 0);
    EXPECT_TRUE(std::isnan(m.mx));
}
