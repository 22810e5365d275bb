#include "BlendFixture.h"

#include "bench/common/PoolSize.h"

#include "core/blending/ImageWarp.h"
#include "core/geometry/IdentityInterpolation.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using amath::Avec2;

namespace {

QImage checker(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(
                x, y, qRgba((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * y) & 255, 255 - x - y));
    return image;
}

// A smooth picture, far from the 8-bit steps that truncation reaches.
QImage smooth(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                qRgba(int(127 + 120 * std::sin(x * 0.05)), int(127 + 120 * std::cos(y * 0.07)),
                    int(127 + 100 * std::sin((x + y) * 0.03)), 255));
    return image;
}

cv::Mat toMat(const QImage& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
        size_t(image.bytesPerLine()))
        .clone();
}

} // namespace

TEST(ImageWarp, BorderModes)
{
    const QImage source = checker(5, 4);
    struct Case
    {
        int x, y, border;
        QRgb expected;
    };
    const std::vector<Case> cases = {
        { 2, 1, 0, source.pixel(2, 1) },
        { -1, 0, 0, 0x00000000u },
        { 5, 0, 1, 0xFF000000u },
        { 0, 4, 2, 0xFFFFFFFFu },
        { -3, 7, 3, source.pixel(0, 3) },
        { 9, -2, 3, source.pixel(4, 0) },
        { -1, 0, 4, source.pixel(4, 0) },
        { 7, -5, 4, source.pixel(2, 3) },
        { -11, 9, 4, source.pixel(4, 1) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Blending::samplePixelBorder(source, c.x, c.y, c.border), c.expected)
            << c.x << ", " << c.y << " border " << c.border;
}

TEST(ImageWarp, BilinearFollowsOpenCVRemap)
{
    const QImage source = smooth(160, 120);
    const AffineWarp warp(0.83, 0.07, 0.91, 0.02);
    const int w = 140, h = 100;
    const QImage warped = Blending::warpImage(&warp, source, w, h, 1, 3);
    cv::Mat map(h, w, CV_32FC2);
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w; ++i) {
            const Avec2<double> q = warp.perform_ptn(Avec2<double>((i + 0.5) / w, (r + 0.5) / h));
            map.at<cv::Vec2f>(r, i)
                = cv::Vec2f(float(q.x * (source.width() - 1)), float(q.y * (source.height() - 1)));
        }
    cv::Mat reference;
    cv::remap(toMat(source), reference, map, cv::Mat(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat difference;
    cv::absdiff(toMat(warped), reference, difference);
    double worst = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
    EXPECT_LE(worst, 2.0) << "the stages truncate, OpenCV rounds";
}

TEST(ImageWarp, PointsLeftOfTheFirstPixelBlendWithTheBorder)
{
    // A column of 200 next to a column of 0: a sample at u = -0.3 with clamping reads column 0 only.
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(200, 200, 200, 255));
    source.setPixel(1, 0, qRgba(0, 0, 0, 255));
    const AffineWarp left(0, -0.3, 0, 0); // every output pixel samples u = -0.3
    for (int border : { 3, 1 }) {
        const QImage warped = Blending::warpImage(&left, source, 2, 2, 1, border);
        // Border 1 is black: 0.3 of opaque black and 0.7 of pixel 0.
        const int expected = border == 3 ? 200 : int(std::trunc(std::fma(0.0, 0.3, 0.7 * 200)));
        EXPECT_EQ(qRed(warped.pixel(0, 0)), expected) << "border " << border;
        EXPECT_EQ(qRed(warped.pixel(1, 1)), expected) << "border " << border;
    }
    const QImage cut = Blending::cutImage(source, 0.1, 0.5, 0, 1, 1, 2, 1, 1, 3);
    EXPECT_EQ(qRed(cut.pixel(0, 0)), 200) << "u = -0.3 in the cut: column 0 alone with the clamp";
}

TEST(ImageWarp, LinearLightAndNearest)
{
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(0, 0, 0, 255));
    source.setPixel(1, 0, qRgba(255, 255, 255, 255));
    const AffineWarp middle(0, 0.5, 0, 0);
    const QImage linear = Blending::warpImage(&middle, source, 1, 1, 2, 3);
    EXPECT_EQ(qRed(linear.pixel(0, 0)), 186) << "half black, half white in linear light";
    EXPECT_EQ(qRed(Blending::warpImage(&middle, source, 1, 1, 1, 3).pixel(0, 0)), 127);

    // A quarter turn of a square picture, nearest: the output pixel (i, r) reads source (W - 1 - r, i).
    const QImage square = checker(9, 9);
    class QuarterTurn : public math::Interpolation
    {
    public:
        using math::Interpolation::perform_ptn;
        Avec2<double> perform_ptn(const Avec2<double>& p) const override
        {
            // Nearest truncates u = q.x (W - 1): land on pixel centres (W - 1 - r) and i exactly.
            return Avec2<double>((8 - std::floor(p.y * 9)) / 8.0, std::floor(p.x * 9) / 8.0);
        }
        bool isValid() const override { return true; }
        INTERPOLATION_TYPE type() const override { return POLYNOM; }
    } turn;
    const QImage turned = Blending::warpImage(&turn, square, 9, 9, 0, 3);
    cv::Mat reference;
    cv::rotate(toMat(square), reference, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_EQ(cv::norm(toMat(turned), reference, cv::NORM_INF), 0.0);
}

TEST(ImageWarp, CutImageIdentityAndAverage)
{
    const QImage source = checker(8, 6);
    const QImage nearest = Blending::cutImage(source, 0.5, 0.5, 0, 1, 1, 8, 6, 0, 3);
    EXPECT_EQ(nearest, source);
    const QImage bilinear = Blending::cutImage(source, 0.5, 0.5, 0, 1, 1, 8, 6, 1, 3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            for (int shift : { 0, 8, 16, 24 }) {
                const auto c = [&](int dx, int dy) {
                    return int((Blending::samplePixelBorder(source, x + dx, y + dy, 3) >> shift) & 255);
                };
                const int left = int(std::trunc(std::fma(double(c(0, 0)), 0.5, 0.5 * c(0, 1)))) & 255;
                const int right = int(std::trunc(std::fma(double(c(1, 0)), 0.5, 0.5 * c(1, 1)))) & 255;
                const int expected = int(std::trunc(std::fma(double(left), 0.5, 0.5 * right))) & 255;
                ASSERT_EQ(int((bilinear.pixel(x, y) >> shift) & 255), expected) << x << ", " << y;
            }
        }
    const math::IdentityInterpolation identity;
    const QImage resampled = Blending::warpImage(&identity, source, 8, 6, 0, 3);
    EXPECT_EQ(resampled.pixel(7, 0), source.pixel(6, 0)) << "u = 7.5 * 7 / 8 truncates to 6";
}

// Linear-light sampling is bit for bit the formula: each channel decoded with gamma 2.2 (i/255)^2.2,
// blended bilinearly, then trunc(m^(1/2.2) x 255). Sample positions are random, so blends land
// everywhere between the 8-bit steps, also right at them (whole pixel centres).
TEST(ImageWarp, LinearLightEqualsTheFormulaBitForBit)
{
    const QImage source = checker(23, 17);
    // The formula as evaluated at run time, with the library's pow (the compiler would fold the
    // loop into correctly rounded values, one unit off the library's at 56).
    double (*volatile power)(double, double) = &::pow;
    std::vector<double> lin(256);
    for (int i = 0; i < 256; ++i)
        lin[size_t(i)] = power(i / 255.0, 2.2);
    class Scatter : public math::Interpolation
    {
    public:
        using math::Interpolation::perform_ptn;
        Avec2<double> perform_ptn(const Avec2<double>& p) const override
        {
            // Deterministic, scattered over the source and a little beyond, some on pixel centres.
            const double a = std::sin(p.x * 913.0 + p.y * 71.0) * 0.55 + 0.5;
            const double b = std::cos(p.x * 37.0 - p.y * 517.0) * 0.55 + 0.5;
            if (int(p.x * 1000) % 7 == 0)
                return Avec2<double>(std::round(a * 22) / 22, std::round(b * 16) / 16);
            return Avec2<double>(a, b);
        }
        bool isValid() const override { return true; }
        INTERPOLATION_TYPE type() const override { return POLYNOM; }
    } scatter;
    const int w = 211, h = 97;
    for (int border : { 1, 4 }) {
        const QImage warped = Blending::warpImage(&scatter, source, w, h, 2, border);
        int differing = 0;
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < w; ++i) {
                const Avec2<double> q = scatter.perform_ptn(Avec2<double>((i + 0.5) / w, (r + 0.5) / h));
                const double u = q.x * 22, v = q.y * 16;
                const double fu = std::floor(u), fv = std::floor(v), fx = u - fu, fy = v - fv;
                const auto at
                    = [&](int x, int y) -> QRgb { return Blending::samplePixelBorder(source, x, y, border); };
                const QRgb c00 = at(int(fu), int(fv)), c10 = at(int(fu) + 1, int(fv)),
                           c01 = at(int(fu), int(fv) + 1), c11 = at(int(fu) + 1, int(fv) + 1);
                QRgb expected = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const auto l = [&](QRgb c) { return lin[(c >> shift) & 255u]; };
                    const double m = (l(c00) * (1.0 - fy) + fy * l(c01)) * (1.0 - fx)
                        + fx * (l(c10) * (1.0 - fy) + fy * l(c11));
                    expected |= QRgb(int(std::trunc(std::pow(m, 0.45454545454545453) * 255.0)) & 255)
                        << shift;
                }
                differing += warped.pixel(i, r) != expected;
            }
        EXPECT_EQ(differing, 0) << "border " << border;
    }
}

