/*
 * Drives BarcoPulseProjector against two local peers, a TCP one for the command port and an HTTP
 * one for the picture uploads. A test calls the projector, then compares the bytes that both peers
 * received with requests produced by the Python helpers, so the expected text does not come from
 * the class under test. Other tests cover pictures that arrive during an upload, failed uploads,
 * odd addresses, and the time lost on a projector that does not answer.
 */
#include "core/output/BarcoPulseProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/common/DeviceTestUtil.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A projector whose command port and web server are peers on this machine.
struct BarcoBench
{
    explicit BarcoBench(int httpDelayMs = 0, int httpStatus = 200)
        : http(httpStatus, httpDelayMs)
    {
    }
    // The bench has to outlive the projector it makes, because a connected projector still sends
    // commands to the peer when it is destroyed.
    std::unique_ptr<BarcoPulseProjector> make(const QString& address = QStringLiteral("127.0.0.1"))
    {
        return std::make_unique<BarcoPulseProjector>(
            address, 64, 32, command.port(), http.port(), shortWaits());
    }
    TcpPeer command { TcpPeer::Mode::Answer };
    HttpPeer http;
};

// The two requests that put a slot on screen, in the order they are sent: first the pattern's
// name, then the switch that shows it. Values are written as Python literals, hence the inner
// quotes and the capital True.
QByteArray selection(int slot)
{
    return pythonBarcoRequests(
        { { "image.testpattern.selected", QStringLiteral("'custom:pattern%1'").arg(slot) },
            { "image.testpattern.show", "True" } });
}

// Same size and format as the pictures of a projector from make(), because QImage's comparison
// looks at both.
QImage filled(const QColor& colour)
{
    QImage picture(64, 32, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

// The closing brace and newline are checked on their own too, so the end of a request stays pinned
// apart from the Python comparison.
TEST(BarcoPulseProjector, PropertyRequestIsPythonsSortedIndentedJson)
{
    const QByteArray open
        = BarcoPulseProjector::propertyRequest("optics.shutter.target", QStringLiteral("Open"));
    EXPECT_EQ(open, pythonBarcoRequests({ { "optics.shutter.target", "'Open'" } }));
    EXPECT_TRUE(open.endsWith("}\n"));
    EXPECT_EQ(BarcoPulseProjector::propertyRequest("image.testpattern.show", false),
        pythonBarcoRequests({ { "image.testpattern.show", "False" } }));
}

// Both shutter calls work without connect(), and each opens a connection of its own, so the peer
// sees two streams. Neither touches the web server.
TEST(BarcoPulseProjector, ShutterTakesOneConnectionEach)
{
    BarcoBench bench;
    auto output = bench.make();
    EXPECT_FALSE(output->connected());
    EXPECT_FALSE(output->isLiveOutput());
    output->activateProjector();
    output->deactivateProjector();
    const auto streams = bench.command.received();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0], pythonBarcoRequests({ { "optics.shutter.target", "'Open'" } }));
    EXPECT_EQ(streams[1], pythonBarcoRequests({ { "optics.shutter.target", "'Closed'" } }));
    EXPECT_TRUE(bench.http.requests().empty());
}

TEST(BarcoPulseProjector, PicturesAlternateSlotsAndArriveAsForms)
{
    BarcoBench bench;
    auto output = bench.make();
    const QColor colours[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255) };
    // The first picture goes to slot 1 and the next to slot 0, so a new picture does not overwrite
    // the one selected before it. Three pictures are needed to see the return to slot 1.
    const int slotOrder[] = { 1, 0, 1 };
    for (const QColor& colour : colours) {
        output->clear(colour.red(), colour.green(), colour.blue());
        output->bufferSwapRequest();
    }
    const auto uploads = bench.http.requests();
    const auto streams = bench.command.received();
    ASSERT_EQ(uploads.size(), 3u);
    ASSERT_EQ(streams.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString fileName = QStringLiteral("pattern%1.png").arg(slotOrder[i]);
        EXPECT_EQ(uploads[i].method, "POST");
        EXPECT_EQ(uploads[i].target, "/api/image/testpattern/file/transfer/");
        const auto parts = pythonFormParts(uploads[i]);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].name, "name");
        EXPECT_EQ(parts[0].payload, fileName.toLatin1());
        EXPECT_EQ(parts[1].name, "file");
        EXPECT_EQ(parts[1].filename, fileName);
        EXPECT_EQ(parts[1].contentType, "text/xml");
        // PNG is lossless, so the decoded picture can be compared exactly.
        EXPECT_EQ(decodedPng(parts[1].payload), filled(colours[i]));
        EXPECT_EQ(streams[i], selection(slotOrder[i]));
    }
    // The getter names the slot used last, not the next one.
    EXPECT_EQ(output->getPatternSlot(), 1);
}

