/*
 * Checks the fade factor of each kind of shape at single points, over arrays of points, as a grey
 * image and from several threads. Small factories build the shapes, and the kEdgeCases table pairs
 * them with a point and the expected factor. The single-point fadeAt is tested against that table
 * first and then serves as the reference for fadePoints and for the threaded run. Positions run
 * from 0 to 1 across the picture, with y growing downwards.
 */
#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/CVImageFadeout.h"
#include "core/blending/CircularFadeout.h"
#include "core/blending/CombinedFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/Fadeout.h"
#include "core/blending/RectangularFadeout.h"

#include <QImage>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>

namespace {

using Point = amath::Avec2<double>;

// The fade climbs from 0 at x = 0 to 1 at x = 0.25, and withTop adds the same climb in y. The
// other edges keep their defaults, which do not fade.
std::shared_ptr<Fadeout> leftRamp(bool smooth, bool withTop)
{
    auto shape = std::make_shared<RectangularFadeout>();
    shape->leftStop = 0.0f;
    shape->leftStart = 0.25f;
    if (withTop) {
        shape->topStop = 0.0f;
        shape->topStart = 0.25f;
    }
    shape->smoothCorners = smooth;
    return shape;
}

// Values go row by row from the top, columns x rows of them; the fields are set directly, so the
// caller must keep the count right.
std::shared_ptr<BrightAdjustGrid> grid(int columns, int rows, std::vector<double> values)
{
    auto shape = std::make_shared<BrightAdjustGrid>();
    shape->columns = columns;
    shape->rows = rows;
    shape->fadeValues = std::move(values);
    return shape;
}

// Four equal nodes interpolate to 0.5 everywhere between them, which makes products easy to
// predict.
std::shared_ptr<Fadeout> half()
{
    return grid(2, 2, { 0.5, 0.5, 0.5, 0.5 });
}

// The factors multiply. An empty list gives 1, and a null entry is passed over.
std::shared_ptr<Fadeout> combined(std::vector<std::shared_ptr<Fadeout>> factors)
{
    auto shape = std::make_shared<CombinedFadeout>();
    shape->factors = std::move(factors);
    return shape;
}

// Each pixel's value tells which pixel was read. Position (0.99, 0.99) scales by size minus one to
// column 1.98 and row 0.99, which truncate to column 1 of row 0, value 1; rounding would give 5.
std::shared_ptr<Fadeout> image2x3()
{
    // Row 0 at the top: 0 1 2 / 3 4 5.
    cv::Mat_<float> pixels(2, 3);
    for (int i = 0; i < 6; ++i)
        pixels(i / 3, i % 3) = float(i);
    return std::make_shared<CVImageFadeout>(pixels);
}

struct EdgeCase
{
    const char* name;
    // A factory, not a shape, so each test works on fresh instances.
    std::function<std::shared_ptr<Fadeout>()> shape;
    Point p;
    double expected;
};

// The corner rows tell the two corner rules apart: both ramps stand at 0.5 there, and the smooth
// corner gives their product 0.25 while the other stays at 0.5.
const EdgeCase kEdgeCases[] = {
    { "neutral base", [] { return std::make_shared<Fadeout>(); }, { 0.3, 0.9 }, 1.0 },
    { "default rectangle, corner", [] { return std::make_shared<RectangularFadeout>(); }, { 0, 0 }, 1.0 },
    { "default rectangle, far corner", [] { return std::make_shared<RectangularFadeout>(); }, { 1, 1 }, 1.0 },
    { "default rectangle, left edge", [] { return std::make_shared<RectangularFadeout>(); }, { 0, 0.5 },
        1.0 },
    { "default rectangle, bottom edge", [] { return std::make_shared<RectangularFadeout>(); }, { 0.5, 1 },
        1.0 },
    { "default rectangle, centre", [] { return std::make_shared<RectangularFadeout>(); }, { 0.5, 0.5 }, 1.0 },
    { "left ramp, middle", [] { return leftRamp(true, false); }, { 0.125, 0.5 }, 0.5 },
    { "left ramp, its start", [] { return leftRamp(true, false); }, { 0.25, 0.5 }, 1.0 },
    { "left ramp, beyond", [] { return leftRamp(true, false); }, { 0.75, 0.5 }, 1.0 },
    { "left ramp, left of stop", [] { return leftRamp(true, false); }, { -0.01, 0.5 }, 0.0 },
    { "corner, smooth", [] { return leftRamp(true, true); }, { 0.125, 0.125 }, 0.25 },
    { "corner, not smooth", [] { return leftRamp(false, true); }, { 0.125, 0.125 }, 0.5 },
    { "circle ramp, middle",
        [] {
            // Radius 0.3125 lies midway between start and stop, so the fade is midway between 1
            // and 0.
            auto c = std::make_shared<CircularFadeout>();
            c->start = 0.25f;
            c->stop = 0.375f;
            return c;
        },
        { 0.5 + 0.3125, 0.5 }, 0.5 },
    { "circle ramp, beyond stop",
        [] {
            // Radius 0.38 is just past the stop at 0.375.
            auto c = std::make_shared<CircularFadeout>();
            c->start = 0.25f;
            c->stop = 0.375f;
            return c;
        },
        { 0.5, 0.5 - 0.38 }, 0.0 },
    { "default circle, inside", [] { return std::make_shared<CircularFadeout>(); }, { 0.5, 0.9 }, 1.0 },
    { "default circle, outside", [] { return std::make_shared<CircularFadeout>(); }, { 0.9, 0.9 }, 0.0 },
    { "distance, centre", [] { return std::make_shared<DistanceMeasureFadeout>(); }, { 0.5, 0.5 }, 1.0 },
    { "distance, quarter", [] { return std::make_shared<DistanceMeasureFadeout>(); }, { 0.25, 0.5 }, 0.75 },
    { "distance, left border", [] { return std::make_shared<DistanceMeasureFadeout>(); }, { 0, 0.5 }, 0.0 },
    { "distance, bottom border", [] { return std::make_shared<DistanceMeasureFadeout>(); }, { 0.3, 1 }, 0.0 },
    { "distance, outside", [] { return std::make_shared<DistanceMeasureFadeout>(); }, { 1.2, 0.5 }, 0.0 },
    { "grid 2 x 2, centre",
        [] {
            // The centre weighs the four nodes equally: (0 + 1 + 1 + 1) / 4 = 0.75.
            return grid(2, 2, { 0, 1, 1, 1 });
        },
        { 0.5, 0.5 }, 0.75 },
    { "grid 2 x 2, top left node",
        [] {
            return grid(2, 2, { 0, 1, 1, 1 });
        },
        { 0, 0 }, 0.0 },
    { "grid 3 x 2, last column exactly",
        [] {
            // x = 1 falls on the last column, with no node to its right: the value must be that
            // column's own 0.25, read without stepping into the next row.
            return grid(3, 2, { 0, 0.5, 0.25, 0, 0.5, 0.25 });
        },
        { 1, 0.3 }, 0.25 },
    { "grid 2 x 3, last row exactly",
        [] {
            // The same limit downwards: below the last row there are no values left to read.
            return grid(2, 3, { 0, 0, 0, 0, 0.125, 0.125 });
        },
        { 0.6, 1 }, 0.125 },
    { "empty combination", [] { return combined({}); }, { 0.2, 0.7 }, 1.0 },
    { "two halves",
        [] {
            return combined({ half(), half() });
        },
        { 0.2, 0.7 }, 0.25 },
    { "combination skips a null shape",
        [] {
            return combined({ half(), nullptr });
        },
        { 0.2, 0.7 }, 0.5 },
    { "image, top left", image2x3, { 0, 0 }, 0.0 },
    { "image, truncated not rounded", image2x3, { 0.99, 0.99 }, 1.0 },
    { "image, bottom right", image2x3, { 1, 1 }, 5.0 },
    { "image, clamped outside", image2x3, { 1.7, -0.4 }, 2.0 },
    { "empty image", [] { return std::make_shared<CVImageFadeout>(cv::Mat()); }, { 0.5, 0.5 }, 1.0 },
};

} // namespace

