/*
 * Checks that the picture helpers for adjustment grids agree with the grid class itself and with
 * fixed layout numbers. The first test fills grids with random values, renders them once through
 * the helpers and once through getImage, and compares the two pixel for pixel. The second test
 * pins the arithmetic for marker positions and preview sample counts.
 */
#include "ui/channel/AdjustGridPicture.h"

#include "core/blending/BrightAdjustGrid.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

BrightAdjustGrid randomGrid(std::mt19937& random, int columns, int rows, double low, double high)
{
    std::uniform_real_distribution<double> value(low, high);
    BrightAdjustGrid grid;
    grid.setResolution(unsigned(columns), unsigned(rows), false);
    // The loop overwrites the entries fadeValues already has, so the resolution has to be set
    // before it.
    for (double& v : grid.fadeValues)
        v = value(random);
    return grid;
}

// The table encoder and the split interpolation must give Fadeout::getImage's bytes exactly, also
// for values outside 0 ... 1 (a stored file may hold them) and for other gammas.
TEST(AdjustGridPicture, PicturesAreTheGridsOwnImagesByteForByte)
{
    struct Case
    {
        int columns, rows, width, height;
        double low, high, gamma;
    };
    const Case cases[] = {
        { 40, 40, 500, 500, 0.0, 1.0, 2.2 },
        { 3, 3, 500, 500, 0.0, 1.0, 2.2 },
        { 7, 2, 123, 77, -0.5, 1.7, 2.2 },
        { 5, 4, 60, 13, 0.0, 1.0, 1.8 },
        { 1, 3, 20, 20, 0.0, 1.0, 2.2 },
        { 2, 2, 1, 1, 0.0, 1.0, 2.2 },
    };
    // The fixed seed repeats the same values on every run. The generator runs on from case to
    // case, so a case added in the middle changes the values of those after it.
    std::mt19937 random(41);
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.columns << " x " << c.rows << " at " << c.width << " x " << c.height);
        const BrightAdjustGrid red = randomGrid(random, c.columns, c.rows, c.low, c.high);
        const BrightAdjustGrid green = randomGrid(random, c.columns, c.rows, c.low, c.high);
        const BrightAdjustGrid blue = randomGrid(random, c.columns, c.rows, c.low, c.high);
        EXPECT_EQ(adjustGridPicture::greyPicture(red, c.width, c.height, c.gamma),
            red.getImage(c.width, c.height, c.gamma));
        const QImage colour = adjustGridPicture::colourPicture(red, green, blue, c.width, c.height, c.gamma);
        const QImage r = red.getImage(c.width, c.height, c.gamma);
        const QImage g = green.getImage(c.width, c.height, c.gamma);
        const QImage b = blue.getImage(c.width, c.height, c.gamma);
        // Counting the differing pixels gives one failure per case instead of up to 250000 for a
        // 500 x 500 picture.
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                wrong += colour.pixel(x, y)
                    != qRgba(qRed(r.pixel(x, y)), qGreen(g.pixel(x, y)), qBlue(b.pixel(x, y)), 255);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(AdjustGridPicture, MarkersSpreadOverThePictureAndALoneNodeSitsAtZero)
{
    EXPECT_EQ(adjustGridPicture::markerPosition(0, 1), 0);
    // Node 1 of 3 sits at 500 / 2 = 250, and node 1 of 7 at 500 / 6 = 83.3, which becomes 83.
    EXPECT_EQ(adjustGridPicture::markerPosition(1, 3), 250);
    EXPECT_EQ(adjustGridPicture::markerPosition(2, 3), 500);
    EXPECT_EQ(adjustGridPicture::markerPosition(1, 7), 83);
    // Four samples per gap between nodes plus the closing one: 2 nodes give 4 * 1 + 1 = 5 and 15
    // give 57. For 16 nodes that would be 61, which is cut to 60.
    EXPECT_EQ(adjustGridPicture::previewSamples(2), 5);
    EXPECT_EQ(adjustGridPicture::previewSamples(15), 57);
    EXPECT_EQ(adjustGridPicture::previewSamples(16), 60);
    EXPECT_EQ(adjustGridPicture::previewSamples(1), 1);
    EXPECT_TRUE(adjustGridPicture::gradientQuads(QImage(1, 5, QImage::Format_ARGB32), 1920, 1080).empty());
}

} // namespace
