#pragma once

#include "core/output/DeviceUpload.h"
#include "core/output/DeviceWaits.h"
#include "core/output/RemoteProjector.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

class QTcpSocket;

// A Norxe Unify projector drawing with its own test-pattern generator: every supported drawing call
// becomes one JSON-RPC request (line-framed compact JSON on TCP), sent on a connection of its own.
// Colours are passed on as given. Ellipses, gradient rectangles, coded markers, float lines and the L1
// layer draw nothing. After a connect, destruction opens the shutter and switches the test pattern off.
class NorxeUnifyProjector : public RemoteProjector
{
public:
    NorxeUnifyProjector(QString address, int width, int height, quint16 commandPort = 49374,
        quint16 httpPort = 80, DeviceWaits waits = DeviceWaits());
    ~NorxeUnifyProjector() override;

    // One request on a connected socket; the reply parsed as an object, empty when there is none.
    static QJsonObject jsonRPC(QTcpSocket& socket, QString const& method, QJsonValue const& params, int id,
        const DeviceWaits& waits = DeviceWaits());
    // The request's bytes: compact JSON, keys in ascending order, UTF-8, a line feed.
    static QByteArray requestText(QString const& method, QJsonValue const& params, int id);

    // One connection to address:port carrying the requests in order; nothing when it cannot be opened.
    using Request = std::pair<QString, QJsonValue>;
    static void sendRequests(
        const QString& address, quint16 port, const DeviceWaits& waits, const std::vector<Request>& requests);
    // Uploads the picture as "pattern.png" (through uploads, one at a time), then selects and enables
    // that test pattern once. Shared by both Norxe outputs.
    static void uploadPattern(DeviceUpload& uploads, const QString& address, quint16 commandPort,
        quint16 httpPort, const DeviceWaits& waits, const QImage& picture);

    int getOutputCode() override;
    bool isLiveOutput() override;
    void switchMode(int mode) override;
    void identify() override;
    void quit() override;
    void reloadRenderer() override;
    void setAlpha(bool on) override;
    void setBeta(bool on) override;
    void setBetaGamma(float value) override;
    void drawString(int x, int y, std::string text) override;
    void setConfigValue(std::string key, float value) override;
    void setConfigValue(std::string key, int value) override;
    void setConfigValue(std::string key, std::string value) override;
    void saveConfig() override;
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10) override;
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10, float v11, float v12) override;
    void clear(int r, int g, int b) override;
    void clearL1() override;
    void activateProjector() override;
    void deactivateProjector() override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    void drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b) override;
    void drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void drawRectangle(int x, int y, int w, int h) override;
    void drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b) override;
    void drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2, int b2,
        int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4) override;
    void drawCircle(int x, int y, int radius) override;
    void drawCircleRGB(int x, int y, int radius, int r, int g, int b) override;
    void drawEllipse(int x, int y, int rx, int ry) override;
    void drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b) override;
    void drawPolygon(std::vector<amath::Avec2<int>>& points) override;
    void drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points) override;
    void pointList(int radius, const std::vector<amath::Avec2<int>>& points) override;
    // All points in one request.
    void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b) override;
    void drawCode(int code, int x, int y, int radius) override;
    void drawImage(std::string path) override;
    void drawImage(int index) override;
    void saveProjectionAsImage(std::string path) override;
    void sendImage(QImage picture) override;
    void send2dWarping(const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b,
        int columns, int rows) override;
    void uploadFile(std::string location, std::string name) override;
    void bufferSwapRequest() override;

private:
    void send(const std::vector<Request>& requests);

    QString address;
    quint16 commandPort;
    quint16 httpPort;
    DeviceWaits waits;
    DeviceUpload uploads;
};
