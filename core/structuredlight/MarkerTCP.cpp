/*
 * Opens a new connection for each switch, sends the configured text, closes and settles.
 */
#include "core/structuredlight/MarkerTCP.h"

#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/MarkerSocket.h"

MarkerTCP::MarkerTCP()
    : host(QStringLiteral("127.0.0.1"))
    , port(23)
    , duration(1000)
    , addEndline(false)
{
}

bool MarkerTCP::send(const QString& text)
{
    MarkerSocket socket;
    if (!socket.open(host, port))
        return false;
    QByteArray bytes = text.toLocal8Bit();
    if (addEndline)
        bytes += "\r\n";
    // The reply is only logged, so a silent device costs at most 100 ms here and still counts as
    // switched.
    socket.exchange(bytes, bytes, 100);
    socket.close();
    MarkerControl::wait(duration);
    return true;
}

bool MarkerTCP::switchOn()
{
    return send(onText);
}

bool MarkerTCP::switchOff()
{
    return send(offText);
}
