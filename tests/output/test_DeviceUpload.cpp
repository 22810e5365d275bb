/*
 * Tests the pieces that send a picture to a device over HTTP: building the URL, holding back
 * pictures that arrive during an upload, and judging the reply. The URL and queue tests need no
 * network; the others use a local HTTP peer. Warnings are caught as well, since a failure has to
 * be reported with the URL or address concerned.
 */
#include "core/output/DeviceUpload.h"
#include "tests/common/TestUtil.h"
#include "tests/common/DeviceTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Port 80 is the default for http and drops out of the text, other ports stay. An IPv6 address
// gets square brackets, which keep its colons apart from the port's.
TEST(DeviceUpload, UrlsAreBuiltFromTheirPartsOnly)
{
    const struct
    {
        const char* host;
        int port;
        const char* path;
        const char* query;
        const char* expected;
    } cases[] = {
        { "10.0.0.7", 80, "/api/image/testpattern/file/transfer/", "",
            "http://10.0.0.7/api/image/testpattern/file/transfer/" },
        { "projector-3.local", 8000, "/upload/pattern.png", "",
            "http://projector-3.local:8000/upload/pattern.png" },
        { "::1", 8000, "/system_interface/", "command=SHOW_VIDEO_SIGNAL",
            "http://[::1]:8000/system_interface/?command=SHOW_VIDEO_SIGNAL" },
    };
    for (const auto& c : cases) {
        MessageCatcher messages;
        const QUrl url = DeviceUpload::deviceUrl(c.host, c.port, c.path, c.query);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.expected);
        EXPECT_TRUE(messages.messages().isEmpty());
    }
}

TEST(DeviceUpload, AddressThatIsNoHostGivesNoUrlAndWarns)
{
    // Each of these, pasted into URL text, would send the upload to another host, path or user.
    for (const char* host : { "a@b", "a/x?", "evil.example/x#", "10.0.0.7:81", "a b", "" }) {
        SCOPED_TRACE(host);
        MessageCatcher messages;
        EXPECT_FALSE(DeviceUpload::deviceUrl(host, 80, "/upload/testpattern").isValid());
        // The address is looked for in quotes, so that even the empty one can be found in the
        // message, and it must appear exactly once.
        EXPECT_EQ(messages.count(QStringLiteral("\"%1\"").arg(host)), 1);
    }
}

// run() returns true to the caller whose picture starts the uploading and false to one whose
// picture is parked. Red starts, green is parked, blue takes its place, so red and blue are
// delivered.
TEST(DeviceUpload, PicturesArrivingDuringAnUploadFollowItNewestFirst)
{
    DeviceUpload uploads;
    std::vector<QRgb> delivered;
    const auto picture = [](QRgb colour) {
        QImage p(1, 1, QImage::Format_ARGB32_Premultiplied);
        p.setPixel(0, 0, colour);
        return p;
    };
    // Declared before it is assigned, because the lambda passes itself on to the nested calls.
    std::function<void(const QImage&)> upload;
    upload = [&](const QImage& p) {
        delivered.push_back(p.pixel(0, 0));
        // Only the first delivery nests; otherwise each delivery would park another picture and
        // the outer run() would not end.
        if (delivered.size() == 1) {
            // Two calls while the first upload "waits": the second replaces the first.
            EXPECT_FALSE(uploads.run(picture(qRgb(0, 255, 0)), upload));
            EXPECT_FALSE(uploads.run(picture(qRgb(0, 0, 255)), upload));
            EXPECT_TRUE(uploads.busy());
        }
    };
    EXPECT_TRUE(uploads.run(picture(qRgb(255, 0, 0)), upload));
    EXPECT_EQ(delivered, std::vector<QRgb>({ qRgb(255, 0, 0), qRgb(0, 0, 255) }));
    EXPECT_FALSE(uploads.busy());
    EXPECT_TRUE(uploads.run(picture(qRgb(1, 2, 3)), upload));
    EXPECT_EQ(delivered.back(), qRgb(1, 2, 3));
}

TEST(DeviceUpload, RefusedConnectionWarnsWithTheUrl)
{
    // The port is taken from a peer that is gone when the block ends, so nothing should listen
    // there and the connection is refused.
    quint16 port = 0;
    {
        HttpPeer gone;
        port = gone.port();
    }
    MessageCatcher messages;
    const QUrl url = DeviceUpload::deviceUrl("127.0.0.1", port, "/upload/testpattern");
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    EXPECT_FALSE(DeviceUpload::postForm(url, DeviceUpload::pictureForm(picture, "pattern.png", true), 1000));
    EXPECT_TRUE(messages.contains("sorel.output", url.toDisplayString()));
}

// The code "20" guards against a check that looks only at the first digit. The redirect codes
// count as failures too.
TEST(DeviceUpload, OnlyA2xxStatusCountsAsTaken)
{
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    const struct
    {
        const char* status;
        bool taken;
    } cases[] = { { "200", true }, { "204", true }, { "301", false }, { "304", false }, { "20", false },
        { "500", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        HttpPeer unit([status = QByteArray(c.status)](const HttpPeer::Request&) { return status; });
        const QUrl url = DeviceUpload::deviceUrl("127.0.0.1", unit.port(), "/upload/testpattern");
        MessageCatcher messages;
        EXPECT_EQ(DeviceUpload::postForm(url, DeviceUpload::pictureForm(picture, "pattern.png", true), 2000),
            c.taken);
        EXPECT_EQ(DeviceUpload::get(url, 2000), c.taken);
        // One POST and one GET; a redirect that was followed would add more.
        EXPECT_EQ(unit.requests().size(), 2u);
        // Both calls warn once when they fail, which makes two.
        EXPECT_EQ(messages.count(url.toDisplayString() + " failed"), c.taken ? 0 : 2)
            << messages.messages().join('\n').toStdString();
        // For 500 only the general failure message is required, not the one naming the status.
        if (!c.taken && QByteArray(c.status) != "500") {
            EXPECT_EQ(messages.count(QStringLiteral("status %1").arg(c.status)), 2);
        }
    }
}

} // namespace
