#pragma once

#include "exporters/Exporter.h"

// Pandoras Box meshes, camera descriptions and masks, one set per projector.
class CuluxExporter : public Exporter
{
    Q_OBJECT

public:
    CuluxExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~CuluxExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Pandoras Box"); }
    QString getTypeName() const override { return QStringLiteral("PandorasBox"); }
    int supportedMappingModes() const override { return 7; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    const int numericId;
};
