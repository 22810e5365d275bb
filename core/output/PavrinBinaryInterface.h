#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The render client's binary warp-grid and mesh datagrams: little-endian 16-bit fields, one datagram
// per grid or mesh, closed by a CRC-16/CCITT-FALSE. Encoding is apart from sending so that a datagram
// the operating system refuses can still be read. Stateless; any thread.
class PavrinBinaryInterface
{
public:
    // Grid and texture coordinates travel as value x 10000 in 16 bits.
    static constexpr float kCoordinateScale = 10000.0f;
    static constexpr int kMaxGridPoints = 8190;
    static constexpr int kMaxMeshWords = 32759;

    // CRC-16/CCITT-FALSE: polynomial 0x1021, start 0xFFFF, most significant bit first, no final XOR.
    static std::uint16_t checksum(const char* data, std::size_t size, std::uint16_t crc = 0xFFFF);

    // The warp datagram of the first columns x rows points of both grids (row after row), or empty
    // when there are more than kMaxGridPoints. Values beyond 16 bits are saturated and counted.
    static std::vector<char> encode2dWarping(short leadCode, int outputId,
        const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b, int columns,
        int rows, int* saturated = nullptr);
    // The mesh datagram, or empty when 3 nv + 2 nt + ni exceeds kMaxMeshWords.
    static std::vector<char> encodeObjData(short leadCode, int outputId, int meshId,
        const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec2<double>>& textureCoordinates, const std::vector<long>& indices,
        int* saturated = nullptr);

    // Encodes and sends to (host, port). A host that does not resolve sends nothing, with a warning;
    // so does a grid too large, silently. Saturated values are warned of with output and count.
    static void send2dWarping(std::string host, int port, short leadCode, int outputId,
        const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b, int columns,
        int rows);
    static void sendObjData(std::string host, int port, short leadCode, int outputId, int meshId,
        const std::vector<amath::Avec3<double>>& vertices,
        const std::vector<amath::Avec2<double>>& textureCoordinates, std::vector<long> indices);

    // One datagram from a fresh socket; false (with a warning) when the host does not resolve or the
    // socket cannot be opened. The send result itself is not examined.
    static bool sendDatagram(
        const std::string& host, int port, int outputId, const std::vector<char>& datagram);
};
