#pragma once

#include "exporters/Exporter.h"

#include <QString>

// All projectors as one MPCDI file for Pixera, 2D and projection mapping; in projection mapping
// also every screen surface as "mapping_<j>.obj" (metres, y up) beside that file.
class PixeraExporter : public Exporter
{
    Q_OBJECT

public:
    PixeraExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~PixeraExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Pixera"); }
    QString getTypeName() const override { return QStringLiteral("Pixera"); }
    int supportedMappingModes() const override { return Mode2D | ModeProjectionMapping; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // The meshes first, then the MPCDI file (version 1.0, level 3) even when a mesh failed; false
    // with a warning for each mesh not written. An empty path in projection mapping names no folder
    // for the meshes: nothing is written, false.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);

private:
    QString exportPath;
};
