#include "apps/plover/CubeMaps.h"

#include "core/geometry/Avec2.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/Logging.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace Blending {

namespace {

using math::kHalfPi;
using math::kTwoPi;

// Rows per task: small enough to keep every thread busy to the end, large enough to cost nothing.
constexpr int kBandRows = 8;

// The rim elevation factor m - pi/2 of the polar picture with its rim at -45 degrees, as written.
constexpr double kTransformElevationFactor = -2.356194490192345;

constexpr QRgb kWhite = 0xffffffffu;

bool inSet(CubeFaceSet loaded, CubeFace face)
{
    return (loaded & (1u << unsigned(face))) != 0;
}

// The six faces in 32-bit ARGB, converted once, so that the workers only read raw rows.
class Faces
{
public:
    Faces(const QImage& front, const QImage& right, const QImage& back, const QImage& left, const QImage& top,
        const QImage& bottom)
    {
        const QImage* given[6] = { &front, &right, &back, &left, &top, &bottom };
        for (int k = 0; k < 6; ++k) {
            if (given[k]->isNull())
                continue;
            images[k] = given[k]->convertToFormat(QImage::Format_ARGB32);
            if (!images[k].isNull())
                loaded |= 1u << unsigned(k);
        }
    }

    CubeFaceSet set() const { return loaded; }
    int width(CubeFace face) const { return images[int(face)].width(); }
    int height(CubeFace face) const { return images[int(face)].height(); }
    QRgb at(CubeFace face, int x, int y) const
    {
        return reinterpret_cast<const QRgb*>(images[int(face)].constScanLine(y))[x];
    }

    // The face pixel at column u (w - 1) and row v (h - 1), truncated.
    QRgb nearest(const CubeFaceHit& hit) const
    {
        const int x = int(hit.u * (width(hit.face) - 1));
        const int y = int(hit.v * (height(hit.face) - 1));
        return at(hit.face, x, y);
    }

    // Down the two columns first, then across; each step truncated to 8 bits, no gamma. A neighbour past
    // the last column or row only ever comes with weight 0 (u, v <= 1), so it is read at the edge.
    QRgb bilinear(const CubeFaceHit& hit) const
    {
        const int w = width(hit.face);
        const int h = height(hit.face);
        const double x = hit.u * (w - 1);
        const double y = hit.v * (h - 1);
        const double x0 = std::floor(x);
        const double y0 = std::floor(y);
        const double fx = x - x0;
        const double fy = y - y0;
        const int c0 = int(x0);
        const int r0 = int(y0);
        const int c1 = std::min(c0 + 1, w - 1);
        const int r1 = std::min(r0 + 1, h - 1);
        const QRgb p00 = at(hit.face, c0, r0);
        const QRgb p01 = at(hit.face, c0, r1);
        const QRgb p10 = at(hit.face, c1, r0);
        const QRgb p11 = at(hit.face, c1, r1);
        QRgb result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const auto channel = [shift](QRgb p) { return double((p >> shift) & 0xffu); };
            const int leftValue = int(channel(p00) * (1 - fy) + channel(p01) * fy) & 0xff;
            const int rightValue = int(channel(p10) * (1 - fy) + channel(p11) * fy) & 0xff;
            const int value = int(leftValue * (1 - fx) + rightValue * fx) & 0xff;
            result |= QRgb(value) << shift;
        }
        return result;
    }

private:
    std::array<QImage, 6> images;
    CubeFaceSet loaded = 0;
};

// The view direction of a polar point at offsets a (down) and b (across) from the picture's centre;
// false outside the view circle. elevationFactor is m - pi/2 for the rim elevation m.
bool polarDirection(double a, double b, double elevationFactor, double& f, double& s, double& h)
{
    const double r = std::sqrt(a * a + b * b);
    if (r > 0.5)
        return false;
    double phi = std::atan2(b, a);
    if (phi < 0)
        phi += kTwoPi;
    const double e = kHalfPi + 2 * r * elevationFactor;
    f = std::cos(phi) * std::cos(e);
    s = std::sin(phi) * std::cos(e);
    h = std::sin(e);
    return true;
}

// The picture filled opaque white; null (and logged) when it cannot be allocated.
QImage whitePicture(int width, int height)
{
    QImage picture;
    if (width > 0 && height > 0)
        picture = QImage(width, height, QImage::Format_ARGB32);
    if (picture.isNull()) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Cube map: a picture of %1 x %2 pixels cannot be allocated")
                   .arg(width)
                   .arg(height);
        return picture;
    }
    picture.fill(kWhite);
    return picture;
}

