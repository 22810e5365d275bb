/*
 * Checks the marker search that works on the difference of an on and an off picture inside the
 * marker's window. Each test places a window with around, runs calc and reads the measured centre
 * from the same marker, where NaN means not found. The tests cover accuracy on randomly placed
 * discs, windows that yield nothing, and the rounding and clipping of the window at the picture
 * edge.
 */
#include "core/structuredlight/ImagingFindMarkerBinary.h"

#include "core/structuredlight/Marker.h"
#include "tests/common/TestUtil.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

const cv::Size kBinarySize(200, 160);

// Only whole pixels go into the position, so the search starts up to half a pixel off even without
// an added shift. The measured centre is left as Marker's constructor sets it.
Marker around(double x, double y, int sx, int sy)
{
    Marker m;
    m.x = int(std::lround(x));
    m.y = int(std::lround(y));
    m.sx = sx;
    m.sy = sy;
    return m;
}

} // namespace

TEST(ImagingFindMarkerBinary, SubPixelCentresOfRenderedDiscs)
{
    std::mt19937 random(15);
    // Centres keep 30 pixels from the border. With a shift of 3 and half a window of 15, the
    // window lies wholly inside the picture and still holds the whole disc of radius 5.
    std::uniform_real_distribution<double> px(30.0, 170.0), py(30.0, 130.0), shift(-3.0, 3.0);
    const cv::Mat off(kBinarySize, CV_8UC1, cv::Scalar(40));
    double worst = 0.0;
    for (int i = 0; i < 200; ++i) {
        const cv::Point2d c(px(random), py(random));
        const cv::Mat on = markerscene::disc(kBinarySize, c, 5.0, 40, 220);
        Marker m = around(c.x + shift(random), c.y + shift(random), 30, 30);
        ImagingFindMarkerBinary(on, off, 30).calc(m);
        // Must come before the maximum: std::max(worst, NaN) returns worst, so a missed disc would
        // otherwise go unnoticed.
        ASSERT_FALSE(std::isnan(m.mx)) << i;
        worst = std::max(worst, std::hypot(m.mx - c.x, m.my - c.y));
    }
    RecordProperty("worst_px", std::to_string(worst));
    EXPECT_LE(worst, 0.3);
}

TEST(ImagingFindMarkerBinary, WindowsThatAreNotSearched)
{
    const cv::Point2d c(100.3, 80.6);
    const cv::Mat on = markerscene::disc(kBinarySize, c, 5.0, 40, 220);
    const cv::Mat off(kBinarySize, CV_8UC1, cv::Scalar(40));
    struct Case
    {
        const char* name;
        Marker marker;
        bool message; // "found no Marker."
    };
    // Windows without any area end silently; those that are searched in vain report a message. The
    // 8 × 8 window covers columns 96 to 103 and rows 76 to 83, nearly all inside the disc, so more
    // than half of it is set. The 20 × 20 window ends at column 39, far left of the disc.
    const Case cases[] = {
        { "no width", around(100, 80, 0, 30), false },
        { "no height", around(100, 80, 30, 0), false },
        { "wholly outside", around(-40, 80, 30, 30), false },
        { "half or more set", around(100, 80, 8, 8), true },
        { "nothing set", around(30, 30, 20, 20), true },
    };
    for (const Case& k : cases) {
        MessageCatcher catcher;
        Marker m = k.marker;
        ImagingFindMarkerBinary(on, off, 30).calc(m);
        EXPECT_TRUE(std::isnan(m.mx) && std::isnan(m.my)) << k.name;
        EXPECT_EQ(catcher.contains("found no Marker."), k.message) << k.name;
    }
}

TEST(ImagingFindMarkerBinary, WindowRoundsTiesToEvenAndClipsAtThePicture)
{
    const cv::Mat off(kBinarySize, CV_8UC1, cv::Scalar(0));
    cv::Mat on = off.clone();
    // The row comes first, so this is x = 8, y = 50. A single lit pixel makes the centre exactly
    // that pixel, which allows the exact comparison below.
    on.at<uchar>(50, 8) = 255;
    // 11 − 2.5 = 8.5 rounds to 8: the window starts at the lit column.
    Marker m = around(11, 50, 5, 5);
    ImagingFindMarkerBinary(on, off, 30).calc(m);
    EXPECT_DOUBLE_EQ(m.mx, 8.0);
    EXPECT_DOUBLE_EQ(m.my, 50.0);
    // 13 − 2.5 = 10.5 rounds to 10: the lit column is left of the window.
    Marker n = around(13, 50, 5, 5);
    ImagingFindMarkerBinary(on, off, 30).calc(n);
    EXPECT_TRUE(std::isnan(n.mx));

    // A disc at the left edge under a window reaching past it is still found.
    const cv::Point2d c(4.2, 60.4);
    const cv::Mat edge = markerscene::disc(kBinarySize, c, 3.5, 40, 220);
    // The window would run from -13 to 17 and is cut at 0; the disc, about 0.7 to 7.7, lies within
    // what remains.
    Marker e = around(2, 60, 30, 30);
    ImagingFindMarkerBinary(edge, cv::Mat(kBinarySize, CV_8UC1, cv::Scalar(40)), 30).calc(e);
    EXPECT_NEAR(e.mx, c.x, 0.5);
    EXPECT_NEAR(e.my, c.y, 0.5);

    // The last column is never part of a window.
    cv::Mat last = off.clone();
    last.col(kBinarySize.width - 1).setTo(255);
    // Around 195 the window would run from 185 to 205, but it stops before column 199, the only
    // lit one.
    Marker l = around(kBinarySize.width - 5, 80, 20, 20);
    ImagingFindMarkerBinary(last, off, 30).calc(l);
    EXPECT_TRUE(std::isnan(l.mx));
}
