/*
 * Turns drawing calls into JSON-RPC requests and pictures into an HTTP upload followed by two such
 * requests. Drawing calls build a Request and pass it through send to sendRequests, which opens a
 * connection, exchanges the requests one after another and drops the replies. Nothing is buffered
 * on this side: each supported drawing call goes out as it is made, and bufferSwapRequest then
 * sends the enable, show and wait requests. The static helpers take address, ports and waits as
 * arguments because NorxeUnifyImageProjector uses them without an instance.
 */
#include "core/output/NorxeUnifyProjector.h"

#include "core/output/DeviceCommandConnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

namespace {

QJsonArray pair(int a, int b)
{
    return QJsonArray { a, b };
}

QJsonArray colour(int r, int g, int b)
{
    return QJsonArray { r, g, b };
}

// Nests the points as pairs, so (1,2) and (3,4) become [[1,2],[3,4]]. No points give an empty
// array, not null.
QJsonArray pointArray(const std::vector<amath::Avec2<int>>& points)
{
    QJsonArray array;
    for (const amath::Avec2<int>& p : points)
        array.append(pair(p.x, p.y));
    return array;
}

// Wraps a drawing command as the params of "testpattern.draw"; the "cmd" key inside tells the
// commands apart, so every caller has to supply it.
NorxeUnifyProjector::Request draw(const QJsonObject& command)
{
    return { QStringLiteral("testpattern.draw"), command };
}

} // namespace

NorxeUnifyProjector::NorxeUnifyProjector(
    QString address, int width, int height, quint16 commandPort, quint16 httpPort, DeviceWaits waits)
    : RemoteProjector(width, height)
    , address(std::move(address))
    , commandPort(commandPort)
    , httpPort(httpPort)
    , waits(waits)
{
}

NorxeUnifyProjector::~NorxeUnifyProjector()
{
    // Without a connect, destruction stays silent and does not wait for a device that was never in
    // use.
    if (connectedFlag)
        send({ { QStringLiteral("lightsource.shutter.set"), 0 },
            { QStringLiteral("testpattern.enable.set"), 0 } });
}

