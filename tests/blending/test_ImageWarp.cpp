#include "BlendFixture.h"

#include "core/blending/ImageWarp.h"
#include "core/geometry/IdentityInterpolation.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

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
    // The decode table holds correctly rounded powers (the compiler evaluates them); long double
    // gives the same doubles here, where the library's pow may be one unit off.
    std::vector<double> lin(256);
    for (int i = 0; i < 256; ++i)
        lin[size_t(i)] = double(std::pow((long double)(i / 255.0), (long double)2.2));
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
