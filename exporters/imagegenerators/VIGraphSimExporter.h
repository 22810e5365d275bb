#pragma once

#include "exporters/Exporter.h"

#include <QString>

// The calibration for VI-GraphSim image generators: per projector a folder "IG_<num>" below the
// export folder with the screen shape the projector covers ("shape.csv"), the target rectangle of
// its view ("target.csv"), and optionally its blend mask ("blending.png") and black-level image
// ("blackLevelAdjust.png").
class VIGraphSimExporter : public Exporter
{
    Q_OBJECT

public:
    // The export folder starts as the project folder's "export".
    VIGraphSimExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~VIGraphSimExporter() override;

    QString getDisplayName() const override { return QStringLiteral("VI-GraphSim"); }
    QString getTypeName() const override { return QStringLiteral("VIGraphSim"); }
    int supportedMappingModes() const override { return Mode3D | ModeReserved; }
    // A missing or empty "exportPath" gives an empty folder; missing switches are on.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // A refusal label in the 2D and the projection-mapping mode, else a VIGraphSimEditor.
    QWidget* getControlWidget() override;
    // False at once, writing nothing, in the 2D and the projection-mapping mode. First every
    // projector's folder is made (with the export folder); one that cannot be made stops the run
    // with false before any file is written. Then the shapes, target rectangles, blend masks and
    // black-level images, each set over all projectors. A projector without full mesh gets no
    // shape.csv; that, and a file that could not be written, is one warning each, the other files
    // are still written, and the result is false.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue) { change(exportPath, newValue); }
    bool isShapeEnabled() const { return shape; }
    void setShapeEnabled(bool value) { change(shape, value); }
    // The blend mask takes in the soft edge with the partner projectors.
    bool isBlendingEnabled() const { return blending; }
    void setBlendingEnabled(bool value) { change(blending, value); }
    // Whether blending.png is written at all.
    bool isShadingEnabled() const { return shading; }
    void setShadingEnabled(bool value) { change(shading, value); }
    bool isClippingEnabled() const { return clipping; }
    void setClippingEnabled(bool value) { change(clipping, value); }
    bool isUniformityEnabled() const { return uniformity; }
    void setUniformityEnabled(bool value) { change(uniformity, value); }
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value) { change(blackLevelAdjust, value); }
    bool isTargetRectEnabled() const { return targetRect; }
    void setTargetRectEnabled(bool value) { change(targetRect, value); }
    // Millimetres along each view's axis; 0.0001 or less keeps every view's own target plane.
    double getDistance() const { return distance; }
    void setDistance(double value) { change(distance, value); }
    // The target rectangles' scale over the frustum's section.
    double getOverscan() const { return overscan; }
    void setOverscan(double value) { change(overscan, value); }

private:
    QString exportPath;
    bool shape = true;
    bool shading = true;
    bool blending = true;
    bool clipping = true;
    bool uniformity = true;
    bool blackLevelAdjust = true;
    bool targetRect = true;
    double distance = 0.0;
    double overscan = 1.05;
};
