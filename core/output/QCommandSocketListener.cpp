#include "core/output/QCommandSocketListener.h"

#include "core/project/Logging.h"

#include <ip/IpEndpointName.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kBundleHeaderSize = 16; // "#bundle\0" and the time tag
// Deeper nesting than any sender uses; the bound keeps the parser's recursion short.
constexpr int kMaxBundleDepth = 32;

std::uint32_t bigEndian32(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

bool isBundle(const char* data, int size)
{
    return size > 0 && data[0] == '#';
}

// The end of the OSC string that starts at `at` (a multiple of four from the message start), its
// terminator and zero padding included; null when these do not lie within [at, end). The parser
// looks for the string's end only at the last byte of each group of four, so a padding byte that is
// not zero would send it past the end.
const char* paddedStringEnd(const char* at, const char* end)
{
    if (at >= end)
        return nullptr;
    const auto* zero = static_cast<const char*>(std::memchr(at, '\0', size_t(end - at)));
    if (!zero)
        return nullptr;
    const std::ptrdiff_t padded = (zero - at + 1 + 3) / 4 * 4;
    if (padded > end - at)
        return nullptr;
    for (const char* p = zero; p < at + padded; ++p)
        if (*p != '\0')
            return nullptr;
    return at + padded;
}

// Whether the parser can read the message without leaving its bytes: the address, the type tags
// and every argument the tags announce lie within them, a blob's size included.
bool wellFormedMessage(const char* data, int size)
{
    if (size <= 0 || size % 4 != 0)
        return false;
    const char* end = data + size;
    const char* tags = paddedStringEnd(data, end);
    if (!tags)
        return false;
    if (tags == end)
        return true; // an address alone, without type tags
    if (*tags != ',')
        return false;
    const char* argument = paddedStringEnd(tags, end);
    if (!argument)
        return false;
    for (const char* tag = tags + 1; *tag != '\0'; ++tag) {
        std::int64_t length = 0;
        switch (*tag) {
        case osc::TRUE_TYPE_TAG:
        case osc::FALSE_TYPE_TAG:
        case osc::NIL_TYPE_TAG:
        case osc::INFINITUM_TYPE_TAG:
        case osc::ARRAY_BEGIN_TYPE_TAG:
        case osc::ARRAY_END_TYPE_TAG:
            break;
        case osc::INT32_TYPE_TAG:
        case osc::FLOAT_TYPE_TAG:
        case osc::CHAR_TYPE_TAG:
        case osc::RGBA_COLOR_TYPE_TAG:
        case osc::MIDI_MESSAGE_TYPE_TAG:
            length = 4;
            break;
        case osc::INT64_TYPE_TAG:
        case osc::TIME_TAG_TYPE_TAG:
        case osc::DOUBLE_TYPE_TAG:
            length = 8;
            break;
        case osc::STRING_TYPE_TAG:
        case osc::SYMBOL_TYPE_TAG:
            argument = paddedStringEnd(argument, end);
            if (!argument)
                return false;
            break;
        case osc::BLOB_TYPE_TAG:
            if (end - argument < 4)
                return false;
            // In 64 bits: the parser's own rounding of a size near 2^32 wraps to a short blob.
            length = 4 + (std::int64_t(bigEndian32(argument)) + 3) / 4 * 4;
            break;
        default:
            return false;
        }
        if (length > end - argument)
            return false;
        argument += length;
    }
    return true;
}

bool wellFormedBundle(const char* data, int size, int depth)
{
    if (depth > kMaxBundleDepth || size < kBundleHeaderSize || std::memcmp(data, "#bundle\0", 8) != 0)
        return false;
    int at = kBundleHeaderSize;
    while (at < size) {
        if (size - at < 4)
            return false;
        const auto elementSize = static_cast<std::int32_t>(bigEndian32(data + at));
        at += 4;
        if (elementSize <= 0 || elementSize % 4 != 0 || elementSize > size - at)
            return false;
        if (isBundle(data + at, elementSize) ? !wellFormedBundle(data + at, elementSize, depth + 1)
                                             : !wellFormedMessage(data + at, elementSize))
            return false;
        at += elementSize;
    }
    return true;
}

} // namespace

QCommandSocketListener::QCommandSocketListener(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<KestrelCommand>("KestrelCommand");
}

bool QCommandSocketListener::isWellFormedPacket(const char* data, int size)
{
    if (!data || size <= 0 || size % 4 != 0)
        return false;
    return isBundle(data, size) ? wellFormedBundle(data, size, 0) : wellFormedMessage(data, size);
}

void QCommandSocketListener::ProcessPacket(char* data, int size, const QString& sender)
{
    try {
        if (!isWellFormedPacket(data, size))
            throw osc::MalformedPacketException();
        listener.ProcessPacket(data, size, IpEndpointName());
    } catch (const std::exception&) {
        // Excess arguments are settled inside the message handler; what arrives here is a datagram
        // the parser cannot read.
        listener.command.command = "error";
        reportMalformed(sender, size);
    }
    emit oscCmdReceived(listener.command);
}

void QCommandSocketListener::reportMalformed(const QString& sender, int size)
{
    if (reportedSenders.contains(sender))
        return;
    reportedSenders.insert(sender);
    const QString from = sender.isEmpty() ? QString() : QStringLiteral(" from %1").arg(sender);
    qCWarning(lcOutput).noquote() << QStringLiteral(
        "Display sync%1: malformed OSC datagram of %2 bytes read as an error; further ones "
        "from this sender are not reported")
                                         .arg(from)
                                         .arg(size);
}
