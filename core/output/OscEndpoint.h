#pragma once

#include "core/geometry/Avec2.h"
#include "core/output/UdpAcknowledgedTransmitSocket.h"

#include <osc/OscOutboundPacketStream.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// One render-client window as the OSC outputs reach it: the 2048-byte buffer every message is built
// in, the packet stream writing into it and the socket it goes out on. A message that does not fit is
// dropped with a warning naming address, size and destination, and leaves the stream empty, so the
// outputs' slots never raise the packet writer's errors. Not copied or moved: the stream points into
// the buffer. User-interface thread only.
class OscEndpoint
{
public:
    static constexpr int kBufferSize = 2048;
    // Point lists are split into messages of at most this many points.
    static constexpr size_t kPointsPerMessage = 30;

    OscEndpoint() = default;
    OscEndpoint(const OscEndpoint&) = delete;
    OscEndpoint& operator=(const OscEndpoint&) = delete;

    // A fresh stream over the buffer and a socket connected to (host, port); the previous socket is
    // kept when the new one cannot be had. False, with a warning naming host and output id, then.
    bool open(const std::string& host, int port, int outputId);
    void close();
    // Whether the last open succeeded.
    bool isOpen() const { return connected; }

    // Builds one message and sends it as one datagram; `write` appends the arguments after the output
    // id. False only when the message does not fit into the buffer (nothing was sent); sends nothing,
    // and answers true, while the endpoint is not open.
    template <typename Write> bool send(const char* address, int outputId, Write&& write)
    {
        if (!connected || !stream || !socket)
            return true;
        try {
            *stream << osc::BeginMessage(address) << osc::int32(outputId);
            write(*stream);
            *stream << osc::EndMessage;
        } catch (const osc::OutOfBufferMemoryException&) {
            stream->Clear();
            reportOversized(address, outputId, [&](osc::OutboundPacketStream& s) { write(s); });
            return false;
        }
        socket->Send(stream->Data(), stream->Size());
        stream->Clear();
        return true;
    }

    bool sendInts(const char* address, int outputId, std::initializer_list<int> values);
    bool sendString(const char* address, int outputId, const std::string& text);
    // Leading integers, then the floats, in one message.
    bool sendFloats(const char* address, int outputId, std::initializer_list<int> lead,
        std::initializer_list<float> values);
    // Leading integers, then x - dx, y - dy of every point, all in one message.
    bool sendPolygon(const char* address, int outputId, std::initializer_list<int> lead,
        const std::vector<amath::Avec2<int>>& points, int dx = 0, int dy = 0);
    // As sendPolygon, in messages of at most kPointsPerMessage points each; no message for no points.
    bool sendPointList(const char* address, int outputId, std::initializer_list<int> lead,
        const std::vector<amath::Avec2<int>>& points, int dx = 0, int dy = 0);

    const std::string& host() const { return hostName; }
    int port() const { return portNumber; }

private:
    template <typename Write> void reportOversized(const char* address, int outputId, Write&& write)
    {
        // Measured in a scratch buffer as large as a datagram may be, only on this rare path.
        std::vector<char> scratch(65536);
        osc::OutboundPacketStream measure(scratch.data(), scratch.size());
        long size = -1;
        try {
            measure << osc::BeginMessage(address) << osc::int32(outputId);
            write(measure);
            measure << osc::EndMessage;
            size = static_cast<long>(measure.Size());
        } catch (const osc::Exception&) {
        }
        warnOversized(address, size);
    }
    void warnOversized(const char* address, long size) const;

    std::array<char, kBufferSize> buffer {};
    std::shared_ptr<osc::OutboundPacketStream> stream;
    std::shared_ptr<UdpAcknowledgedTransmitSocket> socket;
    bool connected = false;
    std::string hostName;
    int portNumber = 0;
};
