#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Peers on 127.0.0.1 that stand in for devices, each on a thread of its own (the outputs block the
// test's thread while they wait) and recording the raw bytes they receive.

// A TCP command port. Per connection it records every byte; it answers each chunk it reads at once,
// after a delay, never, or closes the connection as soon as it is accepted.
class TcpPeer
{
public:
    enum class Mode { Answer, Late, Never, Close };
    explicit TcpPeer(
        Mode mode, int delayMs = 0, QByteArray answer = QByteArrayLiteral("{\"result\":true}\n"));
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    quint16 port() const { return listenPort; }
    int connections() const;
    // The bytes of each connection, in order of acceptance.
    std::vector<QByteArray> received() const;
    // All bytes of all connections, joined.
    QByteArray all() const;

private:
    void serve();

    Mode mode;
    int delayMs;
    QByteArray answer;
    int listenFd = -1;
    quint16 listenPort = 0;
    std::atomic<bool> stop { false };
    mutable std::mutex mutex;
    std::vector<QByteArray> streams;
    std::thread thread;
};

// A listener whose accept queue is full and never served, so a new connection to it never
// completes: the connect wait is all a client gets.
class FullBacklogListener
{
public:
    FullBacklogListener();
    ~FullBacklogListener();
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    quint16 port() const { return listenPort; }

private:
    int listenFd = -1;
    quint16 listenPort = 0;
    std::vector<int> fillers;
};

// An HTTP/1.1 responder: reads one request per connection, waits the delay, answers with the status
// and closes.
class HttpPeer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray headers; // the raw header lines
        QByteArray contentType;
        QByteArray body;
    };
    // The status code text of the answer to a request, sent as it is ("20" too); empty: the connection
    // is closed without an answer. Called on the peer's thread.
    using Status = std::function<QByteArray(const Request&)>;

    explicit HttpPeer(int status = 200, int delayMs = 0);
    explicit HttpPeer(Status status, int delayMs = 0);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    quint16 port() const { return listenPort; }
    std::vector<Request> requests() const;

private:
    void serve();

    Status status;
    int delayMs;
    int listenFd = -1;
    quint16 listenPort = 0;
    std::atomic<bool> stop { false };
    mutable std::mutex mutex;
    std::vector<Request> recorded;
    std::thread thread;
};
