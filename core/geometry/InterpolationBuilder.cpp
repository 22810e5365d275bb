#include "core/geometry/InterpolationBuilder.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

namespace math {

InterpolationBuilder::~InterpolationBuilder() = default;

int InterpolationBuilder::readBounded(
    const qtXmlSettings& settings, const QString& key, int fallback, int minimum, int maximum) const
{
    return settings.getBoundedValue(
        key, fallback, minimum, maximum, lcGeometry, QString::fromLatin1(metaObject()->className()));
}

double InterpolationBuilder::readBounded(
    const qtXmlSettings& settings, const QString& key, double fallback, double minimum, double maximum) const
{
    return settings.getBoundedValue(
        key, fallback, minimum, maximum, lcGeometry, QString::fromLatin1(metaObject()->className()));
}

} // namespace math
