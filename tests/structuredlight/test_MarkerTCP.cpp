/*
 * Sends the switch text over a loopback connection and compares the bytes that arrive, with and
 * without the line end, then tries a port where nobody answers.
 */
#include "core/structuredlight/MarkerControl.h"

#include "tests/structuredlight/LinePeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

TEST(MarkerTCP, TextWithAndWithoutLineEnd)
{
    struct Case
    {
        bool addEndline;
        bool on;
        QByteArray bytes;
    };
    const Case cases[] = {
        { true, true, "ON\r\n" },
        { false, true, "ON" },
        { false, false, "OFF" },
    };
    for (const Case& c : cases) {
        LinePeer peer;
        MarkerControl control;
        control.type = MarkerControl::TcpText;
        control.tcp.port = peer.port();
        control.tcp.duration = 0;
        control.tcp.onText = QStringLiteral("ON");
        control.tcp.offText = QStringLiteral("OFF");
        control.tcp.addEndline = c.addEndline;
        ASSERT_TRUE(c.on ? control.switchOn() : control.switchOff());
        EXPECT_EQ(peer.waitFor(c.bytes.size()), c.bytes);
    }

    MarkerControl dead;
    dead.type = MarkerControl::TcpText;
    dead.tcp.port = deadPort();
    dead.tcp.duration = 5000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(dead.switchOn());
    // A failed connection must return without the 5000 ms switching wait, so this bound also shows
    // that the wait is skipped.
    EXPECT_LT(clock.elapsed(), 4000);
}
