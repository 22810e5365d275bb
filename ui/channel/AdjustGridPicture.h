#pragma once

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <array>
#include <vector>

class BrightAdjustGrid;

// What the uniformity grid editors draw, computed without a widget.
namespace adjustGridPicture {

// Side of the square picture the editors show, in scene pixels.
constexpr int pictureSize = 500;

// Opaque ARGB32 grey picture, pixel (x, y) trunc(255 * v^(1/gamma)) of the grid's fadeAt at
// (x / (width - 1), y / (height - 1)): byte for byte Fadeout::getImage, without a pow per pixel when
// gamma is 2.2. A width or height below 1 gives the image as created, without pixels.
QImage greyPicture(const BrightAdjustGrid& grid, int width, int height, double gamma);
// The same per channel, each grid sampled with its own size.
QImage colourPicture(const BrightAdjustGrid& red, const BrightAdjustGrid& green, const BrightAdjustGrid& blue,
    int width, int height, double gamma);

// Scene coordinate of node i of n along one side of the picture; a lone node sits at 0.
int markerPosition(int i, int n);

// Top-left corner of a node's value text of that size, on the picture and clear of its neighbours'
// texts: below the marker at (px, py), above it in the last row; in the last column moved left and to
// the other side of the marker than its row's texts (a line further on the same side in the top row).
QPointF labelPosition(int px, int py, const QSizeF& text);

// Samples across (or down) of the projector preview of a grid with this many nodes: 4 n - 3,
// at most 60.
int previewSamples(int nodes);

// The corners of one gradient quad as RemoteProjector::drawGradientRect takes them: top-left,
// top-right, bottom-right, bottom-left, each x, y, r, g, b.
using GradientQuad = std::array<int, 20>;
// The quads that spread a samples picture over a width x height output, one list per sample row
// (none when the picture has fewer than two rows or columns).
std::vector<std::vector<GradientQuad>> gradientQuads(const QImage& samples, int width, int height);

} // namespace adjustGridPicture
