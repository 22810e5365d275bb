/*
 * Draws into ImageProjector pictures in memory and checks the resulting pixels. Most tests reduce
 * a picture to a mask of lit pixels with litMask and compare its count, bounding box, centroid or
 * symmetry with values worked out by hand. Centres of dots are pixel corners, not pixel centres,
 * so a disc of radius r at x covers the columns x - r to x + r - 1; expectDotAround and
 * expectAnnulus hold that rule. The checkerboard tests compare setCamera with expectedBoard, which
 * computes each pixel's colour separately, and leave out pixels too close to a cell edge to call.
 */
#include "core/output/ImageProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/output/MarkerTableRule.h"
#include "tests/output/PictureUtil.h"

#include <QDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <Eigen/Geometry>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using Points = std::vector<amath::Avec2<int>>;

QRgb at(const ImageProjector& output, int x, int y)
{
    return output.getPicture().pixel(x, y);
}

TEST(ImageProjector, StartsOpaqueBlackAndAnswersAsAnUploadOutput)
{
    ImageProjector output(64, 48);
    const QImage picture = output.getPicture();
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(picture.size(), QSize(64, 48));
    EXPECT_EQ(cv::countNonZero(litMask(picture)), 0);
    // Opacity needs its own check, since transparent black has the same zero colour components.
    EXPECT_EQ(qAlpha(picture.pixel(5, 5)), 255);
    EXPECT_EQ(output.getOutputCode(), 1);
    EXPECT_FALSE(output.isLiveOutput());
    EXPECT_FALSE(output.connected());
}

// One drawing on a black picture: what becomes lit, where, and in which colour.
struct DrawCase
{
    const char* name;
    std::function<void(ImageProjector&)> draw;
    int litPixels; // -1: not checked
    cv::Rect box; // bounding box of the lit pixels (empty when nothing is lit)
    QRgb colour; // of every lit pixel
};

