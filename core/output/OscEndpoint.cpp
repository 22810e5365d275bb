/*
 * Builds OSC messages in one reused buffer and sends each as a datagram. The typed send methods
 * only supply a writer that appends arguments; the send template adds address and output id,
 * handles overflow and clears the stream for the next message. An endpoint must be opened first,
 * and until then sends do nothing yet answer true.
 */
#include "core/output/OscEndpoint.h"

#include "core/project/Logging.h"

bool OscEndpoint::open(const std::string& host, int port, int outputId)
{
    hostName = host;
    portNumber = port;
    stream = std::make_shared<osc::OutboundPacketStream>(buffer.data(), buffer.size());
    std::shared_ptr<UdpAcknowledgedTransmitSocket> opened
        = UdpAcknowledgedTransmitSocket::open(host, port, outputId);
    if (!opened) {
        // An unresolved name must not fall back to this computer, so the output goes quiet.
        connected = false;
        return false;
    }
    socket = std::move(opened);
    connected = true;
    return true;
}

void OscEndpoint::close()
{
    connected = false;
    socket.reset();
    stream.reset();
}

// The writer can run twice, the second time to measure an oversized message, so it must only
// append and have no other effect.
bool OscEndpoint::sendInts(const char* address, int outputId, std::initializer_list<int> values)
{
    return send(address, outputId, [values](osc::OutboundPacketStream& s) {
        for (int value : values)
            s << osc::int32(value);
    });
}

bool OscEndpoint::sendFloats(
    const char* address, int outputId, std::initializer_list<int> lead, std::initializer_list<float> values)
{
    return send(address, outputId, [lead, values](osc::OutboundPacketStream& s) {
        for (int value : lead)
            s << osc::int32(value);
        for (float value : values)
            s << value;
    });
}

bool OscEndpoint::sendString(const char* address, int outputId, const std::string& text)
{
    return send(address, outputId, [&text](osc::OutboundPacketStream& s) { s << text.c_str(); });
}

// The points are not split, so long outlines can be refused whole: each point takes 8 data bytes
// and 2 type tags, and 250 points already need 2500 of the 2048 bytes.
bool OscEndpoint::sendPolygon(const char* address, int outputId, std::initializer_list<int> lead,
    const std::vector<amath::Avec2<int>>& points, int dx, int dy)
{
    return send(address, outputId, [&](osc::OutboundPacketStream& s) {
        for (int value : lead)
            s << osc::int32(value);
        for (const amath::Avec2<int>& p : points)
            s << osc::int32(p.x - dx) << osc::int32(p.y - dy);
    });
}

bool OscEndpoint::sendPointList(const char* address, int outputId, std::initializer_list<int> lead,
    const std::vector<amath::Avec2<int>>& points, int dx, int dy)
{
    for (size_t first = 0; first < points.size(); first += kPointsPerMessage) {
        // 70 points go out as indices 0-29, 30-59 and 60-69. Each message repeats the lead values,
        // so it can be drawn without the others.
        const size_t last = std::min(points.size(), first + kPointsPerMessage);
        const bool sent = send(address, outputId, [&](osc::OutboundPacketStream& s) {
            for (int value : lead)
                s << osc::int32(value);
            for (size_t i = first; i < last; ++i)
                s << osc::int32(points[i].x - dx) << osc::int32(points[i].y - dy);
        });
        // Stops at the first message that does not fit; those before it have already been sent.
        if (!sent)
            return false;
    }
    return true;
}

void OscEndpoint::warnOversized(const char* address, long size) const
{
    // A negative size means the measuring pass did not finish, so there is no exact count to
    // report.
    const QString bytes = size < 0 ? QStringLiteral("more than 65536") : QString::number(size);
    qCWarning(lcOutput).noquote() << QStringLiteral(
        "OSC message \"%1\" of %2 bytes for %3:%4 does not fit into %5 bytes; not sent")
                                         .arg(QLatin1String(address))
                                         .arg(bytes)
                                         .arg(QString::fromStdString(hostName))
                                         .arg(portNumber)
                                         .arg(kBufferSize);
}
