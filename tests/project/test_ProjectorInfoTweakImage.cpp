/*
 * Compares the directional tweak picture with a second, plain C++ calculation of each pixel, over
 * several picture sizes and two gammas. Each colour has its own grid, read by angle around the
 * picture's centre and by distance from it. A second test uses grids of one cell, for which the
 * whole picture must have a single colour that can be worked out by hand.
 */
#include "core/blending/BrightAdjustGrid.h"
#include "core/project/ProjectorInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Sets the fields directly, so the caller must supply exactly columns * rows values, row after
// row.
BrightAdjustGrid grid(int columns, int rows, std::vector<double> values)
{
    BrightAdjustGrid g;
    g.columns = columns;
    g.rows = rows;
    g.fadeValues = std::move(values);
    return g;
}

// One channel of one pixel, written out from the definition: positions i / (n - 1), where a lone
// pixel sits at 0, angle and distance from the centre, the grid read with clamped neighbours.
int expectedChannel(const BrightAdjustGrid& g, int i, int j, int width, int height, double gamma)
{
    const double a = height > 1 ? double(i) / (height - 1) : 0.0;
    const double c = width > 1 ? double(j) / (width - 1) : 0.0;
    // The vertical offset is the second argument, so angle 0 points straight down and a quarter
    // turn points right. atan2 returns negative angles for the left half; adding a full turn
    // brings them into the range 0 to 1 after the division, for example 0.75 straight left.
    double t = std::atan2(c - 0.5, a - 0.5);
    if (t < 0)
        t += kTwoPi;
    t /= kTwoPi;
    // Doubling makes the distance 1 at the middle of an edge and about 1.41 in a corner.
    const double d = 2 * std::sqrt((0.5 - c) * (0.5 - c) + (0.5 - a) * (0.5 - a));
    const double x = t * (g.columns - 1);
    const double y = d * (g.rows - 1);
    const auto clampIndex = [](int k, int n) { return std::min(std::max(k, 0), n - 1); };
    const int c0 = clampIndex(int(x), g.columns), c1 = std::min(int(x) + 1, g.columns - 1);
    // In a corner with 3 rows, y is about 2.83: both neighbours are held at row 2, so the fraction
    // 0.83 blends that row with itself and nothing is read past the end.
    const int r0 = clampIndex(int(y), g.rows), r1 = std::min(int(y) + 1, g.rows - 1);
    const double fx = x - std::floor(x), fy = y - std::floor(y);
    const auto v = [&](int r, int col) { return g.fadeValues[size_t(r * g.columns + col)]; };
    const double value = std::pow(
        (v(r0, c0) * (1 - fy) + v(r1, c0) * fy) * (1 - fx) + (v(r0, c1) * (1 - fy) + v(r1, c1) * fy) * fx,
        1.0 / gamma);
    // The cast drops the fraction and the mask keeps the low byte, so a value of 1.2 would give
    // 306 and then 50.
    return int(value * 255) & 255;
}

} // namespace

// Thin pictures (one row or one column) put the lone coordinate at 0 instead of dividing 0 by 0; every
// value is well above 0, so a NaN could not pass for a right answer.
TEST(ProjectorInfoTweakImage, MatchesTheDefinitionIncludingThinPictures)
{
    ProjectorInfo info;
    info.setDirectionalTweakR(
        grid(4, 3, { 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.35, 0.45, 0.55, 0.65, 0.75 }));
    info.setDirectionalTweakG(grid(2, 2, { 0.2, 0.4, 0.6, 0.8 }));
    info.setDirectionalTweakB(grid(3, 4, { 1, 0.95, 0.9, 0.85, 0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5, 0.45 }));
    struct Size
    {
        int width, height;
    };
    // One column, one row and one pixel are the thin cases; 2 by 2 consists of corners only, with
    // distances past 1; 13 by 10 covers ordinary pixels between grid points.
    for (const Size size : { Size { 1, 7 }, Size { 9, 1 }, Size { 1, 1 }, Size { 2, 2 }, Size { 13, 10 } })
        for (double gamma : { 1.0, 2.2 }) {
            const QImage image = info.getDirectionalTweakImage(size.width, size.height, gamma);
            ASSERT_EQ(image.width(), size.width);
            ASSERT_EQ(image.height(), size.height);
            EXPECT_EQ(image.format(), QImage::Format_ARGB32);
            for (int i = 0; i < size.height; ++i)
                for (int j = 0; j < size.width; ++j) {
                    const QRgb p = image.pixel(j, i);
                    const std::string where = std::to_string(size.width) + "x" + std::to_string(size.height)
                        + " pixel (" + std::to_string(j) + ", " + std::to_string(i) + ") gamma "
                        + std::to_string(gamma);
                    EXPECT_EQ(qAlpha(p), 255) << where;
                    // Takes the grid back from the record, so the expectation follows what the
                    // setter actually stored.
                    EXPECT_EQ(qRed(p),
                        expectedChannel(info.getDirectionalTweakR(), i, j, size.width, size.height, gamma))
                        << where;
                    EXPECT_EQ(qGreen(p),
                        expectedChannel(info.getDirectionalTweakG(), i, j, size.width, size.height, gamma))
                        << where;
                    EXPECT_EQ(qBlue(p),
                        expectedChannel(info.getDirectionalTweakB(), i, j, size.width, size.height, gamma))
                        << where;
                }
        }
}

TEST(ProjectorInfoTweakImage, UniformGridsGiveAUniformPicture)
{
    ProjectorInfo info;
    info.setDirectionalTweakR(grid(1, 1, { 0.5 }));
    info.setDirectionalTweakG(grid(1, 1, { 1.0 }));
    info.setDirectionalTweakB(grid(1, 1, { 0.25 }));
    for (int width : { 1, 6 })
        for (int height : { 1, 5 }) {
            const QImage image = info.getDirectionalTweakImage(width, height, 1.0);
            for (int i = 0; i < height; ++i)
                for (int j = 0; j < width; ++j)
                    EXPECT_EQ(image.pixel(j, i), qRgba(127, 255, 63, 255))
                        << width << "x" << height << " (" << j << ", " << i << ")";
        }
    const QImage gamma2 = info.getDirectionalTweakImage(3, 3, 2.0);
    // Gamma 2 takes the square root before scaling: 0.5 becomes 0.707 and gives 180, and 0.25
    // becomes 0.5 and gives 127.
    EXPECT_EQ(qRed(gamma2.pixel(1, 1)), int(std::sqrt(0.5) * 255));
    EXPECT_EQ(qBlue(gamma2.pixel(0, 2)), 127);

    EXPECT_TRUE(info.getDirectionalTweakImage(0, 5, 1.0).isNull());
}
