#pragma once

#include "exporters/mediaservers/ColladaExporter.h"

#include <QByteArray>

struct ProjectorData;

// Ventuz: a COLLADA mesh, a blend and a black-level mask per projector and one frustum text for all.
// Mode 1 exports over each projector's cutting rectangle of the content; every other mode (the
// project factory's 0 among them) over the projectors' camera views.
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
    // False at once, with nothing written, when the user declines exporting rotated cutting
    // rectangles (2D only). Otherwise every file is tried, and false when one was not written or a
    // projector without warp function or grid had its mesh left out (each with a warning). No folder
    // is created.
    bool run(SorelProject* project) override;
    // Ok or Cancel when a cutting rectangle is rotated; true when none is or the user chose Ok. The
    // render-setup exporter asks the same.
    static bool acceptRotatedCutting(SorelProject& project);

    bool warping = true;
    bool frustum = true;
    bool shading = true;
    bool bla = true;
    // The content plane and the camera's distance from it, in one unit; the 2D frustum only.
    float contentWidth = 10.0f;
    float contentHeight = 10.0f;
    float camDistance = 10.0f;

public slots:
    bool isWarpingEnabled() const { return warping; }
    void enableWarping(bool on) { change(warping, on); }
    bool isFrustumEnabled() const { return frustum; }
    void enableFrustum(bool on) { change(frustum, on); }
    bool isShadingEnabled() const { return shading; }
    void enableShading(bool on) { change(shading, on); }
    bool isBLAEnabled() const { return bla; }
    void enableBLA(bool on) { change(bla, on); }
    float getContentWidth() const { return contentWidth; }
    void setContentWidth(float value) { change(contentWidth, value); }
    float getContentHeight() const { return contentHeight; }
    void setContentHeight(float value) { change(contentHeight, value); }
    float getCameraDistance() const { return camDistance; }
    void setCameraDistance(float value) { change(camDistance, value); }

private:
    bool twoD() const { return mode == Mode2D; }
    bool writeMesh(SorelProject& project, const ProjectorData& projector);
    QByteArray frustumBlock(SorelProject& project, const ProjectorData& projector) const;
};
