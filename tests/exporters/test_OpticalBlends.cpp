#include "exporters/imagegenerators/OpticalBlends.h"

#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

// A warp that gives the same point everywhere: the constant ellipse functions of the scenes below.
AffineWarp constantWarp(double x, double y)
{
    return AffineWarp(0.0, x, 0.0, y);
}

// The remap grids the exporter builds: for each print pixel the warp of its normalised position,
// scaled to blend pixels.
void printGrids(
    const math::Interpolation& printToProjector, cv::Size print, cv::Size blend, cv::Mat& mapX, cv::Mat& mapY)
{
    mapX.create(print, CV_32F);
    mapY.create(print, CV_32F);
    for (int r = 0; r < print.height; ++r)
        for (int c = 0; c < print.width; ++c) {
            const auto q = printToProjector.perform_ptn(
                amath::Avec2<double>((c + 0.5) / print.width, (r + 0.5) / print.height));
            mapX.at<float>(r, c) = float(q.x * blend.width);
            mapY.at<float>(r, c) = float(q.y * blend.height);
        }
}

// Print pixel (c, r) comes from blend pixel (c, r) exactly when both rasters have this size.
AffineWarp pixelIdentity(cv::Size size)
{
    return AffineWarp(1.0, -0.5 / size.width, 1.0, -0.5 / size.height);
}

// 0 up to column x0, rising linearly to 1 at column x1, 1 beyond; every row alike.
cv::Mat_<float> rampBlend(cv::Size size, int x0, int x1)
{
    cv::Mat_<float> blend(size);
    for (int r = 0; r < size.height; ++r)
        for (int c = 0; c < size.width; ++c)
            blend(r, c) = float(std::min(1.0, std::max(0.0, double(c - x0) / double(x1 - x0))));
    return blend;
}

// The blur ellipse as the film sees it, drawn into a k × k kernel around its centre and normalised.
cv::Mat_<float> ellipseKernel(double a, double b, double angle)
{
    const int k = 2 * int(std::trunc(std::max(a, b) + 1)) + 1;
    cv::Mat_<float> kernel = cv::Mat_<float>::zeros(k, k);
    cv::ellipse(kernel, cv::Point(k / 2, k / 2), cv::Size(int(a), int(b)), angle, 0, 360, cv::Scalar(1),
        cv::FILLED, cv::LINE_8, 0);
    return kernel / cv::sum(kernel)[0];
}

struct RampCase
{
    int x0, x1; // the blend's dark edge and lit edge
    double radius; // ellipse radius in pixels
    // expected mask per column range: [from, to] → value, -1 = the blend's own value
    struct Span
    {
        int from, to;
        double value;
    };
    std::vector<Span> spans;
};

class OpticalMaskRamp : public ::testing::TestWithParam<RampCase>
{
};

// The lit region grows by the ellipse radius past its edge, the dark region likewise before its edge, and
// what lies between keeps the blend; a pixel equally far from both keeps its warped value.
TEST_P(OpticalMaskRamp, LitAndDarkRegionsGrowByTheEllipse)
{
    const RampCase& t = GetParam();
    const cv::Size size(200, 40);
    const cv::Mat_<float> blend = rampBlend(size, t.x0, t.x1);
    const AffineWarp toProjector = pixelIdentity(size);
    cv::Mat mapX, mapY;
    printGrids(toProjector, size, size, mapX, mapY);
    AffineWarp ellipse = constantWarp(t.radius / 2.0, t.radius / 2.0);
    AffineWarp angle = constantWarp(0.0, 0.0);
    const cv::Mat_<float> mask
        = OpticalBlends::generateBlendMaskFromBlendFile2(blend.clone(), &ellipse, &angle, mapX, mapY, 2.0);
    ASSERT_EQ(mask.size(), size);
    for (const auto& span : t.spans)
        for (int r = 0; r < size.height; ++r)
            for (int c = span.from; c <= span.to; ++c) {
                const double expected = span.value < 0 ? blend(r, c) : span.value;
                ASSERT_NEAR(mask(r, c), expected, 1e-5) << "column " << c << " row " << r;
            }
}

