/*
 * Runs the unit protocol's functions over real TCP connections to an emulated unit, then checks
 * return values, recorded requests and stored files. The emulator's options inject faults such as
 * refusals, hang-ups, silence and malformed replies, so the error paths are exercised too. The
 * functions take the client's descriptor by reference and can set it to -1 after a failed send.
 * Tests therefore work on client.socketFd itself and not on a copy.
 */
#include "exporters/warpunits/CalibreProtocol.h"
#include "exporters/warpunits/TCPClient.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/CalibreUnit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <sys/socket.h>

namespace {

// The text has two digits per byte, so a position in it is twice the byte offset: mid(48, 8) reads
// bytes 24 to 27.
QString hexOf(const QJsonObject& request)
{
    return request.value(QStringLiteral("hex")).toString();
}

// A connection to the unit whose replies wait at most waitMs.
bool connectTo(TCPClient& client, const CalibreUnit& unit, int waitMs = 2000)
{
    if (!client.Open("127.0.0.1", unit.port))
        return false;
    // timeval wants seconds and microseconds: 500 ms becomes 0 s and 500000 us. With this limit a
    // receive from a silent unit fails instead of blocking the test forever.
    const timeval wait { waitMs / 1000, (waitMs % 1000) * 1000 };
    ::setsockopt(client.socketFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    return true;
}

// The bytes repeat after 256 and 964 is no multiple of that, so chunks start differently: the
// first with 7, the second with 195. Swapped or repeated chunks therefore show up in the
// comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

// Opening for writing truncates the file, so a shorter case leaves nothing of a longer one. The
// QFile closes on return, which flushes the bytes before the caller uploads them.
QString writeLocal(const QString& folder, const QByteArray& bytes)
{
    const QString path = folder + QStringLiteral("/local.bin");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

TEST(CalibreProtocol, FramesAreTheUnitsWireFormat)
{
    CalibreUnit unit({ QStringLiteral("--curve"), QStringLiteral("2") });
    ASSERT_TRUE(unit.started());
    TCPClient client;
    ASSERT_TRUE(connectTo(client, unit));
    int& s = client.socketFd;
    EXPECT_EQ(byOsdUserMapSave(s), 0);
    EXPECT_EQ(byOsdUserMapSet(s, 3), 0);
    // 99 is neither the expected answer nor zero, so the 2 must have come from the reply.
    unsigned curve = 99;
    EXPECT_EQ(byOsdEdgeBlendCurveTypeGet(s, &curve), 0);
    EXPECT_EQ(curve, 2u);
    EXPECT_EQ(FSPFileDelete(s, "D:/alphamap.am3"), 3); // nothing stored yet: the unit's own status
    st_FILE_HEADER header;
    header.fileSize = 2529;
    const unsigned char w1[4] = { 0, 1, 1, 1 }, w2[4] = { 0, 0, 4, 0 };
    std::memcpy(header.rawWord1, w1, 4);
    std::memcpy(header.rawWord2, w2, 4);
    header.word3 = 0xFFFFFFFFu;
    header.fileName = "UserMap1.twf";
    unsigned handle = 0;
    EXPECT_EQ(FSPFileCreate(s, calibre::kFileServiceKey, "C:/System/WARP/Custom", &header, 2, &handle), 0);
    EXPECT_NE(handle, 0u);

    const std::vector<QJsonObject> r = unit.requests();
    ASSERT_EQ(r.size(), 5u);
    // The smallest frame has 28 bytes. The third word counts what follows the first 16 bytes, here
    // 12, and the last word is the parameter length, here 0.
    EXPECT_EQ(hexOf(r[0]),
        "54500100"
        "00000000"
        "0000000c"
        "00000000"
        "5046008c"
        "00000000"
        "00000000");
    // A four-byte parameter raises both lengths by 4, to 16 and 4, and the value 3 follows at the
    // end.
    EXPECT_EQ(hexOf(r[1]),
        "54500100"
        "00000000"
        "00000010"
        "00000000"
        "5046008b"
        "00000000"
        "00000004"
        "00000003");
    // 28 bytes plus a parameter of one byte: the tail is the length 00000001 followed by 01.
    EXPECT_EQ(r[2].value("frame").toInt(), 29);
    EXPECT_TRUE(hexOf(r[2]).endsWith("0000000101"));
    // The path has 15 characters and a closing zero, so its length field says 16. With the four
    // bytes of that field the whole parameter is 20, or 0x14.
    EXPECT_EQ(hexOf(r[3]).mid(56), QStringLiteral("00000010") + QByteArray("D:/alphamap.am3").toHex() + "00");
    EXPECT_EQ(hexOf(r[3]).mid(48, 8), "00000014");
    // 28 bytes plus 84 bytes of parameters.
    EXPECT_EQ(r[4].value("frame").toInt(), 112);
    EXPECT_EQ(hexOf(r[4]).mid(48, 8), "00000054"); // L 84
    EXPECT_EQ(r[4].value("H").toInt(), 46);
    EXPECT_EQ(r[4].value("folder").toString(), "C:/System/WARP/Custom");
    EXPECT_EQ(r[4].value("name").toString(), "UserMap1.twf");
    EXPECT_EQ(r[4].value("raw1").toString(), "00010101");
    EXPECT_EQ(r[4].value("raw2").toString(), "00000400");
    // The value is above the range of int, so it is read as a double, which holds it exactly.
    EXPECT_EQ(r[4].value("word3").toDouble(), 4294967295.0);
    EXPECT_EQ(r[4].value("size").toInt(), 2529);
    EXPECT_EQ(r[4].value("creation").toInt(), 2);
}

TEST(CalibreProtocol, UploadsArriveByteIdenticalInChunks)
{
    CalibreUnit unit;
    ASSERT_TRUE(unit.started());
    const QString local = makeTempDir();
    const struct
    {
        int size;
        std::vector<int> writes;
    } cases[] = { { 0, { 0 } }, { 964, { 964, 0 } }, { 1928, { 964, 964, 0 } }, { 2000, { 964, 964, 72 } } };
    // A write shorter than 964 bytes ends the file. 2000 bytes end with 72, while 0, 964 and 1928
    // need an empty write to mark the end.
    int connection = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray bytes = pattern(c.size);
        TCPClient client;
        ASSERT_TRUE(connectTo(client, unit));
        // The unit numbers its connections from 1 and keeps the requests of earlier cases, so the
        // counter picks out those of the current upload.
        ++connection;
        EXPECT_TRUE(FSPFileUpload(client.socketFd, writeLocal(local, bytes), "D:", "alphamap.am3"));
        EXPECT_EQ(unit.stored("D:", "alphamap.am3"), bytes);
        std::vector<int> writes, offsets;
        for (const QJsonObject& r : unit.requests())
            if (r.value("conn").toInt() == connection && r.value("cmd").toString() == "FSPFileOpr") {
                writes.push_back(r.value("length").toInt());
                offsets.push_back(r.value("offset").toInt());
                // A write carries 21 bytes besides the frame and the data: the last one of the
                // 2000-byte case has 28 + 21 + 72 = 121 bytes.
                EXPECT_EQ(r.value("frame").toInt(), 28 + 21 + r.value("length").toInt());
            }
        EXPECT_EQ(writes, c.writes);
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(offsets[i], int(i) * 964);
        EXPECT_EQ(unit.commands(connection).front(), "FSPFileDelete");
        EXPECT_EQ(unit.commands(connection).back(), "FSPFileClose");
    }
    QDir(local).removeRecursively();
}

// Each fault of the unit makes the upload fail, stops it at that exchange, and never hangs.
TEST(CalibreProtocol, UploadStopsAtTheFirstFault)
{
    const QString local = makeTempDir();
    // 3000 bytes make four writes, three of 964 and one of 108, so a fault at the second write
    // still has others left to suppress.
    const QByteArray bytes = pattern(3000);
    const QString path = writeLocal(local, bytes);
    // The numbers for hangup, silent, zero and long count all requests: 1 is the delete, 2 the
    // create, 3 the first write. Those of the nack options count just creates or writes. After a
    // fault no close is sent, and the unit must hold no file.
    const struct
    {
        const char* name;
        QStringList options;
        bool result;
        QStringList commands;
        bool stored;
    } cases[] = {
        { "no fault", {}, true,
            { "FSPFileDelete", "FSPFileCreate", "FSPFileOpr", "FSPFileOpr", "FSPFileOpr", "FSPFileOpr",
                "FSPFileClose" },
            true },
        { "replies in two pieces", { "--split" }, true,
            { "FSPFileDelete", "FSPFileCreate", "FSPFileOpr", "FSPFileOpr", "FSPFileOpr", "FSPFileOpr",
                "FSPFileClose" },
            true },
        { "create refused", { "--nack-create", "1" }, false, { "FSPFileDelete", "FSPFileCreate" }, false },
        { "second write refused", { "--nack-write", "2" }, false,
            { "FSPFileDelete", "FSPFileCreate", "FSPFileOpr", "FSPFileOpr" }, false },
        { "hang-up at the first write", { "--hangup", "3" }, false,
            { "FSPFileDelete", "FSPFileCreate", "FSPFileOpr" }, false },
        { "silent from the first write", { "--silent", "3" }, false,
            { "FSPFileDelete", "FSPFileCreate", "FSPFileOpr" }, false },
        { "create reply without parameters", { "--zero", "2" }, false, { "FSPFileDelete", "FSPFileCreate" },
            false },
        { "create reply longer than sent", { "--long", "2" }, false, { "FSPFileDelete", "FSPFileCreate" },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalibreUnit unit(c.options);
        ASSERT_TRUE(unit.started());
        TCPClient client;
        ASSERT_TRUE(connectTo(client, unit, 500));
        QElapsedTimer clock;
        clock.start();
        // The failure text goes to standard output, so it is captured around the upload alone. The
        // capture has to be ended before the next case starts one.
        testing::internal::CaptureStdout();
        const bool result = FSPFileUpload(client.socketFd, path, "D:", "alphamap.am3");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(unit.commands(), c.commands);
        bool exists = false;
        const QByteArray stored = unit.stored("D:", "alphamap.am3", &exists);
        EXPECT_EQ(exists, c.stored);
        if (c.stored) {
            EXPECT_EQ(stored, bytes);
        }
        // The message is expected exactly for the cases whose name starts with "create", so
        // renaming a case can change what is checked.
        EXPECT_EQ(out.find("Failed to create Emb file.") != std::string::npos,
            QByteArray(c.name).startsWith("create"));
    }
    QDir(local).removeRecursively();
}

TEST(CalibreProtocol, RepliesOfTheWrongKindFail)
{
    CalibreUnit unit({ QStringLiteral("--zero"), QStringLiteral("1") });
    ASSERT_TRUE(unit.started());
    TCPClient client;
    ASSERT_TRUE(connectTo(client, unit));
    unsigned value = 7;
    // The reply is read but carries no value, so the call returns 1 and must leave the 7 alone.
    // The connection stays usable, as the next call shows.
    EXPECT_EQ(byOsdEdgeBlendCurveTypeGet(client.socketFd, &value), 1); // parameter length 0
    EXPECT_EQ(value, 7u);
    // A status reply where status and value are expected leaves the value untouched.
    EXPECT_EQ(byOsdUserMapSet(client.socketFd, 1), 0);
    EXPECT_EQ(FSPFileClose(client.socketFd, calibre::kFileServiceKey, 12345), 5); // unknown handle
}

TEST(CalibreProtocol, FailedSendClosesAndClearsTheDescriptor)
{
    CalibreUnit unit({ QStringLiteral("--hangup"), QStringLiteral("1") });
    ASSERT_TRUE(unit.started());
    TCPClient client;
    ASSERT_TRUE(connectTo(client, unit));
    int& s = client.socketFd;
    EXPECT_EQ(byOsdUserMapSave(s), 1); // the unit hangs up instead of answering
    // Later sends meet the closed connection, never a SIGPIPE, and clear the descriptor.
    for (int i = 0; i < 100 && s >= 0; ++i)
        byOsdUserMapSave(s);
    EXPECT_EQ(s, -1);
    // With the descriptor cleared, a further call must fail normally, and closing the client must
    // still succeed.
    EXPECT_EQ(byOsdUserMapSave(s), 1);
    EXPECT_TRUE(client.Close());
}