TEST(Fadeout, EdgeCases)
{
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.shape()->fadeAt(c.p), c.expected, 1e-12);
    }
}

TEST(Fadeout, ManyPointsGiveEachPointsFadeToTheBit)
{
    std::vector<std::shared_ptr<Fadeout>> shapes;
    for (const EdgeCase& c : kEdgeCases)
        shapes.push_back(c.shape());
    // Beyond the table: an off-centre rectangle, one of zero width and one with an infinite right
    // edge, where a batch shortcut could differ from the single-point result.
    for (const auto& edges : std::vector<std::array<double, 4>> {
             { 0.2, 0.9, 0.1, 0.6 }, { 0.5, 0.5, 0.0, 1.0 }, { 0.0, HUGE_VAL, 0.0, 1.0 } }) {
        auto rectangle = std::make_shared<DistanceMeasureFadeout>();
        rectangle->left = edges[0];
        rectangle->right = edges[1];
        rectangle->top = edges[2];
        rectangle->bottom = edges[3];
        shapes.push_back(rectangle);
    }
    std::vector<Point> points;
    // A slanted line of 31 points from (-0.2, 1.2) to (1.21, -0.09), starting and ending outside
    // the unit square.
    for (int i = 0; i <= 30; ++i)
        points.emplace_back(-0.2 + i * 0.047, 1.2 - i * 0.043);
    // A corner, a negative zero, a NaN and an infinity, which comparisons and clamps treat
    // specially.
    points.insert(points.end(), { { 0.0, 1.0 }, { -0.0, 0.5 }, { std::nan(""), 0.5 }, { 0.5, HUGE_VAL } });
    for (size_t s = 0; s < shapes.size(); ++s) {
        std::vector<double> many(points.size());
        shapes[s]->fadePoints(points.data(), many.data(), int(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            const double one = shapes[s]->fadeAt(points[i]);
            // Bytes are compared because == would reject two equal NaNs and accept 0.0 for -0.0.
            EXPECT_EQ(std::memcmp(&many[i], &one, sizeof one), 0) << "shape " << s << ", point " << i;
        }
    }
}

TEST(Fadeout, ImageTypesBecomeOneFloatChannel)
{
    const cv::Mat bytes(1, 2, CV_8UC1, cv::Scalar(200));
    EXPECT_EQ(CVImageFadeout(bytes).fadeAt({ 0, 0 }), 200.0); // converted, not scaled

    // A colour image turns grey instead of spreading its channels over extra columns.
    cv::Mat colour(2, 2, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    // Row 0, column 1: the top right pixel, which the position (1, 0) reads below.
    colour.at<cv::Vec3f>(0, 1) = cv::Vec3f(1, 1, 1);
    const CVImageFadeout fade(colour);
    EXPECT_EQ(fade.image.cols, 2);
    EXPECT_NEAR(fade.fadeAt({ 1, 0 }), 1.0, 1e-6);
    EXPECT_NEAR(fade.fadeAt({ 0, 0 }), 0.5, 1e-6);
}

TEST(Fadeout, ImageIsGammaCorrectedGreyThatWraps)
{
    // Columns 0, 0.5, 1 of a horizontal ramp; the third grid row lies above 1.
    BrightAdjustGrid ramp;
    ramp.columns = 3;
    ramp.rows = 2;
    ramp.fadeValues = { 0, 0.5, 1, 0, 0.5, 1.2 };
    // With as many pixels as grid nodes, each pixel falls exactly on a node and no interpolation
    // enters the result.
    const QImage linear = ramp.getImage(3, 2, 1.0);
    ASSERT_EQ(linear.format(), QImage::Format_ARGB32);
    ASSERT_EQ(linear.size(), QSize(3, 2));
    EXPECT_EQ(linear.pixel(0, 0), qRgba(0, 0, 0, 255));
    // 0.5 x 255 = 127.5 is truncated, not rounded.
    EXPECT_EQ(linear.pixel(1, 0), qRgba(127, 127, 127, 255));
    EXPECT_EQ(linear.pixel(2, 0), qRgba(255, 255, 255, 255));
    EXPECT_EQ(linear.pixel(2, 1), qRgba(50, 50, 50, 255)); // trunc(306) modulo 256

    // The fade is raised to 1 / gamma before it is scaled: 0.5 becomes about 0.73, and the byte
    // 186.
    const int gamma22 = int(255.0 * std::pow(0.5, 1.0 / 2.2));
    EXPECT_EQ(qRed(ramp.getImage(3, 2, 2.2).pixel(1, 0)), gamma22);
}

TEST(Fadeout, ImageOfOnePixelSamplesPositionZero)
{
    BrightAdjustGrid ramp;
    ramp.columns = 2;
    ramp.rows = 1;
    ramp.fadeValues = { 0.25, 1 };
    // Pixel positions divide by size minus one, which is 0 for a width of 1, so that case needs
    // its own rule: position 0. The fade there is 0.25, and 63.75 truncates to 63.
    const QImage column = ramp.getImage(1, 3, 1.0);
    ASSERT_EQ(column.size(), QSize(1, 3));
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(qRed(column.pixel(0, j)), 63);

    // A size of zero or less gives a null image.
    EXPECT_TRUE(ramp.getImage(0, 5, 1.0).isNull());
    EXPECT_TRUE(ramp.getImage(5, -1, 1.0).isNull());
}

// Blend workers evaluate one shared shape from many threads; any state it kept would show here.
TEST(Fadeout, SharedCombinationFromThreadsMatchesSequential)
{
    auto rect = std::make_shared<RectangularFadeout>();
    rect->leftStop = 0.0f;
    rect->leftStart = 0.3f;
    rect->bottomStart = 0.6f;
    // Three different kinds of factor, so state kept by any of them, or by the combination, could
    // disturb the result.
    auto shape = combined({ rect, std::make_shared<DistanceMeasureFadeout>(),
        grid(3, 3, { 1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2 }) });

    const int width = 257;
    const int height = 129;
    std::vector<double> sequential(size_t(width) * height);
    std::vector<double> threaded(sequential.size());
    // Samples pixel centres and writes only the elements of row j, so threads working on different
    // rows never write to the same element.
    const auto row = [&](std::vector<double>& out, int j) {
        for (int i = 0; i < width; ++i)
            out[size_t(j) * width + i] = shape->fadeAt({ (i + 0.5) / width, (j + 0.5) / height });
    };
    for (int j = 0; j < height; ++j)
        row(sequential, j);
    std::vector<int> rows(height);
    std::iota(rows.begin(), rows.end(), 0);
    // Returns only after the last row is done, so the comparison sees a finished picture.
    QtConcurrent::blockingMap(rows, [&](int j) { row(threaded, j); });
    // Exact equality is fair: each pixel goes through the same arithmetic whatever the order of
    // the rows.
    EXPECT_EQ(threaded, sequential);
}
