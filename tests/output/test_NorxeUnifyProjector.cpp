/*
 * Checks, byte for byte, what two projector outputs put on the wire: local peers play the
 * projector's TCP port and its web server, and the recorded streams are compared with the requests
 * that pythonNorxeRequests renders. NorxeUnifyProjector turns drawing calls into requests straight
 * away, while NorxeUnifyImageProjector paints locally and uploads a PNG at the buffer swap. An
 * upload goes over HTTP and is paired with a select and an enable request over TCP. Further tests
 * cover silent, slow and closing peers, a second picture arriving during an upload, and the
 * restore requests sent on destruction after connect.
 */
#include "core/output/NorxeUnifyImageProjector.h"
#include "core/output/NorxeUnifyProjector.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Points = std::vector<amath::Avec2<int>>;

// QImage equality compares size and format as well as pixels, so both must equal those of the
// decoded upload. The default 40 by 20 is the size of the outputs in the upload tests.
QImage filledImage(const QColor& colour, int w = 40, int h = 20)
{
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(colour);
    return picture;
}

// Expected TCP stream for an uploaded picture: select names the file, then enable switches the
// pattern on, both on one connection and in this order.
QByteArray selectAndEnable()
{
    return pythonNorxeRequests(
        { { "testpattern.select.set", "'pattern.png'" }, { "testpattern.enable.set", "1" } });
}

TEST(NorxeUnifyProjector, ActivationRequestIsSeventyOneBytesOfPythonsCompactJson)
{
    // The length is a literal, so it doesn't depend on the helper in the next check: an extra
    // space or line ending on both sides would still fail here.
    const QByteArray request = NorxeUnifyProjector::requestText("lightsource.shutter.set", 0, 1);
    EXPECT_EQ(request.size(), 71);
    EXPECT_EQ(request, pythonNorxeRequests({ { "lightsource.shutter.set", "0" } }));
}

// One operation of the test-pattern output: the requests it sends on its one connection.
struct TpgCase
{
    const char* name;
    std::function<void(NorxeUnifyProjector&)> call;
    std::vector<ExpectedRequest> requests; // empty: no connection at all
};

