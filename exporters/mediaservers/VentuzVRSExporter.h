#pragma once

#include "exporters/Exporter.h"

// Patches a Ventuz render setup with every projector's warp grid and blend mask.
class VentuzVRSExporter : public Exporter
{
    Q_OBJECT

public:
    VentuzVRSExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~VentuzVRSExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Ventuz VRS"); }
    QString getTypeName() const override { return QStringLiteral("VentuzVRS"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    const int numericId;
};