// Each row is drawn on a fresh black picture of 200 x 150, so no case can see pixels of another.
// Zero sizes must light nothing, and colour components outside 0 to 255 are clamped.
TEST(ImageProjector, DrawingEdgeCases)
{
    const QRgb white = qRgb(255, 255, 255);
    const std::vector<DrawCase> cases = {
        { "one-pixel rectangle", [](ImageProjector& o) { o.drawRectangle(10, 20, 1, 1); }, 1,
            { 10, 20, 1, 1 }, white },
        { "zero width", [](ImageProjector& o) { o.drawRectangle(10, 20, 0, 5); }, 0, {}, 0 },
        { "zero height", [](ImageProjector& o) { o.drawRectangleRGB(10, 20, 5, 0, 9, 9, 9); }, 0, {}, 0 },
        { "rectangle", [](ImageProjector& o) { o.drawRectangleRGB(3, 4, 5, 6, 10, 20, 30); }, 30,
            { 3, 4, 5, 6 }, qRgb(10, 20, 30) },
        { "circle radius 0", [](ImageProjector& o) { o.drawCircle(50, 50, 0); }, 0, {}, 0 },
        { "circle 20 across", [](ImageProjector& o) { o.drawCircle(100, 100, 10); }, -1, { 90, 90, 20, 20 },
            white },
        { "point list as circles",
            [](ImageProjector& o) {
                // Radius 10 around the corner 100 gives columns and rows 90 to 109, hence a box 20
                // wide that starts at 90.
                o.pointListRGB(10, Points { { 100, 100 } }, 1, 2, 3);
            },
            -1, { 90, 90, 20, 20 }, qRgb(1, 2, 3) },
        { "ellipse", [](ImageProjector& o) { o.drawEllipseRGB(60, 40, 8, 4, 0, 0, 200); }, -1,
            { 52, 36, 16, 8 }, qRgb(0, 0, 200) },
        { "mean of corners",
            [](ImageProjector& o) {
                // The cell takes one colour, the mean of its corners: each component sums to 255 +
                // 0 + 0 + 1 = 256, and 256 / 4 = 64.
                o.drawGradientRect(10, 10, 255, 0, 0, 30, 10, 0, 255, 0, 30, 30, 0, 0, 255, 10, 30, 1, 1, 1);
            },
            -1, {}, qRgb(64, 64, 64) },
        { "mean truncates",
            [](ImageProjector& o) {
                // Red sums to 3, and 3 / 4 is cut down to 0 where rounding would give 1. Green and
                // blue are 9 at every corner and stay 9.
                o.drawGradientRect(10, 10, 1, 9, 9, 30, 10, 1, 9, 9, 30, 30, 1, 9, 9, 10, 30, 0, 9, 9);
            },
            -1, {}, qRgb(0, 9, 9) },
        { "empty text", [](ImageProjector& o) { o.drawString(20, 40, ""); }, 0, {}, 0 },
        // Qt paints nothing with an out-of-range colour; the picture outputs saturate instead.
        { "line saturates", [](ImageProjector& o) { o.drawLineRGB(0, 5, 9, 5, 300, -4, 128); }, 10,
            { 0, 5, 10, 1 }, qRgb(255, 0, 128) },
        { "polygon saturates",
            [](ImageProjector& o) {
                // Here the colour comes before the points; red 277 is clamped to 255.
                o.drawPolygonRGB(277, 0, 0, Points { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } });
            },
            -1, {}, qRgb(255, 0, 0) },
        { "tweak cell saturates",
            [](ImageProjector& o) {
                // All corners are 277, so the mean is 277 as well and has to end up as 255 in each
                // component.
                o.drawGradientRect(
                    0, 0, 277, 277, 277, 8, 0, 277, 277, 277, 8, 8, 277, 277, 277, 0, 8, 277, 277, 277);
            },
            -1, {}, white },
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProjector output(200, 150);
        output.clear(0, 0, 0);
        c.draw(output);
        const cv::Mat lit = litMask(output.getPicture());
        if (c.litPixels >= 0) {
            EXPECT_EQ(cv::countNonZero(lit), c.litPixels);
        }
        // An empty box also stands for "not checked": the gradient and polygon rows light pixels
        // but leave it empty.
        if (!c.box.empty()) {
            EXPECT_EQ(cv::boundingRect(lit), c.box);
        }
        const QImage picture = output.getPicture();
        // Collected in one flag so that a wrong colour gives one failure per case instead of one
        // per pixel.
        bool sameColour = true;
        for (int y = 0; y < lit.rows; ++y)
            for (int x = 0; x < lit.cols; ++x)
                if (lit.at<uchar>(y, x) && picture.pixel(x, y) != c.colour)
                    sameColour = false;
        EXPECT_TRUE(sameColour);
        // With a count of -1 a picture left wholly dark would pass the colour loop without a
        // single comparison, so something must be lit.
        if (c.litPixels != 0) {
            EXPECT_GT(cv::countNonZero(lit), 0);
        }
    }
}

// Components are clamped one by one: -5, 20, 999 becomes 0, 20, 255, with the 20 untouched by its
// neighbours.
TEST(ImageProjector, ClearSaturatesEachComponent)
{
    const struct
    {
        int r, g, b;
        QRgb expected;
    } cases[] = {
        { 300, 0, 0, qRgb(255, 0, 0) },
        { -5, 20, 999, qRgb(0, 20, 255) },
        { 255, 255, 255, qRgb(255, 255, 255) },
        { 12, 34, 56, qRgb(12, 34, 56) },
    };
    for (const auto& c : cases) {
        ImageProjector output(4, 4);
        output.clear(c.r, c.g, c.b);
        EXPECT_EQ(at(output, 0, 0), c.expected) << c.r << " " << c.g << " " << c.b;
        // The opposite corner of the 4 x 4 picture shows that the fill reaches the last row and
        // column.
        EXPECT_EQ(at(output, 3, 3), c.expected);
    }
}

// The y given to drawString is the baseline, not the top of the text.
TEST(ImageProjector, TextSitsOnItsBaseline)
{
    ImageProjector output(100, 40);
    output.drawString(5, 20, "Hg");
    const cv::Rect box = cv::boundingRect(litMask(output.getPicture()));
    ASSERT_FALSE(box.empty());
    // Capital H stands on the baseline; the descender of g reaches below it.
    EXPECT_LT(box.y, 20);
    // The sum is the first row below the box, so a value above 20 means that row 20 or a later one
    // is lit.
    EXPECT_GT(box.y + box.height, 20);

    // With the baseline on the top edge the letter stands above the picture. Up to three lit
    // pixels are tolerated for glyph edges that spill over the line.
    ImageProjector top(100, 40);
    top.drawString(5, 0, "H");
    EXPECT_LE(cv::countNonZero(litMask(top.getPicture())), 3);
}

