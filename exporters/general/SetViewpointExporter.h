#pragma once

#include "exporters/Exporter.h"

// Writes nothing: switches the project to a configured view point, so a pipeline can change it the
// way it starts any exporter.
class SetViewpointExporter : public Exporter
{
    Q_OBJECT

public:
    SetViewpointExporter(QObject* parent, SorelProject* project, int mode);
    ~SetViewpointExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False in 2D mode; a negative or the current view point changes nothing.
    bool run(SorelProject* project) override;

    int viewPoint = 0;
};
