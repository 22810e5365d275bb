/*
 * Exercises dot detection on rendered camera pictures whose true dot centres are known. DotCamera
 * builds a projector grid, maps its centres through an affine matrix into truth, and renders the
 * black, dot, ring and code pictures through that same matrix. Most tests pass these pictures to
 * findPoints with a chosen mode and compare the result with truth by way of accuracy(). Others
 * call the helpers in dotdetection directly on small hand-made pictures, or catch log messages to
 * check how unusual input is reported.
 */
#include "core/structuredlight/findPoints.h"

#include "core/structuredlight/Cgraycode.h"
#include "tests/common/TestUtil.h"
#include "tests/common/StripeScene.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The 25 × 15 dot grid of a 1920 × 1080 projector (radius 20) drawn as the capture draws it (white discs,
// rings: black discs of 2r/3 inside) and seen through an affine camera, so that dot centres map exactly.
struct DotCamera
{
    Cgraycode grid;
    StripeCamera camera;
    std::vector<cv::Vec2d> truth; // row-major

    DotCamera(cv::Size size = cv::Size(1500, 960), double scale = 0.7)
    {
        grid.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
        const double a = 4.0 * CV_PI / 180.0;
        camera.size = size;
        // A rotation by 4 degrees with uniform scale and a shift of (60, 50). At scale 0.7 a
        // projector radius of 20 becomes about 14 camera pixels.
        camera.projectorToCamera = cv::Matx33d(scale * std::cos(a), -scale * std::sin(a), 60.0,
            scale * std::sin(a), scale * std::cos(a), 50.0, 0, 0, 1);
        camera.supersample = 4;
        camera.blurSigma = 1.0;
        camera.noiseSigma = 2.0;
        // Row i is the outer loop, so the dot in row i and column j is truth[i * 25 + j]; the sort
        // test relies on this order.
        for (int i = 0; i < 15; ++i)
            for (int j = 0; j < 25; ++j) {
                const DotCell c = (*grid.grid)(i, j);
                const cv::Vec3d p = camera.projectorToCamera * cv::Vec3d(c.x, c.y, 1);
                truth.emplace_back(p[0], p[1]);
            }
    }

    // bit < 0: all dots; otherwise the dots whose column (bit < columnBits) or row code has that bit.
    cv::Mat frame(int bit, bool rings, unsigned seed) const
    {
        cv::Mat projector = cv::Mat::zeros(1080, 1920, CV_8UC1);
        for (int i = 0; i < 15; ++i)
            for (int j = 0; j < 25; ++j) {
                const DotCell c = (*grid.grid)(i, j);
                const bool lit = bit < 0
                    || (bit < grid.columnBits ? (c.columnCode >> bit) & 1
                                              : (c.rowCode >> (bit - grid.columnBits)) & 1);
                if (!lit)
                    continue;
                // The black inner disc has to be drawn after the white one. Its radius is an
                // integer division: 40 / 3 = 13.
                cv::circle(projector, { c.x, c.y }, 20, cv::Scalar(255), cv::FILLED);
                if (rings)
                    cv::circle(projector, { c.x, c.y }, (2 * 20) / 3, cv::Scalar(0), cv::FILLED);
            }
        return renderFrame(projector, camera, seed);
    }

    // Each picture gets its own noise seed. The mask stays empty, and so does rings unless it is
    // asked for.
    detectionImages images(bool rings) const
    {
        detectionImages in;
        in.black = renderFrame(cv::Mat::zeros(1080, 1920, CV_8UC1), camera, 1);
        in.points = frame(-1, false, 2);
        if (rings)
            in.rings = frame(-1, true, 3);
        return in;
    }
};

struct Accuracy
{
    int within = 0;
    double rms = 0;
};

// Looks up the nearest found point for each true dot, so surplus detections do not show here;
// callers check the number of points separately.
Accuracy accuracy(const std::vector<cv::Vec2d>& found, const std::vector<cv::Vec2d>& truth, double tolerance)
{
    Accuracy a;
    double squares = 0;
    for (const cv::Vec2d& t : truth) {
        double best = 1e9;
        for (const cv::Vec2d& p : found)
            best = std::min(best, cv::norm(p - t));
        a.within += best <= tolerance;

        // Dots with no match within 3 px add nothing to the squares but still count in the
        // divisor. A lost dot therefore shows in within, not in rms.
        if (best <= 3)
            squares += best * best;
    }
    a.rms = std::sqrt(squares / double(truth.size()));
    return a;
}

