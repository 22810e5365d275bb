#pragma once

#include <ip/UdpSocket.h>

#include <cstdint>
#include <memory>
#include <string>

// An IPv4 datagram socket connected to one render client: each Send is one datagram to it. Nothing is
// read back and no acknowledgement is awaited; the destructor closes the socket.
class UdpAcknowledgedTransmitSocket : public UdpSocket
{
public:
    // Opens the socket; throws std::runtime_error "unable to create udp socket\n" when it cannot.
    UdpAcknowledgedTransmitSocket();

    // The first IPv4 address of a host name or dotted address, in host byte order. False for a name
    // that does not resolve and for 0.0.0.0: sending there would reach this computer instead.
    static bool resolve(const std::string& host, std::uint32_t& address);

    // resolve, with a warning naming host and output id when the host does not resolve.
    static bool resolveRenderClient(const std::string& host, int outputId, std::uint32_t& address);

    // A socket connected to (host, port), or null with a warning naming host, port and output id when
    // the host does not resolve or the socket cannot be opened or connected.
    static std::shared_ptr<UdpAcknowledgedTransmitSocket> open(
        const std::string& host, int port, int outputId);
};
