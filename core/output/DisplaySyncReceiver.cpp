/*
 * Filters the display-sync datagrams by sender before the command listener parses them. Binding
 * resolves the host names from the owner's callback into a set of IPv4 addresses; each readyRead
 * then drains the socket and compares every datagram's sender with that set. The set is a
 * snapshot, so a changed host list takes effect only at the next refresh or bind.
 */
#include "core/output/DisplaySyncReceiver.h"

#include "core/output/UdpAcknowledgedTransmitSocket.h"
#include "core/project/Logging.h"

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include <utility>

DisplaySyncReceiver::DisplaySyncReceiver(QObject* parent)
    : QObject(parent)
{
}

// Stores the callback without calling it; the allowed set stays as it was until
// refreshAllowedSenders runs.
void DisplaySyncReceiver::setSenderHosts(SenderHosts hosts)
{
    senderHosts = std::move(hosts);
}

bool DisplaySyncReceiver::initSyncSocket(quint16 port)
{
    if (syncSocket) {
        syncSocket->abort();
        delete syncSocket;
        syncSocket = nullptr;
    }
    refreshAllowedSenders();
    syncSocket = new QUdpSocket(this);
    // Shared, so that other programs on this computer may listen on the same port.
    const bool bound = syncSocket->bind(QHostAddress::Any, port, QUdpSocket::ShareAddress);
    if (!bound)
        qCWarning(lcOutput).noquote() << QStringLiteral(
            "Cannot bind the display-sync port %1: %2; captures will wait for their time-out")
                                             .arg(port)
                                             .arg(syncSocket->errorString());
    QObject::connect(syncSocket, &QUdpSocket::readyRead, this, &DisplaySyncReceiver::processPendingDatagrams);
    return bound;
}

void DisplaySyncReceiver::refreshAllowedSenders()
{
    // Cleared before the callback is tested, so without one every datagram is refused. Emptying
    // the reported set lets a still refused sender be named once more after a refresh.
    allowedSenders.clear();
    reportedSenders.clear();
    if (!senderHosts)
        return;
    for (const std::string& host : senderHosts()) {
        std::uint32_t address = 0;
        if (UdpAcknowledgedTransmitSocket::resolve(host, address))
            allowedSenders.insert(address);
    }
}

void DisplaySyncReceiver::processPendingDatagrams()
{
    if (!syncSocket)
        return;
    QByteArray datagram;
    while (syncSocket->hasPendingDatagrams()) {
        const qint64 size = syncSocket->pendingDatagramSize();
        // A negative size would be an invalid length, so it becomes 0; an empty datagram still
        // reaches the listener with length 0.
        datagram.resize(static_cast<int>(qMax<qint64>(size, 0)));
        QHostAddress sender;
        const qint64 read = syncSocket->readDatagram(datagram.data(), datagram.size(), &sender);
        if (read < 0)
            continue;
        bool isIPv4 = false;
        const quint32 address = sender.toIPv4Address(&isIPv4);
        if (!isIPv4 || !allowedSenders.contains(address)) {
            if (!reportedSenders.contains(address)) {
                reportedSenders.insert(address);
                qCWarning(lcOutput).noquote()
                    << QStringLiteral("Display sync from %1 dropped: not a render client of this project")
                           .arg(isIPv4 ? QHostAddress(address).toString() : sender.toString());
            }
            continue;
        }
        commandListener.ProcessPacket(
            datagram.data(), static_cast<int>(read), QHostAddress(address).toString());
    }
}
