#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>

// One TCP connection of a text-driven marker switch, with bounded blocking waits.
class MarkerSocket
{
public:
    static constexpr int kWriteWaitMs = 30000;

    // Connects and waits for the connection up to the write wait; false, with a warning, without one.
    bool open(const QString& host, quint16 port);
    // Writes bytes (logged as shown, so a password can stay out of the log), waits for the write and
    // up to replyWaitMs for a reply, and returns what arrived.
    QByteArray exchange(const QByteArray& bytes, const QByteArray& shown, int replyWaitMs);
    void close();

private:
    QTcpSocket socket;
};