detectionParameter parameterFor(unsigned mode)
{
    detectionParameter p;
    p.mode = mode;
    return p;
}

// Size and type are compared first because cv::norm throws on matrices that differ in either.
bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

} // namespace

TEST(findPoints, FindsEveryDotPrecisely)
{
    const DotCamera scene;
    struct Case
    {
        unsigned mode;
        bool rings;
        double tolerance, rms;
        int within; // of 375
    };
    // The graph cut of mode 3 grows a few dots into their dark surroundings: 369 of 375 here.
    for (const Case& c :
        { Case { 0, false, 0.3, 0.1, 372 }, Case { 1, false, 0.3, 0.1, 372 }, Case { 2, true, 0.3, 0.1, 372 },
            Case { 3, false, 0.5, 0.2, 368 }, Case { 7, false, 0.3, 0.1, 372 } }) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        const detectionImages in = scene.images(c.rings);
        // Copying a cv::Mat shares its pixels, so only clones can reveal that findPoints wrote
        // into its input.
        const detectionImages before { in.mask.clone(), in.black.clone(), in.points.clone(), in.rings.clone(),
            false };
        const detectionResult r = findPoints(QString(), in, parameterFor(c.mode), 375, false);
        EXPECT_TRUE(r.success);
        ASSERT_EQ(r.images.size(), 5u);
        EXPECT_TRUE(sameImage(r.images[3], dotdetection::averageImage(in.points, in.black, 50)));
        EXPECT_EQ(r.points.size(), 375u);
        const Accuracy a = accuracy(r.points, scene.truth, c.tolerance);
        EXPECT_GE(a.within, c.within) << a.within;
        EXPECT_LE(a.rms, c.rms);
        // Modes 0 and 7 return centres without ellipses; the other modes tested here return one
        // ellipse per point.
        EXPECT_EQ(r.ellipses.size(), c.mode == 0 || c.mode == 7 ? 0u : r.points.size());
        EXPECT_TRUE(sameImage(in.black, before.black) && sameImage(in.points, before.points));
        EXPECT_TRUE(in.rings.empty() || sameImage(in.rings, before.rings));
    }
}

// The graph cuts of mode 3 run on the pool; one thread and many give the same dots in the same order.
TEST(findPoints, SegmentationDoesNotDependOnThreadCount)
{
    const DotCamera scene;
    const detectionImages in = scene.images(false);
    const detectionResult many = findPoints(QString(), in, parameterFor(3), 375, false);
    detectionResult one;
    {
        PoolThreads single(1);
        one = findPoints(QString(), in, parameterFor(3), 375, false);
    }
    ASSERT_EQ(one.points.size(), many.points.size());
    // An exact comparison without tolerance: a different order or a change in the last bit fails.
    EXPECT_TRUE(one.points == many.points);
}

// Code frames drawn dot by dot as the capture does: detection, sort and the filters put every detected
// dot into its own cell.
TEST(findPoints, DetectedDotsSortIntoTheirTrueCells)
{
    DotCamera scene;
    const detectionImages in = scene.images(false);
    const detectionResult r = findPoints(QString(), in, parameterFor(0), 375, false);
    ASSERT_TRUE(r.success);
    // codeImages uses the bit order of frame(): column bits first, then row bits. The seeds start
    // at 10 to give these frames other noise than the detection pictures.
    for (int b = 0; b < scene.grid.columnBits + scene.grid.rowBits; ++b)
        scene.grid.codeImages[b] = scene.frame(b, false, 10 + unsigned(b));
    scene.grid.referenceImage = r.images[3];
    std::vector<cv::Vec3i> assignments;
    ASSERT_TRUE(scene.grid.sort(r.points, assignments));
    // An all-zero mask removes no dot here, since all 375 must still be valid after the filters.
    scene.grid.maskPoints(cv::Mat::zeros(15, 25, CV_8UC1));
    scene.grid.makePointsUnique();
    scene.grid.calculateMeanDistances();
    scene.grid.SORfilter(5);
    EXPECT_EQ(scene.grid.countValidPoints(true, false), 375);
    // An assignment holds point index, row and column. For example (7, 2, 3) says that points[7]
    // belongs to truth[2 * 25 + 3] = truth[53].
    for (const cv::Vec3i& a : assignments) {
        const cv::Vec2d truth = scene.truth[size_t(a[1] * 25 + a[2])];
        EXPECT_LT(cv::norm(r.points[size_t(a[0])] - truth), 0.5) << a;
    }
}

