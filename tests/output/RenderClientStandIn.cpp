#include "tests/output/RenderClientStandIn.h"

#include "tests/common/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QThread>
#include <QUdpSocket>

namespace {

// Relative to the tests folder. The build names it absolutely: __FILE__ can be relative when the
// compiler cache rewrites source paths.
QString fixture(const char* relative)
{
    return QStringLiteral(SOREL_TESTS_DIR "/") + QLatin1String(relative);
}

} // namespace

RenderClientStandIn::RenderClientStandIn()
    : RenderClientStandIn(Options())
{
}

RenderClientStandIn::RenderClientStandIn(const Options& options)
    : host(options.host)
    , dump(makeTempDir())
    , process(std::make_unique<QProcess>())
{
    // Only the error channel goes to the test's own output; standard output stays readable,
    // because the port line comes through it.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { fixture("fixtures/renderclient/renderclient.py"), "--host", options.host,
        "--dump", dump, "--delay-ms", QString::number(options.delayMs), "--answer", options.answer };
    if (options.syncPort)
        arguments << "--sync-port" << QString::number(options.syncPort);
    if (options.oscPort)
        arguments << "--osc-port" << QString::number(options.oscPort);
    // A loaded machine can take many seconds to start the interpreter; the wait stays bounded.
    process->start(pythonProgram(), arguments);
    // Leaving here keeps the ports at 0, which is how started() reports the failure.
    if (!process->waitForStarted(30000) || !process->waitForReadyRead(30000))
        return;
    // The first data may be only part of a line, so it reads on until the newline is there or a
    // wait fails.
    while (!process->canReadLine() && process->waitForReadyRead(30000)) { }
    // Text that is no JSON object gives an empty one, and each port then becomes 0.
    const QJsonObject ports = QJsonDocument::fromJson(process->readLine()).object();
    oscPort = ports.value("osc").toInt();
    tcpPort = ports.value("tcp").toInt();
    binaryPort = ports.value("binary").toInt();
}

RenderClientStandIn::~RenderClientStandIn()
{
    if (process->state() != QProcess::NotRunning) {
        // Closing the child's input comes first; a child still running three seconds later is
        // killed.
        process->closeWriteChannel();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    QDir(dump).removeRecursively();
}

int RenderClientStandIn::fileCount(const char* kind) const
{
    return QDir(dump + "/" + kind).entryList({ QStringLiteral("*.bin") }, QDir::Files).size();
}

// Counts all files of the kind since the start, not just new ones, and more than `count` also
// satisfies it.
bool RenderClientStandIn::waitForFiles(const char* kind, int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (fileCount(kind) < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

bool RenderClientStandIn::fence(const char* kind) const
{
    const bool osc = QLatin1String(kind) == QLatin1String("osc");
    // The lengths are given because the markers hold zero bytes, at which a plain C string would
    // end. OSC pads strings to four bytes: "/fence" fills 8 and the empty type list "," fills 4,
    // 12 in all.
    const QByteArray marker = osc ? QByteArray("/fence\0\0,\0\0\0", 12) : QByteArray("FENCE\0\0\0", 8);
    const int before = fileCount(kind);
    QUdpSocket socket;
    socket.writeDatagram(marker, QHostAddress(host), static_cast<quint16>(osc ? oscPort : binaryPort));
    // Datagrams still queued before the marker are written first: only the marker's own file says
    // that everything sent earlier has arrived.
    const QDir folder(dump + "/" + kind);
    QElapsedTimer clock;
    clock.start();
    // Starting at the old file count skips the markers of earlier fences, which have the same
    // bytes.
    int checked = before;
    for (;;) {
        const QStringList files = folder.entryList({ QStringLiteral("*.bin") }, QDir::Files, QDir::Name);
        for (; checked < files.size(); ++checked) {
            QFile file(folder.filePath(files.at(checked)));
            if (file.open(QIODevice::ReadOnly) && file.readAll() == marker)
                return true;
        }
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(2);
    }
}

QJsonObject RenderClientStandIn::decode() const
{
    QProcess decoder;
    decoder.start(pythonProgram(), { fixture("output/wiredecode.py"), dump });
    if (!decoder.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(decoder.readAllStandardOutput()).object();
}

// `from` counts the raw entries, markers included: with a, marker, b in the dump, from = 2 gives b
// and from = 1 gives b as well.
QJsonArray RenderClientStandIn::entries(const char* kind, int from) const
{
    const QJsonArray all = decode().value(QLatin1String(kind)).toArray();
    QJsonArray result;
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject entry = all.at(i).toObject();
        if (entry.value("address").toString() == QLatin1String("/fence") || entry.value("fence").toBool())
            continue;
        result.append(entry);
    }
    return result;
}
