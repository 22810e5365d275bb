/*
 * Runs the cross detector and the corner detector side by side on the same pictures and windows.
 * Both take a marker's window, search one picture and write the measured centre back into the
 * marker, or NaN when nothing is found. Random crosses measure their accuracy; flat pictures and
 * unusable windows show that an earlier result does not survive a failed search.
 */
#include "core/structuredlight/ImagingFindMarkerCross.h"

#include "core/structuredlight/ImagingFindMarkerCorner.h"
#include "core/structuredlight/Marker.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

Marker window(double x, double y, int s)
{
    Marker m;
    m.x = int(std::lround(x));
    m.y = int(std::lround(y));
    m.sx = m.sy = s;
    m.mx = m.my = 1.0; // both detectors must reset these
    return m;
}

} // namespace

TEST(ImagingFindMarkerCross, SubPixelCentresOfRenderedCrosses)
{
    const cv::Size size(160, 160);
    std::mt19937 random(3);
    // With a shift of 3 and half a window of 18, the window stays between about 29 and 131, inside
    // the 160 pixels, so clipping plays no part in the measured error.
    std::uniform_real_distribution<double> p(50.0, 110.0), shift(-3.0, 3.0);
    double worstCross = 0.0, worstCorner = 0.0;
    for (int i = 0; i < 200; ++i) {
        const cv::Point2d c(p(random), p(random));
        const cv::Mat on = markerscene::cross(size, c, 15.0, 30, 210);
        Marker m = window(c.x + shift(random), c.y + shift(random), 36);
        // Copied before either search, since calc overwrites the measured centre and both
        // detectors must start from the same state.
        Marker k = m;
        ImagingFindMarkerCross(on).calc(m);
        ImagingFindMarkerCorner(on).calc(k);
        ASSERT_FALSE(std::isnan(m.mx)) << i;
        ASSERT_FALSE(std::isnan(k.mx)) << i;
        // The corner detector answers in whole pixels, which is why its error limit is 2 pixels
        // and that of the cross detector 1.
        EXPECT_EQ(k.mx, std::floor(k.mx));
        worstCross = std::max(worstCross, std::hypot(m.mx - c.x, m.my - c.y));
        worstCorner = std::max(worstCorner, std::hypot(k.mx - c.x, k.my - c.y));
    }
    RecordProperty("worstCross_px", std::to_string(worstCross));
    EXPECT_LE(worstCross, 1.0);
    RecordProperty("worstCorner_px", std::to_string(worstCorner));
    EXPECT_LE(worstCorner, 2.0);
}

TEST(ImagingFindMarkerCross, NotFoundResetsTheMeasuredPosition)
{
    const cv::Mat flat(100, 100, CV_8UC1, cv::Scalar(120));
    struct Case
    {
        const char* name;
        cv::Mat picture;
        Marker marker;
    };
    // Each case fails for another reason: a window of full size without contrast, a window of size
    // 0, and one from 285 to 315 in a picture 100 wide.
    const Case cases[] = {
        { "flat picture", flat, window(50, 50, 30) },
        { "no window", flat, window(50, 50, 0) },
        { "outside", flat, window(300, 50, 30) },
    };
    for (const Case& c : cases) {
        Marker m = c.marker, k = c.marker;
        ImagingFindMarkerCross(c.picture).calc(m);
        ImagingFindMarkerCorner(c.picture).calc(k);
        EXPECT_TRUE(std::isnan(m.mx) && std::isnan(m.my)) << c.name;
        EXPECT_TRUE(std::isnan(k.mx) && std::isnan(k.my)) << c.name;
    }
}