INSTANTIATE_TEST_SUITE_P(Table, OpticalMaskRamp,
    ::testing::Values(
        // wide gradient: 5 px of growth on each side, the rest of the ramp untouched
        RampCase { 40, 100, 5, { { 0, 45, 0.0 }, { 46, 94, -1 }, { 95, 199, 1.0 } } },
        // narrow gradient: column 45 is as far from the lit as from the dark region and keeps 0.5
        RampCase { 40, 50, 8, { { 0, 44, 0.0 }, { 45, 45, 0.5 }, { 46, 199, 1.0 } } },
        // no blur: only values of 0.01 and less vanish (0.01 at column 42, 0.015 at 43 stays)
        RampCase { 40, 240, 0, { { 0, 42, 0.0 }, { 43, 199, -1 } } }));

// Where the print reaches past the projector, the lit edge carries on for the ellipse radius and the
// print is dark beyond it.
TEST(OpticalMask, FootprintGrowsByTheEllipseWithTheEdgeValue)
{
    const cv::Size blendSize(150, 40), printSize(200, 40);
    const cv::Mat_<float> blend(blendSize, 1.0f);
    // print column c comes from blend column c − 25: the spline fitted without regularization on samples
    // of an affine map reproduces it
    const AffineWarp affine(4.0 / 3.0, -25.5 / 150.0, 1.0, -0.5 / 40.0);
    std::vector<amath::Avec2<double>> from, to;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 6; ++i) {
            from.emplace_back(i / 6.0, j / 4.0);
            to.push_back(affine.perform_ptn(from.back()));
        }
    math::SplineInterpolationBuilder builder(0.0);
    const std::unique_ptr<math::Interpolation> toProjector(builder.get(from, to));
    ASSERT_TRUE(toProjector);
    cv::Mat mapX, mapY, affineX, affineY;
    printGrids(*toProjector, printSize, blendSize, mapX, mapY);
    printGrids(affine, printSize, blendSize, affineX, affineY);
    ASSERT_LT(cv::norm(mapX, affineX, cv::NORM_INF), 1e-4);
    ASSERT_LT(cv::norm(mapY, affineY, cv::NORM_INF), 1e-4);
    ASSERT_NEAR(mapX.at<float>(7, 25), 0.0f, 1e-4);
    ASSERT_NEAR(mapX.at<float>(7, 174), 149.0f, 1e-4);
    AffineWarp ellipse = constantWarp(3.0, 3.0); // 6 px at 2 px/mm
    AffineWarp angle = constantWarp(0.0, 0.0);
    const cv::Mat_<float> mask
        = OpticalBlends::generateBlendMaskFromBlendFile2(blend, &ellipse, &angle, mapX, mapY, 2.0);
    for (int r = 0; r < printSize.height; ++r)
        for (int c = 0; c < printSize.width; ++c) {
            const float expected = (c >= 25 - 6 && c <= 174 + 6) ? 1.0f : 0.0f;
            ASSERT_EQ(mask(r, c), expected) << "column " << c << " row " << r;
        }
}

