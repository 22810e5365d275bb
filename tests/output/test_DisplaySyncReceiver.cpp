/*
 * Sends real UDP datagrams over loopback to a DisplaySyncReceiver and checks which commands its
 * listener emits and which warnings are logged. The DisplaySync fixture holds the receiver, the
 * accepted hosts and the commands received so far; a test binds first, sends to the port it got,
 * then runs the event loop until enough commands are in. The last two tests go the whole way
 * round: a projector output requests a buffer swap and the render clients' answers reach the
 * receiver.
 */
#include "core/output/DisplaySyncReceiver.h"
#include "core/output/OscMultiProjector.h"
#include "core/output/OscSingleProjector.h"
#include "core/project/QtSignalWaiter.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The length is explicit because the literal holds null bytes: address and type tags are each
// padded to four, giving 8. The listener reports this short form as "/bufferSwap".
const QByteArray kSwap("/bs\0,\0\0\0", 8);

// Sends from a socket bound to the given loopback address, as a render client there would.
void sendFrom(const char* from, quint16 port, const QByteArray& datagram = kSwap)
{
    QUdpSocket socket;
    // Only the source address varies; the datagram goes to 127.0.0.1. A failed assertion leaves
    // just this helper, not the calling test.
    ASSERT_TRUE(socket.bind(QHostAddress(QLatin1String(from)), 0));
    socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
}

class DisplaySync : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads hosts when it is called; a test that changes the list calls
        // refreshAllowedSenders() afterwards.
        receiver.setSenderHosts([this] { return hosts; });
        QObject::connect(&receiver.listener(), &QCommandSocketListener::oscCmdReceived,
            [this](KestrelCommand command) { commands.push_back(command.command); });
    }
    quint16 bind()
    {
        // Port 0 lets the system choose a free port, which is then read back from the socket.
        // EXPECT is used because ASSERT cannot leave a function that returns a value.
        EXPECT_TRUE(receiver.initSyncSocket(0));
        return receiver.socket()->localPort();
    }
    // Waits, bounded, for the commands to reach a count.
    bool waitForCommands(size_t count)
    {
        // At most 200 waits of 10 ms, about two seconds. qWait runs the event loop, which the
        // delivery of datagrams depends on.
        for (int i = 0; i < 200 && commands.size() < count; ++i)
            QTest::qWait(10);
        return commands.size() >= count;
    }

    DisplaySyncReceiver receiver;
    std::vector<std::string> hosts = { "127.0.0.1" };
    std::vector<std::string> commands;
};

TEST_F(DisplaySync, OnlyListedSendersAreParsed)
{
    const quint16 port = bind();
    MessageCatcher catcher;
    sendFrom("127.0.0.2", port);
    sendFrom("127.0.0.2", port);
    sendFrom("127.0.0.1", port);
    ASSERT_TRUE(waitForCommands(1));
    // Leaves time for a command from a refused datagram to turn up before the exact comparison.
    QTest::qWait(50);
    EXPECT_EQ(commands, std::vector<std::string>({ "/bufferSwap" }));
    EXPECT_EQ(catcher.count("Display sync from 127.0.0.2 dropped: not a render client of this project"), 1);

    hosts.push_back("127.0.0.2");
    receiver.refreshAllowedSenders();
    sendFrom("127.0.0.2", port);
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(commands.back(), "/bufferSwap");
}

TEST_F(DisplaySync, SeveralDatagramsAreReadInOneGo)
{
    const quint16 port = bind();
    sendFrom("127.0.0.1", port);
    // 12 bytes of address, 4 of type tags and 4 of integer make 20. A swap with an argument is an
    // error, while the unknown address after it is merely unhandled.
    sendFrom("127.0.0.1", port, QByteArray("/bufferSwap\0,i\0\0\0\0\0\1", 20));
    sendFrom("127.0.0.1", port, QByteArray("/x\0\0", 4));
    ASSERT_TRUE(waitForCommands(3));
    EXPECT_EQ(commands, std::vector<std::string>({ "/bufferSwap", "error", "unhandled" }));
}

TEST_F(DisplaySync, MalformedDatagramsAreErrorsWarnedOnceWithTheSender)
{
    const quint16 port = bind();
    MessageCatcher catcher;
    // The tags announce a string and a blob. The string takes the last four bytes, so nothing
    // remains for the blob's size.
    const QByteArray missingBlobSize("/x\0\0,sb\0s\0\0\0", 12);
    sendFrom("127.0.0.1", port, missingBlobSize);
    sendFrom("127.0.0.1", port, missingBlobSize);
    sendFrom("127.0.0.1", port);
    ASSERT_TRUE(waitForCommands(3));
    EXPECT_EQ(commands, std::vector<std::string>({ "error", "error", "/bufferSwap" }));
    EXPECT_EQ(
        catcher.count(QStringLiteral("Display sync from 127.0.0.1: malformed OSC datagram of 12 bytes")), 1);
}

