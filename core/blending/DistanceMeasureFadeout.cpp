#include "DistanceMeasureFadeout.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <cmath>

namespace {

// An area whose far edge does not lie beyond its near one has no inside to fade over: the fade
// would divide by its zero (or negative) extent.
bool spansArea(double left, double right, double top, double bottom)
{
    return std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom)
        && right > left && bottom > top;
}

// The fade of a rectangle that spans an area.
double parabolicFade(double x, double y, double left, double right, double top, double bottom)
{
    if (x < left || x > right || y < top || y > bottom)
        return 0.0;
    const double u = 2.0 * (x - left) / (right - left);
    const double v = 2.0 * (y - top) / (bottom - top);
    return u * (2.0 - u) * v * (2.0 - v);
}

} // namespace

double DistanceMeasureFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    if (!spansArea(left, right, top, bottom))
        return 0.0;
    return parabolicFade(p.x, p.y, left, right, top, bottom);
}

void DistanceMeasureFadeout::fadePoints(const amath::Avec2<double>* in, double* out, int n) const
{
    const bool spans = spansArea(left, right, top, bottom);
    for (int i = 0; i < n; ++i)
        out[i] = spans ? parabolicFade(in[i].x, in[i].y, left, right, top, bottom) : 0.0;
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