// The lit region grows exactly as a dilation by the ellipse would grow it (the kernel mirrored, since
// the growth places an ellipse around each pixel while a dilation looks out from each pixel).
TEST(OpticalMask, LitGrowthMatchesDilationByTheSameEllipse)
{
    const cv::Size size(400, 300);
    cv::Mat_<float> blend(size, 0.5f);
    blend.colRange(0, 10).setTo(0.0f);
    const cv::RotatedRect lit(cv::Point2f(230, 150), cv::Size2f(150, 90), 20);
    cv::Point2f corners[4];
    lit.points(corners);
    std::vector<cv::Point> polygon(corners, corners + 4);
    cv::fillConvexPoly(blend, polygon, cv::Scalar(1.0));
    const cv::Mat litRegion = blend >= 1.0f;

    const double a = 7, b = 3, degrees = 30;
    AffineWarp ellipse = constantWarp(a / 2.0, b / 2.0);
    AffineWarp angle = constantWarp(degrees, 0.0);
    const AffineWarp toProjector = pixelIdentity(size);
    cv::Mat mapX, mapY;
    printGrids(toProjector, size, size, mapX, mapY);
    const cv::Mat_<float> mask
        = OpticalBlends::generateBlendMaskFromBlendFile2(blend, &ellipse, &angle, mapX, mapY, 2.0);

    cv::Mat kernel = cv::Mat::zeros(15, 15, CV_8U);
    cv::ellipse(
        kernel, cv::Point(7, 7), cv::Size(7, 3), degrees, 0, 360, cv::Scalar(1), cv::FILLED, cv::LINE_8, 0);
    cv::flip(kernel, kernel, -1);
    cv::Mat dilated;
    cv::dilate(litRegion, dilated, kernel, cv::Point(7, 7));
    const cv::Mat grown = mask >= 1.0f;
    const double intersection = cv::countNonZero(grown & dilated);
    const double united = cv::countNonZero(grown | dilated);
    EXPECT_GT(intersection / united, 0.999);
    EXPECT_GT(cv::countNonZero(grown), cv::countNonZero(litRegion) + 1000);
    // far from both edges the blend is kept
    EXPECT_FLOAT_EQ(mask(20, 100), 0.5f);
}

// A negative semi-axis (a sample fit extrapolating past zero) is no ellipse at all in that direction
// instead of an OpenCV exception.
TEST(OpticalMask, NegativeSemiAxisCountsAsZero)
{
    const cv::Size size(120, 60);
    const cv::Mat_<float> blend = rampBlend(size, 30, 90);
    const AffineWarp toProjector = pixelIdentity(size);
    cv::Mat mapX, mapY;
    printGrids(toProjector, size, size, mapX, mapY);
    AffineWarp negative = constantWarp(-2.0, 3.0);
    AffineWarp zero = constantWarp(0.0, 3.0);
    AffineWarp angle = constantWarp(10.0, 0.0);
    cv::Mat_<float> withNegative, withZero;
    ASSERT_NO_THROW(withNegative
        = OpticalBlends::generateBlendMaskFromBlendFile2(blend, &negative, &angle, mapX, mapY, 2.0));
    withZero = OpticalBlends::generateBlendMaskFromBlendFile2(blend, &zero, &angle, mapX, mapY, 2.0);
    EXPECT_EQ(cv::norm(withNegative, withZero, cv::NORM_INF), 0.0);

    cv::Mat_<float> mask(450, 450, 0.5f);
    cv::Mat_<float> blurred;
    ASSERT_NO_THROW(blurred = OpticalBlends::detail::blurMaskByEllipses(mask, &negative, &angle, 2.0));
    EXPECT_NEAR(blurred(225, 225), 0.5f, 1e-6);
}

cv::Mat_<float> randomMask(cv::Size size)
{
    cv::Mat_<float> mask(size);
    cv::RNG rng(12345);
    rng.fill(mask, cv::RNG::UNIFORM, 0.0, 1.0);
    return mask;
}