TEST(NorxeUnifyProjector, EveryOperationSendsItsRequestsOnOneConnection)
{
    Points three { { 1, 2 }, { -3, 4 }, { 50, 60 } };
    // Parameters are written as Python literals, with object keys in alphabetical order.
    // Rectangles arrive as position and size but leave as two corners: 10, 20, 30, 40 becomes pt1
    // [10, 20] and pt2 [40, 60], since 10 + 30 = 40 and 20 + 40 = 60. The calls without RGB send
    // 255 for each colour part, and values such as 300 or -1 go out unclamped. Text is read as
    // UTF-8 and escaped to ASCII, and it ends at the first zero byte.
    const std::vector<TpgCase> cases = {
        { "activate", [](NorxeUnifyProjector& o) { o.activateProjector(); },
            { { "lightsource.shutter.set", "0" } } },
        { "deactivate", [](NorxeUnifyProjector& o) { o.deactivateProjector(); },
            { { "lightsource.shutter.set", "1" } } },
        { "clear", [](NorxeUnifyProjector& o) { o.clear(0, 0, 0); },
            { { "testpattern.draw",
                "{'background': [0, 0, 0], 'cmd': 'init', 'foreground': [255, 255, 255], 'resolution': "
                "[1920, 1080]}" } } },
        { "line", [](NorxeUnifyProjector& o) { o.drawLineRGB(1, 2, 3, 4, 5, 6, 7); },
            { { "testpattern.draw", "{'cmd': 'line', 'color': [5, 6, 7], 'pt1': [1, 2], 'pt2': [3, 4]}" } } },
        { "white line", [](NorxeUnifyProjector& o) { o.drawLine(9, 8, 7, 6); },
            { { "testpattern.draw",
                "{'cmd': 'line', 'color': [255, 255, 255], 'pt1': [9, 8], 'pt2': [7, 6]}" } } },
        { "colours as given", [](NorxeUnifyProjector& o) { o.drawLineRGB(0, 0, 1, 1, 300, -1, 0); },
            { { "testpattern.draw",
                "{'cmd': 'line', 'color': [300, -1, 0], 'pt1': [0, 0], 'pt2': [1, 1]}" } } },
        { "rectangle", [](NorxeUnifyProjector& o) { o.drawRectangleRGB(10, 20, 30, 40, 1, 2, 3); },
            { { "testpattern.draw",
                "{'cmd': 'rect', 'color': [1, 2, 3], 'pt1': [10, 20], 'pt2': [40, 60], 'thickness': "
                "-1}" } } },
        { "white rectangle", [](NorxeUnifyProjector& o) { o.drawRectangle(0, 0, 5, 5); },
            { { "testpattern.draw",
                "{'cmd': 'rect', 'color': [255, 255, 255], 'pt1': [0, 0], 'pt2': [5, 5], 'thickness': "
                "-1}" } } },
        { "circle", [](NorxeUnifyProjector& o) { o.drawCircleRGB(5, 6, 7, 8, 9, 10); },
            { { "testpattern.draw",
                "{'cmd': 'circle', 'color': [8, 9, 10], 'pt1': [5, 6], 'radius': 7, 'thickness': -1}" } } },
        { "white circle", [](NorxeUnifyProjector& o) { o.drawCircle(5, 6, 7); },
            { { "testpattern.draw",
                "{'cmd': 'circle', 'color': [255, 255, 255], 'pt1': [5, 6], 'radius': 7, 'thickness': "
                "-1}" } } },
        { "no points", [](NorxeUnifyProjector& o) { o.pointListRGB(4, Points(), 1, 2, 3); }, {} },
        { "one point",
            [](NorxeUnifyProjector& o) {
                // Point lists become one circle request: pt1 is the first point and copy holds the
                // whole list, first point included. An empty list opens no connection.
                o.pointListRGB(4, Points { { 7, 8 } }, 1, 2, 3);
            },
            { { "testpattern.draw",
                "{'cmd': 'circle', 'color': [1, 2, 3], 'copy': [[7, 8]], 'pt1': [7, 8], 'radius': 4, "
                "'thickness': -1}" } } },
        { "three points", [three](NorxeUnifyProjector& o) { o.pointList(2, three); },
            { { "testpattern.draw",
                "{'cmd': 'circle', 'color': [255, 255, 255], 'copy': [[1, 2], [-3, 4], [50, 60]], 'pt1': [1, "
                "2], "
                "'radius': 2, 'thickness': -1}" } } },
        { "empty polygon", [](NorxeUnifyProjector& o) { o.drawPolygonRGB(1, 2, 3, Points()); },
            { { "testpattern.polygon", "{'blue': 3, 'green': 2, 'positions': [], 'red': 1}" } } },
        { "polygon",
            [three](NorxeUnifyProjector& o) {
                // The captured vector is const inside this lambda, so drawPolygon gets a local
                // copy that it may modify. Unlike a point list, an empty polygon is still sent,
                // with an empty positions list.
                Points points = three;
                o.drawPolygon(points);
            },
            { { "testpattern.polygon",
                "{'blue': 255, 'green': 255, 'positions': [[1, 2], [-3, 4], [50, 60]], 'red': 255}" } } },
        { "text", [](NorxeUnifyProjector& o) { o.drawString(3, 4, "B\xc3\xbchne \xe2\x82\xac"); },
            { { "testpattern.draw", "{'cmd': 'text', 'pt1': [3, 4], 'text': 'B\\u00fchne \\u20ac'}" } } },
        { "text to its zero byte",
            [](NorxeUnifyProjector& o) { o.drawString(0, 0, std::string("ab\0cd", 5)); },
            { { "testpattern.draw", "{'cmd': 'text', 'pt1': [0, 0], 'text': 'ab'}" } } },
        { "buffer swap", [](NorxeUnifyProjector& o) { o.bufferSwapRequest(); },
            { { "testpattern.enable.set", "1" }, { "testpattern.draw", "{'cmd': 'show'}" },
                { "testpattern.draw", "{'cmd': 'wait'}" } } },
        { "unsupported drawings",
            [](NorxeUnifyProjector& o) {
                // These calls share one row because they share one outcome: a single connection
                // from any of them makes the stream count differ from zero.
                o.drawEllipse(1, 2, 3, 4);
                o.drawEllipseRGB(1, 2, 3, 4, 5, 6, 7);
                o.drawGradientRect(0, 0, 1, 1, 1, 9, 0, 1, 1, 1, 9, 9, 1, 1, 1, 0, 9, 1, 1, 1);
                o.drawCode(0, 100, 100, 20);
                o.drawLineRGBFloat(0.5f, 0.5f, 9.5f, 9.5f, 1, 2, 3);
                o.drawLineRGBL1(0, 0, 9, 9, 1, 2, 3);
                o.clearL1();
                o.setCamera(0, 0, 0, 0, 0, 0, -10, 10, -10, 10);
                o.switchMode(2);
                o.saveProjectionAsImage("/nonexistent/x.png");
            },
            {} },
    };
    for (const TpgCase& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPeer projector(TcpPeer::Mode::Answer);
        HttpPeer web;
        {
            // The inner scope destroys the output before the streams are read, so a request sent
            // by the destructor would be counted too. Connect was not called, and therefore no
            // restore requests are expected.
            NorxeUnifyProjector output("127.0.0.1", 1920, 1080, projector.port(), web.port(), shortWaits());
            c.call(output);
        }
        const auto streams = projector.received();
        if (c.requests.empty()) {
            EXPECT_EQ(streams.size(), 0u);
        } else {
            ASSERT_EQ(streams.size(), 1u);
            EXPECT_EQ(streams[0], pythonNorxeRequests(c.requests));
        }
        EXPECT_TRUE(web.requests().empty());
    }
}

