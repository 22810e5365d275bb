/*
 * Checks the little-endian number writer and the TCP client against real loopback sockets. Small
 * peers play the other side: one sends scripted pieces from its own thread, others stay silent,
 * hang up or leave a connection attempt pending. The tests fix what the client does at the edges:
 * replies that arrive split or cut short, timeouts, sends to a closed peer and the ownership of
 * its socket descriptor.
 */
#include "exporters/warpunits/TCPClient.h"
#include "exporters/warpunits/writeUint64.h"
#include "tests/common/DevicePeers.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// A one-connection peer that sends scripted pieces after accepting, then closes or stays silent.
class ScriptedPeer
{
public:
    ScriptedPeer(std::vector<QByteArray> pieces, bool closeAfter, int holdMs = 0)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, which
        // getsockname reads back below. Listening begins before the thread starts, so a client may
        // connect as soon as the constructor returns.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listenFd, 4);
        socklen_t n = sizeof(a);
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        thread = std::thread([=] {
            const int fd = ::accept(listenFd, nullptr, nullptr);
            // MSG_NOSIGNAL keeps a client that has already hung up from ending the test process
            // with SIGPIPE.
            for (const QByteArray& piece : pieces) {
                ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                // The pause makes the pieces likely to arrive separately, so the client has to
                // join them.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            if (!closeAfter)
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            ::close(fd);
        });
    }
    ~ScriptedPeer()
    {
        // Waits for the thread, which first waits in accept: a test must connect once or this
        // never returns. With closeAfter false it also lasts until the hold time is over.
        thread.join();
        ::close(listenFd);
    }
    int port = 0;

private:
    int listenFd = -1;
    std::thread thread;
};

// Asking for the socket type changes nothing and fails once the number is closed or belongs to
// something that is not a socket.
bool isOpenDescriptor(int fd)
{
    int type = 0;
    socklen_t length = sizeof(type);
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

} // namespace

TEST(writeUint64, AppendsLittleEndian)
{
    std::vector<unsigned char> out;
    // All eight bytes differ, so any wrong order shows. The cases below add that existing content
    // stays in front and that zero still takes eight bytes.
    writeUint64(out, 0x0102030405060708ull);
    EXPECT_EQ(out, (std::vector<unsigned char> { 8, 7, 6, 5, 4, 3, 2, 1 }));
    std::vector<unsigned char> three { 9, 9, 9 };
    writeUint64(three, 0);
    EXPECT_EQ(three, (std::vector<unsigned char> { 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0 }));
    std::vector<unsigned char> full;
    writeUint64(full, ~0ull);
    EXPECT_EQ(full, std::vector<unsigned char>(8, 0xFF));
}

TEST(TCPClient, OpensDottedAddressesOnly)
{
    TcpPeer peer(TcpPeer::Mode::Never);
    TCPClient client;
    // The peer is listening, so only the form of the address can make this fail. A failed open
    // leaves the descriptor at -1.
    EXPECT_FALSE(client.Open("localhost", peer.port()));
    EXPECT_EQ(client.socketFd, -1);
    EXPECT_TRUE(client.Open("127.0.0.1", peer.port()));
    EXPECT_GE(client.socketFd, 0);
    EXPECT_FALSE(client.IsOpened()); // the flag is the base's and no one sets it
    EXPECT_FALSE(client.Open(1, 2));
}

TEST(TCPClient, OpenWaitsAtMostTheTimeout)
{
    FullBacklogListener listener;
    TCPClient client;
    client.setTimeout(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.Open("127.0.0.1", listener.port()));
    // Far above the 300 ms set, to allow for a slow machine, yet low enough to catch a wait that
    // ignores the setting.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(client.socketFd, -1);
}

