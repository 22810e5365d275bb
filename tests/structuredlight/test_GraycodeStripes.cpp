/*
 * Checks the Gray code stripes from both ends: the planes a projector shows and the decoding of
 * camera frames back into projector bands. setParameter fixes the number of bands and allocates
 * the cloud, decode turns stripe images into index maps that hold code + 1, with 0 for undecoded,
 * evaluateIndexMaps reduces the maps to one camera point per band cell, and
 * downsample2GrayCodeMatrix picks points for the coarse grid laid out by buildProjection. In the
 * paired arrays index 0 stands for rows and index 1 for columns. OpenCV's patterns, a rendered
 * camera and a literal evaluation serve as references.
 */
#include "core/structuredlight/GraycodeStripes.h"

#include "tests/common/TestUtil.h"
#include "tests/common/StripeScene.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/structured_light.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Counts up to the smallest k with 2^k >= n, the number of bits that n stripes need: 1920 gives
// 11, 1000 gives 10, 1 gives 0.
int ceilLog2(int n)
{
    int k = 0;
    while ((1 << k) < n)
        ++k;
    return k;
}

// Reverses drawInstructionFromVector: a run is a start and a length, so { 0, 2 } and { 3, 1 } with
// length 4 give 1101.
std::vector<bool> redraw(const std::vector<GraycodeStripes::Run>& runs, size_t length)
{
    std::vector<bool> plane(length, false);
    for (const auto& run : runs)
        for (int i = run.first; i < run.first + run.second; ++i)
            plane[size_t(i)] = true;
    return plane;
}

// Compares bit patterns, so even the last digit counts. NaN is accepted against any other NaN,
// since it never equals itself.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

} // namespace