// A shutter request, for example, becomes
// {"id":1,"jsonrpc":"2.0","method":"lightsource.shutter.set","params":0} and a line feed. Compact
// output matters: indented JSON would contain line feeds of its own and break the
// one-request-per-line framing.
QByteArray NorxeUnifyProjector::requestText(QString const& method, QJsonValue const& params, int id)
{
    QJsonObject request;
    request.insert(QStringLiteral("id"), id);
    request.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    request.insert(QStringLiteral("method"), method);
    request.insert(QStringLiteral("params"), params);
    // QJsonObject keeps its keys sorted, which is the order the projector is sent.
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject NorxeUnifyProjector::jsonRPC(
    QTcpSocket& socket, QString const& method, QJsonValue const& params, int id, const DeviceWaits& waits)
{
    const QByteArray reply
        = DeviceCommandConnection::exchange(socket, requestText(method, params, id), waits);
    // Text that is not valid JSON, or whose top level is an array, also ends as an empty object,
    // so a caller cannot tell these cases from a missing reply.
    return QJsonDocument::fromJson(reply).object();
}

void NorxeUnifyProjector::sendRequests(
    const QString& address, quint16 port, const DeviceWaits& waits, const std::vector<Request>& requests)
{
    DeviceCommandConnection connection(address, port, waits);
    if (!connection.isOpen())
        return;
    // Each exchange returns before the next request is written, so the order of the list is the
    // order on the wire. All requests can share id 1 because the replies are not matched to them.
    // An error reply does not stop the rest of the list.
    for (const Request& request : requests)
        jsonRPC(connection.socket(), request.first, request.second, 1, waits);
}

void NorxeUnifyProjector::uploadPattern(DeviceUpload& uploads, const QString& address, quint16 commandPort,
    quint16 httpPort, const DeviceWaits& waits, const QImage& picture)
{
    // The lambda may run for more than one picture, since a newer one can arrive while an upload
    // waits. It therefore uses its argument next and not picture, which is only the one this call
    // came with.
    const bool delivered = uploads.run(picture, [&](const QImage& next) {
        // Has to stay equal to the name selected further down, otherwise the select request would
        // ask for a different pattern than the one uploaded.
        const QString fileName = QStringLiteral("pattern.png");
        const QUrl url = DeviceUpload::deviceUrl(address, httpPort, QStringLiteral("/upload/testpattern"));
        DeviceUpload::postForm(url, DeviceUpload::pictureForm(next, fileName, true), waits.transfer);
    });
    // Without a reported delivery, the pattern selection and the enable state are left as they
    // are.
    if (!delivered)
        return;
    // Selecting comes before enabling, so the pattern is not switched on while an earlier
    // selection is still in force.
    sendRequests(address, commandPort, waits,
        { { QStringLiteral("testpattern.select.set"), QStringLiteral("pattern.png") },
            { QStringLiteral("testpattern.enable.set"), 1 } });
}

void NorxeUnifyProjector::send(const std::vector<Request>& requests)
{
    // Opens a new connection per call, so requests that belong together should be passed in one
    // list, as bufferSwapRequest does.
    sendRequests(address, commandPort, waits, requests);
}

int NorxeUnifyProjector::getOutputCode()
{
    return 1;
}

bool NorxeUnifyProjector::isLiveOutput()
{
    return true;
}

// The empty overrides from here to uploadFile accept the call and send nothing, so code written
// against RemoteProjector can call them on this output without a check.
void NorxeUnifyProjector::switchMode(int) { }
void NorxeUnifyProjector::identify() { }
void NorxeUnifyProjector::quit() { }
void NorxeUnifyProjector::reloadRenderer() { }
void NorxeUnifyProjector::setAlpha(bool) { }
void NorxeUnifyProjector::setBeta(bool) { }
void NorxeUnifyProjector::setBetaGamma(float) { }
void NorxeUnifyProjector::setConfigValue(std::string, float) { }
void NorxeUnifyProjector::setConfigValue(std::string, int) { }
void NorxeUnifyProjector::setConfigValue(std::string, std::string) { }
void NorxeUnifyProjector::saveConfig() { }
void NorxeUnifyProjector::setCamera(float, float, float, float, float, float, float, float, float, float) { }
void NorxeUnifyProjector::setCamera(
    float, float, float, float, float, float, float, float, float, float, float, float)
{
}
void NorxeUnifyProjector::clearL1() { }
void NorxeUnifyProjector::drawLineRGBFloat(float, float, float, float, int, int, int) { }
void NorxeUnifyProjector::drawLineRGBL1(int, int, int, int, int, int, int) { }
void NorxeUnifyProjector::drawGradientRect(
    int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int)
{
}
void NorxeUnifyProjector::drawEllipse(int, int, int, int) { }
void NorxeUnifyProjector::drawEllipseRGB(int, int, int, int, int, int, int) { }
void NorxeUnifyProjector::drawCode(int, int, int, int) { }
void NorxeUnifyProjector::drawImage(std::string) { }
void NorxeUnifyProjector::drawImage(int) { }
void NorxeUnifyProjector::saveProjectionAsImage(std::string) { }
void NorxeUnifyProjector::send2dWarping(
    const std::vector<amath::Avec2<double>>&, const std::vector<amath::Avec2<double>>&, int, int)
{
}
void NorxeUnifyProjector::uploadFile(std::string, std::string) { }

void NorxeUnifyProjector::activateProjector()
{
    send({ { QStringLiteral("lightsource.shutter.set"), 0 } });
}

void NorxeUnifyProjector::deactivateProjector()
{
    send({ { QStringLiteral("lightsource.shutter.set"), 1 } });
}

void NorxeUnifyProjector::clear(int r, int g, int b)
{
    // Starts the pattern with the output's full size and the given background. The foreground is
    // fixed to white, the same colour the drawing methods without RGB arguments pass on.
    send({ draw({ { QStringLiteral("background"), colour(r, g, b) },
        { QStringLiteral("cmd"), QStringLiteral("init") },
        { QStringLiteral("foreground"), colour(255, 255, 255) },
        { QStringLiteral("resolution"), pair(getWidth(), getHeight()) } }) });
}

void NorxeUnifyProjector::drawLine(int x1, int y1, int x2, int y2)
{
    drawLineRGB(x1, y1, x2, y2, 255, 255, 255);
}

void NorxeUnifyProjector::drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    send({ draw(
        { { QStringLiteral("cmd"), QStringLiteral("line") }, { QStringLiteral("color"), colour(r, g, b) },
            { QStringLiteral("pt1"), pair(x1, y1) }, { QStringLiteral("pt2"), pair(x2, y2) } }) });
}

