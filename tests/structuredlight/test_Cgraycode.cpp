/*
 * Tests the Gray-coded dot grid from layout to filtering. buildProjektion() places the dots and
 * assigns their codes, sort() reads the code images at camera points and finds each point's cell,
 * makePointsUnique() settles cells with several candidates, and the filters then flag or empty
 * cells. Most tests check the outcome through countValidPoints(). drawDotScene() supplies complete
 * images for sorting, while handGrid() skips the images and fills in the measured points directly.
 */
#include "core/structuredlight/Cgraycode.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "tests/common/PinholeLens.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// Returns the text of a thrown C string, or an empty string when nothing is thrown. Other
// exception types pass through and fail the calling test, so cases that expect std::out_of_range
// use EXPECT_THROW instead.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return {};
}

std::vector<int> columnXs(const Cgraycode& g)
{
    std::vector<int> xs;
    for (int j = 0; j < g.columns; ++j)
        xs.push_back((*g.grid)(0, j).x);
    return xs;
}

} // namespace

TEST(Matrix, ThrowsItsTwoTexts)
{
    EXPECT_EQ(thrownText([] { Matrix<DotCell> m(0, 3); }), "row and column not null");
    EXPECT_EQ(thrownText([] { Matrix<DotCell> m(2, 0); }), "row and column not null");
    Matrix<DotCell> m(2, 3);
    // Subscripts are zero-based (row, column), so 2 is one past the last row here and 3 one past
    // the last column. The const and the non-const access throw the same text.
    EXPECT_EQ(thrownText([&] { m(2, 0); }), "const Matrix subscript out of bounds");
    EXPECT_EQ(thrownText([&] { m(0, 3); }), "const Matrix subscript out of bounds");
    const Matrix<DotCell>& c = m;
    EXPECT_EQ(thrownText([&] { c(1, 3); }), "const Matrix subscript out of bounds");
    m(1, 2).x = 7;
    EXPECT_EQ(c(1, 2).x, 7);
}

// The first and last dot centres lie one radius inside the picture. For 1280 pixels and 25 columns
// the step is (1280 - 44) / 24 = 51.5, giving 22, 73.5, 125 and 176.5. The ties go to the even
// neighbour, hence 74 but 176.
TEST(Cgraycode, BuildProjektionAccumulatesAndRoundsTiesToEven)
{
    Cgraycode g;
    g.buildProjektion({ 1280, 800 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
    const std::vector<int> xs = columnXs(g);
    EXPECT_EQ(std::vector<int>(xs.begin(), xs.begin() + 4), (std::vector<int> { 22, 74, 125, 176 }));
    EXPECT_EQ(xs.back(), 1280 - 22);
    EXPECT_EQ((*g.grid)(0, 0).y, 22);
    EXPECT_EQ((*g.grid)(14, 0).y, 800 - 22);
    // Indices 0 to 24 need 5 bits and row indices 0 to 14 need 4.
    EXPECT_EQ(g.columnBits, 5);
    EXPECT_EQ(g.rowBits, 4);
    EXPECT_EQ(g.radius, 22);
    EXPECT_TRUE(g.gridReady);

    // Repeated addition lands just below the half the product form rounds up.
    g.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 12, { 25, 15 });
    EXPECT_EQ((*g.grid)(0, 21).x, 1669);
    const DotCell cell = (*g.grid)(3, 5);
    EXPECT_EQ(cell.column, 5);
    EXPECT_EQ(cell.row, 3);
    // The Gray code of n is n ^ (n >> 1): column 5 gives 5 ^ 2 = 7 and row 3 gives 3 ^ 1 = 2.
    EXPECT_EQ(cell.columnCode, 7);
    EXPECT_EQ(cell.rowCode, 2);
    EXPECT_TRUE(std::isnan(cell.meanDistance));
    EXPECT_TRUE(cell.valid && cell.unique && !cell.outlier);
}

TEST(Cgraycode, BuildProjektionWithPaddingAndCodes)
{
    Cgraycode g;
    g.buildProjektion({ 1920, 1080 }, { 30, 10 }, { 50, 20 }, 20, { 8, 3 });
    // The first padding pair moves the left and top edges inwards, the second the right and bottom
    // ones; the radius of 22 is added on top of that.
    EXPECT_EQ((*g.grid)(0, 0).x, 30 + 22);
    EXPECT_EQ((*g.grid)(0, 7).x, 1920 - 50 - 22);
    EXPECT_EQ((*g.grid)(2, 0).y, 1080 - 20 - 22);
    std::vector<int64_t> codes;
    for (int j = 0; j < 8; ++j)
        codes.push_back((*g.grid)(0, j).columnCode);
    // Gray order: neighbouring columns differ in exactly one bit.
    EXPECT_EQ(codes, (std::vector<int64_t> { 0, 1, 3, 2, 6, 7, 5, 4 }));
    EXPECT_EQ(g.columnBits, 3);
    EXPECT_EQ(g.rowBits, 2);
}

// Pins the state after a failed rebuild: the code images are gone and rows already holds the new
// 0, yet grid still owns the previous matrix. After such a throw, rows and columns therefore no
// longer describe the grid.
TEST(Cgraycode, ZeroCountThrowsAndKeepsOldGrid)
{
    Cgraycode g;
    g.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
    g.codeImages[0] = cv::Mat(10, 10, CV_8UC1);
    Matrix<DotCell>* old = g.grid.get();
    EXPECT_EQ(thrownText([&] {
        g.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 0 });
    }),
        "row and column not null");
    EXPECT_EQ(g.grid.get(), old);
    EXPECT_TRUE(g.codeImages.empty());
    EXPECT_EQ(g.rows, 0);
}

