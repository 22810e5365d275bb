/*
 * Renders brightness grids as opaque ARGB32 pictures and computes the geometry the editor draws
 * around them. greyPicture and colourPicture start from an opaque black image and let
 * encodeChannel overwrite one byte of each pixel per grid. Marker and label positions live in the
 * fixed pictureSize square, while gradientQuads stretches an already sampled picture over an
 * output of a given size.
 */
#include "AdjustGridPicture.h"

#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/GammaEncoder.h"

#include <algorithm>

namespace adjustGridPicture {

namespace {

// Writes one channel (the byte at shift) of every pixel from the grid's values.
void encodeChannel(const BrightAdjustGrid& grid, QImage& image, int shift, double gamma)
{
    const Blending::GammaEncoder& encode = Blending::gammaEncoder();
    // The encoder serves exactly 2.2; a gamma that differs in the last bit already takes the
    // greyByte path.
    const bool table = gamma == 2.2;
    const int width = image.width();
    grid.fadeRaster(width, image.height(), [&](int row, const double* values) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < width; ++x) {
            const double v = values[x];
            // NaN fails both comparisons, so it goes to greyByte like the values outside 0..1.
            const int level = table && v >= 0.0 && v <= 1.0 ? encode(v) : Fadeout::greyByte(v, gamma);
            // Only the byte at shift is cleared, so alpha and the channels written by earlier
            // calls survive.
            line[x] = (line[x] & ~(QRgb(0xff) << shift)) | (QRgb(level) << shift);
        }
    });
}

QImage opaqueImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    if (width > 0 && height > 0)
        image.fill(QColor(0, 0, 0, 255));
    return image;
}

} // namespace

QImage greyPicture(const BrightAdjustGrid& grid, int width, int height, double gamma)
{
    QImage image = opaqueImage(width, height);
    if (width < 1 || height < 1)
        return image;
    encodeChannel(grid, image, 0, gamma);
    // Copy blue into red and green: one encoding per pixel.
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb level = line[x] & 0xff;
            line[x] = 0xff000000u | (level << 16) | (level << 8) | level;
        }
    }
    return image;
}

QImage colourPicture(const BrightAdjustGrid& red, const BrightAdjustGrid& green, const BrightAdjustGrid& blue,
    int width, int height, double gamma)
{
    QImage image = opaqueImage(width, height);
    if (width < 1 || height < 1)
        return image;
    encodeChannel(red, image, 16, gamma);
    encodeChannel(green, image, 8, gamma);
    encodeChannel(blue, image, 0, gamma);
    return image;
}

int markerPosition(int i, int n)
{
    // Truncated to whole pixels: node 1 of 4 sits at 166, not 166.67.
    return n > 1 ? int(double(pictureSize) / double(n - 1) * double(i)) : 0;
}

QPointF labelPosition(int px, int py, const QSizeF& text)
{
    // A text 40 wide at px 500 moves to 460; one wider than the picture starts at 0.
    const double x = std::max(0.0, std::min(double(px), pictureSize - text.width()));
    const double below = py + 10.0;
    const double above = py - 10.0 - text.height();
    const bool fitsBelow = below + text.height() <= pictureSize;
    if (x >= px)
        return QPointF(x, fitsBelow ? below : std::max(0.0, above));
    // Moved left, the text would cover its left neighbour's, which is below the markers of its row
    // (above them in the last row): it goes to the other side, or a line further where there is none.
    if (fitsBelow)
        return QPointF(x, above >= 0.0 ? above : below + text.height());
    // Last column and last row: the row's texts are above, so this one goes a text height further.
    // With py 500 and height 15 they start at 475 and this at 460.
    return QPointF(x, std::max(0.0, above - text.height()));
}

int previewSamples(int nodes)
{
    // Three samples fall between neighbouring nodes: 5 nodes give 17, while 16 would give 61 and
    // are capped.
    return std::max(1, std::min(4 * nodes - 3, 60));
}

std::vector<std::vector<GradientQuad>> gradientQuads(const QImage& samples, int width, int height)
{
    const int n = samples.width();
    const int m = samples.height();
    std::vector<std::vector<GradientQuad>> rows;
    // One sample across or down would make a divisor in corner zero.
    if (n < 2 || m < 2)
        return rows;
    const auto corner = [&](GradientQuad& quad, int at, int i, int j) {
        const QRgb pixel = samples.pixel(i, j);
        // Neighbouring quads compute a shared corner with the same integer formula, so they meet
        // without gaps; the last sample lands exactly on width.
        quad[size_t(at)] = i * width / (n - 1);
        quad[size_t(at) + 1] = j * height / (m - 1);
        quad[size_t(at) + 2] = qRed(pixel);
        quad[size_t(at) + 3] = qGreen(pixel);
        quad[size_t(at) + 4] = qBlue(pixel);
    };
    rows.resize(size_t(m - 1));
    for (int j = 0; j < m - 1; ++j) {
        for (int i = 0; i < n - 1; ++i) {
            GradientQuad quad {};
            corner(quad, 0, i, j);
            corner(quad, 5, i + 1, j);
            corner(quad, 10, i + 1, j + 1);
            corner(quad, 15, i, j + 1);
            rows[size_t(j)].push_back(quad);
        }
    }
    return rows;
}

} // namespace adjustGridPicture
