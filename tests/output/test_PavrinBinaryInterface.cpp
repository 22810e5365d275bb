#include "core/output/PavrinBinaryInterface.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Grid = std::vector<amath::Avec2<double>>;

// Bit by bit, apart from the table the encoder uses.
std::uint16_t referenceCrc(const std::vector<char>& data, size_t size)
{
    // The start value is also the result for empty data.
    std::uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        // The byte enters at the top, as the register is shifted left; the polynomial 0x1021 is
        // applied whenever a 1 bit leaves at the top.
        crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(data[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Joins byte pairs with the low byte first: 0x10, 0x27 become 0x2710, which is 10000. A single
// byte left at the end is ignored.
std::vector<std::uint16_t> words(const std::vector<char>& data)
{
    std::vector<std::uint16_t> result;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        result.push_back(static_cast<std::uint16_t>(
            static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8)));
    return result;
}

// The last word is the checksum of all bytes before it, stored low byte first like the rest.
void expectChecksum(const std::vector<char>& datagram)
{
    // Keeps back() from being called on an empty list. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_GE(datagram.size(), 2u);
    EXPECT_EQ(words(datagram).back(), referenceCrc(datagram, datagram.size() - 2));
}

TEST(PavrinBinaryInterface, ChecksumIsCcittFalse)
{
    const std::vector<char> check = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    // 0x29B1 is the well-known check value of this CRC variant for the digits 1 to 9.
    EXPECT_EQ(PavrinBinaryInterface::checksum(check.data(), check.size()), 0x29B1);
    EXPECT_EQ(PavrinBinaryInterface::checksum(nullptr, 0), 0xFFFF);
}

// Five header words, four words for each of the two points and the checksum make 14 words, or 28
// bytes. A record holds the point of the first grid followed by that of the second, each
// coordinate times 10000, so 0.25 becomes 2500.
TEST(PavrinBinaryInterface, TwoByOneGridIsTheTwentyEightByteDatagram)
{
    const Grid a = { { 0, 0 }, { 1, 0.5 } };
    const Grid b = { { 0.25, 0.25 }, { 1, 1 } };
    const std::vector<char> datagram = PavrinBinaryInterface::encode2dWarping(0, 3, a, b, 2, 1);
    ASSERT_EQ(datagram.size(), 28u);
    const std::vector<std::uint16_t> w = words(datagram);
    // The checksum word is left out here and verified separately below.
    EXPECT_EQ(std::vector<std::uint16_t>(w.begin(), w.end() - 1),
        std::vector<std::uint16_t>({ 0, 1, 3, 2, 1, 0, 0, 2500, 2500, 10000, 5000, 10000, 10000 }));
    expectChecksum(datagram);
}

struct GridCase
{
    const char* name;
    int columns;
    int rows;
    size_t size; // 0: nothing is sent
};

TEST(PavrinBinaryInterface, GridSizes)
{
    const GridCase cases[] = {
        { "header only", 0, 5, 12 },
        { "90 x 91, the largest", 90, 91, 65532 },
        { "91 x 91, too many", 91, 91, 0 },
    };
    // Large enough for the biggest case, so that the refusal of 91 x 91 comes from its 12 + 8 x
    // 8281 = 66260 bytes and not from a short list. 90 x 91 needs 12 + 8 x 8190 = 65532.
    const Grid grid(91 * 91, { 0.5, 0.5 });
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> datagram
            = PavrinBinaryInterface::encode2dWarping(0, 1, grid, grid, c.columns, c.rows);
        EXPECT_EQ(datagram.size(), c.size);
        if (c.size)
            expectChecksum(datagram);
    }
}

// Lists shorter than columns x rows would have the encoder read past their end.
TEST(PavrinBinaryInterface, ShortGridListsAreNotSent)
{
    MessageCatcher catcher;
    EXPECT_TRUE(
        PavrinBinaryInterface::encode2dWarping(0, 4, { { 0, 0 } }, { { 0, 0 }, { 0, 0 } }, 2, 1).empty());
    EXPECT_TRUE(catcher.contains(
        "sorel.output", "Warp grid for output 4 of 2 x 1 points holds only 1 and 2 points; not sent"));
}

struct ValueCase
{
    double value;
    std::int16_t encoded;
    // How many coordinates of the datagram had to be clamped; the other three are zero in these
    // cases.
    int saturated;
};

// Truncation goes toward zero, so -0.00009 gives 0 where rounding down would give -1. The limits
// -3.2768 and 3.2767 still fit and do not count as saturated, while 3.5 would be 35000 and is held
// at 32767. For 1e30 the clamp must come before the integer conversion, which is undefined outside
// the target's range.
TEST(PavrinBinaryInterface, CoordinatesAreTruncatedAndSaturated)
{
    // Four outputs side by side put u = 4.0 on an edge output; wrapping would send it to -2.5536.
    const ValueCase cases[] = { { -0.00009, 0, 0 }, { 0.5, 5000, 0 }, { -3.2768, -32768, 0 },
        { 3.2767, 32767, 0 }, { 3.5, 32767, 1 }, { 4.0, 32767, 1 }, { -4.0, -32768, 1 }, { 1e30, 32767, 1 } };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Starts at a value no count can have, so a 0 afterwards proves that the encoder wrote it.
        int saturated = -1;
        const std::vector<char> datagram = PavrinBinaryInterface::encode2dWarping(
            0, 1, { { c.value, 0 } }, { { 0, 0 } }, 1, 1, &saturated);
        ASSERT_EQ(datagram.size(), 20u);
        // Word 5 is the first one after the header, the x of the first grid's point.
        EXPECT_EQ(static_cast<std::int16_t>(words(datagram)[5]), c.encoded);
        EXPECT_EQ(saturated, c.saturated);
    }
}