// Code images drawn the way the capture shows them: a dot lit in image b when bit b of its code is set.
struct DotScene
{
    Cgraycode grid;
    std::vector<cv::Vec2d> truth; // camera position of dot (row, column), row-major
};

// Maps each projected dot to the camera by scale and then offset, and draws it into the planes
// whose code bit is set. Column bits fill the first planes and row bits follow, which is the key
// order sort() expects in codeImages.
DotScene drawDotScene(int columns, int rows, double scale, cv::Point2d offset)
{
    DotScene s;
    s.grid.buildProjektion({ 1280, 800 }, { 0, 0 }, { 0, 0 }, 10, { columns, rows });
    const cv::Size size(int(1280 * scale + 2 * offset.x), int(800 * scale + 2 * offset.y));
    cv::Mat all(size, CV_8UC1, cv::Scalar(10));
    std::vector<cv::Mat> planes(size_t(s.grid.columnBits + s.grid.rowBits));
    // Each plane gets its own buffer. Copies of one cv::Mat would share pixels, and a dot drawn
    // for one bit would then appear in the others.
    for (auto& p : planes)
        p = cv::Mat(size, CV_8UC1, cv::Scalar(10));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const DotCell c = (*s.grid.grid)(i, j);
            const cv::Point2d centre(c.x * scale + offset.x, c.y * scale + offset.y);
            // The true centre stays unrounded although the circle is drawn at the nearest whole
            // pixel, so the two can differ by up to half a pixel on each axis.
            s.truth.emplace_back(centre.x, centre.y);
            const cv::Point pc(int(std::lround(centre.x)), int(std::lround(centre.y)));
            cv::circle(all, pc, int(8 * scale), cv::Scalar(200), cv::FILLED);
            for (int b = 0; b < s.grid.columnBits; ++b)
                if ((c.columnCode >> b) & 1)
                    cv::circle(planes[b], pc, int(8 * scale), cv::Scalar(200), cv::FILLED);
            for (int b = 0; b < s.grid.rowBits; ++b)
                if ((c.rowCode >> b) & 1)
                    cv::circle(
                        planes[s.grid.columnBits + b], pc, int(8 * scale), cv::Scalar(200), cv::FILLED);
        }
    for (size_t k = 0; k < planes.size(); ++k)
        s.grid.codeImages[int(k)] = planes[k];
    cv::Mat black(size, CV_8UC1, cv::Scalar(10));
    // Averaging with black puts the reference at 105 on a dot, halfway between lit (200) and unlit
    // (10), so it can serve as the threshold for each bit.
    cv::addWeighted(all, 0.5, black, 0.5, 0, s.grid.referenceImage);
    return s;
}

