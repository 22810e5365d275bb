#include "core/geometry/Transform3DModifier.h"

#include "core/project/qtXmlSettings.h"

#include <Eigen/Core>

Transform3DModifier::Transform3DModifier(QObject* parent)
    : MeshModifier(parent)
{
}

void Transform3DModifier::setTransform(const amath::Ctransform3D& value)
{
    transform = value;
    emit settingsChanged();
}

void Transform3DModifier::setInverse(bool value)
{
    if (inverse == value)
        return;
    inverse = value;
    emit settingsChanged();
}

void Transform3DModifier::readFromXML(qtXmlSettings& settings)
{
    inverse = settings.getValue(QStringLiteral("inverse"), 1) != 0;
    if (const auto inTransform = settings.enter(QStringLiteral("transform")))
        transform.readFromXML(settings);
}

void Transform3DModifier::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("inverse"), inverse);
    const auto inTransform = settings.enterGroup(QStringLiteral("transform"));
    transform.writeToXML(settings);
}

void Transform3DModifier::modify(std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& /*uvs*/, std::vector<long>& /*indices*/)
{
    const Eigen::Matrix4d m = inverse ? transform.getInverseMatrix() : transform.getMatrix();
    for (amath::Avec3<double>& v : vertices) {
        const Eigen::Vector4d p = m * Eigen::Vector4d(v.x, v.y, v.z, 1.0);
        v = amath::Avec3<double>(p.x(), p.y(), p.z());
    }
}
