/*
 * Checks the HTTP requests and failure results of the Aviosys power switch against local sockets.
 * LinePeer plays the device with a canned reply and records the request, which the two helpers
 * then take apart; deadPort() stands for a device that is switched off.
 */
#include "core/structuredlight/Aviosys.h"

#include "core/structuredlight/MarkerControl.h"
#include "tests/common/TestUtil.h"
#include "tests/structuredlight/LinePeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>

namespace {

// The zero Content-Length tells the client that no body follows, so it need not wait for more.
const QByteArray kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const QByteArray kUnauthorised
    = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

QByteArray requestLine(const QByteArray& request)
{
    return request.left(request.indexOf("\r\n"));
}

// Finds the first line that starts with the name, matching case exactly. Splitting at LF leaves a
// CR on the line, which trimmed() removes; an absent header gives an empty array.
QByteArray header(const QByteArray& request, const QByteArray& name)
{
    for (const QByteArray& line : request.split('\n'))
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    return QByteArray();
}

} // namespace

TEST(Aviosys, RequestLineAndBasicHeaderWithAPasswordOfUrlCharacters)
{
    for (const bool on : { true, false }) {
        // A fresh peer per round keeps the recorded bytes to one request and lets the connection
        // count be compared with 1.
        LinePeer peer(kOk);
        MarkerControl control;
        control.type = MarkerControl::PowerSwitch;
        control.aviosys.host = QStringLiteral("127.0.0.1");
        control.aviosys.port = peer.port();
        control.aviosys.duration = 0;
        control.aviosys.user = QStringLiteral("admin");
        control.aviosys.password = QStringLiteral("a@b/c#d");
        MessageCatcher catcher;
        ASSERT_TRUE(on ? control.switchOn() : control.switchOff());
        // LinePeer stores a chunk before it answers, so once the client has had its reply the
        // request is already recorded.
        const QByteArray request = peer.waitFor(1);
        EXPECT_EQ(requestLine(request),
            on ? QByteArray("GET /Set.cmd?CMD=SetPower+P61=1 HTTP/1.1")
               : QByteArray("GET /Set.cmd?CMD=SetPower+P61=0 HTTP/1.1"));
        EXPECT_EQ(header(request, "Authorization"), "Basic " + QByteArray("admin:a@b/c#d").toBase64());
        EXPECT_EQ(peer.connections(), 1);
        // The password must not turn up in the messages caught during the switch.
        EXPECT_FALSE(catcher.contains(QStringLiteral("a@b/c#d")));
    }
}

TEST(Aviosys, RefusalsAndDeadDevicesAreFailures)
{
    LinePeer refusing(kUnauthorised);
    Aviosys device;
    device.host = QStringLiteral("127.0.0.1");
    device.port = refusing.port();
    // Longer than the 4000 ms limit checked at the end, so waiting out this duration after even
    // one of the failures would break the test.
    device.duration = 5000;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(device.switchOn()) << "HTTP 401";
    device.port = deadPort();
    EXPECT_FALSE(device.switchOn()) << "nothing listens";
    // None of these is a plain host: one is empty, the others carry a path, a fragment or a space.
    for (const char* host : { "", "127.0.0.1/evil", "127.0.0.1#x", "a b" }) {
        device.host = QString::fromLatin1(host);
        EXPECT_FALSE(device.switchOn()) << host;
    }
    EXPECT_LT(clock.elapsed(), 4000) << "no settle wait after a failure";
}

TEST(Aviosys, FactoryLoginComesFromTheSiteSettings)
{
    // A stored password replaces the built-in one, so the comparison below only makes sense where
    // this key is absent.
    if (QSettings().contains(QStringLiteral("MarkerSwitch/AviosysPassword")))
        GTEST_SKIP() << "this machine sets its own login";
    EXPECT_EQ(Aviosys().user, QStringLiteral("quorv"));
    EXPECT_EQ(Aviosys().password, QStringLiteral("40617253"));
}
