/*
 * Sends OSC messages to a UDP socket on the local machine that plays the light controller, and
 * compares each datagram byte for byte. The second test takes hosts that cannot be reached, where
 * the switch calls must return false without delay and leave a message.
 */
#include "core/structuredlight/CodeOSC.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QUdpSocket>

namespace {

QByteArray receive(QUdpSocket& peer)
{
    // Data that has already arrived is read without waiting; an empty array means that nothing
    // came within two seconds.
    if (!peer.hasPendingDatagrams())
        peer.waitForReadyRead(2000);
    if (!peer.hasPendingDatagrams())
        return QByteArray();
    QByteArray data(int(peer.pendingDatagramSize()), '\0');
    peer.readDatagram(data.data(), data.size());
    return data;
}

} // namespace

TEST(CodeOSC, SendsTheExactDatagramsToTheController)
{
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    CodeOSC led;
    led.host = QStringLiteral("127.0.0.1");
    led.port = peer.localPort();
    led.duration = 0;

    ASSERT_TRUE(led.switchOn());
    // OSC pads strings with zero bytes to a multiple of four: the nine characters take 12 bytes,
    // the empty type tag 4. The explicit length keeps the zeros in the comparison.
    EXPECT_EQ(receive(peer), QByteArray("/LEDWHITE\0\0\0,\0\0\0", 16));
    ASSERT_TRUE(led.switchOff());
    EXPECT_EQ(receive(peer), QByteArray("/LEDDARK\0\0\0\0,\0\0\0", 16));
    ASSERT_TRUE(led.switchCodeOn(3));
    EXPECT_EQ(receive(peer), QByteArray("/LEDGCODE\0\0\0,i\0\0\0\0\0\x03", 20));

    // The first connection stays in use when the settings move.
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress(QHostAddress::LocalHost), 0));
    led.port = other.localPort();
    // 258 is 0x0102, so the last two bytes expected below show the big-endian order.
    ASSERT_TRUE(led.switchCodeOn(258));
    EXPECT_EQ(receive(peer), QByteArray("/LEDGCODE\0\0\0,i\0\0\0\0\x01\x02", 20));
    EXPECT_FALSE(other.hasPendingDatagrams());
}

TEST(CodeOSC, AnAddressThatIsNoControllerSwitchesNothing)
{
    for (const char* host : { "0.0.0.0", "no-such-host.invalid", "" }) {
        MessageCatcher catcher;
        CodeOSC led;
        led.host = QString::fromLatin1(host);
        // Longer than the limit of 4000 below, so a single settle wait is enough to fail the test.
        led.duration = 5000;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(led.switchOn()) << host;
        EXPECT_FALSE(led.switchCodeOn(1)) << host;
        EXPECT_LT(clock.elapsed(), 4000) << "no settle wait for a switch that did not happen";
        EXPECT_FALSE(led.isOpen);
        EXPECT_TRUE(catcher.contains(QStringLiteral("cannot be reached"))) << host;
    }
}
