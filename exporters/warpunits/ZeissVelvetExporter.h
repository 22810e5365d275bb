#pragma once

#include "exporters/Exporter.h"

#include <QString>

#include <QStringList>
#include <opencv2/core.hpp>

// 16-bit grey blend images for a Zeiss Velvet system, "blending_<number>_<name>.png" in one folder,
// and on request the Velvet master's reload commands over TCP. Settings are written by the editor
// directly; run() blocks the GUI thread for the master exchange (every wait bounded).
class ZeissVelvetExporter : public Exporter
{
    Q_OBJECT

public:
    ZeissVelvetExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~ZeissVelvetExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Zeiss Velvet"); }
    QString getTypeName() const override { return QStringLiteral("ZeissVelvet"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False, after every projector was tried, when an image could not be written or renamed, a name
    // gave no file inside the folder, or the master could not be reached (a port above 65535 is
    // refused without connecting).
    bool run(SorelProject* project) override;

    // The master exchange: read, pause, "#bml=1", read, "#bml", read, pause, close. False, with a
    // warning naming host and port, when no connection could be made.
    bool notifyMaster();
    // The projector's blend image, three float channels; every blend component included.
    virtual cv::Mat generateBlending(SorelProject* project, int projectorNumber, int width, int height);

    const int numericId;
    QString velvetMasterIP = QStringLiteral("127.0.0.1");
    int velvetMasterPort = 8090;
    QString exportPath;
    bool connectToVelvetMaster = true;
    int resX = 0;
    int resY = 0;
    bool overrideExportResolution = false;
    // One per projector record, paired by list position.
    QStringList projectorNames;
    // Each read of the master's replies and each pause, in milliseconds; tests shorten it.
    int masterWaitMs = 1000;
    // How long opening the connection may take, in milliseconds.
    int connectTimeoutMs = 3000;

public slots:
    void onProjectorCountChanged();
};