// With one ellipse everywhere the tiled blur is one whole-image filtering inside the margin and 0 in it.
TEST(OpticalBlur, ConstantEllipseEqualsOneWholeImageFilter)
{
    const cv::Mat_<float> mask = randomMask(cv::Size(463, 431));
    AffineWarp ellipse = constantWarp(4.5, 2.5); // 9 × 5 px at 2 px/mm
    AffineWarp angle = constantWarp(25.0, 0.0);
    const cv::Mat_<float> blurred = OpticalBlends::detail::blurMaskByEllipses(mask, &ellipse, &angle, 2.0);
    ASSERT_EQ(blurred.size(), mask.size());
    cv::Mat_<float> reference;
    cv::filter2D(
        mask, reference, CV_32F, ellipseKernel(9, 5, 25), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    const cv::Rect inner(200, 200, mask.cols - 400, mask.rows - 400);
    EXPECT_LT(cv::norm(blurred(inner), reference(inner), cv::NORM_INF), 1e-6);
    cv::Mat_<float> margin = blurred.clone();
    margin(inner).setTo(0.0f);
    EXPECT_EQ(cv::countNonZero(margin), 0);
    EXPECT_GT(cv::countNonZero(blurred(inner)), inner.area() - 10);
}

// Each tile takes the ellipse of its first pixel, and the last tile column and row take the rest.
TEST(OpticalBlur, EachTileUsesTheEllipseOfItsFirstPixel)
{
    const cv::Size size(437, 421); // inner 37 × 21: tiles of 3 × 2, the last ones 10 × 3
    const cv::Mat_<float> mask = randomMask(size);
    // semi-axes grow with the normalised column: 2 + 8 u mm
    AffineWarp ellipse(8.0, 2.0, 0.0, 1.5);
    AffineWarp angle = constantWarp(40.0, 0.0);
    const double ppm = 1.5;
    const cv::Mat_<float> blurred = OpticalBlends::detail::blurMaskByEllipses(mask, &ellipse, &angle, ppm);
    ASSERT_EQ(blurred.size(), size);
    const int tw = 3, th = 2;
    for (const auto& tile : std::vector<std::pair<int, int>> { { 0, 0 }, { 4, 7 }, { 9, 9 }, { 9, 0 } }) {
        const int m = tile.first, n = tile.second;
        const int x0 = 200 + m * tw, y0 = 200 + n * th;
        const cv::Rect rect(x0, y0, m == 9 ? 37 - 9 * tw : tw, n == 9 ? 21 - 9 * th : th);
        const double u = (x0 + 0.5) / size.width;
        const double a = (2.0 + 8.0 * u) * ppm, b = 1.5 * ppm;
        cv::Mat_<float> reference;
        cv::filter2D(
            mask, reference, CV_32F, ellipseKernel(a, b, 40), cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        EXPECT_LT(cv::norm(blurred(rect), reference(rect), cv::NORM_INF), 1e-6) << m << "," << n;
    }
}

TEST(OpticalBlur, RefusesMasksAndEllipsesThatLeaveNoRoomForTheMargin)
{
    AffineWarp small = constantWarp(2.0, 2.0);
    AffineWarp huge = constantWarp(250.0, 10.0);
    AffineWarp angle = constantWarp(0.0, 0.0);
    EXPECT_TRUE(
        OpticalBlends::detail::blurMaskByEllipses(cv::Mat_<float>(409, 500, 0.5f), &small, &angle, 1.0)
            .empty());
    EXPECT_TRUE(
        OpticalBlends::detail::blurMaskByEllipses(cv::Mat_<float>(500, 409, 0.5f), &small, &angle, 1.0)
            .empty());
    EXPECT_TRUE(OpticalBlends::detail::blurMaskByEllipses(cv::Mat_<float>(450, 450, 0.5f), &huge, &angle, 1.0)
                    .empty());
    EXPECT_FALSE(
        OpticalBlends::detail::blurMaskByEllipses(cv::Mat_<float>(410, 410, 0.5f), &small, &angle, 1.0)
            .empty());
}

// --- mutual correction -------------------------------------------------------------------------------

// N projectors that all cover the whole screen and print one to one (every raster 480 × 480, 80 × 80 inside
// the blur margin), with their blend images as 8-bit files.
struct CorrectionScene
{
    static constexpr int kSide = 480;
    QTemporaryDir dir;
    AffineWarp identity { 1.0, 0.0, 1.0, 0.0 };
    AffineWarp ellipse;
    AffineWarp angle = constantWarp(0.0, 0.0);
    std::map<int, QString> blendFiles;
    std::map<int, math::Interpolation*> warps, sizes, angles;
    std::vector<cv::Mat_<float>> masks;
    cv::Mat_<float> maskSum = cv::Mat_<float>::zeros(kSide, kSide);
    cv::Mat_<float> blendSum = cv::Mat_<float>::zeros(kSide, kSide);

    // radius in print pixels (1 px/mm)
    explicit CorrectionScene(double radius)
        : ellipse(constantWarp(radius, radius))
    {
    }

    // Adds a projector whose blend is the grey level everywhere; returns the blend as it is read back.
    float addProjector(int grey)
    {
        const int i = int(blendFiles.size());
        const QString path = dir.filePath(QString("blend_%1.png").arg(i));
        cv::imwrite(path.toStdString(), cv::Mat(kSide, kSide, CV_8U, cv::Scalar(grey)));
        blendFiles[i] = path;
        warps[i] = &identity;
        sizes[i] = &ellipse;
        angles[i] = &angle;
        cv::Mat_<float> value;
        cv::Mat(1, 1, CV_8U, cv::Scalar(grey)).convertTo(value, CV_32F, 1.0 / 255.0);
        masks.push_back(cv::Mat_<float>(kSide, kSide, value(0, 0)));
        return value(0, 0);
    }

    std::vector<cv::Mat_<float>> correct()
    {
        return OpticalBlends::correctMutualMaskErrors(blendFiles, masks, warps, warps, warps, warps, sizes,
            angles, 1.0, cv::Mat_<float>(), maskSum, blendSum);
    }
};

// inside the blur margin, clear of the pixels whose screen lookup lands one pixel early
const cv::Rect kPatch(214, 208, 36, 44);

bool sameMasks(const std::vector<cv::Mat_<float>>& a, const std::vector<cv::Mat_<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() || cv::norm(a[i], b[i], cv::NORM_INF) != 0.0)
            return false;
    return true;
}

// A patch printed 0.3 too bright shows on the simulated screen and falls back to the ideal blend.
TEST(OpticalCorrection, TooBrightPatchReturnsToTheIdealBlend)
{
    CorrectionScene scene(2.0);
    const float ideal = scene.addProjector(128);
    scene.masks[0](kPatch).setTo(ideal + 0.3f);
    const auto corrected = scene.correct();
    ASSERT_EQ(corrected.size(), 1u);
    // the pass was taken, so its total error was below the first one's
    EXPECT_LT(cv::norm(corrected[0], cv::Mat_<float>(corrected[0].size(), ideal), cv::NORM_INF), 1e-6);
    EXPECT_NEAR(scene.blendSum(100, 100), ideal, 1e-6);
    // the simulation of the corrected masks is flat inside the margin and normalised
    double low = 0, high = 0;
    cv::minMaxLoc(scene.maskSum(cv::Rect(205, 205, 60, 60)), &low, &high);
    EXPECT_NEAR(high, 1.0, 1e-6);
    EXPECT_NEAR(low, 1.0, 1e-5);
    EXPECT_EQ(scene.maskSum(100, 100), 0.0f);
}

struct ThresholdCase
{
    int sign; // +1: the mask brighter than the blend, -1: darker
    bool aboveThreshold;
};

class OpticalCorrectionThreshold : public ::testing::TestWithParam<ThresholdCase>
{
};

// Errors up to 0.06 are left alone, the next larger ones are corrected. Without blur (ellipses of 0 px)
// the screen error is exactly the patch's difference from the blend.
TEST_P(OpticalCorrectionThreshold, OnlyErrorsAboveTheThresholdAreCorrected)
{
    const ThresholdCase t = GetParam();
    CorrectionScene scene(0.0);
    const float ideal = scene.addProjector(128);
    const float limit = t.sign > 0 ? 2.0f : 0.0f;
    // the patch value whose difference to the blend is the last one not above 0.06
    float value = ideal + t.sign * 0.06f;
    while (std::abs(double(value) - double(ideal)) > 0.06)
        value = std::nextafter(value, ideal);
    while (std::abs(double(std::nextafter(value, limit)) - double(ideal)) <= 0.06)
        value = std::nextafter(value, limit);
    if (t.aboveThreshold)
        value = std::nextafter(value, limit);
    ASSERT_EQ(std::abs(double(value) - double(ideal)) > 0.06, t.aboveThreshold);
    scene.masks[0](kPatch).setTo(value);
    const auto corrected = scene.correct();
    ASSERT_EQ(corrected.size(), 1u);
    if (!t.aboveThreshold) {
        EXPECT_TRUE(sameMasks(corrected, scene.masks));
        return;
    }
    // the patch's last column and row see half the error on the screen (pixel centres sit half a pixel
    // apart) and stay
    const cv::Rect inner(kPatch.x, kPatch.y, kPatch.width - 1, kPatch.height - 1);
    EXPECT_EQ(cv::norm(corrected[0](inner), cv::Mat_<float>(inner.size(), ideal), cv::NORM_INF), 0.0);
    cv::Mat_<float> rest = corrected[0].clone();
    rest(inner).setTo(ideal);
    rest.col(kPatch.br().x - 1).rowRange(kPatch.y, kPatch.br().y).setTo(ideal);
    rest.row(kPatch.br().y - 1).colRange(kPatch.x, kPatch.br().x).setTo(ideal);
    EXPECT_EQ(cv::norm(rest, cv::Mat_<float>(rest.size(), ideal), cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Table, OpticalCorrectionThreshold,
    ::testing::Values(ThresholdCase { +1, false }, ThresholdCase { -1, false }, ThresholdCase { +1, true },
        ThresholdCase { -1, true }));

// Two projectors on one screen: the first 0.5 too bright, the second 0.25 too dark in one patch. The pass
// darkens the first (the screen is too bright, and it is the brighter one) and turns +0.25 into −0.25:
// the total error stays exactly the same, so the masks are refused while maskSum shows the pass.
TEST(OpticalCorrection, EqualErrorIsRefusedWhileMaskSumShowsThePass)
{
    CorrectionScene scene(0.0);
    scene.addProjector(0);
    scene.addProjector(255);
    scene.masks[0](kPatch).setTo(0.5f);
    scene.masks[1](kPatch).setTo(0.75f);
    const auto corrected = scene.correct();
    EXPECT_TRUE(sameMasks(corrected, scene.masks));
    EXPECT_EQ(scene.maskSum(kPatch.y + 5, kPatch.x + 5), 0.75f);
    EXPECT_EQ(scene.maskSum(260, 260), 1.0f);
    EXPECT_EQ(scene.blendSum(260, 260), 1.0f);
}

TEST(OpticalCorrection, MissingEllipseDataIsReportedAndTheMasksStay)
{
    CorrectionScene scene(2.0);
    scene.addProjector(128);
    scene.addProjector(100);
    scene.masks[1](kPatch).setTo(0.9f);
    scene.sizes.erase(1);
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        asked.push_back(r);
        return UserPrompt::Ok;
    });
    const auto corrected = scene.correct();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Error");
    EXPECT_EQ(asked[0].text, "No ellipse data for projector1 defined.");
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(asked[0].buttons, int(UserPrompt::Ok));
    EXPECT_TRUE(sameMasks(corrected, scene.masks));
}

// Inputs the correction cannot work with leave the masks as they were, without a box.
TEST(OpticalCorrection, UnusableInputsLeaveTheMasksAsGiven)
{
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        asked.push_back(r);
        return UserPrompt::Ok;
    });
    {
        CorrectionScene scene(2.0);
        scene.addProjector(128);
        scene.masks[0](kPatch).setTo(0.9f);
        const QString missing = scene.dir.filePath("missing.png");
        scene.blendFiles[0] = missing;
        std::ostringstream errors;
        std::streambuf* previous = std::cerr.rdbuf(errors.rdbuf());
        const bool same = sameMasks(scene.correct(), scene.masks);
        std::cerr.rdbuf(previous);
        EXPECT_TRUE(same) << "unreadable blend";
        EXPECT_EQ(errors.str(), "Can't load image file " + missing.toStdString() + "\n");
    }
    {
        CorrectionScene scene(2.0);
        scene.addProjector(128);
        scene.addProjector(128);
        scene.masks[1](kPatch).setTo(0.9f);
        scene.blendFiles.erase(1);
        EXPECT_TRUE(sameMasks(scene.correct(), scene.masks)) << "blend file missing from the list";
    }
    {
        // ellipses reaching past the 200-pixel margin
        CorrectionScene scene(250.0);
        scene.addProjector(128);
        scene.masks[0](kPatch).setTo(0.9f);
        MessageCatcher log;
        EXPECT_TRUE(sameMasks(scene.correct(), scene.masks)) << "huge ellipse";
        EXPECT_TRUE(log.contains("sorel.exporters", "too large"));
    }
    {
        // masks too small for the tiles inside the margin
        CorrectionScene scene(2.0);
        scene.addProjector(128);
        for (auto& mask : scene.masks)
            mask = cv::Mat_<float>(300, 500, 0.9f);
        MessageCatcher log;
        EXPECT_TRUE(sameMasks(scene.correct(), scene.masks)) << "small masks";
        EXPECT_TRUE(log.contains("sorel.exporters", "too small"));
    }
    EXPECT_TRUE(asked.empty());
}