TEST(Cgraycode, SortGivesEveryDotItsCell)
{
    DotScene s = drawDotScene(25, 15, 0.8, { 5, 7 });
    std::vector<cv::Vec3i> assignments;
    ASSERT_TRUE(s.grid.sort(s.truth, assignments));
    ASSERT_EQ(assignments.size(), s.truth.size());
    // An assignment is (point index, row, column). The truth list is row-major with 25 columns, so
    // index 27 must land in row 1, column 2.
    for (const cv::Vec3i& a : assignments) {
        EXPECT_EQ(a[1], a[0] / 25);
        EXPECT_EQ(a[2], a[0] % 25);
    }
    s.grid.makePointsUnique();
    EXPECT_EQ(s.grid.countValidPoints(true, true), 375);
}

TEST(Cgraycode, SortSkipsPointsOutsideAndClampsBorderSamples)
{
    Cgraycode g;
    // Two columns and one row need one column bit and no row bit, so code image 0 is the only one
    // read.
    g.buildProjektion({ 300, 200 }, { 0, 0 }, { 0, 0 }, 10, { 2, 1 });
    const cv::Size size(40, 30);
    g.codeImages[0] = cv::Mat::zeros(size, CV_8UC1);
    g.codeImages[0](cv::Rect(0, 0, 2, 2)).setTo(200);
    g.referenceImage = cv::Mat(size, CV_8UC1, cv::Scalar(100));
    // At (0, 0) three of the five samples lie outside; clamped they read the lit corner: column 1.
    const std::vector<cv::Vec2d> points { { -0.1, 5 }, { 5, -1 }, { double(size.width), 5 },
        { 5, double(size.height) }, { 0, 0 }, { 20, 20 } };
    std::vector<cv::Vec3i> assignments;
    ASSERT_TRUE(g.sort(points, assignments));
    // A point counts as inside when 0 <= x < width and 0 <= y < height, which drops the first
    // four. The remaining ones keep their original indices 4 and 5 instead of being renumbered.
    EXPECT_EQ(assignments, (std::vector<cv::Vec3i> { { 4, 0, 1 }, { 5, 0, 0 } }));
}

TEST(Cgraycode, SortWithoutCodeImagesAndOfUnequalSizes)
{
    Cgraycode g;
    g.buildProjektion({ 1280, 800 }, { 0, 0 }, { 0, 0 }, 10, { 25, 15 });
    // The leftover entry shows that sort() clears the output list even when there are no points.
    std::vector<cv::Vec3i> assignments { { 1, 2, 3 } };
    EXPECT_TRUE(g.sort({}, assignments));
    EXPECT_TRUE(assignments.empty());
    // Without code images an empty point list succeeds, but a single point is enough to make
    // sort() fail.
    EXPECT_FALSE(g.sort({ { 5, 5 } }, assignments));

    DotScene s = drawDotScene(25, 15, 1.0, { 0, 0 });
    s.grid.referenceImage = cv::Mat(10, 10, CV_8UC1, cv::Scalar(0));
    // A reference image of another size is reported as a thrown C string, not as a false result.
    EXPECT_FALSE(thrownText([&] { s.grid.sort({ { 5, 5 } }, assignments); }).empty());
    s = drawDotScene(25, 15, 1.0, { 0, 0 });
    // 25 × 15 dots use 5 + 4 = 9 images with keys 0 to 8, so this removes the last row bit.
    s.grid.codeImages.erase(8);
    EXPECT_THROW(s.grid.sort({ { 5, 5 } }, assignments), std::out_of_range);
}

