#pragma once

#include <QImage>
#include <QString>

namespace math {
class Interpolation;
}

namespace Blending {

// Border modes for samples outside the source: 0 transparent black, 1 opaque black, 2 opaque white,
// 3 the nearest edge pixel, 4 wrapped around; other modes read transparent black.
QRgb samplePixelBorder(const QImage& source, int x, int y, int border);

// A width x height ARGB32 image whose pixel centres are pulled through warp (output -> normalised
// source, 0 ... 1 ending on the first and last source pixel centres). interpolation 0 nearest, 1
// bilinear in 8-bit stages, other values bilinear in linear light (gamma 2.2). Rows run on the global
// thread pool; the call blocks until all are done.
QImage warpImage(const math::Interpolation* warp, const QImage& source, int width, int height,
    int interpolation, int border);

// An outputWidth x outputHeight ARGB32 image whose pixel centres are pulled through warp into the
// region (x, y, width, height) of source: 0 and 1 of the warp's result fall on the region's first and
// last pixel column (row); samples outside the source follow the border mode. interpolation 0 nearest,
// any other value bilinear in linear light (gamma 2.2). Rows run on the global thread pool; the call
// blocks until all are done.
QImage warpImageRegion(const math::Interpolation* warp, const QImage& source, int x, int y, int width,
    int height, int outputWidth, int outputHeight, int interpolation, int border);

// What saveWarpImage renders and where it writes; the source and the warp stay the caller's.
struct SaveWarpImageData
{
    QString path; // its suffix chooses the format
    const math::Interpolation* warp = nullptr;
    const QImage* source = nullptr;
    int width = 0;
    int height = 0;
    int interpolation = 2;
    int border = 1;
};

// warpImage of the record saved opaque (RGB32) to its path; false when nothing could be rendered or
// written. Safe on a pool thread: each call writes only its own file.
bool saveWarpImage(SaveWarpImageData data);

// A width x height ARGB32 image of the source window centred on (posX, posY), sized (scaleX, scaleY)
// and turned by rotation degrees, all in normalised source units spanning the full source. bilinear 0
// nearest, otherwise bilinear in 8-bit stages.
QImage cutImage(const QImage& source, double posX, double posY, double rotation, double scaleX, double scaleY,
    int width, int height, int bilinear, int border);

} // namespace Blending
