#pragma once

#include "exporters/Exporter.h"

#include <QString>

// Warp grids for the Sogitec image generator: per projector "warpmapNLT_<num>.csv", a square grid of
// camera-space nodes with the projector pixel each lands on (decimal comma), optionally relative to
// the raster the projector blanking leaves, and with blending the camera-space blend image
// "blending_<num>.rgb" (SGI, through Qt's "rgb" image plug-in). Everything goes into the export
// folder, which is not created.
class SogitecExporter : public Exporter
{
    Q_OBJECT

public:
    // Blend size in camera space.
    static constexpr int kBlendSize = 2048;

    // The export folder starts as the project folder's "export".
    SogitecExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~SogitecExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Sogitec"); }
    QString getTypeName() const override { return QStringLiteral("Sogitec"); }
    int supportedMappingModes() const override { return Mode3D; }
    // A missing "exportPath" gives an empty folder; missing switches are on.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // A SogitecEditor in the 3D mode, else a refusal label.
    QWidget* getControlWidget() override;
    // False at once, writing nothing, in any mode but 3D. A projector without camera warp function
    // or with a mesh under 2 x 2 gets no grid file; a grid that cannot be written is skipped; each
    // with one warning, the others still exported, and the result false. A blend image that cannot
    // be written asks whether to go on (box "Sogitec Exporter"): Ok goes on with the next projector
    // and the result is false, anything else ends the run with false.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& value) { change(exportPath, value); }
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value) { change(blending, value); }
    // Grid coordinates relative to the projector's unblanked raster.
    bool isUseSubscreenEnabled() const { return useSubscreen; }
    void setUseSubscreen(bool value) { change(useSubscreen, value); }

private:
    // False when the user ended the run.
    bool writeBlendImage(SorelProject& project, int num, bool& ok);

    QString exportPath;
    bool blending = true;
    bool useSubscreen = true;
};
