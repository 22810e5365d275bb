#pragma once

#include "exporters/general/GenericExporter.h"

// The general exporter's files in the form MXWendler reads.
class MXWendlerExporter : public GenericExporter
{
    Q_OBJECT

public:
    MXWendlerExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~MXWendlerExporter() override;

    QString getDisplayName() const override { return QStringLiteral("MXWendler"); }
    QString getTypeName() const override { return QStringLiteral("MXWendler"); }
    int supportedMappingModes() const override { return 1; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    const int numericId;
};
