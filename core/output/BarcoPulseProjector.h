#pragma once

#include "core/output/DeviceUpload.h"
#include "core/output/DeviceWaits.h"
#include "core/output/ImageProjector.h"

#include <QJsonValue>
#include <QString>

// A Barco Pulse projector: each picture is uploaded over HTTP into the custom test-pattern slot the
// projector is not showing, then selected and shown over JSON-RPC (TCP). Activation opens and
// deactivation closes the shutter. Pictures that arrive while an upload waits are not lost: the newest
// of them is uploaded next, and the slot uploaded last is the one selected.
class BarcoPulseProjector : public ImageProjector
{
public:
    BarcoPulseProjector(QString address, int width, int height, quint16 commandPort = 9090,
        quint16 httpPort = 80, DeviceWaits waits = DeviceWaits());
    // After a connect: leaves the shutter open and no test pattern shown.
    ~BarcoPulseProjector() override;

    void activateProjector() override;
    void deactivateProjector() override;
    void sendImage(QImage picture) override;
    void bufferSwapRequest() override;

    // The slot (0 or 1) of the most recent upload.
    int getPatternSlot() const { return patternSlot; }

    // One property request as written on the wire: Qt's indented JSON and a line feed.
    static QByteArray propertyRequest(const QString& property, const QJsonValue& value);

private:
    // One command connection setting the properties in turn.
    void setProperties(const std::vector<std::pair<QString, QJsonValue>>& properties);

    QString address;
    int patternSlot = 0;
    quint16 commandPort;
    quint16 httpPort;
    DeviceWaits waits;
    DeviceUpload uploads;
};
