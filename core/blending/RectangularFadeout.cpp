/*
 * Evaluates a rectangular edge fade at a normalised point and stores its settings as XML values.
 * fadeAt settles points outside the Stop lines and strictly inside the Start lines first, then
 * combines the ramps of the edges that have one.
 */
#include "RectangularFadeout.h"

#include "core/project/qtXmlSettings.h"

#include <algorithm>

double RectangularFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    const double x = p.x;
    const double y = p.y;
    // A point exactly on a Stop line goes on: a ramp gives 0 there, while an edge without a ramp
    // leaves 1, so the defaults yield 1 even on the border.
    if (x < leftStop || x > rightStop || y < topStop || y > bottomStop)
        return 0.0;
    if (x > leftStart && x < rightStart && y > topStart && y < bottomStart)
        return 1.0;

    // Ramp widths in single precision, as stored files have always been evaluated.
    const float left = leftStart - leftStop;
    // Right and bottom widths are negative for a valid ramp, which cancels the sign of the
    // distance: Start 0.8, Stop 1 and x = 0.95 give -0.05 / -0.2 = 0.25.
    const float right = rightStart - rightStop;
    const float bottom = bottomStart - bottomStop;
    const float top = topStart - topStop;
    double product = 1.0;
    double minimum = 1.0;
    const auto take = [&](double ramp) {
        // Only the upper side needs a limit, as the Stop test has excluded negative ramps.
        ramp = std::min(1.0, ramp);
        product *= ramp;
        minimum = std::min(minimum, ramp);
    };
    if (left > 0.0f)
        take((x - leftStop) / left);
    if (right < 0.0f)
        take((x - rightStop) / right);
    if (bottom < 0.0f)
        take((y - bottomStop) / bottom);
    if (top > 0.0f)
        take((y - topStop) / top);
    return smoothCorners ? product : minimum;
}

// The fallbacks equal the member initialisers, so absent keys mean no fade.
void RectangularFadeout::readFromXML(qtXmlSettings& settings)
{
    const auto read = [&](const char* key, double defaultValue) {
        return float(settings.getValue(QString::fromLatin1(key), defaultValue));
    };
    bottomStart = read("bottomStart", 1.0);
    bottomStop = read("bottomStop", 1.0);
    topStart = read("topStart", 0.0);
    topStop = read("topStop", 0.0);
    leftStart = read("leftStart", 0.0);
    leftStop = read("leftStop", 0.0);
    rightStart = read("rightStart", 1.0);
    rightStop = read("rightStop", 1.0);
    smoothCorners = settings.getValue(QStringLiteral("smoothCorners"), 1) != 0;
}

void RectangularFadeout::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("bottomStart"), bottomStart);
    settings.setValue(QStringLiteral("bottomStop"), bottomStop);
    settings.setValue(QStringLiteral("topStart"), topStart);
    settings.setValue(QStringLiteral("topStop"), topStop);
    settings.setValue(QStringLiteral("leftStart"), leftStart);
    settings.setValue(QStringLiteral("leftStop"), leftStop);
    settings.setValue(QStringLiteral("rightStart"), rightStart);
    settings.setValue(QStringLiteral("rightStop"), rightStop);
    settings.setValue(QStringLiteral("smoothCorners"), smoothCorners);
}