// Runs pixel(row, column) -> colour, or nothing to keep white, over every pixel in bands of rows; false
// when the run was cancelled before the last band.
bool fillRows(QImage& picture, const CubeMapRun& run,
    const std::function<bool(int row, int column, QRgb& colour)>& pixel)
{
    const int width = picture.width();
    const int height = picture.height();
    // Detached once here, so that the workers write only their own rows.
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    const std::size_t bands = std::size_t((height + kBandRows - 1) / kBandRows);
    std::atomic<std::size_t> rowsDone { 0 };
    std::atomic<bool> stopped { false };
    const auto body = [&](std::size_t band) {
        if (stopped.load())
            return;
        if (run.cancelled && run.cancelled()) {
            stopped = true;
            return;
        }
        const int first = int(band) * kBandRows;
        const int last = std::min(first + kBandRows, height);
        for (int i = first; i < last; ++i) {
            auto* row = reinterpret_cast<QRgb*>(bits + i * stride);
            for (int j = 0; j < width; ++j) {
                QRgb colour;
                if (pixel(i, j, colour))
                    row[j] = colour;
            }
        }
        const std::size_t done = rowsDone += std::size_t(last - first);
        if (run.progress)
            run.progress(done, std::size_t(height));
    };
    if (run.maxThreads > 0)
        math::ParallelFor::run(bands, run.maxThreads, body);
    else
        math::ParallelFor::run(bands, body);
    return !stopped.load();
}

} // namespace

CubeFaceHit lookupCubeFace(CubeFaceSet loaded, double f, double s, double h)
{
    const double af = std::abs(f);
    const double as = std::abs(s);
    const double ah = std::abs(h);
    const auto hit = [](CubeFace face, double u, double v) { return CubeFaceHit { face, u, v }; };
    if (af >= ah && af >= as && f > 0 && inSet(loaded, CubeFace::Front))
        return hit(CubeFace::Front, 0.5 + 0.5 * s / f, 0.5 - 0.5 * h / f);
    if (af <= as && ah <= as && s > 0 && inSet(loaded, CubeFace::Right))
        return hit(CubeFace::Right, 0.5 - 0.5 * f / s, 0.5 - 0.5 * h / s);
    if (af >= ah && af >= as && f < 0 && inSet(loaded, CubeFace::Back))
        return hit(CubeFace::Back, 0.5 + 0.5 * s / f, 0.5 + 0.5 * h / f);
    if (af <= as && ah <= as && s < 0 && inSet(loaded, CubeFace::Left))
        return hit(CubeFace::Left, 0.5 - 0.5 * f / s, 0.5 + 0.5 * h / s);
    // A side direction whose face is missing stays white rather than reading the top or bottom.
    if (ah < as)
        return {};
    if (af <= ah && h > 0 && inSet(loaded, CubeFace::Top))
        return hit(CubeFace::Top, 0.5 + 0.5 * s / h, 0.5 + 0.5 * f / h);
    if (af <= ah && h < 0 && inSet(loaded, CubeFace::Bottom))
        return hit(CubeFace::Bottom, 0.5 - 0.5 * s / h, 0.5 + 0.5 * f / h);
    return {};
}

QImage transformImage(int, int, int width, int height, const QImage& front, const QImage& right,
    const QImage& back, const QImage& left, const QImage& top, const QImage& bottom, const CubeMapRun& run)
{
    QImage picture = whitePicture(width, height);
    if (picture.isNull())
        return picture;
    const Faces faces(front, right, back, left, top, bottom);
    const bool complete = fillRows(picture, run, [&](int i, int j, QRgb& colour) {
        const double a = (i + 0.5) / height - 0.5;
        const double b = (j + 0.5) / width - 0.5;
        double f, s, h;
        if (!polarDirection(a, b, kTransformElevationFactor, f, s, h))
            return false;
        const CubeFaceHit hit = lookupCubeFace(faces.set(), f, s, h);
        if (hit.face == CubeFace::None)
            return false;
        colour = faces.nearest(hit);
        return true;
    });
    return complete ? picture : QImage();
}

QImage cutCubePolar(const QImage& front, const QImage& right, const QImage& back, const QImage& left,
    const QImage& top, const QImage& bottom, double positionX, double positionY, double rotation,
    double extentX, double extentY, double rimElevation, int width, int height, int bilinear,
    const CubeMapRun& run)
{
    QImage picture = whitePicture(width, height);
    if (picture.isNull())
        return picture;
    const Faces faces(front, right, back, left, top, bottom);
    amath::Ctransform2D cutting;
    cutting.setPos(positionX, positionY);
    cutting.setPivot(extentX / 2, extentY / 2);
    cutting.setScale(1, 1);
    cutting.setRot(rotation);
    // Built here, once: the workers only read it.
    cutting.updateMatrix();
    const double elevationFactor = rimElevation - kHalfPi;
    const bool complete = fillRows(picture, run, [&](int i, int j, QRgb& colour) {
        const amath::Avec2<double> q((j + 0.5) / width * extentX, (i + 0.5) / height * extentY);
        const amath::Avec2<double> p = cutting.apply(q);
        double f, s, h;
        if (!polarDirection(p.y - 0.5, p.x - 0.5, elevationFactor, f, s, h))
            return false;
        const CubeFaceHit hit = lookupCubeFace(faces.set(), f, s, h);
        if (hit.face == CubeFace::None)
            return false;
        colour = bilinear ? faces.bilinear(hit) : faces.nearest(hit);
        return true;
    });
    return complete ? picture : QImage();
}

} // namespace Blending