namespace {

// The border modes by name, with what OpenCV's remap reads outside the picture for each.
enum Border { Transparent = 0, Black = 1, White = 2, Replicate = 3, Wrap = 4 };

struct PeerBorder
{
    Border border;
    int mode;
    cv::Scalar value; // B, G, R, A in 8 bits; linear light is value / 255
};

const std::vector<PeerBorder>& peerBorders()
{
    static const std::vector<PeerBorder> borders = {
        { Transparent, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 0) },
        { Black, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255) },
        { White, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255, 255) },
        { Replicate, cv::BORDER_REPLICATE, cv::Scalar() },
        { Wrap, cv::BORDER_WRAP, cv::Scalar() },
    };
    return borders;
}

// Output pixel (i, r) of a 60 x 44 output looks at a source position on a lattice of 1/32 steps
// that runs from left of the picture to right of it, the region being (3, 2, 31, 25) of a 41 x 33
// picture.
class RegionLattice : public math::Interpolation
{
public:
    static constexpr int kX = 3, kY = 2, kWidth = 31, kHeight = 25;
    static constexpr int kOutW = 60, kOutH = 44;
    // The source position of output pixel (i, r): both the warp and the peer's maps come from here.
    static double sourceX(int i, int r) { return -6.0 + (i * 27 + r * 5) / 32.0; }
    static double sourceY(int i, int r) { return -5.0 + (r * 31 + i * 3) / 32.0; }