TEST(Cgraycode, OneColumnNeedsNoColumnBits)
{
    Cgraycode g;
    // With no column bits the row planes start at key 0; four rows need two of them.
    g.buildProjektion({ 1280, 800 }, { 0, 0 }, { 0, 0 }, 10, { 1, 4 });
    EXPECT_EQ(g.columnBits, 0);
    EXPECT_EQ(g.rowBits, 2);
    g.codeImages[0] = cv::Mat(50, 50, CV_8UC1, cv::Scalar(0)); // row bit 0
    g.codeImages[1] = cv::Mat(50, 50, CV_8UC1, cv::Scalar(200)); // row bit 1
    g.referenceImage = cv::Mat(50, 50, CV_8UC1, cv::Scalar(100));
    std::vector<cv::Vec3i> assignments;
    ASSERT_TRUE(g.sort({ { 10, 10 } }, assignments));
    // Gray 10b = binary 3.
    EXPECT_EQ(assignments.at(0), cv::Vec3i(0, 3, 0));
}

// A 3 × 3 grid measured by hand: filters on known distances.
Cgraycode handGrid()
{
    // Cell (i, j) holds the single point (10 j, 10 i), so direct neighbours are 10 apart and
    // diagonal ones sqrt(200), about 14.14.
    Cgraycode g;
    g.buildProjektion({ 300, 300 }, { 0, 0 }, { 0, 0 }, 10, { 3, 3 });
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            (*g.grid)(i, j).imagePoints = { cv::Vec2d(10.0 * j, 10.0 * i) };
    return g;
}

TEST(Cgraycode, MakePointsUniqueKeepsTheCandidateNearestItsNeighbours)
{
    Cgraycode g = handGrid();
    DotCell& centre = (*g.grid)(1, 1);
    // The eight neighbours surround (10, 10), so (10, 10.5) fits best. It is listed twice to check
    // that equal candidates still leave exactly one point.
    centre.imagePoints = { cv::Vec2d(40, 40), cv::Vec2d(12, 12), cv::Vec2d(10, 10.5), cv::Vec2d(10, 10.5) };
    centre.unique = false;
    g.makePointsUnique();
    ASSERT_EQ(centre.imagePoints.size(), 1u);
    EXPECT_EQ(centre.imagePoints[0], cv::Vec2d(10, 10.5));
    EXPECT_TRUE(centre.unique);

    Cgraycode lonely;
    lonely.buildProjektion({ 300, 300 }, { 0, 0 }, { 0, 0 }, 10, { 3, 3 });
    DotCell& cell = (*lonely.grid)(0, 0);
    cell.imagePoints = { cv::Vec2d(1, 1), cv::Vec2d(2, 2) };
    cell.unique = false;
    lonely.makePointsUnique();
    // With no measured neighbours there is nothing to compare against, so both candidates stay and
    // the cell remains ambiguous. Such a cell is not counted, even with both count filters off.
    EXPECT_EQ(cell.imagePoints.size(), 2u);
    EXPECT_FALSE(cell.unique);
    EXPECT_EQ(lonely.countValidPoints(false, false), 0);
}

TEST(Cgraycode, MeanDistancesSorAndConfidence)
{
    Cgraycode g = handGrid();
    (*g.grid)(2, 2).imagePoints = { cv::Vec2d(60, 60) };
    // Worked out by hand (and in Python): mean 20.8647, deviation 17.7060; with factor 1 only the
    // displaced corner reaches the threshold.
    EXPECT_NEAR(g.calculateMeanDistances(), 20.864656238992602, 1e-9);
    // A corner has three neighbours, two at 10 and one at sqrt(200), so its mean is about 11.38.
    EXPECT_NEAR((*g.grid)(0, 0).meanDistance, (10 + 10 + std::sqrt(200.0)) / 3, 1e-12);
    // The threshold is mean plus factor times deviation, here 20.86 + 17.71 = 38.57. The displaced
    // corner averages about 66.3, while no other cell exceeds about 22.5. The deviation is the
    // sample form, dividing by 8 for nine cells.
    g.SORfilter(1.0);
    EXPECT_NEAR(g.deviation, 17.705967571211797, 1e-9);
    EXPECT_TRUE((*g.grid)(2, 2).outlier);
    // The first argument leaves out outliers, the second leaves out cells whose valid flag is
    // false.
    EXPECT_EQ(g.countValidPoints(true, false), 8);
    EXPECT_EQ(g.countValidPoints(false, false), 9);

    // Cells whose point fails the predicate lose their valid flag but keep the point. Only (0, 0),
    // (10, 0), (0, 10) and (10, 10) pass, hence the count of 4.
    g.confidenceFilter([](double x, double y) { return x < 15 && y < 15; });
    EXPECT_TRUE((*g.grid)(1, 1).valid);
    EXPECT_FALSE((*g.grid)(2, 0).valid);
    EXPECT_EQ(g.countValidPoints(false, true), 4);

    Cgraycode single;
    single.buildProjektion({ 300, 300 }, { 0, 0 }, { 0, 0 }, 10, { 3, 3 });
    (*single.grid)(0, 0).imagePoints = { cv::Vec2d(0, 0) };
    (*single.grid)(0, 1).imagePoints = { cv::Vec2d(0, 0) };
    (*single.grid)(0, 1).meanDistance = std::nan("");
    single.calculateMeanDistances();
    (*single.grid)(0, 1).meanDistance = std::nan("");
    // One NaN distance spreads to the deviation, and cell (0, 0) is then flagged too. Comparisons
    // with NaN are false, so turning the threshold test round in SORfilter() could change this
    // result.
    single.SORfilter(5);
    EXPECT_TRUE(std::isnan(single.deviation));
    EXPECT_TRUE((*single.grid)(0, 0).outlier);
}

