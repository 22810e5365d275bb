/*
 * Checks the luminance grid of a projector against a closed formula for a screen whose geometry is
 * known exactly. The fixture stores measured pairs for projector 0 only, which leaves projector 1
 * as the case without points. The tests cover the values and their order in the grid, the
 * proportionality to light output and gain, and the fallback to ones.
 */
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/MathConstants.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>

using amath::Avec3;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A flat screen whose x stretches with the pixel column: a cell's area grows with its column only.
Avec3<double> stretched(double x, double y)
{
    return Avec3<double>(1.5 * x + 0.0002 * x * x, 1000, -1.2 * y);
}

// The luminance of the cell centred on pixel column x for columns x rows cells, from the surface's
// derivatives: width 1.5 + 0.0004 x and height 1.2 millimetres per pixel.
double expectedLuminance(double brightness, double gain, int columns, int rows, double x)
{
    // The flux of one cell passes through a float, so the expected value carries the same
    // rounding. For 1000 and 9 x 9 cells it is 1000 / 8 / 8 = 15.625.
    const double flux = double(float(brightness / (columns - 1) / (rows - 1)));
    // Dividing by 1e6 turns square millimetres into square metres. For 9 x 9 cells at x = 960 a
    // cell is 240 x 1.884 = 452.16 wide and 135 x 1.2 = 162 high, so 0.07325 square metres; with
    // gain 0.5 the luminance is about 33.95.
    const double area
        = (double(kWidth) / (columns - 1) * (1.5 + 0.0004 * x)) * (double(kHeight) / (rows - 1) * 1.2) / 1e6;
    return flux / area * gain / math::kPi;
}

class Brightness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("b")));
        ASSERT_TRUE(project.create(QDir(parent).filePath(QStringLiteral("b")), QStringLiteral("b")));
        project.autoUniformity = false;
        project.addChannel(kWidth, kHeight);
        project.addChannel(kWidth, kHeight);
        storeMeasuredPairs(*project.database, 0, pixelLattice(kWidth, kHeight, 13, 9), stretched);
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    QString parent;
    SorelProject project;
};

} // namespace

TEST_F(Brightness, CellsFollowTheAreaTheyCoverOnTheScreen)
{
    bool ok = false;
    const LuminanceGrid grid = ShadingGeneratorCV::getBrightness(project, 0, 9, 9, 0.5, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(grid.columns, 9);
    EXPECT_EQ(grid.rows, 9);
    ASSERT_EQ(grid.values.size(), 81u);
    // Values are stored row by row. Nine columns lie 240 pixels apart from 0 to 1920, and the
    // cells at the border count with their full area although half of it lies beyond the chip.
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            EXPECT_NEAR(grid.values[size_t(r * 9 + c)], expectedLuminance(1000, 0.5, 9, 9, c * kWidth / 8.0),
                1e-6 * grid.values[size_t(r * 9 + c)])
                << "cell " << r << ", " << c;
    EXPECT_NEAR(grid.values[40], expectedLuminance(1000, 0.5, 9, 9, 960), 1e-6 * grid.values[40])
        << "cell 40 is the centre";
    EXPECT_NEAR(grid.maximum, grid.values[0], 1e-9 * grid.maximum) << "the narrowest column is the brightest";
    EXPECT_NEAR(grid.minimum, grid.values[8], 1e-9 * grid.minimum);
}

TEST_F(Brightness, ScalesWithLightOutputAndGain)
{
    bool ok = false;
    const LuminanceGrid base = ShadingGeneratorCV::getBrightness(project, 0, 8, 8, 0.5, &ok);
    ASSERT_TRUE(ok);
    const LuminanceGrid halfGain = ShadingGeneratorCV::getBrightness(project, 0, 8, 8, 0.25, nullptr);
    project.getProjectorInfo(0)->brightness = 2000;
    // Doubling the light only changes the exponent of the float flux, so the ratio holds far more
    // tightly than the 1e-6 used against the formula.
    const LuminanceGrid twice = ShadingGeneratorCV::getBrightness(project, 0, 8, 8, 0.5, &ok);
    for (size_t i = 0; i < base.values.size(); ++i) {
        EXPECT_NEAR(twice.values[i], 2 * base.values[i], 1e-9 * base.values[i]);
        EXPECT_NEAR(halfGain.values[i], 0.5 * base.values[i], 1e-9 * base.values[i]);
    }
}

TEST_F(Brightness, WithoutMeasuredPointsEveryCellIsOne)
{
    // Projector 1 exists but has no points, projector 7 was never added. Both must clear ok, which
    // starts as true for that reason.
    for (int projector : { 1, 7 }) {
        bool ok = true;
        const LuminanceGrid grid = ShadingGeneratorCV::getBrightness(project, projector, 8, 6, 0.5, &ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(grid.columns, 8);
        EXPECT_EQ(grid.rows, 6);
        EXPECT_EQ(grid.minimum, 1.0);
        EXPECT_EQ(grid.maximum, 1.0);
        EXPECT_EQ(grid.values, std::vector<double>(48, 1.0));
    }
}
