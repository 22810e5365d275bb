#include "core/blending/ImageWarp.h"

#include "core/blending/GammaEncoder.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/ParallelFor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

using amath::Avec2;

namespace Blending {

namespace {

// Reads ARGB32 scan lines directly; the same values QImage::pixel gives for any source format.
class Source
{
public:
    explicit Source(const QImage& image)
        : argb(image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32))
        , width(argb.width())
        , height(argb.height())
    {
    }

    QRgb at(int x, int y, int border) const
    {
        if (x >= 0 && x < width && y >= 0 && y < height)
            return pixel(x, y);
        switch (border) {
        case 1:
            return 0xFF000000u;
        case 2:
            return 0xFFFFFFFFu;
        case 3:
            if (width < 1 || height < 1)
                return 0u;
            return pixel(std::min(std::max(x, 0), width - 1), std::min(std::max(y, 0), height - 1));
        case 4: {
            if (width < 1 || height < 1)
                return 0u;
            int wx = x % width;
            int wy = y % height;
            if (wx < 0)
                wx += width;
            if (wy < 0)
                wy += height;
            return pixel(wx, wy);
        }
        default:
            return 0u;
        }
    }

    const QRgb* row(int y) const { return reinterpret_cast<const QRgb*>(argb.constScanLine(y)); }

    QImage argb;
    int width;
    int height;

private:
    QRgb pixel(int x, int y) const { return row(y)[x]; }
};

// Far outside (or NaN) stays outside without overflowing the integer.
int index(double f)
{
    return f > -1e9 && f < 1e9 ? int(f) : -1000000000;
}

int channel(QRgb c, int shift)
{
    return int((c >> shift) & 0xFFu);
}

// a (1 - f) + f b as one fused multiply-add, truncated, its low 8 bits kept.
int lerp8(int a, int b, double f)
{
    return int(std::trunc(std::fma(double(a), 1.0 - f, f * double(b)))) & 255;
}

// The four neighbours start at the floor of the coordinate, where the fractions are measured from, so
// points just left of or above the first pixel blend the border value with it and not two inner pixels.
struct Neighbours
{
    double fx, fy;
    QRgb c00, c10, c01, c11;
};

Neighbours neighbours(const Source& source, double u, double v, int border)
{
    const double fu = std::floor(u);
    const double fv = std::floor(v);
    const int x0 = index(fu);
    const int y0 = index(fv);
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < source.width && y0 + 1 < source.height) {
        // Inside: both rows straight from the scan lines, no border decisions.
        const QRgb* top = source.row(y0) + x0;
        const QRgb* bottom = source.row(y0 + 1) + x0;
        return { u - fu, v - fv, top[0], top[1], bottom[0], bottom[1] };
    }
    return { u - fu, v - fv, source.at(x0, y0, border), source.at(x0 + 1, y0, border),
        source.at(x0, y0 + 1, border), source.at(x0 + 1, y0 + 1, border) };
}

QRgb bilinear8(const Source& source, double u, double v, int border)
{
    const auto [fx, fy, c00, c10, c01, c11] = neighbours(source, u, v, border);
    QRgb result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int left = lerp8(channel(c00, shift), channel(c01, shift), fy);
        const int right = lerp8(channel(c10, shift), channel(c11, shift), fy);
        result |= QRgb(lerp8(left, right, fx)) << shift;
    }
    return result;
}

const std::array<double, 256>& linearTable()
{
    static const std::array<double, 256> table = [] {
        // The library's pow at run time, as a per-sample pow gives it. The compiler would fold the
        // loop into correctly rounded values, and where the library is one unit off (56 here) the
        // byte would differ; a call it cannot see through keeps the library's.
        double (*volatile power)(double, double) = &::pow;
        std::array<double, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = power(i / 255.0, 2.2);
        return t;
    }();
    return table;
}

// (c/255)^2.2 from the table, blended, then trunc(m^(1/2.2) x 255) & 255 from the encoder's
// thresholds: the formula's bytes without a power function per sample.
QRgb bilinearLinear(const std::array<double, 256>& lin, const GammaEncoder& encode, const Source& source,
    double u, double v, int border)
{
    const auto [fx, fy, c00, c10, c01, c11] = neighbours(source, u, v, border);
    QRgb result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double l00 = lin[size_t(channel(c00, shift))];
        const double l10 = lin[size_t(channel(c10, shift))];
        const double l01 = lin[size_t(channel(c01, shift))];
        const double l11 = lin[size_t(channel(c11, shift))];
        const double m = (l00 * (1.0 - fy) + fy * l01) * (1.0 - fx) + fx * (l10 * (1.0 - fy) + fy * l11);
        result |= QRgb(encode(m)) << shift;
    }
    return result;
}

