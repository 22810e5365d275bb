/*
 * Drives the power strip type against a loopback peer and compares the whole conversation: login,
 * one plug line, quit. The log is caught at the same time and has to show the login and the reply
 * but not the password; a dead port must fail without any exchange.
 */
#include "core/structuredlight/MarkerControl.h"

#include "tests/common/TestUtil.h"
#include "tests/structuredlight/LinePeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

TEST(NetIo, PlugLinesAndLoginWithoutThePasswordInTheLog)
{
    struct Case
    {
        std::vector<bool> plugs;
        bool on;
        const char* line;
    };
    // One character per plug: 1 or 0 for a selected plug, depending on the switch, and u for one
    // that is not selected. Plugs one and three switched on give 1u1u. The line stays at four
    // characters even for eight plugs with numberOfPlugs at 8.
    const Case cases[] = {
        { { true, false, true, false }, true, "port list 1u1u\r\n" },
        { { true, false, true, false }, false, "port list 0u0u\r\n" },
        { { false, false, false, false }, true, "port list uuuu\r\n" },
        { { true, true, true, true, true, true, true, true }, true, "port list 1111\r\n" },
    };
    for (const Case& c : cases) {
        LinePeer peer;
        MarkerControl control;
        control.type = MarkerControl::PowerStrip;
        control.netIo.host = QStringLiteral("127.0.0.1");
        control.netIo.port = peer.port();
        control.netIo.duration = 0;
        control.netIo.user = QStringLiteral("ops");
        control.netIo.password = QStringLiteral("s3cret-pw");
        control.netIo.usePlugs = c.plugs;
        control.netIo.numberOfPlugs = 8;
        MessageCatcher catcher;
        ASSERT_TRUE(c.on ? control.switchOn() : control.switchOff()) << c.line;
        const QByteArray expected = QByteArray("login ops s3cret-pw\r\n") + c.line + "quit\r\n";
        EXPECT_EQ(peer.waitFor(expected.size()), expected);
        EXPECT_TRUE(catcher.contains(QStringLiteral("Send: login ops")));
        EXPECT_TRUE(catcher.contains(QStringLiteral("Response: OK")));
        EXPECT_FALSE(catcher.contains(QStringLiteral("s3cret-pw")));
    }
}

TEST(NetIo, DeadDeviceIsAFailureWithoutExchangeOrWait)
{
    MarkerControl control;
    control.type = MarkerControl::PowerStrip;
    control.netIo.host = QStringLiteral("127.0.0.1");
    control.netIo.port = deadPort();
    control.netIo.duration = 5000;
    MessageCatcher catcher;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(control.switchOn());
    EXPECT_LT(clock.elapsed(), 4000);
    // No connection means no login line, so nothing may be logged as sent.
    EXPECT_FALSE(catcher.contains(QStringLiteral("Send: ")));
    EXPECT_TRUE(catcher.contains(QStringLiteral("cannot be reached")));
}
