/*
 * Looks up a host as an IPv4 address and opens a datagram socket connected to it. open resolves
 * first and creates the socket only on success; either failure is logged and returned as null, so
 * callers test one pointer.
 */
#include "core/output/UdpAcknowledgedTransmitSocket.h"

#include "core/project/Logging.h"

#include <ip/IpEndpointName.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <stdexcept>

UdpAcknowledgedTransmitSocket::UdpAcknowledgedTransmitSocket() = default;

bool UdpAcknowledgedTransmitSocket::resolve(const std::string& host, std::uint32_t& address)
{
    if (host.empty())
        return false;
    addrinfo hints {};
    // Limits the results to IPv4, which the sockaddr_in cast below relies on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address != 0;
}

bool UdpAcknowledgedTransmitSocket::resolveRenderClient(
    const std::string& host, int outputId, std::uint32_t& address)
{
    if (resolve(host, address))
        return true;
    qCWarning(lcOutput).noquote() << QStringLiteral(
        "Render client host \"%1\" of output %2 does not resolve; nothing is sent to it")
                                         .arg(QString::fromStdString(host))
                                         .arg(outputId);
    return false;
}

std::shared_ptr<UdpAcknowledgedTransmitSocket> UdpAcknowledgedTransmitSocket::open(
    const std::string& host, int port, int outputId)
{
    std::uint32_t address = 0;
    if (!resolveRenderClient(host, outputId, address))
        return nullptr;
    // If Connect throws, the shared_ptr already owns the socket and closes it during unwinding.
    try {
        auto socket = std::make_shared<UdpAcknowledgedTransmitSocket>();
        socket->Connect(IpEndpointName(address, port));
        return socket;
    } catch (const std::runtime_error& error) {
        // trimmed() drops the newline that ends the socket error text.
        qCWarning(lcOutput).noquote() << QStringLiteral("Cannot open the socket to %1:%2 of output %3: %4")
                                             .arg(QString::fromStdString(host))
                                             .arg(port)
                                             .arg(outputId)
                                             .arg(QString::fromLatin1(error.what()).trimmed());
        return nullptr;
    }
}