TEST(findPoints, SolidDotsAreNoRings)
{
    const DotCamera scene;
    detectionImages in = scene.images(false); // no ring picture: the solid dots are used
    const detectionResult r = findPoints(QString(), in, parameterFor(2), 375, false);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.points.empty());
    // The five pictures are returned even when detection fails.
    EXPECT_EQ(r.images.size(), 5u);
}

TEST(findPoints, TooManyContoursAndMaskOfAnotherSize)
{
    const DotCamera scene;
    detectionImages in = scene.images(true);
    // The limit of 187 is below the 375 dots in the picture, so each mode has to give up. The
    // catcher lives inside the loop so that its count starts anew for each mode.
    for (unsigned mode : { 0u, 1u, 2u }) {
        MessageCatcher catcher;
        const detectionResult r = findPoints(QString(), in, parameterFor(mode), 187, false);
        EXPECT_FALSE(r.success) << mode;
        EXPECT_TRUE(r.points.empty());
        EXPECT_EQ(r.images.size(), 5u);
        EXPECT_EQ(catcher.count("Too many contours detected. Change recognition parameter."), 1);
    }
    in.mask = cv::Mat::zeros(10, 10, CV_8UC1);
    MessageCatcher catcher;
    const detectionResult r = findPoints(QString(), in, parameterFor(1), 375, false);
    EXPECT_EQ(catcher.count("Mask resolution does not match image resolution and will be discarded."), 1);
    EXPECT_EQ(r.points.size(), 375u);

    // Non-zero mask pixels mark the area to search: only the left half is set, and no point may
    // lie at or beyond x = 750.
    in.mask = cv::Mat::zeros(in.points.size(), CV_8UC1);
    in.mask(cv::Rect(0, 0, in.points.cols / 2, in.points.rows)).setTo(255);
    const detectionResult half = findPoints(QString(), in, parameterFor(0), 375, false);
    EXPECT_GT(half.points.size(), 100u);
    EXPECT_LT(half.points.size(), 300u);
    for (const cv::Vec2d& p : half.points)
        EXPECT_LT(p[0], in.points.cols / 2);
}

TEST(findPoints, DynamicBrightnessBelowOneCountsAsHalf)
{
    const cv::Mat a(4, 4, CV_8UC1, cv::Scalar(200)), b(4, 4, CV_8UC1, cv::Scalar(20));
    EXPECT_TRUE(sameImage(dotdetection::averageImage(a, b, 0), dotdetection::averageImage(a, b, 50)));
    // The percentage weights the first picture against the second: 50 gives (200 + 20) / 2 = 110,
    // and 100 gives the first picture alone.
    EXPECT_EQ(dotdetection::averageImage(a, b, 0).at<uchar>(0, 0), 110);
    EXPECT_EQ(dotdetection::averageImage(a, b, 100).at<uchar>(0, 0), 200);
}

// A project without "FILTER" gives block size 0: the library's error ends detection as before, but
// the log now says which setting caused it.
TEST(findPoints, UnusableClassicBlockSizeIsNamed)
{
    const DotCamera scene;
    detectionParameter p = parameterFor(0);
    p.filter = 0;
    // Must exist before the call to catch its message. EXPECT_THROW consumes the exception, so the
    // log can still be checked afterwards.
    MessageCatcher catcher;
    EXPECT_THROW(findPoints(QString(), scene.images(false), p, 375, false), cv::Exception);
    EXPECT_TRUE(catcher.contains("sorel.structuredlight", "FILTER = 0"));
}

