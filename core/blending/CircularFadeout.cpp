/*
 * Gives a fade that depends only on the distance from the centre (0.5, 0.5): startValue up to
 * start, stopValue beyond stop and a linear ramp between them. Both radii and their values are
 * stored in the settings.
 */
#include "CircularFadeout.h"

#include "core/project/qtXmlSettings.h"

#include <cmath>

double CircularFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    const double dx = p.x - 0.5;
    const double dy = p.y - 0.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r > stop)
        return stopValue;
    const float width = stop - start; // single precision, as the ramp has always been formed
    // The width test keeps the division below from a zero width: with start and stop both 0.5, a
    // distance of 0.5 gives startValue and a larger one has already returned stopValue.
    if (r <= start || width <= 0.0f)
        return startValue;
    const double t = (r - start) / width;
    return startValue * (1.0 - t) + stopValue * t;
}

void CircularFadeout::readFromXML(qtXmlSettings& settings)
{
    start = float(settings.getValue(QStringLiteral("start"), 0.5));
    startValue = settings.getAttribute(QStringLiteral("start"), QStringLiteral("value"), 1.0);
    stop = float(settings.getValue(QStringLiteral("stop"), 0.5));
    stopValue = settings.getAttribute(QStringLiteral("stop"), QStringLiteral("value"), 0.0);
}

void CircularFadeout::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("start"), start);
    settings.setAttribute(QStringLiteral("start"), QStringLiteral("value"), startValue);
    settings.setValue(QStringLiteral("stop"), stop);
    settings.setAttribute(QStringLiteral("stop"), QStringLiteral("value"), stopValue);
}