TEST(Cgraycode, MaskPoints)
{
    Cgraycode g = handGrid();
    // The mask has one entry per grid cell, not per camera pixel, and zero keeps the cell.
    g.maskPoints(cv::Mat::zeros(3, 3, CV_8UC1));
    EXPECT_EQ(g.countValidPoints(false, false), 9);
    MessageCatcher catcher;
    // Four columns do not match the 3 × 3 grid, so the call only logs a message and leaves the
    // points alone.
    g.maskPoints(cv::Mat::ones(3, 4, CV_8UC1));
    EXPECT_TRUE(catcher.contains(
        "sorel.structuredlight", "Dot pattern & mask resolution mismatch, ignoring result filtering."));
    EXPECT_EQ(g.countValidPoints(false, false), 9);
    cv::Mat mask = cv::Mat::zeros(3, 3, CV_8UC1);
    mask.at<uchar>(2, 1) = 1;
    g.maskPoints(mask);
    // A nonzero entry at (row 2, column 1) empties that cell's point list, which lowers the count
    // whatever its arguments.
    EXPECT_TRUE((*g.grid)(2, 1).imagePoints.empty());
    EXPECT_EQ(g.countValidPoints(false, false), 8);
}

TEST(Cgraycode, ConfidenceFilterWithTheCameraModel)
{
    // Points (10 j, 10 i); a 100 × 100 camera whose confidence circle of radius 0.25 · diagonal / 2
    // (17.7 px) is centred on the pixel (0, 0).
    CalibratedCamera camera(QStringLiteral("no-such-device"), QStringLiteral("L1"));
    Cgraycode untouched = handGrid();
    // The cast selects the overload that takes a camera, not the one that takes a predicate.
    untouched.confidenceFilter(static_cast<CalibratedCamera*>(nullptr));
    untouched.confidenceFilter(&camera);
    EXPECT_EQ(untouched.countValidPoints(false, true), 9) << "no camera or no model changes nothing";

    CameraCalibration::TcamParam sensor;
    sensor.xp_max = sensor.yp_max = 100;
    sensor.dxp = sensor.dyp = 0.005;
    camera.calibration = std::make_shared<calCV>(
        "1", "L1", sensor, pinholeParams(100.0, 0.0, 0.0, 0, 0, 0, 0, 0, 0.25), "", "", "");
    camera.calibration->useConfidence = true;
    Cgraycode g = handGrid();
    g.confidenceFilter(&camera);
    // The limit is 0.25 × 141.42 / 2 = 17.68. The diagonal cell (1, 1) lies at 14.14 and stays
    // valid, while cells in the third row or column are at least 20 away and drop out, leaving 4.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ((*g.grid)(i, j).valid, std::hypot(10.0 * i, 10.0 * j) <= 0.25 * std::sqrt(20000.0) / 2)
                << i << "," << j;
    EXPECT_EQ(g.countValidPoints(false, true), 4);
}
