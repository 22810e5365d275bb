/*
 * Packs a picture as PNG into a length-prefixed frame and delivers it over a TCP connection opened
 * for that frame alone. The steps are separate so that one encoded PNG can serve several outputs:
 * encodePng once, build once, then setOutputId and send for each output. A failed encoding travels
 * on as an empty byte array, which build turns into a frame without data.
 */
#include "core/output/PictureFrame.h"

#include "core/output/PavrinBinaryInterface.h"
#include "core/output/UdpAcknowledgedTransmitSocket.h"
#include "core/project/Logging.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

namespace {

void putBigEndian32(char* at, quint32 value)
{
    // Shifts by 24, 16, 8 and 0, so 0x01020304 is stored as 01 02 03 04. The caller provides four
    // writable bytes.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>(value >> (24 - 8 * i));
}

} // namespace

QByteArray PictureFrame::encodePng(const QImage& picture)
{
    QByteArray png;
    if (picture.isNull()) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("A null picture has no PNG; its frame carries no data");
        return png;
    }
    QBuffer device(&png);
    device.open(QIODevice::WriteOnly);
    if (!picture.save(&device, "PNG")) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("Cannot encode a %1 x %2 picture as PNG; its frame carries no data")
                   .arg(picture.width())
                   .arg(picture.height());
        // Drops whatever the writer produced before it failed, so that no truncated PNG gets into
        // a frame.
        png.clear();
    }
    return png;
}

QByteArray PictureFrame::build(const QByteArray& png, int outputId)
{
    // Written by hand rather than through QDataStream, which gives a null byte array the length
    // 0xFFFFFFFF where the client expects n = 0.
    const quint32 n = static_cast<quint32>(png.size());
    // Filled with zeros, which is why the 32-byte block at offsets 22 to 53 is never written
    // below.
    QByteArray frame(kHeaderSize + png.size(), '\0');
    char* d = frame.data();
    // The total counts the whole frame, this field included: a PNG of 1000 bytes gives 1058,
    // stored as 22 04 00 00.
    qToLittleEndian(static_cast<quint32>(kHeaderSize) + n, d);
    putBigEndian32(d + 4, static_cast<quint32>(outputId));
    putBigEndian32(d + 8, 1);
    putBigEndian32(d + 12, n);
    // The sum covers the PNG bytes alone, so changing the output id later does not invalidate it.
    qToBigEndian(PavrinBinaryInterface::checksum(png.constData(), static_cast<size_t>(png.size())), d + 16);
    putBigEndian32(d + 18, 32);
    putBigEndian32(d + 54, n);
    if (n > 0)
        std::memcpy(d + kHeaderSize, png.constData(), n);
    return frame;
}

void PictureFrame::setOutputId(QByteArray& frame, int outputId)
{
    // A frame shorter than the header is left as it is. data() detaches a shared QByteArray, so
    // copies of the frame keep their own id.
    if (frame.size() >= kHeaderSize)
        putBigEndian32(frame.data() + 4, static_cast<quint32>(outputId));
}

bool PictureFrame::send(const std::string& host, quint16 port, const QByteArray& frame, int outputId)
{
    std::uint32_t address = 0;
    if (!UdpAcknowledgedTransmitSocket::resolveRenderClient(host, outputId, address))
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), port);
    // connectToHost only starts connecting; the frame is queued in the socket and goes out while
    // the loop below waits.
    socket.write(frame);
    QElapsedTimer clock;
    clock.start();
    // One waitForBytesWritten hands over only what fits into the socket buffer; a large frame needs
    // the loop, and a refused or reset connection leaves it at once.
    while (socket.bytesToWrite() > 0 && socket.state() != QAbstractSocket::UnconnectedState) {
        // All passes share one time budget, and connecting counts against it; resolving the host
        // came before the clock started.
        const qint64 left = kWriteTimeoutMs - clock.elapsed();
        if (left <= 0 || !socket.waitForBytesWritten(static_cast<int>(left))) {
            // A wait that fails while the connection is still being set up is tried again until
            // the time is up. Failure on an established or closed connection ends the loop.
            if (socket.state() != QAbstractSocket::ConnectedState
                && socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < kWriteTimeoutMs)
                continue;
            break;
        }
    }
    const qint64 unwritten = socket.bytesToWrite();
    // An empty queue is not proof enough, because a write to a socket that has already failed
    // queues nothing either. The connection must still stand.
    const bool whole = unwritten == 0 && socket.error() != QAbstractSocket::ConnectionRefusedError
        && socket.state() == QAbstractSocket::ConnectedState;
    if (!whole) {
        // Once the connection is gone the queue length says nothing reliable, so the whole frame
        // is reported as not written.
        qCWarning(lcOutput).noquote()
            << QStringLiteral("Picture for output %1 to %2:%3: %4 of %5 bytes not written (%6)")
                   .arg(outputId)
                   .arg(QString::fromStdString(host))
                   .arg(port)
                   .arg(socket.state() == QAbstractSocket::ConnectedState ? unwritten : frame.size())
                   .arg(frame.size())
                   .arg(socket.errorString());
    }
    // Everything written is with the operating system, which delivers it after the close; a partial
    // frame is abandoned.
    if (whole)
        socket.disconnectFromHost();
    else
        socket.abort();
    return whole;
}
