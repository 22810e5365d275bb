#pragma once

#include "core/database/ProjectorData.h"
#include "core/geometry/Avec2.h"
#include "core/output/DeviceWaits.h"
#include "exporters/Exporter.h"

#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <utility>
#include <vector>

class QSslError;

// Barco Pulse projectors: per projector "Warping.xml", "alpha.png" and "beta.png" in a folder named by
// its number, optionally uploaded over HTTP and switched on through JSON-RPC requests on the command
// port. Runs on the GUI thread; the uploads serve events while they wait, the requests block.
class BarcoPulseExporter : public Exporter
{
    Q_OBJECT

public:
    struct Rect
    {
        bool active = false;
        double left = 0.0, right = 1.0, top = 0.0, bottom = 1.0;
    };
    // One entry per projector, paired by list position when the table grows, by number otherwise.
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
    // (warped points, grid points), 33 x 33 each in row order; both empty without a warp function.
    using WarpGrid = std::pair<std::vector<amath::Avec2<double>>, std::vector<amath::Avec2<double>>>;

    BarcoPulseExporter(QObject* parent, SorelProject* project, int mode);
    ~BarcoPulseExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Barco Pulse"); }
    QString getTypeName() const override { return QStringLiteral("BarcoPulse"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False when a file could not be written, a projector had no warp function, or a device did not
    // take a file or a request; the export goes on past each of them. A call while a run waits for an
    // upload is refused.
    bool run(SorelProject* project) override;
    virtual WarpGrid generateWarping(SorelProject* project, ProjectorData projector);

    // The socket time-out of the device requests, ms.
    int commandTimeout() const { return waits.reply; }

    // The device raster of a unit: its override when set, else the native raster of the version.
    cv::Size deviceRaster(const WUInfo& unit) const;

    // The 16-bit alpha image: value x 65535 rounded up with the probability of its fraction (one number
    // of DitherNoise::next() per pixel strictly between 0 and 1 with a fraction, rows top to bottom),
    // saturated, NaN 0.
    static cv::Mat ditheredAlpha(const cv::Mat& grey);
    // The image in the middle of a black canvas of the given size, the odd pixel at the bottom and right;
    // the image itself (shared) when it fills the canvas.
    static cv::Mat centred(const cv::Mat& image, cv::Size canvas);
    // One request as the projector reads it: indented JSON, keys sorted, a line feed.
    static QByteArray deviceRequest(const QString& property, const QJsonValue& value);

    // Where and how long the device is waited for; tests point them at loopback peers.
    quint16 commandPort = 9090;
    quint16 httpPort = 80;
    // connect, write and reply: one request; transfer: an upload that moves no data for this long ends.
    DeviceWaits waits { 30000, 3000, 3000, 30000, 3000 };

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

    // baseFilename.extension, or baseFilename_suffix.extension with an upload suffix.
    QString calculateUploadFilename(QString baseFilename, QString extension);
    // method: "warp", "blend" or "blacklevel".
    void UploadFile(
        QString ipAddress, QString path, QString localFilename, QString uploadFileName, QString method);
    void EnableWarp(QString ipAddress, QString warpFile);
    void EnableBlend(QString ipAddress, QString blendFile);
    void EnableBlacklevel(QString ipAddress, QString blaFile);
    // The sequence of the method with the default file name; other methods (case-sensitive) do nothing.
    void Enable(QString ipAddress, QString method);
    void Disable(QString ipAddress, QString method);
    void sslErrors(const QList<QSslError>& errors);

protected:
    // The unit of a projector number, or the fallback unit; an output rectangle that encloses nothing
    // is left inactive.
    WUInfo unitFor(int number) const;
    // The blend or black-level image size of a unit before centring.
    cv::Size imageSize(const WUInfo& unit, const ProjectorData& projector) const;

    // The bool forms of the slots: false, with a warning naming host and port, when the device did not
    // take the file or a request.
    bool upload(const QString& ipAddress, const QString& path, const QString& localFilename,
        const QString& uploadFileName, const QString& method);
    bool enableWarp(const QString& ipAddress, const QString& warpFile);
    bool enableBlend(const QString& ipAddress, const QString& blendFile);
    bool enableBlacklevel(const QString& ipAddress, const QString& blaFile);
    // One connection per request, in turn; stops at the first connection that fails.
    bool sendSequence(const QString& ipAddress, const std::vector<std::pair<QString, QJsonValue>>& requests);
    // 1: connected and answered; 0: connected, no answer; -1: no connection.
    int sendRequest(const QString& ipAddress, const QString& property, const QByteArray& request);
    // Writes one file of a projector and, with send and the unit's upload flag, uploads it and activates
    // it once the upload succeeded.
    bool deliver(const WUInfo& unit, bool send, const QString& folder, const QString& fileName,
        const std::function<bool(const QString&)>& write, const QString& base, const QString& extension,
        const QString& method);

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
    bool running = false;
};