// A screen without light: the simulation's maximum is 0 and it stays 0 instead of turning into NaN.
TEST(OpticalCorrection, DarkScreenKeepsAZeroMaskSum)
{
    CorrectionScene scene(2.0);
    scene.addProjector(0);
    const auto corrected = scene.correct();
    EXPECT_TRUE(sameMasks(corrected, scene.masks));
    EXPECT_EQ(cv::countNonZero(scene.maskSum != 0.0f), 0); // NaN would differ from 0
    EXPECT_EQ(cv::countNonZero(scene.blendSum != 0.0f), 0);
}

// Progress goes to standard output, one pair of lines per map built.
TEST(OpticalCorrection, ReportsEachMapOnStandardOutput)
{
    CorrectionScene scene(2.0);
    scene.addProjector(128);
    scene.addProjector(90);
    std::ostringstream out;
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    scene.correct();
    std::cout.rdbuf(previous);
    EXPECT_EQ(out.str(),
        "generate warping map (screen to Prj) 0\ndone\n"
        "generate warping map (screen to Prj) 1\ndone\n"
        "generate warping map (mask to screen) 0\ndone\n"
        "generate warping map (mask to screen) 1\ndone\n"
        "generate warping map (mask to screen) 0\ndone\n"
        "generate warping map (mask to screen) 1\ndone\n");
}

