/*
 * Turns picture and shutter calls into device requests. A picture goes through sendImage(), which
 * flips the slot, posts the PNG and, when no newer picture waits, has setProperties() select and
 * show that slot. The shutter and the destructor use setProperties() too, which opens a new
 * command connection for each call.
 */
#include "core/output/BarcoPulseProjector.h"

#include "core/output/DeviceCommandConnection.h"

#include <QJsonDocument>
#include <QJsonObject>

BarcoPulseProjector::BarcoPulseProjector(
    QString address, int width, int height, quint16 commandPort, quint16 httpPort, DeviceWaits waits)
    : ImageProjector(width, height)
    , address(std::move(address))
    , commandPort(commandPort)
    , httpPort(httpPort)
    , waits(waits)
{
}

BarcoPulseProjector::~BarcoPulseProjector()
{
    // Without a connect nothing is sent, so destroying an unused projector does not wait for a
    // device.
    if (connectedFlag)
        setProperties({ { QStringLiteral("optics.shutter.target"), QStringLiteral("Open") },
            { QStringLiteral("image.testpattern.show"), false } });
}

QByteArray BarcoPulseProjector::propertyRequest(const QString& property, const QJsonValue& value)
{
    QJsonObject params;
    params.insert(QStringLiteral("property"), property);
    params.insert(QStringLiteral("value"), value);
    QJsonObject request;
    request.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    request.insert(QStringLiteral("method"), QStringLiteral("property.set"));
    request.insert(QStringLiteral("params"), params);
    // The id can stay constant because replies are not matched to requests; exchange() handles one
    // request at a time.
    request.insert(QStringLiteral("id"), 1);
    // Qt's indented form already ends with the line feed after the closing brace.
    return QJsonDocument(request).toJson(QJsonDocument::Indented);
}

void BarcoPulseProjector::setProperties(const std::vector<std::pair<QString, QJsonValue>>& properties)
{
    DeviceCommandConnection connection(address, commandPort, waits);
    if (!connection.isOpen())
        return;
    // The list order is the order on the wire; sendImage() relies on it to select the new slot
    // before showing it. Replies are dropped.
    for (const auto& property : properties)
        connection.exchange(propertyRequest(property.first, property.second));
}

void BarcoPulseProjector::activateProjector()
{
    setProperties({ { QStringLiteral("optics.shutter.target"), QStringLiteral("Open") } });
}

void BarcoPulseProjector::deactivateProjector()
{
    setProperties({ { QStringLiteral("optics.shutter.target"), QStringLiteral("Closed") } });
}

void BarcoPulseProjector::bufferSwapRequest()
{
    // A separate copy keeps the frame unchanged while it waits or is sent, even if picture is
    // redrawn meanwhile.
    sendImage(picture.copy());
}

void BarcoPulseProjector::sendImage(QImage frame)
{
    const bool delivered = uploads.run(frame, [this](const QImage& next) {
        // The projector shows the other slot meanwhile, so the new picture never appears half-written.
        patternSlot = 1 - patternSlot;
        // patternSlot starts at 0, so the first picture becomes pattern1.png, the second
        // pattern0.png, the third pattern1.png again.
        const QString fileName = QStringLiteral("pattern%1.png").arg(patternSlot);
        const QUrl url = DeviceUpload::deviceUrl(
            address, httpPort, QStringLiteral("/api/image/testpattern/file/transfer/"));
        DeviceUpload::postForm(url, DeviceUpload::pictureForm(next, fileName, true), waits.transfer);
    });
    // False means that an outer sendImage() is still uploading; it takes over this frame and
    // selects the slot when its loop ends.
    if (!delivered)
        return;
    // The slot is selected by its name without the extension: pattern1.png becomes
    // custom:pattern1.
    setProperties({ { QStringLiteral("image.testpattern.selected"),
                        QStringLiteral("custom:pattern%1").arg(patternSlot) },
        { QStringLiteral("image.testpattern.show"), true } });
}
