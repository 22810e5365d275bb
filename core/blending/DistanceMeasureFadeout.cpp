#include "DistanceMeasureFadeout.h"

#include "core/project/qtXmlSettings.h"

double DistanceMeasureFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    if (p.x < left || p.x > right || p.y < top || p.y > bottom)
        return 0.0;
    const double u = 2.0 * (p.x - left) / (right - left);
    const double v = 2.0 * (p.y - top) / (bottom - top);
    return u * (2.0 - u) * v * (2.0 - v);
}

void DistanceMeasureFadeout::readFromXML(qtXmlSettings& settings)
{
    left = settings.getValue(QStringLiteral("left"), 0.0);
    right = settings.getValue(QStringLiteral("right"), 1.0);
    top = settings.getValue(QStringLiteral("top"), 0.0);
    bottom = settings.getValue(QStringLiteral("bottom"), 1.0);
}

void DistanceMeasureFadeout::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("left"), left);
    settings.setValue(QStringLiteral("right"), right);
    settings.setValue(QStringLiteral("top"), top);
    settings.setValue(QStringLiteral("bottom"), bottom);
}