    using math::Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        const int i = int(std::floor(p.x * kOutW));
        const int r = int(std::floor(p.y * kOutH));
        return Avec2<double>((sourceX(i, r) - kX) / (kWidth - 1), (sourceY(i, r) - kY) / (kHeight - 1));
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

    // The peer's maps: p (w - 1) + x, what the sampler computes, optionally truncated toward zero.
    void maps(cv::Mat& mapX, cv::Mat& mapY, bool truncated) const
    {
        mapX.create(kOutH, kOutW, CV_32FC1);
        mapY.create(kOutH, kOutW, CV_32FC1);
        for (int r = 0; r < kOutH; ++r)
            for (int i = 0; i < kOutW; ++i) {
                const Avec2<double> p = perform_ptn(Avec2<double>((i + 0.5) / kOutW, (r + 0.5) / kOutH));
                const double x = p.x * (kWidth - 1) + kX;
                const double y = p.y * (kHeight - 1) + kY;
                mapX.at<float>(r, i) = float(truncated ? std::trunc(x) : x);
                mapY.at<float>(r, i) = float(truncated ? std::trunc(y) : y);
            }
    }
};

QImage regionPicture()
{
    QImage image(41, 33, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                qRgba((x * 29 + y * 3) & 255, (y * 41 + x * 7) & 255, (x * y * 5) & 255,
                    255 - ((x + y) * 6 & 255)));
    return image;
}

} // namespace

