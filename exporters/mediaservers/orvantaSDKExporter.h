#pragma once

#include "exporters/Exporter.h"

#include <QSet>
#include <QString>

struct ProjectorData;

// The correction package of the orvantaSDK runtime: per projector a warp map and a frustum (3D and
// projection mapping) or a screen shape and a target rectangle (the fourth mode), primary and
// secondary blend images, black-level images, optional directional-shading images, and the index
// config.xml naming them.
class orvantaSDKExporter : public Exporter
{
    Q_OBJECT

public:
    // The export folder starts as the project folder's "export"; dynamic warping starts on in the
    // fourth mode only.
    orvantaSDKExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~orvantaSDKExporter() override;

    QString getDisplayName() const override { return QStringLiteral("orvantaSDK"); }
    QString getTypeName() const override { return QStringLiteral("orvantaSDK"); }
    int supportedMappingModes() const override { return Mode3D | ModeProjectionMapping | ModeReserved; }
    // A missing "exportPath" gives an empty folder.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // A refusal label in the 2D mode, else an orvantaSDKEditor.
    QWidget* getControlWidget() override;
    // False at once in the 2D mode, writing nothing. Otherwise every file is tried into the export
    // folder, which is not created; a projector without warp function or full mesh, or a file that
    // could not be written, is skipped with a warning, left out of config.xml, and makes it false.
    bool run(SorelProject* project) override;
    // "directional_shading_<num>.png", 256 x 256, per projector with the project's gamma; false
    // when one could not be written (each with a warning).
    // unwritten, when given, gains the name of each image that could not be written.
    bool writeDirectionalShading(SorelProject* project, QSet<QString>* unwritten = nullptr);

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& value) { change(exportPath, value); }
    bool isPrimaryBlendingEnabled() const { return primaryBlending; }
    void setPrimaryBlendingEnabled(bool value) { change(primaryBlending, value); }
    bool isPrimaryShadingEnabled() const { return primaryShading; }
    void setPrimaryShadingEnabled(bool value) { change(primaryShading, value); }
    bool isPrimaryClippingEnabled() const { return primaryClipping; }
    void setPrimaryClippingEnabled(bool value) { change(primaryClipping, value); }
    bool isPrimaryUniformityEnabled() const { return primaryUniformity; }
    void setPrimaryUniformityEnabled(bool value) { change(primaryUniformity, value); }
    bool isSecondaryBlendingEnabled() const { return secondaryBlending; }
    void setSecondaryBlendingEnabled(bool value) { change(secondaryBlending, value); }
    bool isSecondaryShadingEnabled() const { return secondaryShading; }
    void setSecondaryShadingEnabled(bool value) { change(secondaryShading, value); }
    bool isSecondaryClippingEnabled() const { return secondaryClipping; }
    void setSecondaryClippingEnabled(bool value) { change(secondaryClipping, value); }
    bool isSecondaryUniformityEnabled() const { return secondaryUniformity; }
    void setSecondaryUniformityEnabled(bool value) { change(secondaryUniformity, value); }
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value) { change(blackLevelAdjust, value); }
    bool isDirectionalShadingEnabled() const { return directionalShading; }
    void setDirectionalShadingEnabled(bool value) { change(directionalShading, value); }
    // Stored and shown; the export does not depend on it.
    bool isDynamicWarpingEnabled() const { return dynamicWarping; }
    void setDynamicWarpingEnabled(bool value) { change(dynamicWarping, value); }
    // Millimetres; 0.0001 or less keeps every view's own target plane.
    double getDistance() const { return distance; }
    void setDistance(double value) { change(distance, value); }
    // The target rectangles' scale over the frustum's section.
    double getOverscan() const { return overscan; }
    void setOverscan(double value) { change(overscan, value); }
    // Exactly 0 writes the project's gamma.
    double getGlobalInputGamma() const { return globalInputGamma; }
    void setGlobalInputGamma(double value) { change(globalInputGamma, value); }
    double getGlobalOutputGamma() const { return globalOutputGamma; }
    void setGlobalOutputGamma(double value) { change(globalOutputGamma, value); }

private:
    QString exportPath;
    bool primaryBlending = true;
    bool primaryShading = true;
    bool primaryClipping = true;
    bool primaryUniformity = true;
    bool secondaryBlending = false;
    bool secondaryShading = false;
    bool secondaryClipping = true;
    bool secondaryUniformity = true;
    bool blackLevelAdjust = true;
    bool directionalShading = false;
    bool dynamicWarping = false;
    double distance = 0.0;
    double overscan = 1.05;
    double globalInputGamma = 0.0;
    double globalOutputGamma = 0.0;
};
