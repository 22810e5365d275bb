#pragma once

#include "exporters/Exporter.h"

// Warp grids and blend masks for Wings, named after the projectors.
class WingsExporter : public Exporter
{
    Q_OBJECT

public:
    WingsExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~WingsExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Wings"); }
    QString getTypeName() const override { return QStringLiteral("Wings"); }
    int supportedMappingModes() const override { return 1; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    const int numericId;
};
