#pragma once

#include "exporters/Exporter.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <vector>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// Warp maps, blend and black-level images for the Ostrel desktop-warping clients, one set per
// projector in one folder; on request each file is put by FTP onto its projector's client, and once
// every upload of an export has finished the clients are told over OSC to activate the new files.
// GUI thread only. The uploads outlive run(): the exporter must live until they have finished.
class OstrelExporter : public Exporter
{
    Q_OBJECT

public:
    // The client of the projector with the same projector number as the entry's position.
    struct WUInfo
    {
        QString ip = QStringLiteral("192.168.0.0");
        bool upload = true;
        int oscPort = 13000;
        bool operator==(const WUInfo& other) const
        {
            return ip == other.ip && upload == other.upload && oscPort == other.oscPort;
        }
        bool operator!=(const WUInfo& other) const { return !(*this == other); }
    };

    static constexpr int kStallTimeoutMs = 10000;
    static constexpr int kPacketSize = 1024;

    OstrelExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    // Uploads still under way are aborted, with a warning giving their count.
    ~OstrelExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Ostrel"); }
    QString getTypeName() const override { return QStringLiteral("Ostrel"); }
    int supportedMappingModes() const override { return Mode2D | Mode3D; }
    // The FTP password is read from and written to the credential store, never the project file.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // "warpmap_<n>.csv", then "blending_<n>.png" and "blackLevelAdjust_<n>.png" as switched on, into
    // the export folder (not created), each put onto projector n's client right after it is written.
    // False when the user declines the cutting question (nothing written), or, after every projector
    // was tried, when a file was not written, a projector had no warp function or an upload due could
    // not be started. The transfers' outcome comes later: a unit with a failed file or transfer gets
    // no activation.
    bool run(SorelProject* project) override;

    // ftp://host:port/folder/fileName with the login beside it; an invalid URL with a warning when
    // host is no host name or address or port lies outside 1 to 65535.
    static QUrl uploadUrl(const QString& host, int port, const QString& folder, const QString& fileName,
        const QString& user, const QString& password);
    // The OSC message "/activateCorrectionPath" ",s" folder (local 8-bit) as sent; empty when it does
    // not fit into kPacketSize bytes.
    static QByteArray activationMessage(const QString& folder);

    // Sizes the images by res_x × res_y instead of each projector's resolution.
    bool isExportResolutionOverridden() const { return overrideResolution; }
    int getExportResolutionX() const { return resX; }
    int getExportResolutionY() const { return resY; }
    void setExportResolution(bool override, int width, int height);
    QString getFtpUser() const { return ftpUser; }
    void setFtpUser(const QString& user);
    QString getFtpPassword() const { return ftpPassword; }
    void setFtpPassword(const QString& password);
    // Replaces one unit entry, announcing it when it differs; false for an index past the table.
    bool setWarpUnitInfo(int index, const WUInfo& entry);
    // Transfers asked for and not yet finished, of every export.
    int pendingUploads() const { return int(replies.size() + queued.size()); }

    const int numericId;
    // A transfer that moves nothing for this long is aborted: Qt applies no transfer timeout to FTP.
    int stallTimeoutMs = kStallTimeoutMs;

signals:
    void updateProgressBar(int percent);
    // Every upload of the export of project has finished.
    void activateCorrection(SorelProject* project);

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);
    bool isShadingEnabled() const { return shading; }
    void setShadingEnabled(bool value);
    bool isBlendingEnabled() const { return blending; }
    void setBlendingEnabled(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClippingEnabled(bool value);
    bool isUniformityEnabled() const { return uniformity; }
    void setUniformityEnabled(bool value);
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value);
    bool isFtpUploadEnabled() const { return ftpUpload; }
    void setFtpUpload(bool value);
    bool isFtpActivateEnabled() const { return ftpActivate; }
    void setFtpActivate(bool value);
    int getFtpPort() const { return ftpPort; }
    void setFtpPort(int value);
    QString getFtpRemoteFolder() const { return ftpRemoteFolder; }
    void setFtpRemoteFolder(QString newValue);
    // The table itself; an edit through it announces nothing (setWarpUnitInfo does).
    std::vector<WUInfo>* getWarpUnitInfos() { return &warpUnitInfos; }
    void onProjectorCountChanged();
    // Counts a finished transfer down for its own export; a failed one bars its unit's activation.
    void uploadFinished(QNetworkReply* reply);
    // bytesSent × 100 / bytesTotal as updateProgressBar, 0 for no total.
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // Puts the file onto a unit's client; false, with a warning and no request, for a host that is
    // no unit's, an address refused or a file that cannot be read.
    bool uploadFile(QString localFileName, QString targetIP);
    // The activation message to every unit of the project's projectors that received all its files.
    void activateRemoteCorrection(SorelProject* project);

private:
    struct Transfer
    {
        int exportId = 0;
        int unit = 0;
        QString host;
        QString fileName;
        qint64 size = 0;
        qint64 sent = 0;
        QUrl url;
        QFile* file = nullptr; // owned while queued, then by the reply
    };
    // What one export waits for; a newer export replaces it, so an older export's transfers count
    // only for themselves and its activation is dropped.
    struct ExportState
    {
        int id = 0;
        int pending = 0; // transfers still running, plus 1 while run() issues them
        QSet<int> incompleteUnits; // a file of theirs was not written or not transferred
        qint64 bytesTotal = 0;
        qint64 bytesSent = 0;
    };

    bool startUpload(const QString& localFileName, int unit);
    void startQueued();
    // Drops the transfers to host still waiting, barring their units' activation.
    void dropQueued(const QString& host);
    void countDown(int exportId);
    void transferProgress(QNetworkReply* reply, qint64 sent);
    void abortStalled();
    const WUInfo* unitOf(int projectorNumber) const;
    QString credentialKey() const;

    QString exportPath;
    bool shading = true;
    bool blending = true;
    bool clipping = true;
    bool uniformity = true;
    bool blackLevelAdjust = false;
    bool overrideResolution = false;
    int resX = 1024;
    int resY = 1024;
    std::vector<WUInfo> warpUnitInfos;
    bool ftpUpload = false;
    bool ftpActivate = false;
    int ftpPort = 21;
    QString ftpRemoteFolder;
    QString ftpUser;
    QString ftpPassword;

    QNetworkAccessManager* network = nullptr;
    SorelProject* exportProject = nullptr;
    ExportState current;
    int nextExportId = 1;
    QHash<QNetworkReply*, Transfer> replies;
    std::deque<Transfer> queued; // in request order, waiting for their client's running transfer
    QTimer stallTimer;
};
