#pragma once

#include "core/geometry/MeshModifier.h"

// Pulls vertices onto a screen surface: each vertex becomes its surface point, when that is at most
// maxDistance away (0: any distance). Vertices the surface has no point for stay where they are.
class ProjectModifier : public MeshModifier
{
    Q_OBJECT

public:
    explicit ProjectModifier(QObject* parent = nullptr);

    // Owned child; its settingsChanged() is forwarded.
    Mapping* getMapping() const { return mapping; }
    double getMaxDistance() const { return maxDistance; }
    void setMaxDistance(double value);

    QString typeName() const override { return QStringLiteral("Project"); }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    void modify(std::vector<amath::Avec3<double>>& vertices, std::vector<amath::Avec2<double>>& uvs,
        std::vector<long>& indices) override;

private:
    Mapping* mapping;
    double maxDistance = 0.0; // world units
};