TEST(GraycodeStripes, PlanesEqualOpenCVPatterns)
{
    for (int n : { 1920, 1280, 1080, 1000, 800, 600 }) {
        SCOPED_TRACE(n);
        const int b = ceilLog2(n);
        std::vector<cv::Mat> columnPatterns, rowPatterns;
        cv::structured_light::GrayCodePattern::Params columns;
        // The direction not under test is 2 pixels wide, which needs one bit. That adds a single
        // pattern and its inverse, so the row patterns start at index 2.
        columns.width = n;
        columns.height = 2;
        cv::structured_light::GrayCodePattern::create(columns)->generate(columnPatterns);
        cv::structured_light::GrayCodePattern::Params rows;
        rows.width = 2;
        rows.height = n;
        cv::structured_light::GrayCodePattern::create(rows)->generate(rowPatterns);
        const int rowOffset = 2 * ceilLog2(rows.width); // row patterns follow the column ones
        int mismatches = 0;
        for (int k = 1; k <= b; ++k) {
            const std::vector<bool> plane = GraycodeStripes::graycodeVector(n, k);
            ASSERT_EQ(plane.size(), size_t(n));
            // OpenCV stores each pattern directly before its inverse, the coarsest first: plane 3
            // is at index 4 and its inverse at 5.
            const cv::Mat& column = columnPatterns.at(size_t(2 * (k - 1)));
            const cv::Mat& columnInverse = columnPatterns.at(size_t(2 * (k - 1) + 1));
            const cv::Mat& row = rowPatterns.at(size_t(rowOffset + 2 * (k - 1)));
            for (int i = 0; i < n; ++i) {
                mismatches += plane[size_t(i)] != (column.at<uchar>(0, i) != 0);
                // The inverse must show the opposite, so here equality is the mismatch.
                mismatches += plane[size_t(i)] == (columnInverse.at<uchar>(0, i) != 0);
                mismatches += plane[size_t(i)] != (row.at<uchar>(i, 0) != 0);
            }
            // Turning the plane into runs and drawing them again must lose nothing.
            EXPECT_EQ(redraw(GraycodeStripes::drawInstructionFromVector(plane), plane.size()), plane);
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(GraycodeStripes, PlaneEdgeCases)
{
    // Plane 1 is the top bit of eleven, so it is dark for pixels 0 to 1023 and bright from 1024
    // on.
    const std::vector<bool> coarse = GraycodeStripes::graycodeVector(1920, 1);
    EXPECT_EQ(std::count(coarse.begin(), coarse.begin() + 1024, true), 0);
    EXPECT_EQ(std::count(coarse.begin() + 1024, coarse.end(), false), 0);
    // Plane 11 is the lowest bit of i ^ (i >> 1), which gives stripes two pixels wide after a
    // first dark pixel.
    const std::vector<bool> fine = GraycodeStripes::graycodeVector(1920, 11);
    EXPECT_EQ(std::vector<bool>(fine.begin(), fine.begin() + 9),
        (std::vector<bool> { false, true, true, false, false, true, true, false, false }));

    MessageCatcher catcher;
    // 1080 pixels need 11 bits, so a request for plane 12 falls back to plane 11 with a message.
    EXPECT_EQ(GraycodeStripes::graycodeVector(1080, 12), GraycodeStripes::graycodeVector(1080, 11));
    EXPECT_TRUE(catcher.contains("sorel.structuredlight", "Bit depth to large! Using n = 11"));

    // The XOR-04 code with ten planes combines planes 1 to 8 with plane 9; planes 9 and 10 stay
    // plain.
    const std::vector<bool> base = GraycodeStripes::graycodeVector(1920, 9);
    for (int k = 1; k <= 10; ++k) {
        const std::vector<bool> plain = GraycodeStripes::graycodeVector(1920, k);
        const std::vector<bool> x = GraycodeStripes::graycodeVector_XOR04(1920, k, 10);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(x[i], k < 9 ? plain[i] != base[i] : plain[i]) << k << " " << i;
    }

    EXPECT_TRUE(GraycodeStripes::drawInstructionFromVector(std::vector<bool>(100, false)).empty());
    // A single bright pixel starts a run that reaches the end of the vector and must still be
    // closed there.
    std::vector<bool> single = GraycodeStripes::graycodeVector(1, 1);
    single.flip();
    EXPECT_EQ(
        GraycodeStripes::drawInstructionFromVector(single), (std::vector<GraycodeStripes::Run> { { 0, 1 } }));
    EXPECT_EQ(GraycodeStripes::drawInstructionFromVector({ true, true, false, true }),
        (std::vector<GraycodeStripes::Run> { { 0, 2 }, { 3, 1 } }));
}

TEST(GraycodeStripes, SetParameterAndBuildProjection)
{
    GraycodeStripes s;
    // The size is given as rows, then columns. Line width 4 makes a band two pixels wide, so 1080
    // × 1920 pixels become 540 × 960 bands. Each of these needs 10 bits, while the full pixel
    // counts need 11.
    s.setParameter({ 1080, 1920 }, 4, 0);
    EXPECT_EQ(s.bits[0], 11);
    EXPECT_EQ(s.bits[1], 11);
    EXPECT_EQ(s.usedBits[0], 10u);
    EXPECT_EQ(s.usedBits[1], 10u);
    ASSERT_EQ(s.correspondences->width, 960u);
    ASSERT_EQ(s.correspondences->height, 540u);
    EXPECT_TRUE(std::all_of(s.correspondences->begin(), s.correspondences->end(),
        [](const pcl::PointXY& p) { return std::isnan(p.x) && std::isnan(p.y); }));
    // The flag stays true although every point is NaN, so it cannot be used to tell whether points
    // are missing.
    EXPECT_TRUE(s.correspondences->is_dense);

    // 25 columns and 15 rows; the grid itself is addressed as (row, column).
    s.buildProjection({ 25, 15 });
    const DotCell first = (*s.grid)(0, 0);
    const DotCell last = (*s.grid)(14, 24);
    EXPECT_EQ(cv::Vec2i(first.x, first.y), cv::Vec2i(1, 1));
    // The last cell sits on the last band, 959 and 539, since the regular steps 24 * 40 = 960 and
    // 14 * 39 = 546 would leave the cloud. Its pixel is 1 + 2 * 959 = 1919.
    EXPECT_EQ(cv::Vec2i(last.x, last.y), cv::Vec2i(1919, 1079));
    EXPECT_EQ((*s.grid)(0, 1).x, 1 + 2 * 40);
    EXPECT_EQ((*s.grid)(1, 0).y, 1 + 2 * 39);
    // A cell stores the Gray code of band + 1, in line with the index maps: band 40 gives 41 ^ 20
    // = 61.
    EXPECT_EQ((*s.grid)(0, 1).columnCode, 41 ^ (41 >> 1));
    EXPECT_EQ(last.rowCode, 540 ^ (540 >> 1));

    // The error is thrown as a plain string, so a handler for std::exception would not catch it.
    try {
        s.buildProjection({ 25, 0 });
        FAIL();
    } catch (const char* text) {
        EXPECT_STREQ(text, "row and column not null");
    }
}

// OpenCV's 44 patterns of a 1920 × 1080 projector seen through a homography; line width 2 makes a band
// one projector pixel, so index map − 1 is the projector pixel that getProjPixel answers.
TEST(GraycodeStripes, DecodeAgreesWithOpenCV)
{
    const cv::Size projector(1920, 1080);
    cv::structured_light::GrayCodePattern::Params params;
    params.width = projector.width;
    params.height = projector.height;
    cv::Ptr<cv::structured_light::GrayCodePattern> peer
        = cv::structured_light::GrayCodePattern::create(params);
    std::vector<cv::Mat> patterns;
    peer->generate(patterns);
    // Eleven planes for each direction, each with its inverse.
    ASSERT_EQ(patterns.size(), 44u);
    peer->setWhiteThreshold(25);

    StripeCamera camera;
    camera.size = cv::Size(1280, 1024);
    camera.projectorToCamera = tiltedView(projector, camera.size);
    std::vector<cv::Mat> frames;
    for (size_t i = 0; i < patterns.size(); ++i)
        frames.push_back(renderFrame(patterns[i], camera, unsigned(i)));
    const cv::Mat black = renderFrame(cv::Mat::zeros(projector, CV_8UC1), camera, 100);
    const cv::Mat white = renderFrame(cv::Mat(projector, CV_8UC1, cv::Scalar(255)), camera, 101);

    GraycodeStripes s;
    s.setParameter({ projector.height, projector.width }, 2, 0);
    ASSERT_EQ(s.usedBits[0], 11u);
    // The white image holds the contrast, white minus black, and it is this difference that decode
    // holds against its threshold. cv::subtract stops at 0 for 8-bit images.
    cv::subtract(white, black, s.whiteImage);
    for (int k = 0; k < 11; ++k) {
        for (int d = 0; d < 2; ++d) {
            // Row frames start at 2 * 11 = 22, so row plane k = 3 is frame 28 and its inverse
            // frame 29.
            const size_t first = size_t(d == 0 ? 22 + 2 * k : 2 * k); // row patterns follow the column ones
            cv::Mat stripe, inverse;
            cv::subtract(frames[first], black, stripe);
            cv::subtract(frames[first + 1], black, inverse);
            s.stripeImages[d].push_back(stripe);
            s.inverseImages[d].push_back(inverse);
        }
    }
    // An empty mask leaves every pixel in play.
    cv::Mat noMask;
    s.decode(25, noMask);

    int both = 0, equal = 0;
    for (int y = 0; y < camera.size.height; y += 3)
        for (int x = 0; x < camera.size.width; x += 3) {
            cv::Point pixel;
            // OpenCV applies its threshold to the difference of a pattern and its inverse, decode
            // to the white image. The two can reject different pixels, so only those decoded by
            // both are compared.
            if (peer->getProjPixel(frames, x, y, pixel)) // true means not decoded
                continue;
            const int column = s.indexMaps[1].at<uint16_t>(y, x);
            const int row = s.indexMaps[0].at<uint16_t>(y, x);
            if (column == 0 || row == 0)
                continue;
            ++both;
            equal += column - 1 == pixel.x && row - 1 == pixel.y;
        }
    // The loops visit 427 × 342 = 146034 pixels. This bound keeps the equality below from passing
    // on a handful of them.
    EXPECT_GT(both, 80000);
    EXPECT_EQ(equal, both);
}

// Tiny frames that spell out the kernel's rules pixel by pixel.
TEST(GraycodeStripes, DecodeRules)
{
    GraycodeStripes s;
    const cv::Size size(4, 1);
    // The threshold is 25 below, so pixel 0 sits exactly on it and pixel 1 just above.
    s.whiteImage = (cv::Mat_<uchar>(1, 4) << 25, 26, 200, 200);
    for (int k = 0; k < 10; ++k) {
        // Pixel 1, 2: plane 1 brighter than its inverse, the others darker; pixel 3: all equal.
        s.stripeImages[0].push_back((cv::Mat_<uchar>(1, 4) << 100, k == 0 ? 100 : 0, k == 0 ? 100 : 0, 7));
        s.inverseImages[0].push_back((cv::Mat_<uchar>(1, 4) << 0, k == 0 ? 0 : 100, k == 0 ? 0 : 100, 7));
    }
    cv::Mat noMask;
    s.decode(25, noMask);
    ASSERT_EQ(s.indexMaps[0].size(), size);
    EXPECT_EQ(s.indexMaps[0].at<uint16_t>(0, 0), 0); // white equals the threshold
    EXPECT_EQ(s.indexMaps[0].at<uint16_t>(0, 1), 1024); // Gray 512 → 1023, stored + 1
    EXPECT_EQ(s.indexMaps[0].at<uint16_t>(0, 3), 1); // equal counts as 0
    // A direction without frames decodes every contrasted pixel as code 0.
    EXPECT_EQ(s.indexMaps[1].at<uint16_t>(0, 2), 1);

    // Any nonzero mask value keeps a pixel; the 0 clears pixel 2, which has enough contrast of its
    // own.
    cv::Mat mask = (cv::Mat_<uchar>(1, 4) << 1, 1, 0, 1);
    s.decode(25, mask);
    EXPECT_EQ(s.indexMaps[0].at<uint16_t>(0, 2), 0);
    EXPECT_EQ(s.indexMaps[0].at<uint16_t>(0, 1), 1024);

    // XOR-04: plane 9 set on pixel 2 inverts planes 1 … 8 before the Gray step.
    GraycodeStripes x;
    x.whiteImage = cv::Mat(1, 2, CV_8UC1, cv::Scalar(200));
    for (int k = 0; k < 10; ++k) {
        const bool bit0 = k == 0; // pixel 0: plane 1 only
        const bool bit1 = k == 0 || k == 8; // pixel 1: planes 1 and 9
        x.stripeImages[0].push_back((cv::Mat_<uchar>(1, 2) << (bit0 ? 100 : 0), (bit1 ? 100 : 0)));
        x.inverseImages[0].push_back((cv::Mat_<uchar>(1, 2) << (bit0 ? 0 : 100), (bit1 ? 0 : 100)));
    }
    x.stripeImages[1].push_back(cv::Mat(1, 2, CV_8UC1, cv::Scalar(100)));
    x.inverseImages[1].push_back(cv::Mat(1, 2, CV_8UC1, cv::Scalar(0)));
    // The preset value shows whether the direction with a single frame is touched.
    x.indexMaps[1] = cv::Mat(1, 2, CV_16UC1, cv::Scalar(77));
    x.decode_XOR04(25, noMask);
    // Turns a Gray code into its number by folding it onto itself with doubling shifts: 512
    // becomes 768, 960, 1020 and then 1023.
    auto binary = [](unsigned g) {
        for (unsigned s = 1; (g >> s) != 0; s <<= 1)
            g ^= g >> s;
        return g;
    };
    EXPECT_EQ(x.indexMaps[0].at<uint16_t>(0, 0), binary(512) + 1);
    // Planes 1 and 9 read 1000000010. Plane 9 is set and flips the first eight digits, which gives
    // 0111111110; as a Gray code that is 340, stored as 341.
    EXPECT_EQ(x.indexMaps[0].at<uint16_t>(0, 1), binary(0b0111111110) + 1);
    EXPECT_EQ(x.indexMaps[1].at<uint16_t>(0, 0), 77); // one frame: skipped, previous map kept

    GraycodeStripes wrong;
    wrong.whiteImage = cv::Mat(2, 2, CV_8UC1, cv::Scalar(200));
    // Stripe images 3 wide do not match the white image 2 wide, and the call must throw instead of
    // reading past a row.
    wrong.stripeImages[0].push_back(cv::Mat(2, 3, CV_8UC1));
    wrong.inverseImages[0].push_back(cv::Mat(2, 3, CV_8UC1));
    EXPECT_ANY_THROW(wrong.decode(25, noMask));
}

// Noise, blur and a tilted view: each band cell's point must sit at the mean of the camera pixel centres
// that back-project into it, for both codes, with and without captured inverses, on one thread and on many.
TEST(GraycodeStripes, RoundTripThroughACamera)
{
    const cv::Size projector(1920, 1080);
    StripeCamera camera;
    camera.size = cv::Size(2448, 2048);
    camera.projectorToCamera = tiltedView(projector, camera.size);
    camera.supersample = 3;
    camera.blurSigma = 0.7;
    camera.noiseSigma = 3.0;

    // Truth: band cell of every camera pixel centre (line width 4: 2 projector pixels per band).
    const cv::Matx33d back = camera.projectorToCamera.inv();
    const int cloudWidth = 960, cloudHeight = 540;
    std::vector<double> sx(size_t(cloudWidth) * cloudHeight), sy(sx.size()), n(sx.size());
    for (int v = 0; v < camera.size.height; ++v)
        for (int u = 0; u < camera.size.width; ++u) {
            const cv::Vec3d p = back * cv::Vec3d(u, v, 1);
            // Nearest-neighbour rendering gives projector pixel round(p): band = round(p) / 2.
            const int px = int(std::floor(p[0] / p[2] + 0.5)), py = int(std::floor(p[1] / p[2] + 0.5));
            // floor keeps positions left of or above the projector negative, so they are dropped
            // here and not rounded into band 0.
            if (px < 0 || py < 0 || px >= projector.width || py >= projector.height)
                continue;
            // Pixel (81, 78) lies in band (40, 39), which is cell 39 * 960 + 40 = 37480.
            const size_t cell = size_t(py / 2) * cloudWidth + size_t(px / 2);
            sx[cell] += u;
            sy[cell] += v;
            n[cell] += 1;
        }

    for (int codeType : { 0, 1 })
        for (bool inverse : { false, true }) {
            SCOPED_TRACE(testing::Message() << "code " << codeType << " inverse " << inverse);
            const StripeScan scan = renderStripeScan(projector, 4, codeType, inverse, camera);
            GraycodeStripes s;
            loadScan(s, scan, projector, 4, codeType);
            cv::Mat noMask;
            if (codeType == 1)
                s.decode_XOR04(25, noMask);
            else
                s.decode(25, noMask);
            if (codeType == 0 && !inverse) {
                // decode overwrites the index maps, so the many-thread result is copied before the
                // run on one thread.
                const cv::Mat many0 = s.indexMaps[0].clone(), many1 = s.indexMaps[1].clone();
                PoolThreads one(1);
                s.decode(25, noMask);
                EXPECT_EQ(cv::countNonZero(many0 != s.indexMaps[0]), 0);
                EXPECT_EQ(cv::countNonZero(many1 != s.indexMaps[1]), 0);
            }
            s.evaluateIndexMaps();
            int cells = 0, close = 0;
            for (int r = 0; r < cloudHeight; ++r)
                for (int c = 0; c < cloudWidth; ++c) {
                    const size_t cell = size_t(r) * cloudWidth + c;
                    // Cells without a camera pixel have no mean to compare with; the count below
                    // then demands that there are none.
                    if (n[cell] == 0)
                        continue;
                    ++cells;
                    const pcl::PointXY& p = s.correspondences->at(c, r);
                    // A point left at NaN makes the comparison false and so counts as a miss.
                    close += std::hypot(p.x - sx[cell] / n[cell], p.y - sy[cell] / n[cell]) <= 0.5;
                }
            EXPECT_EQ(cells, cloudWidth * cloudHeight);
            // At most 5184 of the 518400 cells may lie farther than half a pixel from the mean.
            EXPECT_GE(close, 0.99 * cells) << close << " of " << cells;
        }
}

TEST(GraycodeStripes, EvaluateIndexMapsEqualsTheLiteralGrouping)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const cv::Size size(70 + round, 50);
        // Few codes on a blocky, noisy map: split blobs, equal-size ties and codes beyond the cloud.
        cv::Mat rowMap(size, CV_16UC1), columnMap(size, CV_16UC1);
        std::uniform_int_distribution<int> code(0, 7), flip(0, 9);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                // The share of noisy pixels goes from none to 40 percent and starts again every
                // five rounds.
                const bool noisy = flip(random) < round % 5;
                // Blocks 9 columns wide carry codes 1 to 7. Noise may also set 0, which means
                // undecoded.
                columnMap.at<uint16_t>(y, x) = uint16_t(noisy ? code(random) : 1 + (x / 9) % 7);
                rowMap.at<uint16_t>(y, x) = uint16_t(noisy ? code(random) : 1 + (y / 7) % 6);
            }
        GraycodeStripes s;
        s.setParameter({ 5, 6 }, 2, 0); // a 6 × 5 cloud: codes 7 lie beyond it
        ASSERT_EQ(s.correspondences->width, 6u);
        ASSERT_EQ(s.correspondences->height, 5u);
        // Rows come first, columns second; swapped maps would transpose the cloud.
        s.indexMaps = { rowMap, columnMap };
        s.evaluateIndexMaps();
        const std::vector<cv::Vec2f> want = literalEvaluate(rowMap, columnMap, 6, 5);
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_TRUE(sameFloat(s.correspondences->points[i].x, want[i][0])) << i;
            ASSERT_TRUE(sameFloat(s.correspondences->points[i].y, want[i][1])) << i;
        }
    }
}

