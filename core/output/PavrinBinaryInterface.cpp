/*
 * Turns warp grids and meshes into single UDP datagrams of little-endian 16-bit fields and sends
 * them. Each encoder checks the sizes, then pushes its fields through one Writer, so the order of
 * the calls is the byte layout; the Writer clips and counts out-of-range values and closes with
 * the checksum. An empty result means the input was refused, and the senders stop there. Otherwise
 * they warn of clipped values and pass the bytes to sendDatagram, which resolves the host and
 * opens a socket for that one send.
 */
#include "core/output/PavrinBinaryInterface.h"

#include "core/output/UdpAcknowledgedTransmitSocket.h"
#include "core/project/Logging.h"

#include <ip/IpEndpointName.h>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Entry i is the CRC remainder of the single byte i, so checksum() can take a byte per step
// instead of a bit. For i = 1 the value 0x0100 shifts up to 0x8000 in seven steps, and the eighth
// pushes the top bit out and leaves 0x1021.
std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

// Writes little-endian 16-bit fields; values outside the field's range are saturated and counted,
// so that a coordinate past the range lands on the edge instead of wrapping to the far side.
class Writer
{
public:
    explicit Writer(size_t size) { bytes.reserve(size); }

    // Low byte first, whatever the byte order of the machine: 5000 is 0x1388 and goes out as 88
    // 13. No range check here, so callers pass values known to fit or bit patterns such as the
    // lead code.
    void raw(std::uint16_t value)
    {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    void signed16(long long value)
    {
        constexpr long long lo = std::numeric_limits<std::int16_t>::min();
        constexpr long long hi = std::numeric_limits<std::int16_t>::max();
        if (value < lo || value > hi) {
            ++saturated;
            value = value < lo ? lo : hi;
        }
        raw(static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
    }
    void unsigned16(long long value)
    {
        if (value < 0 || value > 0xFFFF) {
            ++saturated;
            value = value < 0 ? 0 : 0xFFFF;
        }
        raw(static_cast<std::uint16_t>(value));
    }
    // Scaled in single precision and truncated toward zero, as the client decodes it.
    void coordinate(double value)
    {
        // 0.5 becomes 5000. The signed field ends at 32767, so coordinates above 3.2767 are
        // clipped: 3.5 would be 35000 and is written as 32767.
        truncated(static_cast<float>(value) * PavrinBinaryInterface::kCoordinateScale);
    }
    // Truncated toward zero, not scaled.
    void vertex(double value) { truncated(value); }
    void truncated(double value)
    {
        // Must come before the clamp: std::min(1e9, NaN) yields 1e9, so a NaN would otherwise land
        // on the upper edge. It is written as 0 and counted with the saturated values.
        if (std::isnan(value)) {
            ++saturated;
            raw(0);
            return;
        }
        // Beyond +-1e9 the value saturates anyway; the bound keeps the conversion defined.
        signed16(static_cast<long long>(std::trunc(std::max(-1e9, std::min(1e9, value)))));
    }
    std::vector<char> finish(int* saturatedCount)
    {
        // The checksum covers every byte written so far, lead code included, so no field may be
        // added after it.
        raw(PavrinBinaryInterface::checksum(bytes.data(), bytes.size()));
        if (saturatedCount)
            *saturatedCount = saturated;
        // Moves the buffer out, which makes finish() the last call on a Writer.
        return std::move(bytes);
    }

private:
    std::vector<char> bytes;
    int saturated = 0;
};

void warnSaturated(const char* what, int outputId, int count)
{
    if (count > 0)
        qCWarning(lcOutput).noquote()
            << QStringLiteral("%1 for output %2: %3 values beyond the 16-bit range were saturated")
                   .arg(QLatin1String(what))
                   .arg(outputId)
                   .arg(count);
}

} // namespace

// Passing an earlier result as crc continues the sum over a further block. With size 0 the start
// value comes back unchanged.
std::uint16_t PavrinBinaryInterface::checksum(const char* data, std::size_t size, std::uint16_t crc)
{
    // Built on the first call only; C++ makes the initialisation of a local static safe when
    // several threads arrive together.
    static const std::array<std::uint16_t, 256> table = makeCrcTable();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

std::vector<char> PavrinBinaryInterface::encode2dWarping(short leadCode, int outputId,
    const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b, int columns,
    int rows, int* saturated)
{
    // The product is formed in long long because two large int sizes could overflow. A size below
    // 1 gives zero points, and with it a datagram of header and checksum only.
    const long long points = (columns < 1 || rows < 1) ? 0 : static_cast<long long>(columns) * rows;
    // The raw product is tested as well as points, since two negative sizes multiply to a positive
    // number: -100 x -100 gives 0 points but 10000 here, and is refused.
    if (static_cast<long long>(columns) * rows > kMaxGridPoints || points > kMaxGridPoints) {
        if (saturated)
            *saturated = 0;
        return {};
    }
    const size_t count = static_cast<size_t>(points);
    if (a.size() < count || b.size() < count) {
        // Reading past the lists would send memory that is not the grid.
        qCWarning(lcOutput).noquote() << QStringLiteral(
            "Warp grid for output %1 of %2 x %3 points holds only %4 and %5 points; not sent")
                                             .arg(outputId)
                                             .arg(columns)
                                             .arg(rows)
                                             .arg(a.size())
                                             .arg(b.size());
        if (saturated)
            *saturated = 0;
        return {};
    }
    // Five header fields and the checksum make 12 bytes, and each point adds four fields, 8 bytes.
    // A 2 x 2 grid takes 44 bytes.
    Writer w(12 + 8 * count);
    w.raw(static_cast<std::uint16_t>(leadCode));
    w.raw(1);
    w.signed16(outputId);
    w.signed16(columns);
    w.signed16(rows);
    // Both grids are interleaved point by point: a = (0.5, 0.25) with b = (1, 0) is written as
    // 5000, 2500, 10000, 0.
    for (size_t i = 0; i < count; ++i) {
        w.coordinate(a[i].x);
        w.coordinate(a[i].y);
        w.coordinate(b[i].x);
        w.coordinate(b[i].y);
    }
    return w.finish(saturated);
}

std::vector<char> PavrinBinaryInterface::encodeObjData(short leadCode, int outputId, int meshId,
    const std::vector<amath::Avec3<double>>& vertices,
    const std::vector<amath::Avec2<double>>& textureCoordinates, const std::vector<long>& indices,
    int* saturated)
{
    // Counts the 16-bit fields of the payload. The limit also keeps each of the three list sizes
    // below 65536, so the unchecked raw() writes of the counts cannot lose bits.
    const size_t words = 3 * vertices.size() + 2 * textureCoordinates.size() + indices.size();
    if (words > static_cast<size_t>(kMaxMeshWords)) {
        if (saturated)
            *saturated = 0;
        return {};
    }
    // Seven fields besides the payload (lead code, 4, output, mesh and three counts) plus the
    // checksum give the 16 bytes.
    Writer w(16 + 2 * words);
    w.raw(static_cast<std::uint16_t>(leadCode));
    w.raw(4);
    w.signed16(outputId);
    w.signed16(meshId);
    w.raw(static_cast<std::uint16_t>(vertices.size()));
    for (const amath::Avec3<double>& v : vertices) {
        w.vertex(v.x);
        w.vertex(v.y);
        w.vertex(v.z);
    }
    w.raw(static_cast<std::uint16_t>(textureCoordinates.size()));
    for (const amath::Avec2<double>& t : textureCoordinates) {
        w.coordinate(t.x);
        w.coordinate(t.y);
    }
    w.raw(static_cast<std::uint16_t>(indices.size()));
    // Indices use the unsigned range, up to 65535. A negative index is written as 0 and counted,
    // not wrapped to a high one.
    for (long index : indices)
        w.unsigned16(index);
    return w.finish(saturated);
}

void PavrinBinaryInterface::send2dWarping(std::string host, int port, short leadCode, int outputId,
    const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b, int columns,
    int rows)
{
    int saturated = 0;
    const std::vector<char> datagram = encode2dWarping(leadCode, outputId, a, b, columns, rows, &saturated);
    // Even a grid without points encodes to 12 bytes, so empty can only mean refused.
    if (datagram.empty())
        return;
    warnSaturated("Warp grid", outputId, saturated);
    sendDatagram(host, port, outputId, datagram);
}

void PavrinBinaryInterface::sendObjData(std::string host, int port, short leadCode, int outputId, int meshId,
    const std::vector<amath::Avec3<double>>& vertices,
    const std::vector<amath::Avec2<double>>& textureCoordinates, std::vector<long> indices)
{
    int saturated = 0;
    const std::vector<char> datagram
        = encodeObjData(leadCode, outputId, meshId, vertices, textureCoordinates, indices, &saturated);
    if (datagram.empty())
        return;
    warnSaturated("Mesh", outputId, saturated);
    sendDatagram(host, port, outputId, datagram);
}

bool PavrinBinaryInterface::sendDatagram(
    const std::string& host, int port, int outputId, const std::vector<char>& datagram)
{
    std::uint32_t address = 0;
    if (!UdpAcknowledgedTransmitSocket::resolveRenderClient(host, outputId, address))
        return false;
    try {
        UdpSocket socket;
        socket.SendTo(IpEndpointName(address, port), datagram.data(), datagram.size());
    } catch (const std::runtime_error& error) {
        qCWarning(lcOutput).noquote() << QStringLiteral("Cannot open a socket to %1:%2 of output %3: %4")
                                             .arg(QString::fromStdString(host))
                                             .arg(port)
                                             .arg(outputId)
                                             .arg(QString::fromLatin1(error.what()).trimmed());
        return false;
    }
    // True says the datagram was handed to the socket, not that it arrived.
    return true;
}
