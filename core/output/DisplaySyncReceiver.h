#pragma once

#include "core/output/QCommandSocketListener.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <string>
#include <vector>

class QUdpSocket;

// The receiving end of the display sync: one UDP socket on the sync port, shared with other programs
// on this computer, whose datagrams go to the command listener one by one. Only datagrams from the
// render-client hosts are parsed: any other sender could otherwise pace the captures. The owner
// connects commandListener's oscCmdReceived to its own slot. User-interface thread.
class DisplaySyncReceiver : public QObject
{
    Q_OBJECT
public:
    // The host names or addresses datagrams are accepted from (the render clients of the project's
    // outputs and the extra sync hosts); asked again by refreshAllowedSenders.
    using SenderHosts = std::function<std::vector<std::string>()>;

    explicit DisplaySyncReceiver(QObject* parent = nullptr);

    void setSenderHosts(SenderHosts hosts);
    // Discards the previous socket with its pending datagrams and binds a new one to port on every
    // local address; renews the allowed senders. False, with a warning naming the port, when the
    // port cannot be bound (the socket then receives nothing).
    bool initSyncSocket(quint16 port);
    // Resolves the sender hosts again, after a load or when an output was invalidated.
    void refreshAllowedSenders();

    QCommandSocketListener& listener() { return commandListener; }
    QUdpSocket* socket() const { return syncSocket; }

public slots:
    // Reads every pending datagram whole; each accepted one is one oscCmdReceived.
    void processPendingDatagrams();

private:
    QUdpSocket* syncSocket = nullptr;
    QCommandSocketListener commandListener;
    SenderHosts senderHosts;
    QSet<quint32> allowedSenders;
    // Each refused address is named once, not once per datagram.
    QSet<quint32> reportedSenders;
};
