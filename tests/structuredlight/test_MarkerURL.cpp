/*
 * Switches by fetching a URL from a loopback peer with a canned reply, and checks which addresses
 * and replies count as failure.
 */
#include "core/structuredlight/MarkerURL.h"

#include "tests/structuredlight/LinePeer.h"

#include <gtest/gtest.h>

TEST(MarkerURL, FetchesHttpOnly)
{
    LinePeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    MarkerURL url;
    url.duration = 0;
    url.onUrl = QStringLiteral("http://127.0.0.1:%1/relay/on?x=1").arg(peer.port());
    ASSERT_TRUE(url.switchOn());
    EXPECT_TRUE(peer.waitFor(1).startsWith("GET /relay/on?x=1 HTTP/1.1\r\n"));

    for (const QString& bad : { QString(), QStringLiteral("file:///etc/passwd"),
             QStringLiteral("ftp://127.0.0.1:%1/x").arg(peer.port()), QStringLiteral("http://") }) {
        url.offUrl = bad;
        EXPECT_FALSE(url.switchOff()) << bad.toStdString();
    }
    // Still the one request from switchOn: the ftp address points at this peer's port and was
    // refused before connecting.
    EXPECT_EQ(peer.connections(), 1);

    // A reply alone is not enough: status 404 makes the switch fail.
    LinePeer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    url.offUrl = QStringLiteral("http://127.0.0.1:%1/relay/off").arg(missing.port());
    EXPECT_FALSE(url.switchOff());
}
