#pragma once

#include "exporters/Exporter.h"

#include <QPointer>
#include <QString>

#include <vector>

// The Westar Warper 4k entry of the warp units: it keeps its settings and one unit per projector with
// the project, and its export writes and sends nothing.
class WestarWarper4kExporter : public Exporter
{
    Q_OBJECT

public:
    // One unit per projector record, paired by list position.
    struct WUInfo
    {
        QString deviceString;
        quint8 channel = 1;
        bool upload = true;

        bool operator==(const WUInfo& other) const
        {
            return deviceString == other.deviceString && channel == other.channel && upload == other.upload;
        }
    };

    WestarWarper4kExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~WestarWarper4kExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Warper4k"); }
    QString getTypeName() const override { return QStringLiteral("Warper4k"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // A label saying there is nothing to edit; the caller owns it.
    QWidget* getControlWidget() override;
    // Writes and sends nothing.
    bool run(SorelProject* project) override;

    int numericId;
    QString exportPath;
    bool warping = true;
    bool shading = true;
    bool bla = false;
    bool directUpload = false;
    std::vector<WUInfo> warpUnitInfos;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);
    bool isWarpingEnabled() const { return warping; }
    void enableWarping(bool value);
    bool isShadingEnabled() const { return shading; }
    void enableShading(bool value);
    bool isBLAEnabled() const { return bla; }
    void enableBLA(bool value);
    bool isDirectUploadEnabled() const { return directUpload; }
    void enableDirectUpload(bool value);
    std::vector<WUInfo> getWarpUnitInfos() const { return warpUnitInfos; }
    void setWarpUnitInfos(std::vector<WUInfo> wuInfos);
    void onProjectorCountChanged();

signals:
    void valueChanged();

private:
    QPointer<SorelProject> guardedProject;
};