TEST(ImageWarpRegion, NearestEqualsOpenCVRemapForEveryBorder)
{
    const QImage source = regionPicture();
    const RegionLattice warp;
    cv::Mat mapX, mapY;
    warp.maps(mapX, mapY, true);
    for (const PeerBorder& b : peerBorders()) {
        const QImage warped = Blending::warpImageRegion(&warp, source, RegionLattice::kX, RegionLattice::kY,
            RegionLattice::kWidth, RegionLattice::kHeight, RegionLattice::kOutW, RegionLattice::kOutH, 0,
            b.border);
        ASSERT_EQ(warped.size(), QSize(RegionLattice::kOutW, RegionLattice::kOutH));
        ASSERT_EQ(warped.format(), QImage::Format_ARGB32);
        cv::Mat reference;
        cv::remap(toMat(source), reference, mapX, mapY, cv::INTER_NEAREST, b.mode, b.value);
        EXPECT_EQ(cv::norm(toMat(warped), reference, cv::NORM_INF), 0.0) << "border " << b.border;
    }
}

// The float peer: decoded to linear light by a table, remapped bilinearly, encoded and truncated.
// remap weighs in steps of 1/32, so the positions lie on that lattice and the peer is exact up to its
// single precision.
TEST(ImageWarpRegion, LinearLightWithinOneStepOfTheFloatPeer)
{
    const QImage source = regionPicture();
    const RegionLattice warp;
    cv::Mat mapX, mapY;
    warp.maps(mapX, mapY, false);
    const cv::Mat bytes = toMat(source);
    cv::Mat linear(bytes.rows, bytes.cols, CV_32FC4);
    for (int y = 0; y < bytes.rows; ++y)
        for (int x = 0; x < bytes.cols * 4; ++x)
            linear.ptr<float>(y)[x] = float(std::pow(bytes.ptr<uchar>(y)[x] / 255.0, 2.2));
    for (const PeerBorder& b : peerBorders()) {
        cv::Mat blended;
        cv::remap(linear, blended, mapX, mapY, cv::INTER_LINEAR, b.mode, b.value / 255.0);
        for (int interpolation : { 1, 2, 7 }) {
            const QImage warped = Blending::warpImageRegion(&warp, source, RegionLattice::kX,
                RegionLattice::kY, RegionLattice::kWidth, RegionLattice::kHeight, RegionLattice::kOutW,
                RegionLattice::kOutH, interpolation, b.border);
            const cv::Mat got = toMat(warped);
            int worst = 0;
            for (int r = 0; r < blended.rows; ++r)
                for (int k = 0; k < blended.cols * 4; ++k) {
                    const double m = blended.ptr<float>(r)[k];
                    const int peer = int(std::trunc(std::pow(std::max(m, 0.0), 1 / 2.2) * 255.0));
                    worst = std::max(worst, std::abs(peer - int(got.ptr<uchar>(r)[k])));
                }
            EXPECT_LE(worst, 1) << "border " << b.border << ", interpolation " << interpolation;
        }
    }
}

