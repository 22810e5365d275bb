/*
 * Checks the ellipse search on drawn discs, on inputs where it must find nothing, and together
 * with the cross search. It reads one picture inside the marker's window and writes the centre
 * into the marker, NaN standing for no result. Since several detectors may run on one picture, the
 * tests also require its pixels to stay unchanged.
 */
#include "core/structuredlight/ImagingFindMarkerEllips.h"

#include "core/structuredlight/ImagingFindMarkerCross.h"
#include "core/structuredlight/Marker.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

TEST(ImagingFindMarkerEllips, SubPixelCentresOfRenderedDiscsLeaveThePictureAlone)
{
    const cv::Size size(160, 160);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> p(40.0, 120.0), shift(-4.0, 4.0);
    double worst = 0.0;
    for (int i = 0; i < 200; ++i) {
        const cv::Point2d c(p(random), p(random));
        cv::Mat on = markerscene::disc(size, c, 8.0, 50, 200);
        // A plain cv::Mat copy shares its pixels, so only a clone can reveal a change made by the
        // search.
        const cv::Mat before = on.clone();
        Marker m;
        m.x = int(std::lround(c.x + shift(random)));
        m.y = int(std::lround(c.y + shift(random)));
        // Half the window is 20 pixels, while shift, rounding and radius add up to at most 4 + 0.5
        // + 8 = 12.5, so the whole disc is inside.
        m.sx = m.sy = 40;
        ImagingFindMarkerEllips(on, 40.0).calc(m);
        ASSERT_FALSE(std::isnan(m.mx)) << i;
        worst = std::max(worst, std::hypot(m.mx - c.x, m.my - c.y));
        ASSERT_EQ(cv::countNonZero(on != before), 0) << i;
    }
    RecordProperty("worst_px", std::to_string(worst));
    EXPECT_LE(worst, 0.4);
}

TEST(ImagingFindMarkerEllips, FlatWindowAndNoWindowFindNothing)
{
    cv::Mat on(100, 100, CV_8UC1, cv::Scalar(90));
    Marker m;
    m.x = m.y = 50;
    m.sx = m.sy = 30;
    ImagingFindMarkerEllips(on, 40.0).calc(m);
    EXPECT_TRUE(std::isnan(m.mx));
    Marker n;
    n.x = n.y = 50;
    // The disc sits exactly at the marker's position, so only the window size, which n does not
    // set, can be the reason for finding nothing.
    ImagingFindMarkerEllips(markerscene::disc(on.size(), { 50, 50 }, 8, 50, 200), 40.0).calc(n);
    EXPECT_TRUE(std::isnan(n.mx));
}

TEST(ImagingFindMarkerEllips, EllipseThenCrossEqualsCrossAlone)
{
    const cv::Point2d c(70.4, 60.7);
    cv::Mat shared = markerscene::cross({ 140, 120 }, c, 15.0, 30, 210);
    const cv::Mat fresh = shared.clone();
    Marker e;
    e.x = 70;
    e.y = 61;
    e.sx = e.sy = 36;
    // Taken before the ellipse search writes its result into e, so both cross searches start from
    // equal markers.
    Marker crossShared = e, crossFresh = e;
    ImagingFindMarkerEllips(shared, 40.0).calc(e);
    ImagingFindMarkerCross(shared).calc(crossShared);
    ImagingFindMarkerCross(fresh).calc(crossFresh);
    // NaN is unequal to NaN, so without a found cross the comparisons below would fail even for
    // equal behaviour.
    ASSERT_FALSE(std::isnan(crossFresh.mx));
    EXPECT_EQ(crossShared.mx, crossFresh.mx);
    EXPECT_EQ(crossShared.my, crossFresh.my);
}
