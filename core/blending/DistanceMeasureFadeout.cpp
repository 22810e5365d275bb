#include "DistanceMeasureFadeout.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <algorithm>
#include <cmath>

namespace {

// An area whose far edge does not lie beyond its near one has no inside to fade over: the fade
// would divide by its zero (or negative) extent.
bool spansArea(double left, double right, double top, double bottom)
{
    return std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom)
        && right > left && bottom > top;
}

// The fade inside a rectangle that spans an area, of a coordinate pair or of two side by side.
template <class T> T parabolicInside(T x, T y, double left, double right, double top, double bottom)
{
    const T u = 2.0 * (x - left) / (right - left);
    const T v = 2.0 * (y - top) / (bottom - top);
    return u * (2.0 - u) * v * (2.0 - v);
}

bool outsideRectangle(const amath::Avec2<double>& p, double left, double right, double top, double bottom)
{
    return p.x < left || p.x > right || p.y < top || p.y > bottom;
}

} // namespace

double DistanceMeasureFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    if (!spansArea(left, right, top, bottom) || outsideRectangle(p, left, right, top, bottom))
        return 0.0;
    return parabolicInside(p.x, p.y, left, right, top, bottom);
}

void DistanceMeasureFadeout::fadePoints(const amath::Avec2<double>* in, double* out, int n) const
{
    if (!spansArea(left, right, top, bottom)) {
        std::fill(out, out + std::max(n, 0), 0.0);
        return;
    }
    // Two points per division instruction; each part rounds as the single point's fade does.
    using Two = double __attribute__((vector_size(16)));
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const Two f = parabolicInside(
            Two { in[i].x, in[i + 1].x }, Two { in[i].y, in[i + 1].y }, left, right, top, bottom);
        out[i] = outsideRectangle(in[i], left, right, top, bottom) ? 0.0 : f[0];
        out[i + 1] = outsideRectangle(in[i + 1], left, right, top, bottom) ? 0.0 : f[1];
    }
    if (i < n)
        out[i] = fadeAt(in[i]);
}

void DistanceMeasureFadeout::readFromXML(qtXmlSettings& settings)
{
    const double readLeft = settings.getValue(QStringLiteral("left"), 0.0);
    const double readRight = settings.getValue(QStringLiteral("right"), 1.0);
    const double readTop = settings.getValue(QStringLiteral("top"), 0.0);
    const double readBottom = settings.getValue(QStringLiteral("bottom"), 1.0);
    if (!spansArea(readLeft, readRight, readTop, readBottom)) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("DistanceMeasureFadeout: left %1, right %2, top %3, bottom %4 span no area; "
                              "the fade keeps left %5, right %6, top %7, bottom %8")
                   .arg(readLeft)
                   .arg(readRight)
                   .arg(readTop)
                   .arg(readBottom)
                   .arg(left)
                   .arg(right)
                   .arg(top)
                   .arg(bottom);
        return;
    }
    left = readLeft;
    right = readRight;
    top = readTop;
    bottom = readBottom;
}

void DistanceMeasureFadeout::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("left"), left);
    settings.setValue(QStringLiteral("right"), right);
    settings.setValue(QStringLiteral("top"), top);
    settings.setValue(QStringLiteral("bottom"), bottom);
}