TEST(GraycodeStripes, EvaluateTiesAndResultImage)
{
    // Two blobs of three pixels with code (1, 1): the one whose first pixel comes first column-major wins.
    cv::Mat columnMap = cv::Mat::zeros(6, 6, CV_16UC1), rowMap = cv::Mat::zeros(6, 6, CV_16UC1);
    // The first blob stands in column 4, the second starts in column 1. The second has the mean
    // (5/3, 13/3), which is expected below.
    for (cv::Point p : { cv::Point(4, 0), cv::Point(4, 1), cv::Point(4, 2), cv::Point(1, 4), cv::Point(2, 4),
             cv::Point(2, 5) }) {
        columnMap.at<uint16_t>(p) = 1;
        rowMap.at<uint16_t>(p) = 1;
    }
    columnMap.at<uint16_t>(0, 0) = 3; // beyond a cloud 2 wide
    rowMap.at<uint16_t>(0, 0) = 1;
    GraycodeStripes s;
    s.setParameter({ 2, 2 }, 2, 0);
    ASSERT_EQ(s.correspondences->width, 2u);
    s.indexMaps = { rowMap, columnMap };
    s.evaluateIndexMaps();
    EXPECT_FLOAT_EQ(s.correspondences->at(0, 0).x, 5.0f / 3);
    EXPECT_FLOAT_EQ(s.correspondences->at(0, 0).y, 13.0f / 3);
    EXPECT_TRUE(std::isnan(s.correspondences->at(1, 0).x));

    ASSERT_EQ(s.resultImage.type(), CV_8UC3);
    EXPECT_EQ(s.resultImage.size(), cv::Size(6, 6));
    EXPECT_EQ(s.resultImage.at<cv::Vec3b>(4, 1), cv::Vec3b(64, 128, 128)); // 1 × 255 / 2 rounds to 128
    // Green carries the row code and red the column code. Column code 3 gives 3 × 255 / 2 and is
    // capped at 255, while blue is 64 in both decoded pixels checked here.
    EXPECT_EQ(s.resultImage.at<cv::Vec3b>(0, 0), cv::Vec3b(64, 128, 255));
    EXPECT_EQ(s.resultImage.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 0, 0));

    GraycodeStripes fresh;
    fresh.setParameter({ 2, 2 }, 2, 0);
    // Before any decode the maps are empty; the call then does nothing and leaves no image.
    EXPECT_NO_THROW(fresh.evaluateIndexMaps());
    EXPECT_TRUE(fresh.resultImage.empty());
    // A column map 5 wide beside a row map 6 wide must be refused.
    fresh.indexMaps = { rowMap, columnMap(cv::Rect(0, 0, 5, 6)) };
    EXPECT_ANY_THROW(fresh.evaluateIndexMaps());
}

