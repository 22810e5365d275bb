#pragma once

#include "exporters/mediaservers/ColladaExporter.h"

// Ventuz: a COLLADA mesh, a blend and a black-level mask per projector and one frustum text for all.
class VentuzExporter : public ColladaExporter
{
    Q_OBJECT

public:
    VentuzExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~VentuzExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Ventuz"); }
    QString getTypeName() const override { return QStringLiteral("Ventuz"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;
};
