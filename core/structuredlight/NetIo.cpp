/*
 * Switches the selected plugs in one short session per request: log in, send the plug list, quit,
 * then settle.
 */
#include "core/structuredlight/NetIo.h"

#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/MarkerSocket.h"

#include <QSettings>

// The factory login of the device is a site setting, not part of the program.
NetIo::NetIo()
    : user(QSettings().value(QStringLiteral("MarkerSwitch/NetIoUser"), QStringLiteral("quorv")).toString())
    , password(
          QSettings().value(QStringLiteral("MarkerSwitch/NetIoPassword"), QStringLiteral("quorv")).toString())
    , host(QStringLiteral("0.0.0.0"))
    , port(1234)
    , duration(1000)
    , usePlugs(4, false)
    , numberOfPlugs(4)
{
}

bool NetIo::send(bool on)
{
    MarkerSocket socket;
    if (!socket.open(host, port))
        return false;
    // Kept apart from the password so that the logged form of the line can leave it out.
    const QByteArray login = "login " + user.toLocal8Bit() + ' ';
    socket.exchange(login + password.toLocal8Bit() + "\r\n", login + "\r\n", MarkerSocket::kWriteWaitMs);
    MarkerControl::wait(100);
    QByteArray plugs = "port list ";
    // Builds one character per plug, "u" for those not selected. With plugs 1 and 4 selected, on
    // gives "port list 1uu1" and off gives "port list 0uu0".
    for (size_t k = 0; k < 4; ++k)
        plugs += k < usePlugs.size() && usePlugs[k] ? (on ? '1' : '0') : 'u';
    plugs += "\r\n";
    socket.exchange(plugs, plugs, MarkerSocket::kWriteWaitMs);
    socket.exchange("quit\r\n", "quit\r\n", MarkerSocket::kWriteWaitMs);
    socket.close();
    MarkerControl::wait(duration);
    return true;
}

bool NetIo::switchOn()
{
    return send(true);
}

bool NetIo::switchOff()
{
    return send(false);
}
