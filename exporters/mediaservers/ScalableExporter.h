#pragma once

#include "exporters/Exporter.h"

#include <QString>

// The 2D calibration for Scalable Desktop: one orthographic "OPENMESH Version 1.1" mesh of the whole
// desktop, the projectors laid out in columns, and an alpha mask per projector.
class ScalableExporter : public Exporter
{
    Q_OBJECT

public:
    // The range the editor offers; a read value outside it takes the default.
    static constexpr int kMaximumCells = 100;

    ScalableExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~ScalableExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Scalable Desktop"); }
    QString getTypeName() const override { return QStringLiteral("ScalableDesktop"); }
    int supportedMappingModes() const override { return Mode2D; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // "ScalableDataOrthographic.ol" and "ProjectorAlphaMask-blend<num>.bmp" into the export folder.
    // A projector without warp function or with a mesh under 2 x 2 adds no vertices; it, and any
    // file not written, is warned about and makes the result false while the rest is written.
    // Columns outside 1..100 write nothing.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    int getColumns() const { return columns; }
    void setColumns(int value);
    int getRows() const { return rows; }
    void setRows(int value);
    bool isWarpingEnabled() const { return warping; }
    void setWarping(bool value);
    bool isShadingEnabled() const { return shading; }
    void setShading(bool value);

private:
    bool writeMesh(SorelProject& project);

    QString exportPath;
    int columns = 1;
    int rows = 1;
    bool warping = true;
    bool shading = true;
};
