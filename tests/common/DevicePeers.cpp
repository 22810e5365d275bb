/*
 * Loopback servers that run inside the test process and play the far end of a connection. Each
 * constructor opens its listening socket before it returns, so port() can be used at once. The
 * command and HTTP peers then run serve() on their own thread, which appends what arrives to a
 * vector guarded by the mutex, while the test's thread reads copies through the accessors. Their
 * destructors raise stop, join the thread and close the listening socket last, because serve()
 * uses it until it ends. The full-backlog listener has no thread and works just by keeping sockets
 * open.
 */
#include "tests/common/DevicePeers.h"

#include <QList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Binding to port 0 lets the system pick a free port, so peers in parallel runs do not collide;
// getsockname then reads the choice back into `port`. The caller owns the returned descriptor and
// closes it.
int listenOnLoopback(int backlog, quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, backlog);
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Waits at most timeoutMs. A hang-up or socket error also counts as readable, so the read that
// follows must handle a result of 0 or less.
bool readable(int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

TcpPeer::TcpPeer(Mode mode, int delayMs, QByteArray answer)
    : mode(mode)
    , delayMs(delayMs)
    , answer(std::move(answer))
{
    listenFd = listenOnLoopback(16, listenPort);
    // Started last, since serve() uses the listening socket. A client that connects before the
    // thread runs waits in the backlog.
    thread = std::thread([this] { serve(); });
}

TcpPeer::~TcpPeer()
{
    stop = true;
    thread.join();
    ::close(listenFd);
}

int TcpPeer::connections() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(streams.size());
}

std::vector<QByteArray> TcpPeer::received() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return streams;
}

QByteArray TcpPeer::all() const
{
    QByteArray joined;
    // received() takes the mutex itself and returns a copy. Locking here as well would deadlock,
    // as the mutex is not recursive.
    for (const QByteArray& stream : received())
        joined += stream;
    return joined;
}

void TcpPeer::serve()
{
    struct Client
    {
        int fd;
        size_t index;
        // One entry for each chunk read in Late mode. The delay is constant, so the entries are in
        // time order and the front one is due first.
        std::vector<Clock::time_point> dueAnswers;
    };
    std::vector<Client> clients;
    while (!stop) {
        std::vector<pollfd> polled { { listenFd, POLLIN, 0 } };
        for (const Client& c : clients)
            polled.push_back({ c.fd, POLLIN, 0 });
        ::poll(polled.data(), polled.size(), 5);
        // A client accepted below was not polled this turn: it has no entry in polled until the next.
        const size_t polledClients = clients.size();
        if (polled[0].revents & POLLIN) {
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(mutex);
                // The stream is added before the mode is looked at, so connections() also counts
                // those that Close mode drops at once.
                streams.emplace_back();
                if (mode == Mode::Close)
                    ::close(fd);
                else
                    clients.push_back({ fd, streams.size() - 1, {} });
            }
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            // Entry 0 of polled is the listener, so client i is found at i + 1.
            if (i < polledClients && (polled[i + 1].revents & (POLLIN | POLLHUP))) {
                char buffer[65536];
                const ssize_t n = ::read(c.fd, buffer, sizeof(buffer));
                if (n <= 0) {
                    ::close(c.fd);
                    // Marked here and erased after the loop: erasing now would shift the later
                    // clients away from their entries in polled.
                    c.fd = -1;
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    streams[c.index].append(buffer, static_cast<int>(n));
                }
                if (mode == Mode::Answer)
                    ::send(c.fd, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
                else if (mode == Mode::Late)
                    c.dueAnswers.push_back(Clock::now() + std::chrono::milliseconds(delayMs));
            }
            // With a delay of 300 ms, chunks read at 0 and 100 ms are answered at about 300 and
            // 400 ms; the 5 ms poll timeout brings the loop back here even when no data arrives.
            // MSG_NOSIGNAL keeps a client that has already gone from ending the test process with
            // SIGPIPE.
            while (c.fd >= 0 && !c.dueAnswers.empty() && c.dueAnswers.front() <= Clock::now()) {
                ::send(c.fd, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
                c.dueAnswers.erase(c.dueAnswers.begin());
            }
        }
        clients.erase(
            std::remove_if(clients.begin(), clients.end(), [](const Client& c) { return c.fd < 0; }),
            clients.end());
    }
    for (const Client& c : clients)
        ::close(c.fd);
}

FullBacklogListener::FullBacklogListener()
{
    listenFd = listenOnLoopback(0, listenPort);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listenPort);
    // Fill the queue; connections beyond it see their handshake ignored.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect that finds the queue full would otherwise hold up the
        // constructor. The sockets stay open in fillers, since closing them would give up their
        // hold on the queue.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        fillers.push_back(fd);
    }
    // Gives the pending handshakes time to settle before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