// Every 8-bit value sampled on its pixel centre goes through both powers; Python says what comes out.
TEST(ImageWarpRegion, CentreSamplesGiveThePowerRoundTrip)
{
    int exitCode = 0;
    const QString printed = runPython(
        QStringLiteral(
            "print(' '.join(str(int(((c/255)**2.2)**0.45454545454545453*255)) for c in range(256)))"),
        {}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QStringList values = printed.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(values.size(), 256);
    QImage source(256, 1, QImage::Format_ARGB32);
    for (int c = 0; c < 256; ++c)
        source.setPixel(c, 0, qRgba(c, c, c, c));
    const math::IdentityInterpolation identity;
    int lower = 0;
    for (int c = 0; c < 256; ++c) {
        // A region one pixel wide puts every sample on the centre of its column.
        const QImage sample = Blending::warpImageRegion(&identity, source, c, 0, 1, 1, 1, 1, 2, Black);
        const QRgb got = sample.pixel(0, 0);
        const int expected = values[c].toInt();
        EXPECT_EQ(qRed(got), expected) << c;
        EXPECT_EQ(qGreen(got), expected) << c;
        EXPECT_EQ(qBlue(got), expected) << c;
        EXPECT_EQ(qAlpha(got), expected) << c;
        lower += expected < c;
    }
    EXPECT_GT(lower, 0) << "truncation takes some values one lower";
}

TEST(ImageWarpRegion, EdgesOfTheRegion)
{
    const QImage source = regionPicture();
    class Constant : public math::Interpolation
    {
    public:
        explicit Constant(Avec2<double> at)
            : at(at)
        {
        }
        using math::Interpolation::perform_ptn;
        Avec2<double> perform_ptn(const Avec2<double>&) const override { return at; }
        bool isValid() const override { return true; }
        INTERPOLATION_TYPE type() const override { return POLYNOM; }
        Avec2<double> at;
    };
    // Without padding 0 and 1 fall on the first and last pixels.
    for (int interpolation : { 0, 2 }) {
        const Constant first(Avec2<double>(0, 0)), last(Avec2<double>(1, 1));
        const QImage a = Blending::warpImageRegion(&first, source, 0, 0, 41, 33, 3, 2, interpolation, Black);
        const QImage b = Blending::warpImageRegion(&last, source, 0, 0, 41, 33, 3, 2, interpolation, Black);
        const QImage once = Blending::warpImageRegion(
            &first, source.copy(0, 0, 1, 1), 0, 0, 1, 1, 1, 1, interpolation, Black);
        const QImage onceLast = Blending::warpImageRegion(
            &first, source.copy(40, 32, 1, 1), 0, 0, 1, 1, 1, 1, interpolation, Black);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(a.pixel(x, y), interpolation ? once.pixel(0, 0) : source.pixel(0, 0));
                EXPECT_EQ(b.pixel(x, y), interpolation ? onceLast.pixel(0, 0) : source.pixel(40, 32));
            }
    }
    // A region one pixel wide (odd width 41, padding 20) reads column 20 everywhere.
    const math::IdentityInterpolation identity;
    const QImage column = Blending::warpImageRegion(&identity, source, 20, 0, 1, 33, 17, 33, 0, Black);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(column.pixel(x, y), source.pixel(20, int(((y + 0.5) / 33) * 32))) << x << ", " << y;
    // Half a pixel left of the first column blends the border and that column half and half.
    const Constant halfLeft(Avec2<double>(-0.5 / 40, 0));
    for (Border border : { Black, White }) {
        const QImage blend = Blending::warpImageRegion(&halfLeft, source, 0, 0, 41, 33, 1, 1, 2, border);
        const QRgb outside = border == Black ? 0xFF000000u : 0xFFFFFFFFu;
        for (int shift : { 0, 8, 16, 24 }) {
            const auto lin = [](int c) { return std::pow(c / 255.0, 2.2); };
            const double m = 0.5 * lin(int((source.pixel(0, 0) >> shift) & 255u))
                + 0.5 * lin(int((outside >> shift) & 255u));
            EXPECT_EQ(int((blend.pixel(0, 0) >> shift) & 255u),
                int(std::trunc(std::pow(m, 0.45454545454545453) * 255.0)) & 255)
                << "border " << border << ", channel " << shift;
        }
    }
    // Nothing to address: an empty picture of the asked size, no crash.
    EXPECT_TRUE(Blending::warpImageRegion(nullptr, source, 0, 0, 41, 33, 0, 0, 2, Black).isNull());
}

// The rows may run on any number of threads: the picture is the same.
TEST(ImageWarpRegion, SameOnOneThreadAndOnMany)
{
    const QImage source = smooth(160, 120);
    const AffineWarp warp(0.93, 0.03, 0.89, 0.04);
    QImage one, many;
    {
        const PoolSize pool(1);
        one = Blending::warpImageRegion(&warp, source, 5, 4, 150, 110, 211, 157, 2, Replicate);
    }
    {
        const PoolSize pool(8);
        many = Blending::warpImageRegion(&warp, source, 5, 4, 150, 110, 211, 157, 2, Replicate);
    }
    EXPECT_EQ(one, many);
}
