#pragma once

#include "core/output/DeviceWaits.h"
#include "exporters/Exporter.h"

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

struct ProjectorData;

// One MPCDI package per projector (warp grid, blend map, optionally black-level map) in a folder named
// by the projector's number below the export folder, then an HTTP upload of each fresh package to the
// projectors marked for it. Runs on the GUI thread; the uploads serve events while they wait (each
// wait bounded), so a second run meanwhile is refused.
class NorxeUnifyExporter : public Exporter
{
    Q_OBJECT

public:
    // One unit per projector record, paired by list position.
    struct WUInfo
    {
        QString ip = QStringLiteral("192.168.0.0"); // host[:port], port 80 when none
        bool upload = true;
        bool operator==(const WUInfo& other) const { return ip == other.ip && upload == other.upload; }
    };

    NorxeUnifyExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~NorxeUnifyExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Norxe Unify"); }
    QString getTypeName() const override { return QStringLiteral("NorxeUnify"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False for a mode other than 2D or 3D, a refused upload name, a run during a run's upload, a
    // package not written afresh (no warp function, the package library refused or failed) or an
    // upload not taken. Only packages written by this run are uploaded; a failed write stops the run
    // before any upload.
    bool run(SorelProject* project) override;

    // The projector's folder below the export folder, created when missing; empty, with a warning,
    // when it cannot be made.
    QString getExportSubPath(int projectorNumber);
    // With effective set, "correction" in place of an empty name.
    QString getUploadName(bool effective) const;

    // Sends one package as the form part "file"; false, with a warning, for a refused address, an
    // unreadable file or an upload the unit did not take.
    bool uploadPackage(const QString& address, const QString& path);

    // The projector's blend image with the given components and its black-level image, three float
    // channels at width × height.
    virtual cv::Mat generateBlending(
        SorelProject* project, int projectorNumber, int width, int height, int flags);
    virtual cv::Mat generateBlackLevel(SorelProject* project, int projectorNumber, int width, int height);

    const int numericId;
    // How long uploads wait; tests shorten them.
    DeviceWaits waits;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& value);
    bool isBlendingEnabled() const { return blending; }
    void setBlendingEnabled(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClippingEnabled(bool value);
    bool isUniformityEnabled() const { return uniformity; }
    void setUniformityEnabled(bool value);
    bool isBLAEnabled() const { return bla; }
    void setBLAEnabled(bool value);
    bool isLetterboxingEnabled() const { return letterboxing; }
    void setLetterboxingEnabled(bool value);
    int getNativeResX() const { return nativeResX; }
    void setNativeResX(int value);
    int getNativeResY() const { return nativeResY; }
    void setNativeResY(int value);
    QString getUploadName() const { return uploadName; }
    void setUploadName(const QString& value);
    std::vector<WUInfo> getWarpUnitInfos() const { return warpUnitInfos; }
    // Replaces the table and always signals.
    void setWarpUnitInfos(const std::vector<WUInfo>& value);
    void onProjectorCountChanged();

private:
    QString exportPath;
    bool blending = true;
    bool clipping = true;
    bool uniformity = true;
    bool bla = true;
    bool letterboxing = true;
    int nativeResX = 4096;
    int nativeResY = 2176;
    QString uploadName;
    std::vector<WUInfo> warpUnitInfos;
    bool running = false;
};