TEST(findPoints, RadiusLimitsInclusiveForClassicExclusiveOtherwise)
{
    // One disc whose outer contour has an enclosing radius of exactly r.
    cv::Mat black = cv::Mat::zeros(200, 200, CV_8UC1);
    cv::Mat points = black.clone();
    // A filled square whose corner pixels are 40 px apart along each side, so the enclosing radius
    // is about 20 · √2 = 28.3.
    cv::rectangle(points, cv::Rect(80, 80, 41, 41), cv::Scalar(220), cv::FILLED);
    detectionImages in { cv::Mat(), black, points, cv::Mat(), false };
    std::vector<dotdetection::Contour> contours;
    dotdetection::filterContours(points > 0, contours, 0, 1000, 10);
    ASSERT_EQ(contours.size(), 1u);
    cv::Point2f centre;
    float r = 0;
    cv::minEnclosingCircle(contours[0], centre, r);

    detectionParameter p = parameterFor(1);
    // The limits become 28 and 34. The radius lies strictly above 28, so the point is kept; a
    // radius of exactly 28 would be expected to drop out.
    p.minRadius = unsigned(std::floor(r));
    p.maxRadius = int(std::ceil(r)) + 5;
    EXPECT_EQ(findPoints(QString(), in, p, 10, false).points.size(), r > std::floor(r) ? 1u : 0u);
    // Raising the lower limit to 29 puts the contour below it, and the contours from the earlier
    // call must be gone from the vector.
    dotdetection::filterContours(points > 0, contours, unsigned(std::floor(r)) + 1, 1000, 10);
    EXPECT_TRUE(contours.empty());
}

TEST(findPoints, LocalThresholdEqualsBruteForceWindowSums)
{
    cv::Mat w(37, 53, CV_8UC1);
    cv::RNG(5).fill(w, cv::RNG::UNIFORM, 0, 256);
    for (int q : { 0, 1, 4, 30 })
        for (int bin : { 0, 25, -60 }) {
            const cv::Mat g = dotdetection::localThreshold(w, q, bin);
            for (int y = 0; y < w.rows; ++y)
                for (int x = 0; x < w.cols; ++x) {
                    // The window is clipped at the picture's edges, and both of its ends are
                    // included in the sum.
                    const int x1 = std::max(x - q, 0), x2 = std::min(x + q, w.cols - 1);
                    const int y1 = std::max(y - q, 0), y2 = std::min(y + q, w.rows - 1);
                    int64_t sum = 0;
                    for (int v = y1; v <= y2; ++v)
                        for (int u = x1; u <= x2; ++u)
                            sum += w.at<uchar>(v, u);
                    // The product of the coordinate spans, not the number of summed pixels: inside
                    // the picture q = 1 gives 2 * 2 = 4 for nine pixels. The threshold must follow
                    // this exact rule, including the truncating division below.
                    const int64_t count = int64_t(x2 - x1) * (y2 - y1);
                    const bool set = w.at<uchar>(y, x) * count > sum * (100 + 2 * bin) / 100;
                    ASSERT_EQ(g.at<uchar>(y, x), set ? 255 : 0) << q << " " << x << " " << y;
                }
            // For q = 0 the count is 0, so a pixel is set only if the right side is negative. That
            // needs bin = -60, whose factor is -20: a value of 10 gives -2 and is set, a value of
            // 4 truncates to 0 and is not.
            if (q == 0 && bin >= 0) {
                EXPECT_EQ(cv::countNonZero(g), 0);
            }
        }
    // A white picture under a window of radius 118: sum × 150 passes 2³¹, and 32-bit products would wrap
    // negative and light every pixel; the mean is never exceeded.
    const cv::Mat bright(300, 300, CV_8UC1, cv::Scalar(255));
    // A full window sums 237² · 255 = 14,323,095, and times 150 that is 2,148,464,250, just above
    // 2³¹ = 2,147,483,648. Radius 117 would stay below, so a smaller window would not test this.
    EXPECT_EQ(cv::countNonZero(dotdetection::localThreshold(bright, 118, 25)), 0);
}

