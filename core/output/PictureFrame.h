#pragma once

#include <QByteArray>
#include <QImage>

#include <string>

// The frame in which a render client receives one picture over TCP: a little-endian total length,
// then big-endian output id, 1, PNG size n, the PNG's CRC-16/CCITT-FALSE, a 32-byte zero block and the
// PNG, each of the last two behind its 32-bit length. A picture is encoded once; frames for several
// outputs differ only in bytes 4-7 (setOutputId).
class PictureFrame
{
public:
    static constexpr int kHeaderSize = 58;
    static constexpr int kWriteTimeoutMs = 30000;

    // Qt's PNG writer at its default quality; empty, with a warning, for a null picture.
    static QByteArray encodePng(const QImage& picture);
    // The frame of encoded PNG bytes. An empty PNG gives the 58-byte frame with n 0, checksum 0xFFFF.
    static QByteArray build(const QByteArray& png, int outputId);
    static void setOutputId(QByteArray& frame, int outputId);

    // Writes the frame on a connection of its own to (host, port) and closes it. Waits until every
    // byte is with the operating system or kWriteTimeoutMs passed; a refused or broken connection ends
    // the wait at once. False, with a warning naming host, port and the bytes not written, when the
    // frame did not go out whole.
    static bool send(const std::string& host, quint16 port, const QByteArray& frame, int outputId);
};