TEST(NorxeUnifyProjector, AnswersAsALiveOutputAndStaysUnconnected)
{
    NorxeUnifyProjector output("127.0.0.1", 1920, 1080);
    EXPECT_EQ(output.getOutputCode(), 1);
    EXPECT_TRUE(output.isLiveOutput());
    EXPECT_FALSE(output.connected());
}

TEST(NorxeUnifyProjector, PictureUploadsThenSelectsOnce)
{
    TcpPeer projector(TcpPeer::Mode::Answer);
    // The answer is held back for 300 ms, so the timer's call at 50 ms lands inside the first
    // upload.
    HttpPeer web(200, 300);
    NorxeUnifyProjector output("127.0.0.1", 40, 20, projector.port(), web.port(), shortWaits());
    // The test runs no event loop of its own, so this timer can fire in time only if sendImage
    // processes events while it waits. The nested call must not start a second upload beside the
    // first; its green picture has to follow the red one.
    QTimer::singleShot(50, [&] { output.sendImage(filledImage(Qt::green)); });
    output.sendImage(filledImage(Qt::red));
    const auto uploads = web.requests();
    // Both pictures under the one name, in order; no second upload racing the first.
    ASSERT_EQ(uploads.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(uploads[i].target, "/upload/testpattern");
        const auto parts = pythonFormParts(uploads[i]);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].name, "name");
        EXPECT_EQ(parts[0].payload, "pattern.png");
        EXPECT_EQ(parts[1].filename, "pattern.png");
        EXPECT_EQ(parts[1].contentType, "text/xml");
        EXPECT_EQ(decodedPng(parts[1].payload), filledImage(i == 0 ? Qt::red : Qt::green));
    }
    const auto streams = projector.received();
    ASSERT_EQ(streams.size(), 1u);
    // Two pictures under one file name need one select and enable pair, not two.
    EXPECT_EQ(streams[0], selectAndEnable());
}

