#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

// The FTP stand-in (tests/fixtures/ftpserver) on 127.0.0.1, started with the fixture's options; with
// "--osc-port" options it also receives OSC datagrams. Stopped and its folder removed on destruction.
class FtpStandIn
{
public:
    explicit FtpStandIn(const QStringList& options = {});
    ~FtpStandIn();
    FtpStandIn(const FtpStandIn&) = delete;
    FtpStandIn& operator=(const FtpStandIn&) = delete;

    // The log: command lines, "FILE <path>" and "OSC <port> <hex>", in arrival order.
    QStringList log() const;
    // Waits up to timeoutMs for count log lines starting with prefix; true when they arrived.
    bool waitForLines(const QString& prefix, int count, int timeoutMs = 15000) const;
    QByteArray stored(const QString& path) const;

    int port = 0;
    // The bound OSC ports, in the order of the options.
    std::vector<int> oscPorts;
    QString folder;

private:
    QProcess process;
};
