/*
 * Runs a Python FTP server as a child process and watches it through the files it writes. The
 * constructor learns the ports from the lines the script prints; log() and stored() read the
 * temporary folder afresh on each call. A port left at 0 means that no usable start was seen.
 */
#include "tests/exporters/FtpStandIn.h"

#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

FtpStandIn::FtpStandIn(const QStringList& options)
    : folder(makeTempDir())
{
    QDir().mkpath(folder + "/root");
    process.start(pythonProgram(),
        QStringList { SOREL_TEST_FIXTURES_DIR "/ftpserver/ftpserver.py", "--root", folder + "/root", "--log",
            folder + "/log.txt" }
            + options);
    if (!process.waitForStarted(10000))
        return;
    // The FTP port comes first, then one line per receiver: two "--osc-port" options mean three
    // lines, of which the first moves to port.
    const int receivers = options.count(QStringLiteral("--osc-port"));
    QElapsedTimer clock;
    clock.start();
    while (int(oscPorts.size()) < receivers + 1 && clock.elapsed() < 10000) {
        // Lines already buffered are taken first, since waitForReadyRead() only returns for new
        // data.
        if (!process.canReadLine() && !process.waitForReadyRead(500))
            continue;
        while (process.canReadLine())
            oscPorts.push_back(process.readLine().trimmed().toInt());
    }
    if (!oscPorts.empty()) {
        port = oscPorts.front();
        oscPorts.erase(oscPorts.begin());
    }
}

FtpStandIn::~FtpStandIn()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(5000))
        process.kill();
    // The folder is removed only after this wait, so that a killed process has gone before its
    // files do.
    process.waitForFinished(5000);
    QDir(folder).removeRecursively();
}

QStringList FtpStandIn::log() const
{
    QStringList lines = QString::fromLatin1(fileBytes(folder + "/log.txt")).split("\n");
    lines.removeAll(QString());
    return lines;
}

bool FtpStandIn::waitForLines(const QString& prefix, int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int found = 0;
        for (const QString& line : log())
            found += line.startsWith(prefix) ? 1 : 0;
        if (found >= count)
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        // Keeps this thread's event loop running, so a transfer driven from it can go on during
        // the wait.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QByteArray FtpStandIn::stored(const QString& path) const
{
    return fileBytes(folder + "/root/" + path);
}