TEST(NorxeUnifyProjector, SilentWebServerNoLongerHoldsTheUpload)
{
    TcpPeer projector(TcpPeer::Mode::Answer);
    HttpPeer web(200, 10000);
    DeviceWaits waits = shortWaits();
    // The server would answer after 10000 ms; the upload must give up at 300.
    waits.transfer = 300;
    NorxeUnifyProjector output("127.0.0.1", 40, 20, projector.port(), web.port(), waits);
    MessageCatcher messages;
    output.sendImage(filledImage(Qt::white));
    EXPECT_TRUE(messages.contains("sorel.output", "failed"));
    ASSERT_EQ(projector.received().size(), 1u);
    // A failed upload doesn't stop the operation: the failure is logged and the selection is still
    // sent.
    EXPECT_EQ(projector.received()[0], selectAndEnable());
}

TEST(NorxeUnifyProjector, SilentProjectorCostsEachRequestItsReplyWait)
{
    TcpPeer silent(TcpPeer::Mode::Never);
    DeviceWaits waits = shortWaits();
    waits.reply = 150;
    NorxeUnifyProjector output("127.0.0.1", 40, 20, silent.port(), 1, waits);
    MessageCatcher messages;
    QElapsedTimer timer;
    timer.start();
    output.bufferSwapRequest();
    // Three requests wait 150 ms each, 450 in all; the 20 ms subtracted leave room for timer
    // rounding, so the limit is 430.
    EXPECT_GE(timer.elapsed(), 3 * waits.reply - 20);
    // A missing reply doesn't cause a reconnect, and each request logs a response line even though
    // none came.
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(messages.count("Response: "), 3);
}

TEST(NorxeUnifyProjector, ProjectorThatHangsUpEndsTheOperation)
{
    TcpPeer closing(TcpPeer::Mode::Close);
    NorxeUnifyProjector output("127.0.0.1", 40, 20, closing.port(), 1, shortWaits());
    QElapsedTimer timer;
    timer.start();
    // Three requests, but the peer closes: the rest must not open connections of their own, so
    // this and the next call account for the two counted below.
    output.bufferSwapRequest();
    output.activateProjector();
    EXPECT_EQ(closing.connections(), 2);
    // Each operation ends when the peer hangs up, not after its waits.
    EXPECT_LT(timer.elapsed(), 2 * shortWaits().reply);
}

TEST(NorxeUnifyProjector, LateAnswersAreWaitedFor)
{
    // Each reply comes 100 ms late, which the reply wait of shortWaits must outlast; an operation
    // that moved on sooner would log fewer than three replies.
    TcpPeer late(TcpPeer::Mode::Late, 100, QByteArrayLiteral("{\"id\":1,\"result\":null}\n"));
    NorxeUnifyProjector output("127.0.0.1", 40, 20, late.port(), 1, shortWaits());
    MessageCatcher messages;
    output.bufferSwapRequest();
    EXPECT_EQ(messages.count("\"result\":null"), 3);
    ASSERT_EQ(late.received().size(), 1u);
    EXPECT_EQ(late.received()[0],
        pythonNorxeRequests({ { "testpattern.enable.set", "1" }, { "testpattern.draw", "{'cmd': 'show'}" },
            { "testpattern.draw", "{'cmd': 'wait'}" } }));
}