TEST_F(DisplaySync, APortChangeRebinds)
{
    const quint16 first = bind();
    const quint16 second = bind();
    ASSERT_NE(first, second);
    // The first port must be given up on rebinding, so only the second of these datagrams may
    // yield a command.
    sendFrom("127.0.0.1", first);
    sendFrom("127.0.0.1", second);
    ASSERT_TRUE(waitForCommands(1));
    QTest::qWait(50);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(DisplaySync, AFailedBindIsWarnedWithThePort)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::Any, 0, QUdpSocket::DontShareAddress));
    MessageCatcher catcher;
    EXPECT_FALSE(receiver.initSyncSocket(holder.localPort()));
    EXPECT_TRUE(catcher.contains(
        "sorel.output", QStringLiteral("Cannot bind the display-sync port %1").arg(holder.localPort())));
}

// The capture side: one object whose wakeOnOsc is raised by every swap, as the main window does.
class Capture : public QObject
{
    Q_OBJECT
signals:
    void wakeOnOsc();
};

TEST_F(DisplaySync, EachPatternWaitEndsOnItsOwnAnswer)
{
    const quint16 port = bind();
    RenderClientStandIn::Options options;
    options.syncPort = port;
    options.delayMs = 100;
    RenderClientStandIn standIn(options);
    ASSERT_TRUE(standIn.started());
    Capture capture;
    // SetUp connected the recording lambda earlier and Qt calls slots in connection order, so
    // commands has already grown when the wait is woken.
    QObject::connect(&receiver.listener(), &QCommandSocketListener::oscCmdReceived, &capture,
        [&capture](KestrelCommand command) {
            if (command.command == "/bufferSwap")
                emit capture.wakeOnOsc();
        });
    OscSingleProjector output(
        "127.0.0.1", standIn.oscPort, 0, 1920, 1080, false, standIn.binaryPort, standIn.tcpPort);
    ASSERT_TRUE(output.connect());
    for (int pattern = 0; pattern < 20; ++pattern) {
        SCOPED_TRACE(pattern);
        // No answer is left over from the pattern before.
        EXPECT_EQ(commands.size(), static_cast<size_t>(pattern));
        output.clear(pattern, 0, 0);
        output.bufferSwapRequest();
        EXPECT_TRUE(QtSignalWaiter::wait(&capture, SIGNAL(wakeOnOsc()), 2000));
        EXPECT_EQ(commands.size(), static_cast<size_t>(pattern + 1));
    }
}

// Without a swap request of its own the multi-window output would never be answered and every
// capture would run into its time-out.
TEST_F(DisplaySync, MultiWindowSwapIsAnsweredByEveryWindow)
{
    const quint16 port = bind();
    hosts = { "127.0.0.1", "127.0.0.2" };
    receiver.refreshAllowedSenders();
    std::vector<std::unique_ptr<RenderClientStandIn>> clients;
    std::vector<OscMultiProjector::Config> configs;
    for (int i = 0; i < 2; ++i) {
        RenderClientStandIn::Options options;
        options.host = QStringLiteral("127.0.0.%1").arg(i + 1);
        options.syncPort = port;
        options.delayMs = 20;
        options.answer = QStringLiteral("bs");
        clients.push_back(std::make_unique<RenderClientStandIn>(options));
        ASSERT_TRUE(clients.back()->started());
        OscMultiProjector::Config c;
        c.ip = options.host.toStdString();
        c.port = clients.back()->oscPort;
        c.pos_x = 960 * i;
        c.res_x = 960;
        c.channel = i;
        configs.push_back(c);
    }
    Capture capture;
    QObject::connect(&receiver.listener(), &QCommandSocketListener::oscCmdReceived, &capture,
        [&capture](KestrelCommand command) {
            if (command.command == "/bufferSwap")
                emit capture.wakeOnOsc();
        });
    OscMultiProjector output(configs, "127.0.0.1", 1, 0, 1920, 1080, false);
    ASSERT_TRUE(output.connect());
    output.clear(255, 255, 255);
    output.bufferSwapRequest();
    // The first answer already ends this wait; the second one is collected by waitForCommands.
    EXPECT_TRUE(QtSignalWaiter::wait(&capture, SIGNAL(wakeOnOsc()), 2000));
    ASSERT_TRUE(waitForCommands(2));
    EXPECT_EQ(commands, std::vector<std::string>({ "/bufferSwap", "/bufferSwap" }));
}

} // namespace

#include "test_DisplaySyncReceiver.moc"
