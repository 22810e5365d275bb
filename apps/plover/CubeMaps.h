#pragma once

#include <QImage>

#include <cstddef>
#include <functional>

// Cube panoramas (six faces: front, right, back, left, top, bottom) turned into the polar picture of a
// dome: a circular fisheye whose centre looks straight up and whose rim lies at a given elevation below
// the horizon. Window-free; the rows are spread over the global thread pool, and every pixel depends on
// nothing but its own position, so the result is the same on any number of threads.
namespace Blending {

// How a long computation reports and stops. Both callbacks are called from worker threads, several at
// once, so they must be thread-safe.
struct CubeMapRun
{
    // After each band of rows: rows finished so far and rows in all.
    std::function<void(std::size_t done, std::size_t total)> progress;
    // Asked before each band; once true, the remaining bands are skipped and the result is null.
    std::function<bool()> cancelled;
    // At most this many threads at once, the calling one included; 0: as many as the pool has.
    std::size_t maxThreads = 0;
};

enum class CubeFace { Front = 0, Right, Back, Left, Top, Bottom, None };

// The face a view direction reads and where: u across, v down, both in 0..1.
struct CubeFaceHit
{
    CubeFace face = CubeFace::None;
    double u = 0.0;
    double v = 0.0;
};

// Bit (1 << face) of a loaded face.
using CubeFaceSet = unsigned;

// The one lookup both tools use, for a direction f (toward the front face), s (toward the right face),
// h (up): the sides first, then top and bottom; a face not in `loaded` is passed over and the search
// goes on. None where the pixel stays white.
CubeFaceHit lookupCubeFace(CubeFaceSet loaded, double f, double s, double h);

// The polar picture, width x height, 32-bit ARGB, rim 45 degrees below the horizon; each pixel the nearest
// face pixel, opaque white outside the view circle and where a face is missing. A null face is missing.
// The first two arguments are not used. Null when the picture cannot be allocated (logged) or the run
// was cancelled.
QImage transformImage(int, int, int width, int height, const QImage& front, const QImage& right,
    const QImage& back, const QImage& left, const QImage& top, const QImage& bottom,
    const CubeMapRun& run = {});

// The piece of the polar picture under a cutting rectangle (centre positionX, positionY; rotation in
// degrees counter-clockwise; extent), in normalised polar-picture coordinates, sampled straight from the
// faces at width x height, 32-bit ARGB. rimElevation in radians; bilinear 0 takes the nearest face
// pixel, anything else blends four in 8-bit values. Null as for transformImage.
QImage cutCubePolar(const QImage& front, const QImage& right, const QImage& back, const QImage& left,
    const QImage& top, const QImage& bottom, double positionX, double positionY, double rotation,
    double extentX, double extentY, double rimElevation, int width, int height, int bilinear,
    const CubeMapRun& run = {});

} // namespace Blending
