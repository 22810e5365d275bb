#pragma once

#include "core/geometry/Avec2.h"
#include "core/output/DeviceWaits.h"
#include "exporters/Exporter.h"
#include "exporters/warpunits/MIPSUnitFiles.h"

#include <QString>

#include <vector>

class QImage;

// Command, installation and colour-correction files for projectiondesign MIPS warp/blend units, one
// unit per projector number, and on request their transfer on the units' port 30030. Settings,
// editor and run on the GUI thread; run() blocks it, every network wait bounded.
class MIPSExporter : public Exporter
{
    Q_OBJECT

public:
    // One warp unit. The table is indexed by projector number: entry n belongs to projector n.
    struct WUInfo
    {
        QString ip = QStringLiteral("192.168.0.0");
        bool upload = true;
        int res_x = 0;
        int res_y = 0;
        bool override_export_resolution = false;
        bool inputRectActive = false;
        double left = 0.0;
        double right = 1.0;
        double top = 0.0;
        double bottom = 1.0;
    };

    MIPSExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~MIPSExporter() override;

    QString getDisplayName() const override { return QStringLiteral("projectiondesign WB"); }
    QString getTypeName() const override { return QStringLiteral("ProjectionDesignWB"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False at once for an empty export path (after a warning box) or a folder that cannot be made;
    // otherwise every projector is tried and false tells that a file was not written, a projector
    // could not be sampled (its warp files are left out and nothing of them is sent) or a unit did
    // not take what was sent. A file not written by this run is never sent.
    bool run(SorelProject* project) override;

    // The grid list and the warped list, cols × rows each, for projector number; false, with one
    // warning and the lists untouched, when the projector has no warp function or a mesh of fewer
    // than 2 columns or rows.
    bool sampleGrid(SorelProject* project, int number, std::vector<amath::Avec2<double>>& grid,
        std::vector<amath::Avec2<double>>& warped, int& cols, int& rows) const;

    const int numericId;
    QString exportPath;
    bool warping = true;
    bool shading = true;
    bool bla = true;
    bool directUpload = true;
    bool autoAccept = true;
    std::vector<WUInfo> warpUnitInfos;

    // The units' port and waits; tests point them at stand-ins.
    int unitPort = kMIPSPort;
    DeviceWaits installationWaits = mipsInstallationWaits();
    DeviceWaits cctWaits = mipsCctWaits();

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    bool isWarpingEnabled() const { return warping; }
    void enableWarping(bool value);
    bool isShadingEnabled() const { return shading; }
    void enableShading(bool value);
    bool isBLAEnabled() const { return bla; }
    void enableBLA(bool value);
    bool isDirectUploadEnabled() const { return directUpload; }
    void enableDirectUpload(bool value);
    bool isAutoAcceptEnabled() const { return autoAccept; }
    void enableAutoAccept(bool value);
    std::vector<WUInfo>* getWarpUnitInfos() { return &warpUnitInfos; }
    // Keeps one entry per projector number up to the largest: (largest number + 1) entries.
    void onProjectorCountChanged();

private:
    // The unit of projector number, or null when the table has none.
    const WUInfo* unit(int number) const;
};
