/*
 * Checks two helpers that work before a marker search: one turns an on and an off picture into a
 * mask and hands back their average, the other turns a marker's position and size into a pixel
 * rectangle. The mask is tested on a drawn disc, the rectangle on a table of rounding and clipping
 * cases.
 */
#include "core/structuredlight/Imaging.h"

#include "core/project/ImagingTools.h"
#include "core/structuredlight/Marker.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

TEST(Imaging, BinarizationMarksTheMarkerAndFillsTheAverage)
{
    const cv::Size size(120, 100);
    const cv::Mat on = markerscene::disc(size, { 60.3, 50.2 }, 10.0, 40, 220);
    const cv::Mat off(size, CV_8UC1, cv::Scalar(40));
    cv::Mat average;
    // The disc differs from the off picture by 220 - 40 = 180, so a threshold of 30 marks it and
    // the 200 used further down marks nothing.
    const cv::Mat b = Imaging::binarization(30, on, off, average);
    ASSERT_EQ(b.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(average != ImagingTools::calcAverageImage(on, off)), 0);
    std::vector<cv::Point> set;
    cv::findNonZero(b, set);
    ASSERT_FALSE(set.empty());
    for (const cv::Point& p : set)
        EXPECT_LE(std::hypot(p.x - 60.3, p.y - 50.2), 14.0) << p;

    // Colour pictures give what their grey conversion gives.
    cv::Mat onColour, offColour, colourAverage;
    // All three channels receive the same grey value, so converting back to grey restores it and
    // both masks must agree pixel for pixel.
    cv::cvtColor(on, onColour, cv::COLOR_GRAY2RGB);
    cv::cvtColor(off, offColour, cv::COLOR_GRAY2RGB);
    EXPECT_EQ(cv::countNonZero(Imaging::binarization(30, onColour, offColour, colourAverage) != b), 0);

    // A threshold above every difference sets nothing.
    EXPECT_EQ(cv::countNonZero(Imaging::binarization(200, on, off, average)), 0);
}

TEST(Imaging, SearchWindow)
{
    struct Case
    {
        int x, y, sx, sy;
        cv::Rect expected;
    };
    // The start is the position minus half the size, rounded, and the end is clipped to the
    // picture size minus one. For 98 with size 10 the window would run from 93 to 103; in a
    // picture 100 wide it stops at 99, which leaves 6 columns. For 2 with size 20 it runs from -8
    // to 12 and keeps 0 to 12.
    const Case cases[] = {
        { 50, 40, 20, 10, { 40, 35, 20, 10 } },
        { 11, 20, 5, 5, { 8, 18, 5, 5 } }, // 8.5 and 17.5 to even
        { 13, 20, 5, 3, { 10, 18, 5, 3 } }, // 10.5 to 10, 18.5 to 18
        { 2, 2, 20, 20, { 0, 0, 12, 12 } },
        { 98, 78, 10, 10, { 93, 73, 6, 6 } }, // never the last column or row
        { 50, 40, 0, 10, {} },
        { -50, 40, 10, 10, {} },
    };
    for (const Case& c : cases) {
        Marker m;
        m.x = c.x;
        m.y = c.y;
        m.sx = c.sx;
        m.sy = c.sy;
        // Rectangles are equal only if all four numbers are, so an empty result must be exactly 0,
        // 0, 0, 0.
        EXPECT_EQ(Imaging::searchWindow(m, { 100, 80 }), c.expected) << c.x << "," << c.y;
    }
    Marker m;
    // A picture one column wide has nothing left once its last column is excluded.
    m.x = m.y = 0;
    m.sx = m.sy = 4;
    EXPECT_TRUE(Imaging::searchWindow(m, { 1, 80 }).empty());
}
