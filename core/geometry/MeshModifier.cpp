#include "core/geometry/MeshModifier.h"

#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/InterpolationFactory.h"
#include "core/geometry/Mapping.h"
#include "core/project/qtXmlSettings.h"

namespace {
const QString kInterpolation = QStringLiteral("interpolation");
const QString kType = QStringLiteral("type");
} // namespace

void MeshModifier::readMapping(qtXmlSettings& settings, const QString& name, Mapping* mapping)
{
    if (const auto inMapping = settings.enter(name))
        mapping->readFromXML(settings);
}

void MeshModifier::writeMapping(qtXmlSettings& settings, const QString& name, Mapping* mapping)
{
    const auto inMapping = settings.enterGroup(name);
    mapping->writeToXML(settings);
}

math::InterpolationBuilder* MeshModifier::readBuilder(qtXmlSettings& settings, int defaultType)
{
    if (!settings.tagExists(kInterpolation))
        return nullptr;
    const int type = settings.getAttribute(kInterpolation, kType, defaultType);
    const auto inInterpolation = settings.enter(kInterpolation);
    math::InterpolationFactory factory;
    factory.degree = 5;
    factory.dimX = 30;
    factory.dimY = 30;
    math::InterpolationBuilder* builder = factory.getBuilder(math::Interpolation::INTERPOLATION_TYPE(type));
    if (builder)
        builder->readFromXML(settings);
    return builder;
}

void MeshModifier::writeBuilder(qtXmlSettings& settings, math::InterpolationBuilder* builder)
{
    settings.ensureTag(kInterpolation);
    settings.setAttribute(kInterpolation, kType, int(builder->type()));
    const auto inInterpolation = settings.enter(kInterpolation);
    builder->writeToXML(settings);
}