TEST(NorxeUnifyOutputs, DestructionRestoresOnlyAfterConnect)
{
    // Shutter 0 is also what activateProjector sends; enable 0 undoes the enable 1 of a buffer
    // swap.
    const QByteArray restore
        = pythonNorxeRequests({ { "lightsource.shutter.set", "0" }, { "testpattern.enable.set", "0" } });
    for (bool picture : { false, true }) {
        SCOPED_TRACE(picture);
        TcpPeer projector(TcpPeer::Mode::Answer);
        const auto make = [&]() -> std::unique_ptr<RemoteProjector> {
            if (picture)
                return std::make_unique<NorxeUnifyImageProjector>(
                    "127.0.0.1", 8, 8, projector.port(), 1, shortWaits());
            return std::make_unique<NorxeUnifyProjector>(
                "127.0.0.1", 8, 8, projector.port(), 1, shortWaits());
        };
        // Built and destroyed without connect: the device must be left alone.
        make().reset();
        EXPECT_EQ(projector.connections(), 0);
        auto output = make();
        output->connect();
        // Tests something for the image output alone; with picture false the condition is false
        // anyway.
        EXPECT_FALSE(picture && output->isLiveOutput());
        output.reset();
        ASSERT_EQ(projector.received().size(), 1u);
        // The stream holds the restore pair and nothing else, so connect sent no requests itself.
        EXPECT_EQ(projector.received()[0], restore);
    }
}

TEST(NorxeUnifyImageProjector, BufferSwapUploadsThePictureAndSelectsIt)
{
    TcpPeer projector(TcpPeer::Mode::Answer);
    HttpPeer web;
    NorxeUnifyImageProjector output("127.0.0.1", 40, 20, projector.port(), web.port(), shortWaits());
    EXPECT_EQ(output.getOutputCode(), 1);
    EXPECT_FALSE(output.isLiveOutput());
    // Paints into the local picture; nothing goes out until the swap. Three different channel
    // values would reveal swapped colours.
    output.clear(0, 128, 255);
    output.bufferSwapRequest();
    output.activateProjector();
    output.deactivateProjector();
    ASSERT_EQ(web.requests().size(), 1u);
    const auto parts = pythonFormParts(web.requests()[0]);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(decodedPng(parts[1].payload), filledImage(QColor(0, 128, 255)));
    const auto streams = projector.received();
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0], selectAndEnable());
    EXPECT_EQ(streams[1], pythonNorxeRequests({ { "lightsource.shutter.set", "0" } }));
    EXPECT_EQ(streams[2], pythonNorxeRequests({ { "lightsource.shutter.set", "1" } }));
}

TEST(NorxeUnifyImageProjector, NestedBufferSwapsDeliverEveryPictureInOrder)
{
    TcpPeer projector(TcpPeer::Mode::Answer);
    HttpPeer web(200, 300);
    NorxeUnifyImageProjector output("127.0.0.1", 40, 20, projector.port(), web.port(), shortWaits());
    output.clear(255, 0, 0);
    // Repaints during the red upload, inside the 300 ms before the server answers. The picture
    // under way must stay red although the canvas changes, and blue must follow rather than
    // replace it.
    QTimer::singleShot(50, [&] {
        output.clear(0, 0, 255);
        output.bufferSwapRequest();
    });
    output.bufferSwapRequest();
    const auto uploads = web.requests();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(decodedPng(pythonFormParts(uploads[0]).at(1).payload), filledImage(Qt::red));
    EXPECT_EQ(decodedPng(pythonFormParts(uploads[1]).at(1).payload), filledImage(Qt::blue));
    ASSERT_EQ(projector.received().size(), 1u);
    EXPECT_EQ(projector.received()[0], selectAndEnable());
}

TEST(NorxeUnifyImageProjector, RejectedAddressUploadsNothing)
{
    HttpPeer web;
    // A URL built from this text would treat me as a user name and still reach the local server,
    // so zero requests shows that the address was refused before use.
    NorxeUnifyImageProjector output("me@127.0.0.1", 8, 8, 1, web.port(), shortWaits());
    MessageCatcher messages;
    output.bufferSwapRequest();
    EXPECT_TRUE(messages.contains("sorel.output", "me@127.0.0.1"));
    EXPECT_TRUE(web.requests().empty());
}

} // namespace
