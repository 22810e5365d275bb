/*
 * Wraps a blocking TCP conversation: open, any number of exchanges, close. The calls need no event
 * loop, but they hold up the calling thread while they wait.
 */
#include "core/structuredlight/MarkerSocket.h"

#include "core/project/Logging.h"

bool MarkerSocket::open(const QString& host, quint16 port)
{
    socket.connectToHost(host, port);
    if (socket.waitForConnected(kWriteWaitMs))
        return true;
    qCWarning(lcStructuredLight).noquote()
        << QStringLiteral("The marker switch %1 port %2 cannot be reached: %3")
               .arg(host)
               .arg(port)
               .arg(socket.errorString());
    // Drops a half-made connection attempt, so the socket can be opened again.
    socket.abort();
    return false;
}

QByteArray MarkerSocket::exchange(const QByteArray& bytes, const QByteArray& shown, int replyWaitMs)
{
    if (socket.state() != QAbstractSocket::ConnectedState) {
        qCDebug(lcStructuredLight).noquote() << "Socket invalid!";
        // Looks the same to the caller as a switch that sent no reply.
        return QByteArray();
    }
    qCDebug(lcStructuredLight).noquote() << "Send: " + QString::fromLocal8Bit(shown);
    socket.write(bytes);
    socket.waitForBytesWritten(kWriteWaitMs);
    socket.waitForReadyRead(replyWaitMs);
    // Takes what has arrived by now; later parts of a long reply are not waited for.
    const QByteArray reply = socket.readAll();
    qCDebug(lcStructuredLight).noquote() << "Response: " + QString::fromLocal8Bit(reply);
    return reply;
}

void MarkerSocket::close()
{
    socket.close();
}
