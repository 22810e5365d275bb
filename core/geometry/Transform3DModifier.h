#pragma once

#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MeshModifier.h"

// Moves, turns and scales the whole mesh: every vertex v becomes M·v, or M⁻¹·v when inverse is set.
class Transform3DModifier : public MeshModifier
{
    Q_OBJECT

public:
    explicit Transform3DModifier(QObject* parent = nullptr);

    const amath::Ctransform3D& getTransform() const { return transform; }
    void setTransform(const amath::Ctransform3D& value);
    bool getInverse() const { return inverse; }
    void setInverse(bool value);

    QString typeName() const override { return QStringLiteral("Transform3D"); }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // Texture coordinates and indices are left as they are.
    void modify(std::vector<amath::Avec3<double>>& vertices, std::vector<amath::Avec2<double>>& uvs,
        std::vector<long>& indices) override;

private:
    amath::Ctransform3D transform;
    bool inverse = true;
};