// A 1920 × 1080 scan at line width 4 in which band cell (c, r) is seen at camera pixel (c, r).
void identityScan(GraycodeStripes& s)
{
    s.setParameter({ 1080, 1920 }, 4, 0);
    s.buildProjection({ 25, 15 });
    for (uint32_t r = 0; r < 540; ++r)
        for (uint32_t c = 0; c < 960; ++c) {
            pcl::PointXY& p = s.correspondences->at(int(c), int(r));
            p.x = float(c);
            p.y = float(r);
        }
}

// Each cell takes the sample of the band it was laid out on: columns 0, 40, …, 920, 959, rows 0, 39, …,
// 507, 539 on a 960 × 540 cloud.
TEST(GraycodeStripes, DownsampleSamplesEachCellAtItsOwnBand)
{
    GraycodeStripes s;
    identityScan(s);
    s.downsample2GrayCodeMatrix();
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 25; ++j) {
            const DotCell cell = (*s.grid)(i, j);
            ASSERT_EQ(cell.imagePoints.size(), 1u);
            // In a scan where point and band coincide, the image point names the band that was
            // sampled, so a cell that reads its neighbour's band fails here.
            EXPECT_EQ(cell.imagePoints[0], cv::Vec2d(j == 24 ? 959 : 40 * j, i == 14 ? 539 : 39 * i));
            // The band's centre pixel, half a band to the right of its first pixel.
            EXPECT_EQ(cell.x, 1 + 2 * int(cell.imagePoints[0][0]));
        }
}

