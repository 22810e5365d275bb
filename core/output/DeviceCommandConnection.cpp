/*
 * Wraps a QTcpSocket in blocking calls: connect in the constructor, then write and read in
 * exchange(). The member exchange() passes its own socket to the static one, which can also serve
 * a socket held elsewhere.
 */
#include "core/output/DeviceCommandConnection.h"

#include "core/project/Logging.h"

DeviceCommandConnection::DeviceCommandConnection(const QString& host, quint16 port, const DeviceWaits& waits)
    : waits(waits)
{
    tcp.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // abort() ends an attempt that is still under way, so that isOpen() stays false and cannot
    // turn true later.
    if (!tcp.waitForConnected(waits.connect) || !tcp.isValid())
        tcp.abort();
}

DeviceCommandConnection::~DeviceCommandConnection()
{
    tcp.close();
}

bool DeviceCommandConnection::isOpen() const
{
    return tcp.state() == QAbstractSocket::ConnectedState && tcp.isValid();
}

QTcpSocket& DeviceCommandConnection::socket()
{
    return tcp;
}

QByteArray DeviceCommandConnection::exchange(const QByteArray& request)
{
    return exchange(tcp, request, waits);
}

QByteArray DeviceCommandConnection::exchange(
    QTcpSocket& socket, const QByteArray& request, const DeviceWaits& waits)
{
    if (!socket.isValid())
        return QByteArray();
    qCDebug(lcOutput).noquote() << "Send: " + QString::fromUtf8(request);
    if (!socket.isValid()) {
        qCDebug(lcOutput) << "Socket invalid!";
        return QByteArray();
    }
    socket.write(request);
    // write() only queues the bytes; without a running event loop, this wait is what sends them.
    socket.waitForBytesWritten(waits.write);
    // Bytes that came in during the write wait already count as the reply.
    if (socket.bytesAvailable() == 0)
        socket.waitForReadyRead(waits.reply);
    // Empty when the wait ran out, so callers cannot tell silence from an invalid socket.
    const QByteArray reply = socket.readAll();
    qCDebug(lcOutput).noquote() << "Response: " + QString::fromUtf8(reply);
    return reply;
}