TEST(findPoints, RingCheck)
{
    auto region = [](std::function<void(cv::Mat&)> draw) {
        cv::Mat r = cv::Mat::zeros(60, 60, CV_8UC1);
        draw(r);
        return r;
    };
    // A recognisable starting value: the first check fails and must leave it untouched, while the
    // accepted ring overwrites it with its own centre.
    cv::RotatedRect e({ 1, 1 }, { 2, 2 }, 0);
    EXPECT_FALSE(dotdetection::ringCheck(region([](cv::Mat& r) {
        cv::circle(r, { 30, 30 }, 20, cv::Scalar(255), cv::FILLED);
    }),
        e, 5));
    EXPECT_EQ(e.center, cv::Point2f(1, 1));
    EXPECT_TRUE(dotdetection::ringCheck(region([](cv::Mat& r) {
        cv::circle(r, { 31, 29 }, 20, cv::Scalar(255), cv::FILLED);
        cv::circle(r, { 31, 29 }, 13, cv::Scalar(0), cv::FILLED);
    }),
        e, 5));
    EXPECT_NEAR(e.center.x, 31, 0.05);
    EXPECT_NEAR(e.center.y, 29, 0.05);
    // Grey below 255 is dropped first: a grey ring is no ring.
    EXPECT_FALSE(dotdetection::ringCheck(region([](cv::Mat& r) {
        cv::circle(r, { 30, 30 }, 20, cv::Scalar(254), cv::FILLED);
        cv::circle(r, { 30, 30 }, 13, cv::Scalar(0), cv::FILLED);
    }),
        e, 5));
    // The inner outline must be larger than minRadius.
    EXPECT_FALSE(dotdetection::ringCheck(region([](cv::Mat& r) {
        cv::circle(r, { 30, 30 }, 20, cv::Scalar(255), cv::FILLED);
        cv::circle(r, { 30, 30 }, 13, cv::Scalar(0), cv::FILLED);
    }),
        e, 16));
    // Six outlines: three nested rings.
    EXPECT_FALSE(dotdetection::ringCheck(region([](cv::Mat& r) {
        // Drawn from the largest to the smallest, since each filled disc would paint over any
        // smaller ring already there.
        for (int k : { 28, 20, 12 }) {
            cv::circle(r, { 30, 30 }, k, cv::Scalar(255), cv::FILLED);
            cv::circle(r, { 30, 30 }, k - 4, cv::Scalar(0), cv::FILLED);
        }
    }),
        e, 1));
}

// A speck of fewer than five contour points once made the ellipse fit throw and voided the capture.
TEST(findPoints, SpeckDoesNotVoidTheDetection)
{
    // cv::fitEllipse needs at least five points. The wrapper reports such a contour by returning
    // false instead of throwing.
    const dotdetection::Contour four { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };
    EXPECT_THROW(cv::fitEllipse(four), cv::Exception);
    cv::RotatedRect e;
    EXPECT_FALSE(dotdetection::fitEllipse(four, e));

    // On a grey ground a bright pixel at (1, 1) lifts only the corner pixel above its local mean: the
    // blurred corner is a 2 × 2 contour of four points.
    const DotCamera scene;
    detectionImages in = scene.images(true);
    in.black = in.black.clone();
    in.rings = in.rings + 100;
    // Constant patches replace the noise in the corner and keep the difference of 100 that the
    // lifted ground has elsewhere, so the pixel at (1, 1) is the only step there.
    in.black(cv::Rect(0, 0, 4, 4)).setTo(20);
    in.rings(cv::Rect(0, 0, 4, 4)).setTo(120);
    in.rings.at<uchar>(1, 1) = 255;
    detectionParameter p = parameterFor(2);
    // Keeps the lower radius limit from dropping the tiny contour, whose radius is below 1, before
    // the ellipse fit sees it.
    p.minRadius = 0;
    detectionResult r;
    ASSERT_NO_THROW(r = findPoints(QString(), in, p, 375, false));
    EXPECT_TRUE(r.success);
    EXPECT_GE(accuracy(r.points, scene.truth, 0.3).within, 372);
}

TEST(findPoints, WritesDebugImages)
{
    const DotCamera scene;
    const QString folder = makeTempDir();
    findPoints(folder, scene.images(false), parameterFor(0), 375, true);
    // Uses EXPECT rather than ASSERT, so a missing file does not end the test before the folder is
    // removed.
    for (const char* name : { "ImageAllPoints_kor.jpg", "ImageAverage.jpg", "imageBinar.jpg",
             "imageBinar_0.jpg", "imageBinar_1.jpg", "contours.jpg" })
        EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name;
    QDir(folder).removeRecursively();
}
