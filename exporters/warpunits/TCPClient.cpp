/*
 * Runs a device exchange over one socket: Open connects, SendData and the read functions transfer,
 * Close ends it. All of them share socketFd, where a negative value means no connection and makes
 * transfers return at once. Open has to succeed before the others do anything, and it closes a
 * socket left from an earlier call.
 */
#include "exporters/warpunits/TCPClient.h"

#include "core/project/Helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

TCPClient::TCPClient() = default;

TCPClient::~TCPClient()
{
    Close();
}

bool TCPClient::Open(std::string host_, int port_)
{
    host = std::move(host_);
    port = port_;
    if (socketFd >= 0)
        Close();
    address = sockaddr_in {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The address is parsed before a socket exists, so a bad one has nothing to close.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return false;
    socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socketFd < 0)
        return false;
    // Connect without blocking so that the wait is ours, then go back to blocking transfers.
    const int flags = ::fcntl(socketFd, F_GETFL, 0);
    ::fcntl(socketFd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (result != 0 && errno == EINPROGRESS) {
        pollfd p { socketFd, POLLOUT, 0 };
        // Failure is assumed until proven otherwise, which covers a poll that times out or fails.
        result = -1;
        if (::poll(&p, 1, timeout) > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            // A refused connection wakes poll just like an accepted one; the pending socket error
            // tells them apart.
            if (::getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                result = 0;
        }
    }
    if (result != 0) {
        Close();
        return false;
    }
    ::fcntl(socketFd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool TCPClient::Close()
{
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = -1;
    return true;
}

// The receives "O" and "K\r" give "OK" and 2. A lone carriage return gives 0, the same number as a
// failure.
int TCPClient::ReadData(std::string& data, int size)
{
    data.clear();
    if (socketFd < 0 || size <= 0)
        return 0;
    std::vector<char> buffer(static_cast<size_t>(size));
    for (;;) {
        const ssize_t n = ::recv(socketFd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return 0;
        const char* end = static_cast<const char*>(std::memchr(buffer.data(), 0, static_cast<size_t>(n)));
        data.append(buffer.data(), end ? static_cast<size_t>(end - buffer.data()) : static_cast<size_t>(n));
        if (!data.empty() && data.back() == '\r') {
            data.pop_back();
            return static_cast<int>(data.size());
        }
    }
}

std::vector<std::string> TCPClient::ReadData(int seconds)
{
    return ReadLines(seconds * 1000);
}

std::vector<std::string> TCPClient::ReadLines(int milliseconds)
{
    if (socketFd < 0)
        return {};
    milliseconds = std::max(milliseconds, 1);
    // 1500 ms become 1 s and 500000 µs.
    timeval wait { milliseconds / 1000, (milliseconds % 1000) * 1000 };
    ::setsockopt(socketFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::vector<char> buffer(65535);
    // One receive only: lines that arrive later stay for the next read.
    const ssize_t n = ::recv(socketFd, buffer.data(), buffer.size(), 0);
    if (n <= 0)
        return {};
    // The received bytes carry no terminator, so the length is bounded by n and ends earlier at a
    // zero byte.
    const std::string text(buffer.data(), ::strnlen(buffer.data(), static_cast<size_t>(n)));
    return regexSplit(text, "\\r\\n");
}

int TCPClient::SendData(std::string data)
{
    if (socketFd < 0)
        return -1;
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(socketFd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // A signal before any byte was sent is no failure; the same rest is sent again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        sent += static_cast<size_t>(n);
    }
    return static_cast<int>(sent);
}