// The 300 ms reply delay keeps the first upload open while the timers fire at 50 and 100 ms,
// inside the wait of the outer sendImage. Green is parked and then replaced by blue, so two
// uploads arrive, red in slot 1 and blue in slot 0.
TEST(BarcoPulseProjector, NestedPicturesAreUploadedInTurnAndTheLastSlotIsSelected)
{
    BarcoBench bench(300);
    auto output = bench.make();
    const QImage first = filled(Qt::red), second = filled(Qt::green), third = filled(Qt::blue);
    QTimer::singleShot(50, [&] { output->sendImage(second); });
    QTimer::singleShot(100, [&] { output->sendImage(third); });
    output->sendImage(first);
    const auto uploads = bench.http.requests();
    ASSERT_EQ(uploads.size(), 2u);
    // The newest of the pictures that waited follows; the one it replaced never shows.
    EXPECT_EQ(decodedPng(pythonFormParts(uploads[0]).at(1).payload), first);
    EXPECT_EQ(pythonFormParts(uploads[0]).at(1).filename, "pattern1.png");
    EXPECT_EQ(decodedPng(pythonFormParts(uploads[1]).at(1).payload), third);
    EXPECT_EQ(pythonFormParts(uploads[1]).at(1).filename, "pattern0.png");
    const auto streams = bench.command.received();
    // One selection for two uploads: it is sent after the last upload and names that slot, so red
    // is not selected in between.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0], selection(0));
}

// The server answers 500. That costs a warning, yet the selection of slot 1 is sent as if the
// upload had worked.
TEST(BarcoPulseProjector, FailedUploadWarnsAndStillSelects)
{
    BarcoBench bench(0, 500);
    auto output = bench.make();
    MessageCatcher messages;
    output->bufferSwapRequest();
    EXPECT_TRUE(messages.contains("sorel.output", "failed"));
    ASSERT_EQ(bench.command.received().size(), 1u);
    EXPECT_EQ(bench.command.received()[0], selection(1));
}

// A projector that was never connected leaves no trace when destroyed. connect() opens no
// connection by itself either, but it makes the destructor open the shutter and switch the test
// pattern off, both on one connection.
TEST(BarcoPulseProjector, DestructionRestoresOnlyAfterConnect)
{
    BarcoBench bench;
    bench.make().reset();
    EXPECT_EQ(bench.command.connections(), 0);
    auto output = bench.make();
    EXPECT_TRUE(output->connect());
    EXPECT_EQ(bench.command.connections(), 0);
    output.reset();
    const auto streams = bench.command.received();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0],
        pythonBarcoRequests(
            { { "optics.shutter.target", "'Open'" }, { "image.testpattern.show", "False" } }));
}

// Pasted into a URL, these would add a user name, a path or a port. Each must be named in a
// warning, and neither the upload nor the selection may go out.
TEST(BarcoPulseProjector, AddressCannotRedirectTheUpload)
{
    BarcoBench bench;
    for (const QString& address : { QStringLiteral("user@127.0.0.1"), QStringLiteral("127.0.0.1/x?"),
             QStringLiteral("127.0.0.1:1/x") }) {
        SCOPED_TRACE(address.toStdString());
        auto output = bench.make(address);
        MessageCatcher messages;
        output->bufferSwapRequest();
        EXPECT_TRUE(messages.contains("sorel.output", address));
    }
    EXPECT_TRUE(bench.http.requests().empty());
    EXPECT_EQ(bench.command.connections(), 0);
}

// The command port's connection does not complete, so activateProjector() lasts the whole connect
// wait. The web server is a separate peer and still gets the picture, and the slot moves on to 1.
TEST(BarcoPulseProjector, UnreachableProjectorCostsTheConnectWaitAndSendsNothing)
{
    FullBacklogListener backlog;
    HttpPeer http;
    BarcoPulseProjector output("127.0.0.1", 16, 16, backlog.port(), http.port(), shortWaits());
    QElapsedTimer timer;
    timer.start();
    output.activateProjector();
    // The 20 ms allow for timers that fire a little early.
    EXPECT_GE(timer.elapsed(), shortWaits().connect - 20);
    output.sendImage(filled(Qt::white));
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(output.getPatternSlot(), 1);
}

TEST(BarcoPulseProjector, SilentProjectorCostsEachRequestItsReplyWait)
{
    TcpPeer silent(TcpPeer::Mode::Never);
    HttpPeer http;
    DeviceWaits waits = shortWaits();
    waits.reply = 200;
    BarcoPulseProjector output("127.0.0.1", 16, 16, silent.port(), http.port(), waits);
    MessageCatcher messages;
    QElapsedTimer timer;
    timer.start();
    // With a reply wait of 200 ms the call must take at least 2 * 200 - 20 = 380 ms. The second
    // request goes out although the first got no answer.
    output.sendImage(filled(Qt::white));
    // Selection and show: two requests on one connection, each waiting its reply out.
    EXPECT_GE(timer.elapsed(), 2 * waits.reply - 20);
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(silent.all(), selection(1));
}

} // namespace