TEST(GraycodeStripes, DownsampleDropsCellsNextToUnseenOrStrayBands)
{
    GraycodeStripes s;
    identityScan(s);
    // Band (80, 78) is 2 * 40 and 2 * 39. One missing point empties its cell and the eight cells
    // around it.
    s.correspondences->at(80, 78).x = NAN; // cell (2, 2)
    // Band (400, 390) is 10 * 40 and 10 * 39. The point exists but lies 500 pixels from where its
    // neighbours suggest.
    s.correspondences->at(400, 390).x += 500; // cell (10, 10) strays
    s.downsample2GrayCodeMatrix();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_TRUE((*s.grid)(i, j).imagePoints.empty()) << i << " " << j;
    EXPECT_EQ((*s.grid)(0, 0).imagePoints.size(), 1u);
    EXPECT_TRUE((*s.grid)(10, 10).imagePoints.empty());
    EXPECT_FALSE((*s.grid)(4, 4).imagePoints.empty());

    MessageCatcher catcher;
    // 25 rows by 15 columns is the grid transposed. Such a mask is ignored with a message,
    // although it is set everywhere.
    s.maskPoints(cv::Mat::ones(25, 15, CV_8UC1));
    EXPECT_TRUE(catcher.contains(
        "sorel.structuredlight", "Dot pattern & mask resolution mismatch, ignoring result filtering."));
    EXPECT_FALSE((*s.grid)(0, 0).imagePoints.empty());
    // With the right shape a nonzero value removes the cell and zero keeps it.
    cv::Mat mask = cv::Mat::zeros(15, 25, CV_8UC1);
    mask.at<uchar>(0, 0) = 255;
    s.maskPoints(mask);
    EXPECT_TRUE((*s.grid)(0, 0).imagePoints.empty());
    EXPECT_FALSE((*s.grid)(0, 1).imagePoints.empty());

    s.stripeImages[0].push_back(cv::Mat(2, 2, CV_8UC1));
    s.clearCodeImages();
    // Clearing empties the image lists of both directions but keeps the two entries, so indexing
    // by direction stays valid.
    EXPECT_EQ(s.stripeImages.size(), 2u);
    EXPECT_TRUE(s.stripeImages[0].empty());
}