QRgb nearest(const Source& source, double u, double v, int border)
{
    return source.at(index(std::trunc(u)), index(std::trunc(v)), border);
}

enum class Sampling { Nearest, Bilinear8, LinearLight };

// The one sampler behind every warp: output pixel centres are pulled through the warp, whose
// normalised result is scaled by (scaleX, scaleY) and moved by (offsetX, offsetY) into source pixels.
// Each row writes only its own scan line, so the result is the same on any number of threads.
QImage renderWarp(const math::Interpolation* warp, const QImage& sourceImage, double scaleX, double scaleY,
    double offsetX, double offsetY, int width, int height, Sampling sampling, int border)
{
    QImage result(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    if (width < 1 || height < 1 || !warp || result.isNull())
        return result;
    const Source source(sourceImage);
    const std::array<double, 256>& lin = linearTable();
    const GammaEncoder& encode = gammaEncoder();
    std::vector<double> xs(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        xs[size_t(i)] = (i + 0.5) / width;
    math::ParallelFor::run(size_t(height), [&](size_t r) {
        std::vector<Avec2<double>> points(static_cast<size_t>(width));
        warp->perform_row(xs.data(), (double(r) + 0.5) / height, width, points.data());
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(int(r)));
        for (int i = 0; i < width; ++i) {
            const double u = points[size_t(i)].x * scaleX + offsetX;
            const double v = points[size_t(i)].y * scaleY + offsetY;
            switch (sampling) {
            case Sampling::Nearest:
                line[i] = nearest(source, u, v, border);
                break;
            case Sampling::Bilinear8:
                line[i] = bilinear8(source, u, v, border);
                break;
            case Sampling::LinearLight:
                line[i] = bilinearLinear(lin, encode, source, u, v, border);
                break;
            }
        }
    });
    return result;
}

} // namespace

QRgb samplePixelBorder(const QImage& source, int x, int y, int border)
{
    if (x >= 0 && x < source.width() && y >= 0 && y < source.height())
        return source.pixel(x, y);
    const int w = source.width();
    const int h = source.height();
    switch (border) {
    case 1:
        return 0xFF000000u;
    case 2:
        return 0xFFFFFFFFu;
    case 3:
        if (w < 1 || h < 1)
            return 0u;
        return source.pixel(std::min(std::max(x, 0), w - 1), std::min(std::max(y, 0), h - 1));
    case 4: {
        if (w < 1 || h < 1)
            return 0u;
        int wx = x % w;
        int wy = y % h;
        return source.pixel(wx < 0 ? wx + w : wx, wy < 0 ? wy + h : wy);
    }
    default:
        return 0u;
    }
}

QImage warpImage(const math::Interpolation* warp, const QImage& sourceImage, int width, int height,
    int interpolation, int border)
{
    const Sampling sampling = interpolation == 0 ? Sampling::Nearest
        : interpolation == 1                     ? Sampling::Bilinear8
                                                 : Sampling::LinearLight;
    return renderWarp(warp, sourceImage, sourceImage.width() - 1, sourceImage.height() - 1, 0, 0, width,
        height, sampling, border);
}

QImage warpImageRegion(const math::Interpolation* warp, const QImage& source, int x, int y, int width,
    int height, int outputWidth, int outputHeight, int interpolation, int border)
{
    return renderWarp(warp, source, width - 1, height - 1, x, y, outputWidth, outputHeight,
        interpolation == 0 ? Sampling::Nearest : Sampling::LinearLight, border);
}

QImage cutImage(const QImage& sourceImage, double posX, double posY, double rotation, double scaleX,
    double scaleY, int width, int height, int bilinear, int border)
{
    QImage result(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32);
    if (width < 1 || height < 1)
        return result;
    const Source source(sourceImage);
    amath::Ctransform2D transform;
    transform.setPos(posX, posY);
    transform.setPivot(0.5, 0.5);
    transform.setScale(scaleX, scaleY);
    transform.setRot(rotation);
    for (int r = 0; r < height; ++r) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(r));
        for (int i = 0; i < width; ++i) {
            const Avec2<double> q = transform.apply(Avec2<double>((i + 0.5) / width, (r + 0.5) / height));
            const double u = q.x * source.width;
            const double v = q.y * source.height;
            line[i] = bilinear ? bilinear8(source, u, v, border) : nearest(source, u, v, border);
        }
    }
    return result;
}

bool saveWarpImage(SaveWarpImageData data)
{
    if (!data.source || !data.warp || data.width < 1 || data.height < 1)
        return false;
    // The file has no alpha: an opaque picture, as the projector shows it.
    const QImage warped
        = warpImage(data.warp, *data.source, data.width, data.height, data.interpolation, data.border)
              .convertToFormat(QImage::Format_RGB32);
    return warped.save(data.path);
}

} // namespace Blending
