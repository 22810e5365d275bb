#pragma once

#include "core/output/DeviceWaits.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

// One TCP connection to a device's command port for the length of one operation: opened by the
// constructor within the connect wait, closed by the destructor. Requests are exchanged one after the
// other; a reply is whatever bytes have arrived when the reply wait ends, never parsed here. Blocks the
// calling thread without processing events, each wait bounded. An unreachable device leaves the
// connection closed and silent.
class DeviceCommandConnection
{
public:
    DeviceCommandConnection(const QString& host, quint16 port, const DeviceWaits& waits);
    ~DeviceCommandConnection();
    DeviceCommandConnection(const DeviceCommandConnection&) = delete;
    DeviceCommandConnection& operator=(const DeviceCommandConnection&) = delete;

    // Connected within the wait and still valid.
    bool isOpen() const;
    QTcpSocket& socket();

    // Writes one request on the socket and returns the reply bytes; logs "Send: " and "Response: " at
    // debug level, or "Socket invalid!" when the socket died before the write. An invalid socket gives
    // an empty reply at once, silently.
    static QByteArray exchange(QTcpSocket& socket, const QByteArray& request, const DeviceWaits& waits);
    QByteArray exchange(const QByteArray& request);

private:
    QTcpSocket tcp;
    DeviceWaits waits;
};
