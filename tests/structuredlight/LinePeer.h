#pragma once

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <thread>

// A TCP device on 127.0.0.1 on its own thread: takes connections one after another, answers every
// received line ending in LF with `reply` (when not empty) and records the bytes of each connection.
// Every wait is bounded, so a test that never connects ends in time.
class LinePeer
{
public:
    explicit LinePeer(QByteArray reply = "OK\r\n");
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    quint16 port() const { return listenPort; }
    // All bytes received so far, connections joined in order.
    QByteArray received() const;
    int connections() const { return accepted; }
    // received() once it holds at least count bytes, or after 2 s.
    QByteArray waitFor(int count) const;

private:
    void serve();

    QByteArray reply;
    int listenFd = -1;
    quint16 listenPort = 0;
    std::atomic<bool> stop { false };
    std::atomic<int> accepted { 0 };
    mutable std::mutex lock;
    QByteArray bytes;
    std::thread thread;
};

// A port on 127.0.0.1 that nothing listens on.
quint16 deadPort();
