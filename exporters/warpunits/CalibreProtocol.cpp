/*
 * Speaks a binary request and reply protocol over a connected TCP socket and builds a file upload
 * on top of it. The command functions put their parameters into a Frame on the stack, and
 * exchange() completes the head, sends the frame and waits for the reply, so one request is
 * outstanding at a time. Zero means success; local failures give 1, so callers need only test for
 * non-zero. The socket is passed by reference because a failed send closes it and sets it to -1,
 * after which later calls return 1 at once. Callers must not use one socket from two threads, or
 * their frames and replies would mix.
 */
#include "exporters/warpunits/CalibreProtocol.h"

#include "core/project/Logging.h"

#include <QFile>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kHeadBytes = 28;
// Room for the head and the parameters together, which leaves 1472 bytes for a reply's parameters.
constexpr size_t kReplyBytes = 1500;
// Limit for requests that carry names or paths. Longer ones set Frame::overflow and are not sent.
constexpr size_t kMaxNamedParameters = 2048;
// Together with the 21 bytes of fixed parameters in FSPFileOpr(), a full block makes 16384 bytes
// of parameters.
constexpr size_t kMaxWriteData = 16363;

// Selects the exact parameter length exchange() accepts: 1 byte for a status, 5 for a status
// followed by a 32-bit value.
enum class Reply { Status, StatusAndValue };

// Parameters are assembled behind the head in one buffer, so the frame goes out in one send.
class Frame
{
public:
    // The storage belongs to the caller and must outlive the frame. The capacity includes the
    // head, so it has to be at least kHeadBytes.
    Frame(unsigned char* storage, size_t capacity)
        : bytes(storage)
        , capacity(capacity)
    {
    }
    void u8(unsigned char value)
    {
        // Overflow is remembered instead of reported, so callers can append without checking and
        // exchange() refuses the frame once at the end.
        if (length + 1 > capacity) {
            overflow = true;
            return;
        }
        bytes[length++] = value;
    }
    void u32(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            u8(static_cast<unsigned char>(value >> shift));
    }
    void raw(const unsigned char* data, size_t count)
    {
        if (length + count > capacity) {
            overflow = true;
            return;
        }
        // An empty block may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (count)
            std::memcpy(bytes + length, data, count);
        length += count;
    }
    // Length (characters + 1), the characters, a zero; an absent text is the empty one.
    void text(const char* value)
    {
        // "D:" is written as 00 00 00 03 44 3A 00: the length counts the closing zero.
        const size_t n = value ? std::strlen(value) : 0;
        u32(static_cast<uint32_t>(n + 1));
        raw(reinterpret_cast<const unsigned char*>(value ? value : ""), n);
        u8(0);
    }
    // Fills in the head for the parameters written so far.
    void finish(uint16_t command)
    {
        // Must run after the last parameter, because both length fields in the head are derived
        // from the bytes written so far.
        const uint32_t parameters = static_cast<uint32_t>(length - kHeadBytes);
        unsigned char* h = bytes;
        std::memset(h, 0, kHeadBytes);
        h[0] = 0x54, h[1] = 0x50, h[2] = 0x01;
        // Counts the bytes from offset 16 on: the last 12 of the head plus the parameters. A
        // request with one 32-bit value has 16 here and 4 at offset 24.
        put32(h + 8, 12 + parameters);
        h[16] = 0x50, h[17] = 0x46;
        h[18] = static_cast<unsigned char>(command >> 8), h[19] = static_cast<unsigned char>(command);
        put32(h + 24, parameters);
    }
    static void put32(unsigned char* at, uint32_t value)
    {
        at[0] = static_cast<unsigned char>(value >> 24), at[1] = static_cast<unsigned char>(value >> 16);
        at[2] = static_cast<unsigned char>(value >> 8), at[3] = static_cast<unsigned char>(value);
    }

    unsigned char* bytes;
    size_t capacity;
    // Starts behind the head, so parameters land in their final place and length is also the
    // number of bytes to send.
    size_t length = kHeadBytes;
    bool overflow = false;
};

uint32_t get32(const unsigned char* at)
{
    // Reverse of put32(). Widening before the shift keeps a top byte of 80 or more from
    // overflowing a signed int.
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}

