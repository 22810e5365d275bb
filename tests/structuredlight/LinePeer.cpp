/*
 * Runs a loopback TCP server on a background thread so that a test can inspect what a client sent.
 * The constructor binds and listens before it starts the thread, so a client may connect at once
 * and wait in the backlog. serve() handles one client at a time and appends to bytes under lock,
 * while the test thread copies them out through received() and waitFor().
 */
#include "tests/structuredlight/LinePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listenOnLoopback(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below reads back which one it chose.
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LinePeer::LinePeer(QByteArray reply)
    : reply(std::move(reply))
{
    listenFd = listenOnLoopback(listenPort);
    ::listen(listenFd, 4);
    thread = std::thread([this] { serve(); });
}

LinePeer::~LinePeer()
{
    stop = true;
    // The join must come before the close, because serve() keeps polling listenFd until it sees
    // stop, normally within one 50 ms poll.
    thread.join();
    ::close(listenFd);
}

QByteArray LinePeer::received() const
{
    std::lock_guard<std::mutex> guard(lock);
    return bytes;
}

QByteArray LinePeer::waitFor(int count) const
{
    for (int i = 0; i < 400 && received().size() < count; ++i)
        ::usleep(5000);
    return received();
}

void LinePeer::serve()
{
    while (!stop) {
        pollfd listening { listenFd, POLLIN, 0 };
        if (::poll(&listening, 1, 50) <= 0)
            continue;
        const int client = ::accept(listenFd, nullptr, nullptr);
        if (client < 0)
            continue;
        ++accepted;
        while (!stop) {
            pollfd p { client, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            {
                std::lock_guard<std::mutex> guard(lock);
                bytes.append(buffer, int(n));
            }
            // Only the last byte of the chunk is tested, so an HTTP request that arrives in one
            // read gets one reply, not one per header line.
            if (!reply.isEmpty() && buffer[n - 1] == '\n')
                ::write(client, reply.constData(), size_t(reply.size()));
        }
        ::close(client);
    }
}

quint16 deadPort()
{
    quint16 port = 0;
    const int fd = listenOnLoopback(port);
    ::close(fd); // bound but never listening, then released: connections are refused
    return port;
}
