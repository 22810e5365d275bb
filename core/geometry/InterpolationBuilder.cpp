#include "core/geometry/InterpolationBuilder.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

namespace math {

namespace {

template <typename T>
T bounded(const QObject& builder, const qtXmlSettings& settings, const QString& key, T value, T fallback,
    T minimum, T maximum)
{
    // Written as a negated range test so that a NaN is outside too.
    if (!(value >= minimum && value <= maximum)) {
        qCWarning(lcGeometry).noquote()
            << QStringLiteral("%1: %2 \"%3\" is outside %4..%5; using %6")
                   .arg(QString::fromLatin1(builder.metaObject()->className()), key,
                       settings.getValue(key, QString()), QString::number(minimum), QString::number(maximum),
                       QString::number(fallback));
        return fallback;
    }
    return value;
}

} // namespace

InterpolationBuilder::~InterpolationBuilder() = default;

int InterpolationBuilder::readBounded(
    const qtXmlSettings& settings, const QString& key, int fallback, int minimum, int maximum) const
{
    return bounded(*this, settings, key, settings.getValue(key, fallback), fallback, minimum, maximum);
}

double InterpolationBuilder::readBounded(
    const qtXmlSettings& settings, const QString& key, double fallback, double minimum, double maximum) const
{
    return bounded(*this, settings, key, settings.getValue(key, fallback), fallback, minimum, maximum);
}

} // namespace math