TEST(TCPClient, ReadsRepliesAcrossPiecesAndStopsOnClose)
{
    {
        ScriptedPeer peer({ "O", "K\r" }, true);
        TCPClient client;
        ASSERT_TRUE(client.Open("127.0.0.1", peer.port));
        std::string data;
        // The carriage return ends the reply but is neither stored nor counted: "OK" gives 2.
        EXPECT_EQ(client.ReadData(data, 64), 2);
        EXPECT_EQ(data, "OK");
    }
    {
        // The peer hangs up before the carriage return: the read returns instead of spinning.
        ScriptedPeer peer({ "partial" }, true);
        TCPClient client;
        ASSERT_TRUE(client.Open("127.0.0.1", peer.port));
        std::string data;
        // An unfinished reply returns 0, although the text received so far stays in data.
        EXPECT_EQ(client.ReadData(data, 64), 0);
        EXPECT_EQ(data, "partial");
    }
    {
        ScriptedPeer peer({ QByteArray("A\r\nB", 4) }, true);
        TCPClient client;
        ASSERT_TRUE(client.Open("127.0.0.1", peer.port));
        // The last line counts even without a line end.
        EXPECT_EQ(client.ReadData(5), (std::vector<std::string> { "A", "B" }));
    }
    {
        // The length is given because a plain C string would stop at the zero byte. That byte ends
        // the reply: C and D after it are dropped.
        ScriptedPeer peer({ QByteArray("A\r\nB\0C\r\nD", 9) }, true);
        TCPClient client;
        ASSERT_TRUE(client.Open("127.0.0.1", peer.port));
        EXPECT_EQ(client.ReadData(5), (std::vector<std::string> { "A", "B" }));
    }
}

TEST(TCPClient, ReceiveTimeoutStaysOnTheSocket)
{
    ScriptedPeer peer({ "x" }, false, 3000);
    TCPClient client;
    ASSERT_TRUE(client.Open("127.0.0.1", peer.port));
    // Asks for a one-second limit, which stays set on the socket. The next read names no limit of
    // its own and must still give up after about a second.
    EXPECT_EQ(client.ReadData(1).size(), 1u);
    QElapsedTimer clock;
    clock.start();
    std::string data;
    EXPECT_EQ(client.ReadData(data, 16), 0);
    EXPECT_GE(clock.elapsed(), 900);
    // Below the peer's 3000 ms of silence, so the timeout ended the read and not the peer's
    // hang-up.
    EXPECT_LT(clock.elapsed(), 2900);
}

TEST(TCPClient, SendToAHungUpPeerFailsWithoutSignal)
{
    TcpPeer peer(TcpPeer::Mode::Close);
    TCPClient client;
    ASSERT_TRUE(client.Open("127.0.0.1", peer.port()));
    // Gives the peer time to accept and close before the first send.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int result = 0;
    // The first send may still be taken by the kernel; a later one meets the reset.
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = client.SendData(std::string(4096, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, -1);
}

TEST(TCPClient, ClosesOnlyItsOwnDescriptor)
{
    TcpPeer peer(TcpPeer::Mode::Never);
    // Declared outside the block, so it is still open when first is destroyed.
    TCPClient second;
    {
        TCPClient first;
        ASSERT_TRUE(first.Open("127.0.0.1", peer.port()));
        // The peer's accept takes a descriptor of this process too: it must have happened before the
        // number is freed, or it takes that number.
        for (int i = 0; i < 500 && peer.connections() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(peer.connections(), 1);
        // The protocol functions closed it and cleared the number; the system hands it out again.
        ::close(first.socketFd);
        const int reused = first.socketFd;
        first.socketFd = -1;
        // The system hands out the lowest free number, so second receives the one just closed.
        ASSERT_TRUE(second.Open("127.0.0.1", peer.port()));
        EXPECT_EQ(second.socketFd, reused);
        // Closing with the number at -1 succeeds and must leave second's socket alone. The
        // destructor runs right after, and the checks behind the block cover both.
        EXPECT_TRUE(first.Close());
    }
    EXPECT_TRUE(isOpenDescriptor(second.socketFd));
    EXPECT_EQ(second.SendData("ping"), 4);
}
