#pragma once

#include "core/geometry/MeshModifier.h"

// Carries vertices from screen surface A onto surface B at the same texture coordinates; they lose
// their distance from A and land on B. Does nothing when either surface is missing (type −1), a
// reference mesh (type 5) or of a type code outside the surface table.
class RemapModifier : public MeshModifier
{
    Q_OBJECT

public:
    explicit RemapModifier(QObject* parent = nullptr);

    // Owned children; their settingsChanged() is forwarded.
    Mapping* getMappingA() const { return mappingA; }
    Mapping* getMappingB() const { return mappingB; }

    QString typeName() const override { return QStringLiteral("Remap"); }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    void modify(std::vector<amath::Avec3<double>>& vertices, std::vector<amath::Avec2<double>>& uvs,
        std::vector<long>& indices) override;

private:
    Mapping* mappingA;
    Mapping* mappingB;
};