TEST(ImageProjector, SavesThePictureInTheFormatOfTheSuffix)
{
    const QString folder = makeTempDir();
    ImageProjector output(30, 20);
    output.clear(10, 200, 30);
    output.drawRectangle(2, 3, 4, 5);
    const std::string png = (folder + "/shot.png").toStdString();
    const std::string bmp = (folder + "/shot.bmp").toStdString();
    output.saveProjectionAsImage(png);
    output.saveScreenShot(bmp);
    // PNG and BMP both store colours without loss, so the pixels read back can be compared
    // exactly: one of the background and the first one of the rectangle.
    for (const std::string& path : { png, bmp }) {
        QImage read(QString::fromStdString(path));
        ASSERT_FALSE(read.isNull()) << path;
        EXPECT_EQ(read.pixel(0, 0), qRgb(10, 200, 30));
        EXPECT_EQ(read.pixel(2, 3), qRgb(255, 255, 255));
    }
    QDir(folder).removeRecursively();
}

// The checkerboard the virtual camera should see, computed here from the pose convention alone.
struct Board
{
    cv::Mat cells; // 0 black, 255 white
    cv::Mat onEdge; // 255 where a pixel lies within rounding of a cell edge
};

// p holds the ten arguments of setCamera in their order. The first three are not read: the pattern
// depends on the direction of view alone. A pixel is white when the indices of its 5 degree cells
// in azimuth and elevation differ in parity.
Board expectedBoard(int w, int h, const float p[10])
{
    const double d2r = M_PI / 180.0;
    // The product applies from right to left: first the turn about Y by p[5], then about X by
    // p[4], then about Z by -p[3]. The unturned camera looks along +Y with X to the right and Z
    // up, and the minus sign makes a positive p[3] turn it towards +X.
    const Eigen::Matrix3d rotation = (Eigen::AngleAxisd(-p[3] * d2r, Eigen::Vector3d::UnitZ())
        * Eigen::AngleAxisd(p[4] * d2r, Eigen::Vector3d::UnitX())
        * Eigen::AngleAxisd(p[5] * d2r, Eigen::Vector3d::UnitY()))
                                         .toRotationMatrix();
    // The left and bottom angles are negated, so -30 gives tl = 0.577 as a distance to the left of
    // the axis at depth 1.
    const double tl = std::tan(-p[6] * d2r), tr = std::tan(p[7] * d2r);
    const double tb = std::tan(-p[8] * d2r), tt = std::tan(p[9] * d2r);
    Board board { cv::Mat(h, w, CV_8UC1), cv::Mat(h, w, CV_8UC1, cv::Scalar(0)) };
    for (int row = 0; row < h; ++row)
        for (int c = 0; c < w; ++c) {
            // Rays go through pixel centres, hence the 0.5. Row 0 is the top of the picture, so v
            // grows downwards and is subtracted from the top edge below.
            const double u = (c + 0.5) / w, v = (row + 0.5) / h;
            const Eigen::Vector3d d
                = (rotation * Eigen::Vector3d(-tl + u * (tl + tr), 1.0, tt - v * (tt + tb))).normalized();
            // Azimuth is 0 along +Y and grows towards +X. Dividing by 5 turns degrees into cells.
            const double a = std::atan2(d.x(), d.y()) / d2r / 5.0;
            // Rounding can leave z a trace outside -1 to 1, for which asin returns NaN; the clamp
            // prevents that near the poles.
            const double e = std::asin(std::max(-1.0, std::min(1.0, d.z()))) / d2r / 5.0;
            // floor, not truncation: -0.4 and 0.4 must fall into cells -1 and 0. Truncation would
            // put both into 0 and make the cells around zero twice as wide.
            const long i = static_cast<long>(std::floor(a)), j = static_cast<long>(std::floor(e));
            // For example i = 6 and j = -1 differ in the lowest bit, so the pixel is white; two
            // even or two odd indices give black.
            board.cells.at<uchar>(row, c) = ((i ^ j) & 1) ? 255 : 0;
            // Within a millionth of a cell of an edge, rounding alone may decide the side, so such
            // pixels are marked and not judged.
            const auto near = [](double x) { return std::abs(x - std::round(x)) < 1e-6; };
            if (near(a) || near(e))
                board.onEdge.at<uchar>(row, c) = 255;
        }
    return board;
}

