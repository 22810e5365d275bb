#pragma once

#include "exporters/general/GenericExporter.h"

// The general exporter's files in the form MXWendler reads: pixel-warped maps, colour PNG blend and
// black-level images, 2D only. Settings are the general exporter's, stored under its keys.
class MXWendlerExporter : public GenericExporter
{
    Q_OBJECT

public:
    MXWendlerExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~MXWendlerExporter() override;

    QString getDisplayName() const override { return QStringLiteral("MXWendler"); }
    QString getTypeName() const override { return QStringLiteral("MXWendler"); }
    int supportedMappingModes() const override { return Mode2D; }
    QWidget* getControlWidget() override;
    // MXWendler has no cutting rectangles: a projector whose rectangle is not the whole texture asks
    // first, and anything but Ok writes nothing and returns false.
    bool run(SorelProject* project) override;

    const int numericId;
};
