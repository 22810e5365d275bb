#pragma once

#include "core/geometry/Ctransform2D.h"
#include "exporters/Exporter.h"

#include <QString>

struct ViewData;

// Everything a Watchout show is set up with: warp-map CSVs, frusta (and in 3D Watchout's frustum
// text), the 2D cutting rectangles, blend images and, in projection mapping, the screens as OBJ.
// The files are those of the generic export; only the names, modes and the frustum text are its own.
class WatchoutGenericExporter : public Exporter
{
    Q_OBJECT

public:
    WatchoutGenericExporter(QObject* parent, SorelProject* project, int mode);
    ~WatchoutGenericExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    // The view's position and a target 1000 units along its local y axis, in Watchout's axes (x, −z, y).
    static bool writeFrustumText(const QString& fileName, const ViewData& view);

public slots:
    QString getExportPath() const { return exportPath; }
    QString exportLocation() const override { return exportPath; }
    void setExportPath(QString value);
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isCuttingTransformEnabled() const { return cuttingTransformEnabled; }
    void setCuttingTransformEnabled(bool value);
    amath::Ctransform2D getCuttingTransform() const { return cuttingTransform; }
    void setCuttingTransform(amath::Ctransform2D value);

private:
    QString exportPath;
    bool blending = true;
    bool cuttingTransformEnabled = false;
    amath::Ctransform2D cuttingTransform;
};
