#pragma once

#include "exporters/Exporter.h"

#include <QString>

// Warp grids, cutting rectangles and blend masks for Wings, named after the projectors, 2D only.
class WingsExporter : public Exporter
{
    Q_OBJECT

public:
    WingsExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~WingsExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Wings"); }
    QString getTypeName() const override { return QStringLiteral("Wings"); }
    int supportedMappingModes() const override { return Mode2D; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // Per projector "warpmap_<name>.csv", "cutting_<name>.csv" and, when switched on,
    // "blending_<name>.png" and "blackLevelAdjust_<name>.png" into the export folder, which is not
    // created. A projector without warp function or a file that cannot be written is skipped with a
    // warning and the run goes on; false then. Projectors of one name share (overwrite) their files.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value);

private:
    QString exportPath;
    bool blending = true;
    bool blackLevelAdjust = true;
};
