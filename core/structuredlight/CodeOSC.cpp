/*
 * Sends marker commands as single OSC messages over UDP. The three switch methods go through send,
 * which opens the connection on first use, builds the message in the member buffer and blocks for
 * the settling time.
 */
#include "core/structuredlight/CodeOSC.h"

#include "core/output/UdpAcknowledgedTransmitSocket.h"
#include "core/project/Logging.h"
#include "core/structuredlight/MarkerControl.h"

#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>

#include <cstdint>
#include <stdexcept>

CodeOSC::CodeOSC()
    : host(QStringLiteral("0.0.0.0"))
    , port(10000)
    , duration(1000)
    , isOpen(false)
{
}

CodeOSC::~CodeOSC() = default;

bool CodeOSC::open()
{
    if (isOpen)
        return true;
    // The stream writes into the member buffer and survives a failed open, so a retry only has to
    // obtain the socket.
    if (!stream)
        stream = std::make_shared<osc::OutboundPacketStream>(buffer.data(), buffer.size());
    std::uint32_t address = 0;
    if (!UdpAcknowledgedTransmitSocket::resolve(host.toStdString(), address) || port < 1 || port > 65535) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The LED marker controller %1 port %2 cannot be reached: no such address.")
                   .arg(host)
                   .arg(port);
        return false;
    }
    try {
        socket = std::make_shared<UdpTransmitSocket>(IpEndpointName(address, port));
    } catch (const std::runtime_error&) {
        socket.reset();
        return false;
    }
    isOpen = true;
    return true;
}

bool CodeOSC::send(const char* address, const int* argument)
{
    if (!open())
        return false;
    *stream << osc::BeginMessage(address);
    // A null argument gives a message with an address only, as the all-on and all-dark commands
    // use it.
    if (argument)
        *stream << osc::int32(*argument);
    *stream << osc::EndMessage;
    socket->Send(stream->Data(), stream->Size());
    // Empties the buffer, so the next message starts at its beginning instead of following the one
    // just sent.
    stream->Clear();
    MarkerControl::wait(duration);
    return true;
}

bool CodeOSC::switchOn()
{
    return send("/LEDWHITE", nullptr);
}

bool CodeOSC::switchOff()
{
    return send("/LEDDARK", nullptr);
}

bool CodeOSC::switchCodeOn(int code)
{
    return send("/LEDGCODE", &code);
}