// The picture's red channel: 0 or 255 on a checkerboard.
cv::Mat redChannel(const QImage& picture)
{
    cv::Mat channels[4];
    cv::split(pictureMat(picture), channels);
    return channels[2];
}

// Counts the pixels where a and b differ, leaving out those marked in onEdge. All three must have
// the same size.
int mismatchesOffEdges(const cv::Mat& a, const cv::Mat& b, const cv::Mat& onEdge)
{
    cv::Mat differ = a != b;
    differ.setTo(0, onEdge);
    return cv::countNonZero(differ);
}

TEST(ImageProjector, CheckerboardMatchesTheAnglesOfEveryPixel)
{
    // The second pose has a position other than zero. As expectedBoard ignores the position, a
    // match also shows that moving the camera leaves the pattern alone.
    const float poses[][10] = {
        { 0, 0, 0, 0, 0, 0, -30, 30, -20, 20 }, { 1.5f, -2, 0.5f, 33, 12, -7, -45, 25, -10, 35 },
        { 0, 0, 0, 170, -80, 0, -60, 60, -50, 50 }, // looking almost straight down
        { 0, 0, 0, -90, 89.9f, 45, -5, 5, -5, 5 }, // almost straight up, narrow
    };
    for (const auto& p : poses) {
        ImageProjector output(160, 90);
        output.setCamera(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
        const Board board = expectedBoard(160, 90, p);
        const cv::Mat red = redChannel(output.getPicture());
        EXPECT_EQ(mismatchesOffEdges(red, board.cells, board.onEdge), 0) << p[3] << " " << p[4];
        // Every pixel is opaque black or opaque white.
        const cv::Mat bgra = pictureMat(output.getPicture());
        // The red channel alone would not notice a wrong blue, green or alpha, so all four are
        // looked at here.
        int other = 0;
        for (int y = 0; y < bgra.rows; ++y)
            for (int x = 0; x < bgra.cols; ++x) {
                const cv::Vec4b q = bgra.at<cv::Vec4b>(y, x);
                if (!(q == cv::Vec4b(0, 0, 0, 255) || q == cv::Vec4b(255, 255, 255, 255)))
                    ++other;
            }
        EXPECT_EQ(other, 0);
    }
}

TEST(ImageProjector, CheckerboardMatchesTheAnglesForAnyPose)
{
    // Every quadrant of azimuth and the whole range of elevation, wide and narrow frusta.
    std::mt19937 random(17);
    // The fixed seed repeats the same poses on each run with the same standard library. Edge
    // angles are drawn positive, and the left and bottom ones are negated below, so the frustum
    // always contains the viewing axis.
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f), tilt(-90.0f, 90.0f), edge(1.0f, 70.0f);
    for (int n = 0; n < 40; ++n) {
        // A braced list is evaluated from left to right, so the order of the random draws is
        // fixed.
        const float p[10] = { 0, 0, 0, angle(random), tilt(random), angle(random), -edge(random),
            edge(random), -edge(random), edge(random) };
        ImageProjector output(96, 64);
        output.setCamera(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
        const Board board = expectedBoard(96, 64, p);
        EXPECT_EQ(mismatchesOffEdges(redChannel(output.getPicture()), board.cells, board.onEdge), 0) << n;
    }
}

TEST(ImageProjector, CheckerboardHeadingOfOneCellInvertsEveryPixel)
{
    const float p[10] = { 0, 0, 0, 20, 15, 4, -40, 40, -25, 25 };
    float q[10];
    std::copy(p, p + 10, q);
    // Five degrees of heading add exactly one to each azimuth cell index, which flips the parity
    // and so the colour of each pixel.
    q[3] += 5.0f;
    ImageProjector a(200, 120), b(200, 120);
    a.setCamera(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
    b.setCamera(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9]);
    // A pixel may sit on a cell edge in either pose, so both sets of doubtful pixels are left out.
    cv::Mat edges = expectedBoard(200, 120, p).onEdge | expectedBoard(200, 120, q).onEdge;
    cv::Mat inverted = 255 - redChannel(b.getPicture());
    EXPECT_EQ(mismatchesOffEdges(redChannel(a.getPicture()), inverted, edges), 0);
}

TEST(ImageProjector, CheckerboardIsTheSameOnOneThreadAndOnThePool)
{
    const float p[10] = { 0.3f, 0.1f, -0.2f, 12, -9, 3, -35, 30, -20, 22 };
    ImageProjector pooled(320, 180), single(320, 180), twelve(320, 180);
    pooled.setCamera(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The global pool is shared by the whole process, so its thread count is lowered for one
    // picture only and restored at once.
    pool->setMaxThreadCount(1);
    single.setCamera(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
    pool->setMaxThreadCount(threads);
    // The two further arguments must have no influence on the picture.
    twelve.setCamera(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], 0.1f, 1000.0f);
    EXPECT_EQ(pooled.getPicture(), single.getPicture());
    EXPECT_EQ(pooled.getPicture(), twelve.getPicture());
}

// Copies of a QImage share their pixels until one is written to. setCamera must therefore detach
// before it draws, or the picture handed out earlier would change as well.
TEST(ImageProjector, CheckerboardLeavesCopiesHandedOutBeforeUntouched)
{
    ImageProjector output(64, 32);
    const QImage before = output.getPicture();
    output.setCamera(0, 0, 0, 0, 0, 0, -30, 30, -20, 20);
    EXPECT_EQ(cv::countNonZero(litMask(before)), 0);
    EXPECT_GT(cv::countNonZero(litMask(output.getPicture())), 0);
}

// Without rows there is nothing to write to, and the call has to return with the picture as it
// was.
TEST(ImageProjector, CheckerboardOnAnEmptyPictureDrawsNothing)
{
    ImageProjector output(16, 0);
    output.setCamera(0, 0, 0, 0, 0, 0, -10, 10, -10, 10);
    EXPECT_EQ(output.getPicture().height(), 0);
}

// A drawn dot around the pixel corner (x, y), with half-axes rx, ry: the lit pixels lie in the
// square x - rx .. x + rx - 1, y - ry .. y + ry - 1 (reaching all four edges unless told otherwise),
// mirror each other about both axes through (x, y), and their centroid (pixel (i, j) covering
// i .. i + 1, j .. j + 1) is (x, y).
void expectDotAround(const cv::Mat& lit, int x, int y, int rx, int ry, bool reachesEveryEdge = true)
{
    // For x = 100 and rx = 10 this spans the columns 90 to 109, ten on either side of the corner
    // line.
    const cv::Rect square(x - rx, y - ry, 2 * rx, 2 * ry);
    // A dot cut by the picture border would spoil centroid and symmetry, and the view taken below
    // needs the square inside the mask.
    ASSERT_EQ(square & cv::Rect(0, 0, lit.cols, lit.rows), square) << "test dot must lie inside";
    const cv::Rect box = cv::boundingRect(lit);
    if (reachesEveryEdge) {
        EXPECT_EQ(box, square);
    } else {
        // The intersection equals the box only if the box lies wholly inside the square.
        EXPECT_EQ(box & square, box);
    }
    // The second argument counts each lit pixel as 1 whatever its value. Moments use pixel
    // indices, so columns 90 to 109 average 99.5; adding 0.5 moves to pixel centres and gives 100.
    const cv::Moments m = cv::moments(lit, true);
    ASSERT_GT(m.m00, 0.0);
    EXPECT_NEAR(m.m10 / m.m00 + 0.5, x, 1e-9);
    EXPECT_NEAR(m.m01 / m.m00 + 0.5, y, 1e-9);
    const cv::Mat inside = lit(square);
    cv::Mat flipped;
    // Code 0 mirrors the rows, code 1 below the columns. The centroid alone could be right for a
    // lopsided dot.
    cv::flip(inside, flipped, 0);
    EXPECT_EQ(cv::countNonZero(inside != flipped), 0) << "not symmetric about the row line";
    cv::flip(inside, flipped, 1);
    EXPECT_EQ(cv::countNonZero(inside != flipped), 0) << "not symmetric about the column line";
}

// Pixels wholly inside the annulus inner < distance < outer from the corner (x, y) are lit, pixels
// wholly outside it are dark; the rest may be either.
void expectAnnulus(const cv::Mat& lit, int x, int y, double inner, double outer)
{
    int wrong = 0;
    for (int j = 0; j < lit.rows; ++j)
        for (int i = 0; i < lit.cols; ++i) {
            // Offsets of the pixel's four sides from the corner. For pixel (103, 104) and corner
            // (100, 100) they are 3, 4 and 4, 5, so its nearest point is 5 away and its farthest
            // about 6.4.
            const double dx0 = i - x, dx1 = i + 1 - x, dy0 = j - y, dy1 = j + 1 - y;
            // Zero when the pixel touches the column line through x; otherwise the distance to the
            // side that faces it.
            const double nearX = dx0 > 0 ? dx0 : (dx1 < 0 ? -dx1 : 0.0);
            const double nearY = dy0 > 0 ? dy0 : (dy1 < 0 ? -dy1 : 0.0);
            const double nearest = std::hypot(nearX, nearY);
            const double farthest
                = std::hypot(std::max(std::abs(dx0), std::abs(dx1)), std::max(std::abs(dy0), std::abs(dy1)));
            const bool on = lit.at<uchar>(j, i) != 0;
            if (nearest >= inner && farthest <= outer && !on)
                ++wrong;
            // An inner radius of 0 asks for a full disc: no pixel has its farthest point at
            // distance 0.
            if ((nearest >= outer || farthest <= inner) && on)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ImageProjector, DiscsAndCodePointsAreCentredOnTheirCornerPoint)
{
    const int width = 200, height = 150;
    using Draw = std::function<void(ImageProjector&, int, int, int)>;
    // Different ways to draw the same disc, each wrapped to take centre and radius.
    // expectDotAround takes its box over the whole picture, so none may light anything beside the
    // disc.
    const std::vector<std::pair<const char*, Draw>> operations {
        { "drawCircle", [](ImageProjector& o, int x, int y, int r) { o.drawCircle(x, y, r); } },
        { "drawCircleRGB",
            [](ImageProjector& o, int x, int y, int r) { o.drawCircleRGB(x, y, r, 10, 200, 30); } },
        { "drawEllipse", [](ImageProjector& o, int x, int y, int r) { o.drawEllipse(x, y, r, r); } },
        { "pointList",
            [](ImageProjector& o, int x, int y, int r) {
                o.pointList(r, Points { { x, y } });
            } },
        { "drawCodePoint",
            [](ImageProjector& o, int x, int y, int r) { o.drawCodePoint(17, x, y, r, false); } },
    };
    for (const int r : { 1, 2, 10, 12, 20 }) {
        // Even, odd and mixed corners, and dots touching the top-left and the bottom-right edge.
        const std::vector<std::pair<int, int>> corners { { 100, 100 }, { 101, 77 }, { 80, 51 }, { r, r },
            { width - r, height - r } };
        for (const auto& [x, y] : corners)
            for (const auto& [name, draw] : operations) {
                SCOPED_TRACE(std::string(name) + " r " + std::to_string(r) + " at " + std::to_string(x) + ","
                    + std::to_string(y));
                ImageProjector output(width, height);
                output.clear(0, 0, 0);
                draw(output, x, y, r);
                const cv::Mat lit = litMask(output.getPicture());
                expectDotAround(lit, x, y, r, r);
                expectAnnulus(lit, x, y, 0.0, r);
            }
    }
}

TEST(ImageProjector, RingsAreCentredOnTheirCornerPoint)
{
    // The dot capture's rings: white discs of radius r, then black ones of radius 2r / 3 over them.
    for (const int r : { 1, 2, 10, 12, 20 })
        for (const auto& [x, y] : std::vector<std::pair<int, int>> { { 100, 100 }, { 101, 77 }, { r, r } }) {
            SCOPED_TRACE("r " + std::to_string(r) + " at " + std::to_string(x) + "," + std::to_string(y));
            ImageProjector output(200, 150);
            output.clear(0, 0, 0);
            output.pointList(r, Points { { x, y } });
            // Integer division gives hole radii 0, 1, 6, 8 and 13 for the five outer radii. The
            // order matters: the black disc has to come after the white one.
            output.pointListRGB((2 * r) / 3, Points { { x, y } }, 0, 0, 0);
            const cv::Mat lit = litMask(output.getPicture());
            expectDotAround(lit, x, y, r, r);
            expectAnnulus(lit, x, y, (2 * r) / 3, r);
            // For r = 1 there is no hole. For r = 2 the hole has radius 1 and no pixel lies wholly
            // inside it, so expectAnnulus cannot see it and this pixel is checked directly.
            if ((2 * r) / 3 > 0) {
                EXPECT_EQ(lit.at<uchar>(y, x), 0) << "the hole is open";
            }
        }
}

TEST(ImageProjector, EveryDotOfAGridSitsOnItsCornerPoint)
{
    ImageProjector output(320, 240);
    output.clear(0, 0, 0);
    Points dots;
    // Six rows from 23 to 228 and eight columns from 20 to 300. Radius 10 keeps the dots inside
    // the picture and apart from each other, so each forms a component of its own.
    for (int y = 23; y < 240; y += 41)
        for (int x = 20; x < 320; x += 40)
            dots.push_back({ x, y });
    output.pointList(10, dots);
    cv::Mat labels, stats, centroids;
    const int count
        = cv::connectedComponentsWithStats(litMask(output.getPicture()), labels, stats, centroids, 8);
    // Label 0 is the background, hence count - 1 here and the loop from 1.
    ASSERT_EQ(count - 1, static_cast<int>(dots.size()));
    for (int c = 1; c < count; ++c) {
        const double cx = centroids.at<double>(c, 0) + 0.5, cy = centroids.at<double>(c, 1) + 0.5;
        const auto nearest = std::min_element(dots.begin(), dots.end(), [&](const auto& a, const auto& b) {
            return std::hypot(a.x - cx, a.y - cy) < std::hypot(b.x - cx, b.y - cy);
        });
        EXPECT_NEAR(cx, nearest->x, 1e-9);
        EXPECT_NEAR(cy, nearest->y, 1e-9);
        EXPECT_EQ(stats.at<int>(c, cv::CC_STAT_WIDTH), 20);
        EXPECT_EQ(stats.at<int>(c, cv::CC_STAT_HEIGHT), 20);
    }
}

TEST(ImageProjector, EllipsesFillTheirRectangleSymmetrically)
{
    struct Case
    {
        int rx, ry;
        bool reachesEveryEdge; // the pointed ends of thin ellipses pass no pixel centre
    };
    // For 1 x 6 the centre of an end pixel is 0.5 and 5.5 off the axes: 0.25 + 0.84 exceeds 1, so
    // it stays dark. For 3 x 17 the sum is 0.03 + 0.94 and the end is lit.
    for (const Case& c :
        { Case { 8, 4, true }, Case { 3, 17, true }, Case { 1, 6, false }, Case { 25, 2, false } }) {
        SCOPED_TRACE(std::to_string(c.rx) + " x " + std::to_string(c.ry));
        ImageProjector output(200, 150);
        output.clear(0, 0, 0);
        output.drawEllipseRGB(61, 40, c.rx, c.ry, 0, 0, 200);
        expectDotAround(litMask(output.getPicture()), 61, 40, c.rx, c.ry, c.reachesEveryEdge);
    }
}

TEST(ImageProjector, DiscsCutByThePictureEdgeKeepTheirVisiblePart)
{
    // A disc over a corner or an edge shows the same pixels as the same disc drawn whole and cut out.
    const int r = 12;
    ImageProjector whole(200, 150);
    whole.clear(0, 0, 0);
    whole.drawCircle(100, 75, r);
    const cv::Mat full = litMask(whole.getPicture());
    struct Cut
    {
        int x, y;
        cv::Rect visible; // in the small picture
    };
    const int w = 40, h = 30;
    // The third disc crosses the left and the bottom edge: columns -7 to 16 and rows 15 to 38
    // leave a visible part of 17 x 15 that starts at (0, 15).
    for (const Cut& c : { Cut { 0, 0, { 0, 0, r, r } }, Cut { w, h, { w - r, h - r, r, r } },
             Cut { 5, h - 3, { 0, h - 3 - r, 5 + r, r + 3 } } }) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ImageProjector output(w, h);
        output.clear(0, 0, 0);
        output.drawCircle(c.x, c.y, r);
        const cv::Mat lit = litMask(output.getPicture());
        // Shifts the visible part to the disc around (100, 75). For the third case it starts at
        // (95, 63).
        const cv::Rect same(
            c.visible.x - c.x + 100, c.visible.y - c.y + 75, c.visible.width, c.visible.height);
        EXPECT_EQ(cv::countNonZero(lit(c.visible) != full(same)), 0);
        // Equal totals show that nothing is lit outside the visible part.
        EXPECT_EQ(cv::countNonZero(lit), cv::countNonZero(full(same)));
    }
}

TEST(ImageProjector, CodeOutsideTheTableDrawsNothingAndWarns)
{
    // The table has the rows 0 to 216, so -1 and 217 are the nearest codes outside it.
    for (int code : { -1, 217, 100000 }) {
        ImageProjector output(200, 200);
        MessageCatcher messages;
        output.drawCode(code, 100, 100, 20);
        EXPECT_EQ(cv::countNonZero(litMask(output.getPicture())), 0);
        EXPECT_TRUE(messages.contains("sorel.output", QString::number(code))) << code;
    }
}

TEST(ImageProjector, EveryCodedMarkerShowsItsRowOnTheRing)
{
    const std::vector<MarkerRow> table = markerTableByRule();
    ASSERT_EQ(table.size(), 217u);
    // With s = 20 the centre disc is 40 across and the ring has radius 1.8 * s = 36.
    const int x = 120, y = 100, s = 20;
    for (size_t row = 0; row < table.size(); ++row) {
        SCOPED_TRACE(row);
        ImageProjector output(240, 220);
        output.drawCode(static_cast<int>(row), x, y, s);
        cv::Mat labels, stats, centroids;
        const int count
            = cv::connectedComponentsWithStats(litMask(output.getPicture()), labels, stats, centroids, 8);
        std::array<int, 14> found {};
        bool centreDisc = false, labelBelow = false;
        for (int c = 1; c < count; ++c) {
            const double cx = centroids.at<double>(c, 0) + 0.5, cy = centroids.at<double>(c, 1) + 0.5;
            const double distance = std::hypot(cx - x, cy - y);
            if (distance < 2.0 && std::abs(stats.at<int>(c, cv::CC_STAT_WIDTH) - 2 * s) <= 1)
                centreDisc = true;
            if (cy > y + 1.8 * s + 8)
                labelBelow = true;
            // Keeps the components around radius 36 and skips the centre disc and the label, which
            // starts below y = 144.
            if (distance < 30 || distance > 42 || cy > y + 1.8 * s + 8)
                continue;
            // Position k lies at angle pi/2 + k * 2pi/14 measured as (x - R cos, y - R sin).
            double angle = std::atan2(y - cy, x - cx) - M_PI / 2;
            // The difference can be as low as -3/2 pi; whole turns bring it to zero or above.
            while (angle < 0)
                angle += 2 * M_PI;
            // One step is about 25.7 degrees. A dot at about (135.6, 67.6) gives k = 1, just right
            // of the top. The remainder turns 14, from an angle just short of a full turn, into 0.
            const int k = static_cast<int>(std::lround(angle / (2 * M_PI / 14))) % 14;
            // Position 0, straight above the centre, must stay empty. As k is at most 13, the last
            // entry of found stays 0 and the table has to agree.
            ASSERT_GE(k, 1);
            // Counted rather than flagged, so a dot that falls apart into two components shows up
            // as 2.
            ++found[static_cast<size_t>(k - 1)];
            const double theta = M_PI / 2 + k * 2 * M_PI / 14;
            EXPECT_NEAR(cx, x - 36 * std::cos(theta), 0.5) << "k " << k;
            EXPECT_NEAR(cy, y - 36 * std::sin(theta), 0.5) << "k " << k;
        }
        for (int k = 0; k < 14; ++k)
            EXPECT_EQ(found[static_cast<size_t>(k)], table[row].bits[static_cast<size_t>(k)]) << "b" << k + 1;
        EXPECT_TRUE(centreDisc);
        EXPECT_TRUE(labelBelow);
    }
    // The printed digits are not read above, so the labels are compared only in the table, at its
    // two ends.
    EXPECT_EQ(table.front().label, 32);
    EXPECT_EQ(table.back().label, 969);
}

} // namespace
