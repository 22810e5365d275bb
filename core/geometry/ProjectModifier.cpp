#include "core/geometry/ProjectModifier.h"

#include "core/geometry/Mapping.h"
#include "core/project/qtXmlSettings.h"

ProjectModifier::ProjectModifier(QObject* parent)
    : MeshModifier(parent)
    , mapping(new Mapping(this))
{
    connect(mapping, &Mapping::settingsChanged, this, &MeshModifier::settingsChanged);
}

void ProjectModifier::setMaxDistance(double value)
{
    if (maxDistance == value)
        return;
    maxDistance = value;
    emit settingsChanged();
}

void ProjectModifier::readFromXML(qtXmlSettings& settings)
{
    readMapping(settings, QStringLiteral("mapping"), mapping);
    maxDistance = settings.getValue(QStringLiteral("maxDistance"), 0.0);
}

void ProjectModifier::writeToXML(qtXmlSettings& settings)
{
    writeMapping(settings, QStringLiteral("mapping"), mapping);
    settings.setValue(QStringLiteral("maxDistance"), maxDistance);
}

void ProjectModifier::modify(std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& /*uvs*/, std::vector<long>& /*indices*/)
{
    if (mapping->getMappingType() == -1)
        return;
    std::vector<amath::Avec2<double>> textureCoords;
    std::vector<amath::Avec3<double>> surfacePoints;
    mapping->map(vertices, textureCoords, surfacePoints, true);
    if (surfacePoints.size() != vertices.size())
        return;
    // The surface reports "no point here" as its own local origin.
    const amath::Avec3<double> origin = mapping->transform.apply(amath::Avec3<double>(0.0, 0.0, 0.0));
    for (size_t i = 0; i < vertices.size(); ++i) {
        const amath::Avec3<double>& s = surfacePoints[i];
        if (s.x == origin.x && s.y == origin.y && s.z == origin.z)
            continue;
        if (maxDistance == 0.0 || (vertices[i] - s).length() <= maxDistance)
            vertices[i] = s;
    }
}
