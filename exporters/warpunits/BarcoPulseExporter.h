#pragma once

#include "exporters/Exporter.h"

#include <QNetworkAccessManager>
#include <QString>

#include <vector>

// Barco Pulse projectors: the construction, defaults and per-projector table that the export, its
// settings and its editor build on. Those are left to the class that completes it.
class BarcoPulseExporter : public Exporter
{
    Q_OBJECT

public:
    struct Rect
    {
        bool active = false;
        double left = 0.0, right = 1.0, top = 0.0, bottom = 1.0;
    };
    // One entry per projector, paired by list position.
    struct WUInfo
    {
        int num = 0;
        QString ip = QStringLiteral("192.168.0.0");
        bool upload = true;
        int res_x = 0;
        int res_y = 0;
        bool override_export_resolution = false;
        Rect outputRect;
        Rect inputRect;
    };

    BarcoPulseExporter(QObject* parent, SorelProject* project, int mode);
    ~BarcoPulseExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Barco Pulse"); }
    QString getTypeName() const override { return QStringLiteral("BarcoPulse"); }
    int supportedMappingModes() const override { return 3; }

    int commandTimeout() const { return commandTimeoutMs; }

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& value);
    QString getUploadSuffix() const { return uploadSuffix; }
    void setUploadSuffix(const QString& value);
    int getPulseVersion() const { return pulseVersion; }
    void setPulseVersion(int value);
    bool isLetterboxingEnabled() const { return letterboxing; }
    void setLetterboxingEnabled(bool value);
    bool isWarpingEnabled() const { return warping; }
    void setWarpingEnabled(bool value);
    bool isShadingEnabled() const { return shading; }
    void setShadingEnabled(bool value);
    bool isBlendingEnabled() const { return blending; }
    void setBlendingEnabled(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClippingEnabled(bool value);
    bool isUniformityEnabled() const { return uniformity; }
    void setUniformityEnabled(bool value);
    bool isBLAEnabled() const { return bla; }
    void setBLAEnabled(bool value);
    bool isDirectUploadEnabled() const { return directUpload; }
    void setDirectUploadEnabled(bool value);
    std::vector<WUInfo>* getWarpUnitInfos() { return &warpUnitInfos; }
    void onProjectorCountChanged();

protected:
    template <typename T> void change(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit settingsChanged();
    }

    QString exportPath;
    QString uploadSuffix;
    int pulseVersion = 1;
    bool letterboxing = false;
    bool warping = true;
    bool shading = true;
    bool blending = true;
    bool clipping = true;
    bool uniformity = true;
    bool bla = true;
    bool directUpload = false;
    std::vector<WUInfo> warpUnitInfos;
    QNetworkAccessManager network;
    // How long a device command waits for its data to be written and for the answer.
    int commandTimeoutMs = 3000;
};