bool sendAll(int socket, const unsigned char* data, size_t count)
{
    size_t sent = 0;
    while (sent < count) {
        // send() may take only part of the data, so the loop continues from where it stopped.
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(socket, data + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// False on a receive error, a time-out or the peer's close before count bytes.
bool receiveAll(int socket, unsigned char* data, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(socket, data + got, count - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// One request and its reply. A reply is read as its head and then the parameter length it names, so
// a unit that sends a reply in pieces is read whole and the next exchange starts on a frame boundary.
unsigned char exchange(int& socket, Frame& frame, uint16_t command, Reply kind, unsigned* value)
{
    if (socket < 0 || frame.overflow)
        return 1;
    frame.finish(command);
    // Part of the frame may already be out, so the unit could no longer tell where the next one
    // begins. The connection is given up for that reason.
    if (!sendAll(socket, frame.bytes, frame.length)) {
        ::close(socket);
        socket = -1;
        return 1;
    }
    unsigned char reply[kReplyBytes];
    if (!receiveAll(socket, reply, kHeadBytes))
        return 1;
    // The parameter length sits at the same offset as in a request. It is checked against the
    // buffer before it is used as a read size.
    const uint32_t parameters = get32(reply + 24);
    if (parameters == 0 || parameters > kReplyBytes - kHeadBytes)
        return 1;
    if (!receiveAll(socket, reply + kHeadBytes, parameters))
        return 1;
    const uint32_t expected = kind == Reply::Status ? 1 : 5;
    // Compared only after the parameters have been read, so a reply of unexpected length is still
    // taken off the stream.
    if (parameters != expected)
        return 1;
    // The value follows the status byte and is stored even when the status reports an error.
    // Callers therefore receive it in a local variable and pass it on only for status 0.
    if (kind == Reply::StatusAndValue && value)
        *value = get32(reply + kHeadBytes + 1);
    return reply[kHeadBytes];
}

unsigned char sendValue(int& socket, uint16_t command, unsigned value)
{
    unsigned char storage[kHeadBytes + 4];
    Frame frame(storage, sizeof(storage));
    frame.u32(value);
    return exchange(socket, frame, command, Reply::Status, nullptr);
}

// For commands without parameters: the frame is the 28-byte head alone, with a parameter length of
// 0.
unsigned char sendPlain(int& socket, uint16_t command)
{
    unsigned char storage[kHeadBytes];
    Frame frame(storage, sizeof(storage));
    return exchange(socket, frame, command, Reply::Status, nullptr);
}

} // namespace

unsigned char FSPFileCreate(int& socket, unsigned key, const char* folder, const st_FILE_HEADER* header,
    unsigned creation, unsigned* handle)
{
    if (!header || !header->fileName)
        return 1;
    unsigned char storage[kHeadBytes + kMaxNamedParameters];
    Frame frame(storage, sizeof(storage));
    const size_t nameLength = std::strlen(header->fileName);
    const size_t extraLength = header->extraText ? std::strlen(header->extraText) : 0;
    frame.u32(key);
    frame.text(folder);
    // Size of the file header that follows, without this field: six 32-bit words make 24, and each
    // text adds 5 to its characters. A 12-character name without extra text gives 46.
    frame.u32(static_cast<uint32_t>(34 + nameLength + extraLength));
    frame.u32(header->fileSize);
    frame.raw(header->rawWord1, 4);
    frame.raw(header->rawWord2, 4);
    frame.u32(header->word3);
    frame.u32(0);
    frame.u32(0);
    frame.text(header->fileName);
    frame.text(header->extraText);
    frame.u32(creation);
    unsigned received = 0;
    const unsigned char status = exchange(socket, frame, 0x002B, Reply::StatusAndValue, &received);
    // On failure the caller's handle keeps the value it had.
    if (status == 0 && handle)
        *handle = received;
    return status;
}

unsigned char FSPFileOpr(int& socket, unsigned char operation, unsigned key, unsigned handle, unsigned offset,
    unsigned length, const unsigned char* data)
{
    // Refused before anything is sent. A length of 0 is allowed, with or without data, and
    // FSPFileUpload() depends on that.
    if (length > kMaxWriteData || (length && !data))
        return 1;
    unsigned char storage[kHeadBytes + 21 + kMaxWriteData];
    // The 21 bytes are the operation byte and five 32-bit words. Capacity follows the actual
    // length, so the frame fits exactly.
    Frame frame(storage, kHeadBytes + 21 + length);
    frame.u8(operation);
    frame.u32(key);
    frame.u32(handle);
    frame.u32(offset);
    frame.u32(length);
    frame.u32(length);
    frame.raw(data, length);
    return exchange(socket, frame, 0x002D, Reply::Status, nullptr);
}

unsigned char FSPFileClose(int& socket, unsigned key, unsigned handle)
{
    unsigned char storage[kHeadBytes + 8];
    Frame frame(storage, sizeof(storage));
    frame.u32(key);
    frame.u32(handle);
    return exchange(socket, frame, 0x002C, Reply::Status, nullptr);
}

unsigned char FSPFileDelete(int& socket, const char* path)
{
    unsigned char storage[kHeadBytes + kMaxNamedParameters];
    Frame frame(storage, sizeof(storage));
    frame.text(path);
    return exchange(socket, frame, 0x0024, Reply::Status, nullptr);
}

// The byOsd functions from here on differ in their command numbers. A Set carries one 32-bit
// value, a Save carries none, and each waits for its own status.
unsigned char byOsdUserMapSet(int& socket, unsigned value)
{
    return sendValue(socket, 0x008B, value);
}

unsigned char byOsdUserMapSave(int& socket)
{
    return sendPlain(socket, 0x008C);
}

unsigned char byOsdEdgeBlendCurveTypeSet(int& socket, unsigned value)
{
    return sendValue(socket, 0x0C28, value);
}

unsigned char byOsdEdgeBlendCurveTypeGet(int& socket, unsigned* value)
{
    unsigned char storage[kHeadBytes + 1];
    Frame frame(storage, sizeof(storage));
    // Unlike the other byOsd requests, this one carries a single byte as its parameter.
    frame.u8(0x01);
    unsigned received = 0;
    const unsigned char status = exchange(socket, frame, 0x0C29, Reply::StatusAndValue, &received);
    if (status == 0 && value)
        *value = received;
    return status;
}

unsigned char byOsdEdgeBlendCurveTypeSave(int& socket)
{
    return sendPlain(socket, 0x0C2A);
}

unsigned char byOsdEdgeBlendCustAlphaSet(int& socket, unsigned value)
{
    return sendValue(socket, 0x0D16, value);
}

unsigned char byOsdEdgeBlendCustAlphaSave(int& socket)
{
    return sendPlain(socket, 0x0D18);
}

unsigned char byOsdEdgeBlendCustBLUSet(int& socket, unsigned value)
{
    return sendValue(socket, 0x0D19, value);
}

unsigned char byOsdEdgeBlendCustBLUSave(int& socket)
{
    return sendPlain(socket, 0x0D1B);
}

unsigned char byOsdEdgeBlendWarpSet(int& socket, unsigned value)
{
    return sendValue(socket, 0x0D1C, value);
}

unsigned char byOsdEdgeBlendWarpSave(int& socket)
{
    return sendPlain(socket, 0x0D1E);
}

// Replaces a remote file: delete, create, write in chunks, close. It returns true only if the unit
// accepted every step from the create on. The commands use one connection in turn, so the call
// blocks until the last reply.
bool FSPFileUpload(
    int& socket, const QString& localPath, const QString& remoteFolder, const QString& remoteName)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        sorel::writeStandardOutput(QStringLiteral("Could not open file for reading.\r"));
        return false;
    }
    // Named variables, because the requests and header.fileName take raw pointers into these
    // arrays, which must stay valid until the file has been created.
    const QByteArray folder = remoteFolder.toLocal8Bit();
    const QByteArray name = remoteName.toLocal8Bit();
    const QByteArray path = (remoteFolder + QLatin1Char('/') + remoteName).toLocal8Bit();
    // A missing file is the normal case, so the delete's answer does not count.
    FSPFileDelete(socket, path.constData());

    st_FILE_HEADER header;
    header.fileSize = static_cast<uint32_t>(file.size());
    const unsigned char word1[4] = { 0x00, 0x01, 0x01, 0x01 };
    const unsigned char word2[4] = { 0x00, 0x00, 0x04, 0x00 };
    std::memcpy(header.rawWord1, word1, 4);
    std::memcpy(header.rawWord2, word2, 4);
    header.word3 = 0xFFFFFFFFu;
    header.fileName = name.constData();
    unsigned handle = 0;
    if (FSPFileCreate(socket, calibre::kFileServiceKey, folder.constData(), &header, 2, &handle) != 0)
        handle = 0;
    // A handle of 0 counts as failure even when the unit reported success, since the writes below
    // need a usable one.
    if (handle == 0) {
        sorel::writeStandardOutput(QStringLiteral("Failed to create Emb file.\r"));
        return false;
    }
    unsigned char chunk[calibre::kChunkBytes];
    unsigned offset = 0;
    // Runs until a read returns less than a full chunk. An empty file, or one whose size is an
    // exact multiple of kChunkBytes, therefore ends with a write of length 0 at the final offset.
    // kChunkBytes must not exceed kMaxWriteData, or FSPFileOpr() refuses the full chunks.
    for (;;) {
        const qint64 count = file.read(reinterpret_cast<char*>(chunk), sizeof(chunk));
        if (count < 0)
            return false;
        if (FSPFileOpr(
                socket, 1, calibre::kFileServiceKey, handle, offset, static_cast<unsigned>(count), chunk)
            != 0)
            return false;
        offset += static_cast<unsigned>(count);
        if (count < calibre::kChunkBytes)
            break;
    }
    file.close();
    // The close is part of the transfer: if the unit answers it with an error, the upload counts
    // as failed although all data was sent.
    return FSPFileClose(socket, calibre::kFileServiceKey, handle) == 0;
}