void NorxeUnifyProjector::drawRectangle(int x, int y, int w, int h)
{
    drawRectangleRGB(x, y, w, h, 255, 255, 255);
}

void NorxeUnifyProjector::drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b)
{
    // The request takes two corners, not a size: x 10, y 20, w 30, h 40 gives pt1 [10,20] and pt2
    // [40,60].
    send({ draw({ { QStringLiteral("cmd"), QStringLiteral("rect") },
        { QStringLiteral("color"), colour(r, g, b) }, { QStringLiteral("pt1"), pair(x, y) },
        { QStringLiteral("pt2"), pair(x + w, y + h) }, { QStringLiteral("thickness"), -1 } }) });
}

void NorxeUnifyProjector::drawCircle(int x, int y, int radius)
{
    drawCircleRGB(x, y, radius, 255, 255, 255);
}

void NorxeUnifyProjector::drawCircleRGB(int x, int y, int radius, int r, int g, int b)
{
    send({ draw({ { QStringLiteral("cmd"), QStringLiteral("circle") },
        { QStringLiteral("color"), colour(r, g, b) }, { QStringLiteral("pt1"), pair(x, y) },
        { QStringLiteral("radius"), radius }, { QStringLiteral("thickness"), -1 } }) });
}

void NorxeUnifyProjector::pointList(int radius, const std::vector<amath::Avec2<int>>& points)
{
    pointListRGB(radius, points, 255, 255, 255);
}

void NorxeUnifyProjector::pointListRGB(
    int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
{
    // Guards points[0] below, which would be undefined on an empty vector.
    if (points.empty())
        return;
    // The first point appears twice, as pt1 and as the first entry of "copy": (5,5) and (9,9) give
    // pt1 [5,5] and copy [[5,5],[9,9]]. However many points there are, they travel in a single
    // request.
    send({ draw({ { QStringLiteral("cmd"), QStringLiteral("circle") },
        { QStringLiteral("color"), colour(r, g, b) }, { QStringLiteral("copy"), pointArray(points) },
        { QStringLiteral("pt1"), pair(points[0].x, points[0].y) }, { QStringLiteral("radius"), radius },
        { QStringLiteral("thickness"), -1 } }) });
}

void NorxeUnifyProjector::drawPolygon(std::vector<amath::Avec2<int>>& points)
{
    drawPolygonRGB(255, 255, 255, points);
}

void NorxeUnifyProjector::drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points)
{
    // Uses a method of its own instead of "testpattern.draw", with the colour split into three
    // named fields and not sent as an array. Unlike pointListRGB, an empty list is still sent,
    // with empty "positions".
    send({ { QStringLiteral("testpattern.polygon"),
        QJsonObject { { QStringLiteral("blue"), b }, { QStringLiteral("green"), g },
            { QStringLiteral("positions"), pointArray(points) }, { QStringLiteral("red"), r } } } });
}

void NorxeUnifyProjector::drawString(int x, int y, std::string text)
{
    // The text is read as UTF-8 and ends at the first null character, because it passes through
    // c_str(). No colour is included in the request.
    send({ draw({ { QStringLiteral("cmd"), QStringLiteral("text") }, { QStringLiteral("pt1"), pair(x, y) },
        { QStringLiteral("text"), QString::fromUtf8(text.c_str()) } }) });
}

void NorxeUnifyProjector::bufferSwapRequest()
{
    // All three share one connection and keep this order: the test pattern is enabled first, then
    // "show" and "wait" follow.
    send({ { QStringLiteral("testpattern.enable.set"), 1 },
        draw({ { QStringLiteral("cmd"), QStringLiteral("show") } }),
        draw({ { QStringLiteral("cmd"), QStringLiteral("wait") } }) });
}

void NorxeUnifyProjector::sendImage(QImage picture)
{
    uploadPattern(uploads, address, commandPort, httpPort, waits, picture);
}
