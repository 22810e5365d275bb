#pragma once

#include "core/geometry/Avec2.h"
#include "core/output/DeviceWaits.h"
#include "exporters/Exporter.h"

#include <QByteArray>
#include <QString>

#include <opencv2/core.hpp>

#include <vector>

class QTcpSocket;

// Geometry files and soft-edge masks for Barco projectors, one folder per projector, and on request
// their upload (FTP) and activation (framed commands on TCP port 5401). Settings, editor and run on
// the GUI thread; run() blocks it, every network wait bounded.
class BarcoExporter : public Exporter
{
    Q_OBJECT

public:
    // One entry per projector, paired by list position.
    struct WUInfo
    {
        int num = 0;
        QString ip = QStringLiteral("192.168.0.0");
        bool upload = true;
        int res_x = 0;
        int res_y = 0;
        bool override_export_resolution = false;
    };

    BarcoExporter(QObject* parent, SorelProject* project, int mode);
    ~BarcoExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Barco"); }
    QString getTypeName() const override { return QStringLiteral("Barco"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False when a projector folder cannot be entered (at once), or, after every projector was tried,
    // when a file was not written, a projector had no warp function or a unit did not take a file or
    // command. Nothing is selected on a unit that did not receive it whole.
    bool run(SorelProject* project) override;

    // Grid points and their images in normalised projector coordinates, row by row; false (lists
    // untouched, one warning) when the projector has no warp function.
    virtual bool generateWarping(SorelProject* project, int projectorNumber,
        std::vector<amath::Avec2<double>>& mapped, std::vector<amath::Avec2<double>>& grid);
    // One float channel, height × width, values 0 to 1.
    virtual cv::Mat generateBlending(SorelProject* project, int projectorNumber, int width, int height);

    // One file by FTP to host (an address or host name, never carrying a login), on port, at
    // remotePath below the root. The URL is assembled part by part and the login set beside it, so
    // no character of user, password or host reaches another part; a transfer with a login runs
    // without protocol trace. Resumes a transfer cut after the login twice by appending from the size
    // the server reports; a refused login, folder or file is never retried and its warning quotes the
    // server's reply. False, with one warning, on a missing local file (no connection), a host the URL
    // parser rejects (no transfer) or a failed transfer. Every wait bounded.
    static bool uploadFile(const QString& localPath, const QString& host, const QString& remotePath,
        const QString& user = QString(), const QString& password = QString(), int port = 21);
    // 0xFF → 80 7F, 0xFE → 80 7E, 0x80 → 80 00, any other byte unchanged.
    static QByteArray escapeByte(int value);
    // The frame sendCommand sends: FE, escaped address 00, command and checksum, FF.
    static QByteArray commandFrame(const QByteArray& command);
    // Sends the framed command on a connected socket and reads the acknowledgement, printing "ACK",
    // "NACK" or "ERROR". True only for an ACK; false on a NACK, another reply, none, or a lost
    // connection.
    static bool sendCommand(
        QTcpSocket& socket, QByteArray command, const DeviceWaits& waits = defaultWaits());
    // True when the reply is an acknowledgement; *text gets what it reads as (empty: too short).
    static bool isAcknowledged(const QByteArray& reply, QString* text = nullptr);

    static DeviceWaits defaultWaits() { return DeviceWaits { 1000, 180000, 10000 }; }

    QString exportPath;
    bool warping = true;
    bool shading = true;
    bool bla = true;
    bool directUpload = false;
    std::vector<WUInfo> warpUnitInfos;

    // Ports and waits of the devices; tests point them at stand-ins.
    int commandPort = 5401;
    int ftpPort = 21;
    DeviceWaits waits = defaultWaits();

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
    std::vector<WUInfo>* getWarpUnitInfos() { return &warpUnitInfos; }
    void onProjectorCountChanged();

protected:
    // One command on port 5401 over its own connection, framed with only the checksum escaped. True
    // when it connected, was written whole and was acknowledged.
    bool sendProjectorCommand(
        const QString& address, const QString& text, const QByteArray& command, bool geometry);
};