TEST(PavrinBinaryInterface, SaturationIsWarnedWithOutputAndCount)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    MessageCatcher catcher;
    PavrinBinaryInterface::send2dWarping(
        "127.0.0.1", standIn.binaryPort, 0, 6, { { 3.5, 0 }, { 0, -4 } }, { { 0, 0 }, { 0, 0 } }, 2, 1);
    // Two clamped values in different points give one warning with their sum, not one warning
    // each.
    EXPECT_EQ(catcher.count("Warp grid for output 6: 2 values beyond the 16-bit range were saturated"), 1);
    ASSERT_TRUE(standIn.fence("binary"));
    const QJsonArray got = standIn.entries("binary");
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.at(0).toObject().value("records").toArray().at(0).toArray().at(0).toInt(), 32767);
    EXPECT_EQ(got.at(0).toObject().value("records").toArray().at(1).toArray().at(1).toInt(), -32768);
}

// Four leading words, then vertices, texture points and indices, each list behind its own count,
// and the checksum: 4 + 10 + 7 + 4 + 1 = 26 words. Vertex coordinates are cut to whole numbers
// without scaling, 1.9 to 1 and -2.9 to -2, while texture coordinates are multiplied by 10000.
TEST(PavrinBinaryInterface, OneTriangleMeshIsFiftyTwoBytes)
{
    const std::vector<amath::Avec3<double>> vertices = { { 1.9, -2.9, 3 }, { 100, 200, 300 }, { -1, 0, 1 } };
    const Grid texture = { { 0, 0 }, { 1, 0 }, { 0.5, 1 } };
    const std::vector<long> indices = { 0, 1, 2 };
    const std::vector<char> datagram
        = PavrinBinaryInterface::encodeObjData(4, 2, 7, vertices, texture, indices);
    ASSERT_EQ(datagram.size(), 52u);
    const std::vector<std::uint16_t> w = words(datagram);
    // Copied as signed values so that negative coordinates can be written as such in the expected
    // list.
    std::vector<std::int16_t> body(w.begin(), w.end() - 1);
    EXPECT_EQ(body,
        std::vector<std::int16_t>({ 4, 4, 2, 7, 3, 1, -2, 3, 100, 200, 300, -1, 0, 1, 3, 0, 0, 10000, 0, 5000,
            10000, 3, 0, 1, 2 }));
    expectChecksum(datagram);
    EXPECT_TRUE(
        PavrinBinaryInterface::encodeObjData(4, 2, 7, std::vector<amath::Avec3<double>>(10920), {}, {})
            .empty());
    // The fixed part is 16 bytes and a vertex takes 6, so 10919 vertices and two indices give
    // 65534. The 10920 vertices refused above would need 65536 even without indices.
    EXPECT_EQ(
        PavrinBinaryInterface::encodeObjData(4, 2, 7, std::vector<amath::Avec3<double>>(10919), {}, { 0, 1 })
            .size(),
        16u + 6 * 10919 + 4);
}

TEST(PavrinBinaryInterface, DatagramsReachTheClientIntact)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    const Grid a = { { 0, 0 }, { 1, 0.5 } };
    const Grid b = { { 0.25, 0.25 }, { 1, 1 } };
    PavrinBinaryInterface::send2dWarping("127.0.0.1", standIn.binaryPort, 0, 3, a, b, 2, 1);
    // The mesh has no texture points, which must not keep it from being sent.
    PavrinBinaryInterface::sendObjData(
        "127.0.0.1", standIn.binaryPort, 4, 3, 9, { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } }, {}, { 0, 1, 2 });
    ASSERT_TRUE(standIn.fence("binary"));
    const QJsonArray got = standIn.entries("binary");
    ASSERT_EQ(got.size(), 2);
    for (const QJsonValue& entry : got) {
        EXPECT_TRUE(entry.toObject().value("checksum_ok").toBool());
        EXPECT_TRUE(entry.toObject().value("length_ok").toBool());
        // The id is the fourth argument of send2dWarping but also the fourth of sendObjData, where
        // it is followed by the mesh number 9.
        EXPECT_EQ(entry.toObject().value("id").toInt(), 3);
    }
    EXPECT_EQ(got.at(0).toObject().value("records").toArray().at(1).toArray(),
        QJsonArray({ 10000, 5000, 10000, 10000 }));
    EXPECT_EQ(got.at(1).toObject().value("mesh").toInt(), 9);
    EXPECT_EQ(got.at(1).toObject().value("indices").toArray(), QJsonArray({ 0, 1, 2 }));
}

} // namespace
