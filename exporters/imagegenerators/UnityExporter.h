#pragma once

#include "core/geometry/Ctransform2D.h"
#include "exporters/Exporter.h"

#include <QSet>
#include <QString>

#include <vector>

struct ProjectorData;

// The correction package a Unity integration loads: per projector a warp map with a frustum (3D and
// projection mapping) or with a cutting rectangle (2D), or a shape mesh with a target rectangle (the
// fourth mode), blend and black-level images, in projection mapping the screens as meshes (a copy in
// Unity's axes and metres in "assets"), and the index config.xml naming the channel files.
class UnityExporter : public Exporter
{
    Q_OBJECT

public:
    // The export folder starts as the project folder's "export"; dynamic warping starts on in the
    // fourth mode only.
    UnityExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~UnityExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Unity"); }
    QString getTypeName() const override { return QStringLiteral("Unity"); }
    int supportedMappingModes() const override
    {
        return Mode2D | Mode3D | ModeProjectionMapping | ModeReserved;
    }
    // A missing "exportPath" gives an empty folder; a missing "cuttingTransform" keeps the transform.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // A UnityEditor for the exporter's mode.
    QWidget* getControlWidget() override;
    // Every file is tried into the export folder, which only projection mapping creates (with its
    // "assets"). A projector without warp function, mapping data or full mesh gets none of that
    // step's files; such a file, or one that could not be written, is warned about and makes the run
    // false, and config.xml does not name it. Other projectors and steps go on.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& value) { change(exportPath, value); }
    bool isShadingEnabled() const { return shading; }
    void setShadingEnabled(bool value) { change(shading, value); }
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value) { change(blackLevelAdjust, value); }
    // The cutting transform acts in the 2D mode only.
    bool isCuttingTransformEnabled() const { return cuttingTransformEnabled; }
    void setCuttingTransformEnabled(bool value) { change(cuttingTransformEnabled, value); }
    // A copy whose cached matrices are stale.
    amath::Ctransform2D getCuttingTransform() const { return cuttingTransform; }
    // Compares position, pivot, scale and rotation.
    void setCuttingTransform(const amath::Ctransform2D& value);
    // In the 3D mode it indexes the package as the fourth mode's, so the run adds that mode's files.
    bool isDynamicWarpingEnabled() const { return dynamicWarping; }
    void setDynamicWarpingEnabled(bool value) { change(dynamicWarping, value); }
    // Millimetres; 0.0001 or less keeps every view's own target plane. Target rectangles only.
    double getDistance() const { return distance; }
    void setDistance(double value) { change(distance, value); }
    // The target rectangles' scale over the frustum's section.
    double getOverscan() const { return overscan; }
    void setOverscan(double value) { change(overscan, value); }

private:
    // The steps of run; each adds the channel files it could not write to unwritten.
    bool writeSurfaces(
        SorelProject& project, const std::vector<ProjectorData>& records, QSet<QString>& unwritten);
    bool writeWarpMaps(
        SorelProject& project, const std::vector<ProjectorData>& records, QSet<QString>& unwritten);
    bool writeScreenMeshes(SorelProject& project);
    bool writeImages(
        SorelProject& project, const std::vector<ProjectorData>& records, QSet<QString>& unwritten);

    QString exportPath;
    bool shading = true;
    bool blackLevelAdjust = true;
    bool cuttingTransformEnabled = false;
    amath::Ctransform2D cuttingTransform;
    bool dynamicWarping = false;
    double distance = 0.0;
    double overscan = 1.05;
};
