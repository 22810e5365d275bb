#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <memory>

// The stand-in render client (tests/fixtures/renderclient) as a child process on one loopback
// address, with its dump folder decoded by tests/output/wiredecode.py. Every wait is bounded.
class RenderClientStandIn
{
public:
    struct Options
    {
        QString host = QStringLiteral("127.0.0.1");
        quint16 syncPort = 0; // 0: no display-sync answers
        int delayMs = 0;
        QString answer = QStringLiteral("bufferSwap"); // or "bs", or "arg" (with an argument)
        int oscPort = 0; // 0: ephemeral
    };

    explicit RenderClientStandIn(const Options& options);
    RenderClientStandIn();
    ~RenderClientStandIn();
    RenderClientStandIn(const RenderClientStandIn&) = delete;
    RenderClientStandIn& operator=(const RenderClientStandIn&) = delete;

    bool started() const { return oscPort > 0; }
    int fileCount(const char* kind) const;
    // Waits until the kind ("osc", "binary", "tcp") holds `count` dumped files.
    bool waitForFiles(const char* kind, int count, int timeoutMs = 10000) const;
    // A marker datagram after everything sent so far on the kind's port ("osc" or "binary"); once it is
    // dumped, everything sent before it from this computer has arrived.
    bool fence(const char* kind) const;
    // The decoded dump; entries of a kind from index `from` on, markers left out.
    QJsonObject decode() const;
    QJsonArray entries(const char* kind, int from = 0) const;

    QString host;
    int oscPort = 0;
    int tcpPort = 0;
    int binaryPort = 0;
    QString dump;

private:
    std::unique_ptr<QProcess> process;
};
