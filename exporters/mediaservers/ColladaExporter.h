#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <QString>

#include <vector>

// The base of the exporters whose media server imports each projector as a warped COLLADA mesh.
class ColladaExporter : public Exporter
{
    Q_OBJECT

public:
    ColladaExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~ColladaExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Collada"); }
    QString getTypeName() const override { return QStringLiteral("Collada"); }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    const int numericId;
    QString exportPath;
};
