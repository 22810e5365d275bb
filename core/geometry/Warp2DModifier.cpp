#include "core/geometry/Warp2DModifier.h"

#include "core/geometry/HvlWarpData.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/project/qtXmlSettings.h"

Warp2DModifier::Warp2DModifier(QObject* parent)
    : MeshModifier(parent)
    , mapping(new Mapping(this))
    , warpData(new HvlWarpData(this))
{
    connect(mapping, &Mapping::settingsChanged, this, &MeshModifier::settingsChanged);
    connect(warpData, &HvlWarpData::settingsChanged, this, &MeshModifier::settingsChanged);
    adoptBuilder(new math::SplineInterpolationBuilder(0.0));
}

void Warp2DModifier::adoptBuilder(math::InterpolationBuilder* newBuilder)
{
    if (builder) {
        disconnect(builder, nullptr, this, nullptr);
        builder->deleteLater(); // it may be the sender of the signal being handled
    }
    builder = newBuilder;
    builder->setParent(this);
    connect(builder, &math::InterpolationBuilder::parametersChanged, this, &MeshModifier::settingsChanged);
}

void Warp2DModifier::setInverse(bool value)
{
    if (inverse == value)
        return;
    inverse = value;
    emit settingsChanged();
}

void Warp2DModifier::readFromXML(qtXmlSettings& settings)
{
    inverse = settings.getValue(QStringLiteral("inverse"), 1) != 0;
    readMapping(settings, QStringLiteral("mapping"), mapping);
    if (const auto inWarpData = settings.enter(QStringLiteral("warpData")))
        warpData->readFromXML(settings);
    if (math::InterpolationBuilder* read = readBuilder(settings, 1))
        adoptBuilder(read);
}

void Warp2DModifier::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("inverse"), inverse);
    writeMapping(settings, QStringLiteral("mapping"), mapping);
    {
        const auto inWarpData = settings.enterGroup(QStringLiteral("warpData"));
        warpData->writeToXML(settings);
    }
    writeBuilder(settings, builder);
}

void Warp2DModifier::modify(std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& /*uvs*/, std::vector<long>& /*indices*/)
{
    const int type = mapping->getMappingType();
    if (type == -1 || type == Mapping::ReferenceMesh)
        return;

    int columns = 0, rows = 0;
    QList<QPointF> gridPositions, gridUvs;
    warpData->getGrid(columns, rows, gridPositions, gridUvs);
    std::vector<amath::Avec2<double>> positions, textures;
    for (const QPointF& p : gridPositions)
        positions.emplace_back(p.x(), p.y());
    for (const QPointF& p : gridUvs)
        textures.emplace_back(p.x(), p.y());
    // Under three pairs the fitted functions send every point to one place; folding the whole mesh
    // onto it is worse than leaving it alone.
    if (positions.size() < 3 || positions.size() != textures.size())
        return;
    const std::shared_ptr<math::Interpolation> f
        = inverse ? builder->getPtr(positions, textures) : builder->getPtr(textures, positions);
    if (!f || !f->isValid())
        return;

    std::vector<amath::Avec2<double>> textureCoords;
    std::vector<amath::Avec3<double>> surfacePoints;
    std::vector<double> distances;
    mapping->map(vertices, textureCoords, surfacePoints, distances, true);
    if (textureCoords.size() != vertices.size() || distances.size() != vertices.size())
        return;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const amath::Avec2<double> s = mapping->uvTransform.applyInverse(f->perform_ptn(textureCoords[i]));
        vertices[i] = mapping->transform.apply(mapping->uvTo3dLocal(s.x, s.y, distances[i]));
    }
}
