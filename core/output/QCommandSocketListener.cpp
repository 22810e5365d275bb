#include "core/output/QCommandSocketListener.h"

#include <ip/IpEndpointName.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int kBundleHeaderSize = 16; // "#bundle\0" and the time tag
// Deeper nesting than any sender uses; the bound keeps the parser's recursion short.
constexpr int kMaxBundleDepth = 32;

std::int32_t bigEndian32(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::int32_t>(
        (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3]);
}

bool isBundle(const char* data, int size)
{
    return size > 0 && data[0] == '#';
}

bool wellFormedBundle(const char* data, int size, int depth)
{
    if (depth > kMaxBundleDepth || size < kBundleHeaderSize || std::memcmp(data, "#bundle\0", 8) != 0)
        return false;
    int at = kBundleHeaderSize;
    while (at < size) {
        if (size - at < 4)
            return false;
        const std::int32_t elementSize = bigEndian32(data + at);
        at += 4;
        if (elementSize <= 0 || elementSize % 4 != 0 || elementSize > size - at)
            return false;
        if (isBundle(data + at, elementSize) && !wellFormedBundle(data + at, elementSize, depth + 1))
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
    return !isBundle(data, size) || wellFormedBundle(data, size, 0);
}

void QCommandSocketListener::ProcessPacket(char* data, int size)
{
    try {
        if (!isWellFormedPacket(data, size))
            throw osc::MalformedPacketException();
        listener.ProcessPacket(data, size, IpEndpointName());
    } catch (const osc::Exception&) {
        listener.command.command = "error";
    } catch (const std::exception&) {
        listener.command.command = "error";
    }
    emit oscCmdReceived(listener.command);
}