FullBacklogListener::~FullBacklogListener()
{
    for (int fd : fillers)
        ::close(fd);
    ::close(listenFd);
}

// The number becomes text once and is captured by value, since the function outlives this
// constructor.
HttpPeer::HttpPeer(int status, int delayMs)
    : HttpPeer([code = QByteArray::number(status)](const Request&) { return code; }, delayMs)
{
}

HttpPeer::HttpPeer(Status status, int delayMs)
    : status(std::move(status))
    , delayMs(delayMs)
{
    listenFd = listenOnLoopback(16, listenPort);
    thread = std::thread([this] { serve(); });
}

HttpPeer::~HttpPeer()
{
    stop = true;
    thread.join();
    ::close(listenFd);
}

std::vector<HttpPeer::Request> HttpPeer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

void HttpPeer::serve()
{
    while (!stop) {
        if (!readable(listenFd, 5))
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        QByteArray data;
        int headerEnd = -1;
        int contentLength = 0;
        bool open = true;
        // Connections are served one after another, so a client that never finishes its request
        // holds up the next one for at most ten seconds.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (open && !stop && Clock::now() < deadline) {
            // Complete once the header, its four-byte terminator and the announced body are in: a
            // header end at 100 and a length of 20 need 124 bytes. Without a Content-Length the
            // request ends with its header.
            if (headerEnd >= 0 && data.size() >= headerEnd + 4 + contentLength)
                break;
            if (!readable(fd, 5))
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n <= 0) {
                open = false;
                break;
            }
            data.append(buffer, static_cast<int>(n));
            if (headerEnd < 0) {
                headerEnd = data.indexOf("\r\n\r\n");
                if (headerEnd >= 0) {
                    // Splitting at the line feed leaves a carriage return on each line, which
                    // trimmed() removes. A length that is not a number becomes 0.
                    for (const QByteArray& line : data.left(headerEnd).split('\n')) {
                        const QByteArray trimmed = line.trimmed();
                        if (trimmed.toLower().startsWith("content-length:"))
                            contentLength = trimmed.mid(15).trimmed().toInt();
                    }
                }
            }
        }
        // Recorded even when the header never became complete; its fields are then empty. value()
        // likewise yields an empty text for a missing part of the request line.
        Request request;
        if (headerEnd >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            request.headers = data.left(headerEnd);
            for (const QByteArray& line : lines) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.toLower().startsWith("content-type:"))
                    request.contentType = trimmed.mid(13).trimmed();
            }
            request.body = data.mid(headerEnd + 4);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Stored before the delay and the answer, so a client that has its answer will find
            // the request in requests().
            recorded.push_back(request);
        }
        // Slept in short slices so that the destructor does not have to wait out a long delay.
        const auto answerAt = Clock::now() + std::chrono::milliseconds(delayMs);
        while (!stop && Clock::now() < answerAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Called after the lock is released, so the function may itself call requests().
        const QByteArray code = status(request);
        if (code.isEmpty()) {
            ::close(fd);
            continue;
        }
        const QByteArray body = QByteArrayLiteral("{\"ok\":true}");
        const QByteArray response = "HTTP/1.1 " + code
            + " Status\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\nContent-Type: application/json\r\n\r\n" + body;
        ::send(fd, response.constData(), static_cast<size_t>(response.size()), MSG_NOSIGNAL);
        ::close(fd);
    }
}
