#include "core/geometry/RemapModifier.h"

#include "core/geometry/Mapping.h"

namespace {
// A surface of the type table other than the reference mesh. No surface (-1), a reference mesh and a
// type code outside the table all leave the mesh alone: unknown codes have no uvTo3dLocal and would
// send every vertex to B's origin.
bool remappable(const Mapping* m)
{
    const int type = m->getMappingType();
    return type >= Mapping::Perspective && type <= Mapping::Torus && type != Mapping::ReferenceMesh;
}
} // namespace

RemapModifier::RemapModifier(QObject* parent)
    : MeshModifier(parent)
    , mappingA(new Mapping(this))
    , mappingB(new Mapping(this))
{
    connect(mappingA, &Mapping::settingsChanged, this, &MeshModifier::settingsChanged);
    connect(mappingB, &Mapping::settingsChanged, this, &MeshModifier::settingsChanged);
}

void RemapModifier::readFromXML(qtXmlSettings& settings)
{
    readMapping(settings, QStringLiteral("mappingA"), mappingA);
    readMapping(settings, QStringLiteral("mappingB"), mappingB);
}

void RemapModifier::writeToXML(qtXmlSettings& settings)
{
    writeMapping(settings, QStringLiteral("mappingA"), mappingA);
    writeMapping(settings, QStringLiteral("mappingB"), mappingB);
}

void RemapModifier::modify(std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& /*uvs*/, std::vector<long>& /*indices*/)
{
    if (!remappable(mappingA) || !remappable(mappingB))
        return;
    std::vector<amath::Avec2<double>> textureCoords;
    std::vector<amath::Avec3<double>> surfacePoints;
    mappingA->map(vertices, textureCoords, surfacePoints, true);
    if (textureCoords.size() != vertices.size())
        return;
    const amath::Ctransform2D& uvTransform = mappingB->uvTransform;
    const amath::Ctransform3D& transform = mappingB->transform;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const amath::Avec2<double> s = uvTransform.applyInverse(textureCoords[i]);
        vertices[i] = transform.apply(mappingB->uvTo3dLocal(s.x, s.y, 0.0));
    }
}