// The per-pixel work is spread over the thread pool; one thread gives the same bytes.
TEST(OpticalCorrection, SameResultOnOneThreadAsOnAll)
{
    const auto run = [] {
        CorrectionScene scene(3.0);
        const float ideal = scene.addProjector(128);
        scene.addProjector(60);
        scene.masks[0](kPatch).setTo(ideal + 0.3f);
        scene.masks[1](cv::Rect(200, 250, 60, 20)).setTo(0.1f);
        // a warp that is not one to one, so every row of the grids differs
        AffineWarp squeeze(0.9, 0.04, 0.95, 0.03);
        scene.warps[1] = &squeeze;
        std::vector<cv::Mat_<float>> result = scene.correct();
        cv::Mat_<float> grown;
        {
            const cv::Size size(300, 200);
            const cv::Mat_<float> blend = rampBlend(size, 60, 200);
            cv::Mat mapX, mapY;
            printGrids(squeeze, size, size, mapX, mapY);
            grown = OpticalBlends::generateBlendMaskFromBlendFile2(
                blend, &scene.ellipse, &scene.angle, mapX, mapY, 1.5);
        }
        result.push_back(grown);
        result.push_back(scene.maskSum.clone());
        result.push_back(scene.blendSum.clone());
        return result;
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const int previous = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const auto serial = run();
    pool->setMaxThreadCount(std::max(4, previous));
    const auto parallel = run();
    pool->setMaxThreadCount(previous);
    ASSERT_EQ(serial.size(), parallel.size());
    for (size_t i = 0; i < serial.size(); ++i)
        EXPECT_EQ(std::memcmp(serial[i].data, parallel[i].data, serial[i].total() * sizeof(float)), 0) << i;
}

} // namespace
