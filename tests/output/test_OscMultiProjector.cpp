/*
 * Checks an output that spreads one large picture over several render clients, each showing a
 * rectangle of it. The fixture keeps three local clients alive for the whole suite; run builds a
 * projector, connects it unless told not to, performs an operation, destroys it and collects what
 * each client received over OSC and the binary channel. Drawing positions are shifted to each
 * window's origin, camera edges are divided among the windows, and warp grids are rescaled. Other
 * tests cover oversized messages, a host that doesn't resolve, a missing connect and file lists of
 * the wrong length.
 */
#include "core/output/OscMultiProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Config = OscMultiProjector::Config;
constexpr int kWindows = 3;
// Different from the window indices, so an index sent in place of a channel would be noticed.
constexpr int kChannels[kWindows] = { 11, 12, 13 };

// Adds the outer brackets, so a bare comma list parses as an array: [1,2],[3,4] becomes an array
// of two arrays.
QJsonArray json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]")).array();
}

// Three render clients on 127.0.0.1, .2 and .3, shared by the whole suite.
class OscMultiWire : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (int i = 0; i < kWindows; ++i) {
            RenderClientStandIn::Options options;
            options.host = QStringLiteral("127.0.0.%1").arg(i + 1);
            standIns[i] = new RenderClientStandIn(options);
        }
    }
    static void TearDownTestSuite()
    {
        for (RenderClientStandIn*& standIn : standIns) {
            delete standIn;
            standIn = nullptr;
        }
    }
    void SetUp() override
    {
        // A fatal failure here skips the test body, which would otherwise work with a client that
        // isn't running.
        for (RenderClientStandIn* standIn : standIns)
            ASSERT_TRUE(standIn->started());
    }

    // Window i on stand-in i at the given rectangle.
    static Config window(int i, int posX, int posY, int resX, int resY)
    {
        Config c;
        c.projector = 4;
        c.pos_x = posX;
        c.pos_y = posY;
        c.res_x = resX;
        c.res_y = resY;
        c.ip = standIns[i]->host.toStdString();
        c.port = standIns[i]->oscPort;
        c.binary_port = standIns[i]->binaryPort;
        c.binary_tcp_port = standIns[i]->tcpPort;
        c.channel = kChannels[i];
        return c;
    }
    // Three windows side by side in a 5760 x 1080 picture.
    static std::vector<Config> sideBySide()
    {
        return { window(0, 0, 0, 1920, 1080), window(1, 1920, 0, 1920, 1080),
            window(2, 3840, 0, 1920, 1080) };
    }

    struct Received
    {
        std::array<QJsonArray, kWindows> osc;
        std::array<QJsonArray, kWindows> binary;
    };

    // What each window received from a fresh projector's connect, the operation and its end.
    static Received run(std::vector<Config> configs, int width, int height,
        const std::function<void(OscMultiProjector&)>& operation, bool connect = true)
    {
        // The clients keep what earlier tests sent, so these counts mark where this run begins.
        std::array<int, kWindows> osc {}, binary {};
        for (int i = 0; i < kWindows; ++i) {
            osc[i] = standIns[i]->fileCount("osc");
            binary[i] = standIns[i]->fileCount("binary");
        }
        {
            OscMultiProjector projector(std::move(configs), "10.9.9.9", 1, 4, width, height, false);
            if (connect)
                projector.connect();
            operation(projector);
        }
        Received received;
        for (int i = 0; i < kWindows; ++i) {
            // Messages arrive asynchronously; the fences have to pass before the entries are
            // complete.
            EXPECT_TRUE(standIns[i]->fence("osc"));
            EXPECT_TRUE(standIns[i]->fence("binary"));
            received.osc[i] = standIns[i]->entries("osc", osc[i]);
            received.binary[i] = standIns[i]->entries("binary", binary[i]);
        }
        return received;
    }

    // The messages between the greeting and the farewell, as "address args" lines.
    static std::vector<std::string> between(const QJsonArray& messages, int channel)
    {
        std::vector<std::string> lines;
        for (int k = 0; k < messages.size(); ++k) {
            const QJsonObject m = messages.at(k).toObject();
            const std::string address = m.value("address").toString().toStdString();
            const std::string args
                = QJsonDocument(m.value("args").toArray()).toJson(QJsonDocument::Compact).toStdString();
            // Position matters as well as address: a /show later in the list, such as the one a
            // buffer swap sends, is kept as a result.
            const bool greeting = k == 0 && address == "/show";
            const bool farewell = k == messages.size() - 1 && address == "/hide";
            if (greeting || farewell) {
                EXPECT_EQ(args, "[" + std::to_string(channel) + "]");
                continue;
            }
            lines.push_back(address + " " + args.substr(1, args.size() - 2));
        }
        return lines;
    }

    static std::array<RenderClientStandIn*, kWindows> standIns;
};
std::array<RenderClientStandIn*, kWindows> OscMultiWire::standIns {};

struct TranslationCase
{
    const char* name;
    std::function<void(OscMultiProjector&)> operation;
    std::array<const char*, kWindows> expected; // one message per window
};

TEST_F(OscMultiWire, PositionsMoveIntoEachWindowAndNothingIsClipped)
{
    // Each x loses the window's pos_x: for drawLine, 100 and 2000 become -1820 and 80 in the
    // window at 1920, and -3740 and -1840 in the one at 3840. Negative results are sent as they
    // are. Widths, heights, radii, colours and codes stay unchanged, and y does too because the
    // three windows start at y = 0. uploadFile has no position and goes out with -1 in place of a
    // channel.
    const TranslationCase cases[] = {
        { "drawLine", [](OscMultiProjector& p) { p.drawLine(100, 10, 2000, 10); },
            { "/drawLine 11,100,10,2000,10", "/drawLine 12,-1820,10,80,10",
                "/drawLine 13,-3740,10,-1840,10" } },
        { "drawLineRGBFloat",
            [](OscMultiProjector& p) { p.drawLineRGBFloat(1920.5f, 1, 3840.25f, 2, 1, 2, 3); },
            { "/drawLineRGB 11,1920.5,1,3840.25,2,1,2,3", "/drawLineRGB 12,0.5,1,1920.25,2,1,2,3",
                "/drawLineRGB 13,-1919.5,1,0.25,2,1,2,3" } },
        { "drawRectangleRGB", [](OscMultiProjector& p) { p.drawRectangleRGB(2000, 5, 30, 40, 1, 2, 3); },
            { "/drawRectangleRGB 11,2000,5,30,40,1,2,3", "/drawRectangleRGB 12,80,5,30,40,1,2,3",
                "/drawRectangleRGB 13,-1840,5,30,40,1,2,3" } },
        { "drawGradientRect corners",
            [](OscMultiProjector& p) {
                // All four corners shift, not just the first: in the last window 3900 becomes 60
                // and 3959 becomes 119.
                p.drawGradientRect(
                    3900, 1, 10, 11, 12, 3959, 1, 20, 21, 22, 3959, 60, 30, 31, 32, 3900, 60, 40, 41, 42);
            },
            { "/drawGradientRect 11,3900,1,10,11,12,3959,1,20,21,22,3959,60,30,31,32,3900,60,40,41,42",
                "/drawGradientRect 12,1980,1,10,11,12,2039,1,20,21,22,2039,60,30,31,32,1980,60,40,41,42",
                "/drawGradientRect 13,60,1,10,11,12,119,1,20,21,22,119,60,30,31,32,60,60,40,41,42" } },
        { "drawCode", [](OscMultiProjector& p) { p.drawCode(7, 1930, 40, 5); },
            { "/drawCode 11,7,1930,40,5", "/drawCode 12,7,10,40,5", "/drawCode 13,7,-1910,40,5" } },
        { "drawString", [](OscMultiProjector& p) { p.drawString(3850, 9, "a"); },
            { "/drawString 11,3850,9,\"a\"", "/drawString 12,1930,9,\"a\"", "/drawString 13,10,9,\"a\"" } },
        { "pointListRGB",
            [](OscMultiProjector& p) {
                p.pointListRGB(3, { { 1921, 2 } }, 4, 5, 6);
            },
            { "/pointListRGB 11,3,4,5,6,1921,2", "/pointListRGB 12,3,4,5,6,1,2",
                "/pointListRGB 13,3,4,5,6,-1919,2" } },
        { "clear", [](OscMultiProjector& p) { p.clear(1, 2, 3); },
            { "/clearRGB 11,1,2,3", "/clearRGB 12,1,2,3", "/clearRGB 13,1,2,3" } },
        { "uploadFile to all windows", [](OscMultiProjector& p) { p.uploadFile("u/", "a.png"); },
            { "/downloadFile -1,\"u/a.png\",\"a.png\"", "/downloadFile -1,\"u/a.png\",\"a.png\"",
                "/downloadFile -1,\"u/a.png\",\"a.png\"" } },
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Received got = run(sideBySide(), 5760, 1080, c.operation);
        // The one-element list also proves that no second message was sent.
        for (int i = 0; i < kWindows; ++i)
            EXPECT_EQ(between(got.osc[i], kChannels[i]), std::vector<std::string>({ c.expected[i] })) << i;
    }
}

TEST_F(OscMultiWire, SwapReachesEveryWindowWithItsChannel)
{
    const Received got = run(sideBySide(), 5760, 1080, [](OscMultiProjector& p) {
        // A swap is two messages, /show and then the request itself.
        p.bufferSwapRequest();
        // Windows have no shutter and no screenshot of their own.
        p.activateProjector();
        p.deactivateProjector();
        p.saveScreenShot("s.png");
    });
    for (int i = 0; i < kWindows; ++i) {
        const std::string id = std::to_string(kChannels[i]);
        EXPECT_EQ(between(got.osc[i], kChannels[i]),
            std::vector<std::string>({ "/show " + id, "/bufferSwapRequest " + id }));
    }
}

TEST_F(OscMultiWire, PointListsAreSplitPerWindow)
{
    // One more than the 30 points a message holds, so each window gets two messages; the empty
    // list adds none.
    std::vector<amath::Avec2<int>> points(31, { 0, 0 });
    const Received got = run(sideBySide(), 5760, 1080, [&](OscMultiProjector& p) {
        p.pointList(2, points);
        p.pointList(2, {});
    });
    for (int i = 0; i < kWindows; ++i)
        EXPECT_EQ(between(got.osc[i], kChannels[i]).size(), 2u);
}

TEST_F(OscMultiWire, OversizedMessageGoesToNoWindow)
{
    // Channel and 406 coordinates make 407 arguments, 2056 bytes with address and tags.
    std::vector<amath::Avec2<int>> polygon(203, { 1, 1 });
    MessageCatcher catcher;
    const Received got = run(sideBySide(), 5760, 1080, [&](OscMultiProjector& p) {
        p.drawPolygon(polygon);
        p.identify();
    });
    for (int i = 0; i < kWindows; ++i)
        EXPECT_EQ(between(got.osc[i], kChannels[i]),
            std::vector<std::string>({ "/identify " + std::to_string(kChannels[i]) }));
    // One warning for the call, not one for each window.
    EXPECT_EQ(catcher.count("OSC message \"/drawPolygon\" of 2056 bytes"), 1);
}

TEST_F(OscMultiWire, SubFrustaOnTheWire)
{
    // Two windows side by side in 3840 x 1080; the third sits below the picture.
    const std::vector<Config> configs
        = { window(0, 0, 0, 1920, 1080), window(1, 1920, 0, 1920, 1080), window(2, 0, 1080, 3840, 1080) };
    // The 60 units from -30 to 30 cover 3840 pixels, so each half takes 30: -30 to 0 on the left,
    // 0 to 30 on the right. Both keep the full -20 to 20 in height.
    const Received got = run(configs, 3840, 1080,
        [](OscMultiProjector& p) { p.setCamera(1, 2, 3, 4, 5, 6, -30, 30, -20, 20, 0.5f, 90); });
    const std::vector<std::array<float, 4>> expected = { { -30, 0, -20, 20 }, { 0, 30, -20, 20 } };
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string> lines = between(got.osc[i], kChannels[i]);
        ASSERT_EQ(lines.size(), 1u);
        const QJsonArray args = json(lines[0].substr(lines[0].find(' ') + 1));
        // Channel, six camera values, four edges and the two trailing values.
        ASSERT_EQ(args.size(), 13);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(args.at(1 + k).toDouble(), k + 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(args.at(7 + k).toDouble(), expected[i][k], 1e-4) << i << " " << k;
        EXPECT_EQ(args.at(11).toDouble(), 0.5);
        EXPECT_EQ(args.at(12).toDouble(), 90);
    }
}

struct FrustumCase
{
    const char* name;
    int width, height, posX, posY, resX, resY;
    // Left, right, bottom, top, as in the arguments of subFrustum.
    std::array<float, 4> edges;
};

TEST(OscMultiProjector, SubFrustaShareTheirCommonEdges)
{
    // Pixel rows count downwards while the vertical edges count upwards: the upper window at y = 0
    // gets 0 to 20 and the lower one at 1080 gets -20 to 0. Neighbours meet at the same value, 0
    // here, so no gap or overlap appears between them.
    const FrustumCase cases[] = {
        { "left of two", 3840, 1080, 0, 0, 1920, 1080, { -30, 0, -20, 20 } },
        { "right of two", 3840, 1080, 1920, 0, 1920, 1080, { 0, 30, -20, 20 } },
        { "upper of two", 1920, 2160, 0, 0, 1920, 1080, { -30, 30, 0, 20 } },
        { "lower of two", 1920, 2160, 0, 1080, 1920, 1080, { -30, 30, -20, 0 } },
        { "whole", 1920, 1080, 0, 0, 1920, 1080, { -30, 30, -20, 20 } },
    };
    for (const FrustumCase& c : cases) {
        SCOPED_TRACE(c.name);
        float edges[4];
        OscMultiProjector::subFrustum(
            -30, 30, -20, 20, c.width, c.height, c.posX, c.posY, c.resX, c.resY, edges);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(edges[k], c.edges[k], 1e-4) << k;
    }
}

TEST_F(OscMultiWire, WarpGridsAreRescaledToEachWindow)
{
    // Two windows side by side in 3840 x 1080, grids in coordinates of the whole picture.
    const std::vector<Config> configs = { window(0, 0, 0, 1920, 1080), window(1, 1920, 0, 1920, 1080) };
    const std::vector<amath::Avec2<double>> a = { { 0.75, 0.5 }, { 0.25, 0.1 } };
    const std::vector<amath::Avec2<double>> b = { { 0.5, 0.5 }, { 1.0, 1.0 } };
    // A record holds the point of a, then that of b, in units of 1/10000 of the window. In x, 0.75
    // of 3840 is pixel 2880: for the left window 2880 / 1920 = 1.5, sent as 15000; for the right
    // one (2880 - 1920) / 1920 = 0.5, sent as 5000. Points outside a window stay outside, as -5000
    // does for 0.25. In y the window spans the picture, so 0.5 remains 5000.
    const Received got = run(configs, 3840, 1080, [&](OscMultiProjector& p) { p.send2dWarping(a, b, 2, 1); });
    ASSERT_EQ(got.binary[0].size(), 1);
    ASSERT_EQ(got.binary[1].size(), 1);
    EXPECT_EQ(got.binary[0].at(0).toObject().value("records").toArray(),
        json("[15000,5000,10000,5000],[5000,1000,20000,10000]"));
    EXPECT_EQ(got.binary[1].at(0).toObject().value("records").toArray(),
        json("[5000,5000,0,5000],[-5000,1000,10000,10000]"));
    EXPECT_EQ(got.binary[1].at(0).toObject().value("id").toInt(), kChannels[1]);
    EXPECT_EQ(got.binary[2].size(), 0);
}

// Four windows side by side put the last window's u = 4.0 past the 16-bit range: saturated, not
// wrapped to the far side.
TEST_F(OscMultiWire, FarOutOfRangeWarpPointsSaturate)
{
    // The left window is 960 wide, so u = 1.0 becomes 3840 / 960 = 4.0, or 40000, above the 16-bit
    // maximum of 32767. In the right window it becomes (3840 - 960) / 2880 = 1.0, well in range.
    const std::vector<Config> configs = { window(0, 0, 0, 960, 1080), window(1, 960, 0, 2880, 1080) };
    MessageCatcher catcher;
    const Received got = run(configs, 3840, 1080, [&](OscMultiProjector& p) {
        p.send2dWarping({ { 1.0, 0 } }, { { 0, 0 } }, 1, 1);
    });
    EXPECT_EQ(got.binary[0].at(0).toObject().value("records").toArray(), json("[32767,0,0,0]"));
    EXPECT_EQ(catcher.count("Warp grid for output 11: 1 values beyond the 16-bit range were saturated"), 1);
}

TEST_F(OscMultiWire, AnUnresolvedWindowIsSkippedAndTheOthersServed)
{
    std::vector<Config> configs = sideBySide();
    configs[1].ip = "no-such-host.invalid";
    MessageCatcher catcher;
    // Starts as true, so the false below must come from connect.
    bool connected = true;
    const Received got = run(configs, 5760, 1080, [&](OscMultiProjector& p) {
        // Second connect, after the one in run; it reports false if one window fails even though
        // the other two work.
        connected = p.connect();
        p.identify();
        p.sendImage(QImage(4, 4, QImage::Format_RGB888));
        p.generateMesh(1, { { 1, 2, 3 } }, {}, { 0 });
    });
    EXPECT_FALSE(connected);
    EXPECT_TRUE(catcher.contains(
        "sorel.output", "Render client host \"no-such-host.invalid\" of output 12 does not resolve"));
    EXPECT_EQ(got.osc[1].size(), 0);
    EXPECT_EQ(got.binary[1].size(), 0);
    // sendImage adds a /show of its own, which is the last one in the list.
    for (int i : { 0, 2 }) {
        const std::string id = std::to_string(kChannels[i]);
        // Greeted twice: by the first connect and by the second.
        EXPECT_EQ(between(got.osc[i], kChannels[i]),
            std::vector<std::string>({ "/show " + id, "/identify " + id, "/show " + id }));
        EXPECT_EQ(got.binary[i].size(), 1);
    }
}

TEST_F(OscMultiWire, UnconnectedSendsOnlyMeshes)
{
    const Received got = run(
        sideBySide(), 5760, 1080,
        [](OscMultiProjector& p) {
            // Dropped, like the warp grid, because the windows aren't connected; the mesh alone
            // goes through.
            p.identify();
            p.send2dWarping({ { 0, 0 } }, { { 0, 0 } }, 1, 1);
            p.generateMesh(2, { { 1, 2, 3 } }, { { 0.5, 0.5 } }, { 0 });
        },
        false);
    for (int i = 0; i < kWindows; ++i) {
        // Zero also means no farewell: a projector that didn't connect says nothing when
        // destroyed.
        EXPECT_EQ(got.osc[i].size(), 0);
        ASSERT_EQ(got.binary[i].size(), 1);
        EXPECT_EQ(got.binary[i].at(0).toObject().value("mesh").toInt(), 2);
        EXPECT_EQ(got.binary[i].at(0).toObject().value("id").toInt(), kChannels[i]);
    }
}

TEST_F(OscMultiWire, FileListsGoOnlyWhenTheyMatchTheWindows)
{
    const Received got = run(sideBySide(), 5760, 1080, [](OscMultiProjector& p) {
        // Two names, then four, for three windows: neither list is sent, not even in part.
        p.uploadFiles("http://h/", { "a", "b" });
        p.activateBlendFiles({ "a", "b", "c", "d" });
        // With three names, window i takes entry i. The download goes to -1, the three activations
        // to the window's channel.
        p.uploadFiles("http://h/", { "a", "b", "c" });
        p.activateBlendFiles({ "a", "b", "c" });
        p.activateWarpFiles({ "a", "b", "c" });
        p.activateBlacklevelFiles({ "a", "b", "c" });
    });
    const char* names[] = { "a", "b", "c" };
    for (int i = 0; i < kWindows; ++i) {
        const std::string id = std::to_string(kChannels[i]);
        const std::string name = std::string("\"") + names[i] + "\"";
        EXPECT_EQ(between(got.osc[i], kChannels[i]),
            std::vector<std::string>({ "/downloadFile -1,\"http://h/" + std::string(names[i]) + "\"," + name,
                "/drawAlphaImage " + id + "," + name, "/loadCSVData " + id + "," + name,
                "/drawBetaImage " + id + "," + name }));
    }
}

TEST_F(OscMultiWire, EachWindowsFrameCarriesItsChannel)
{
    // run counts OSC and binary messages but not TCP frames, so these are counted here.
    std::array<int, kWindows> before {};
    for (int i = 0; i < kWindows; ++i)
        before[i] = standIns[i]->fileCount("tcp");
    QImage picture(16, 8, QImage::Format_RGB888);
    picture.fill(Qt::blue);
    const Received got = run(sideBySide(), 5760, 1080, [&](OscMultiProjector& p) { p.sendImage(picture); });
    for (int i = 0; i < kWindows; ++i) {
        EXPECT_EQ(between(got.osc[i], kChannels[i]),
            std::vector<std::string>({ "/show " + std::to_string(kChannels[i]) }));
        // No fence is used for TCP, so the test waits for the count to grow before it reads.
        ASSERT_TRUE(standIns[i]->waitForFiles("tcp", before[i] + 1));
        const QJsonArray frames = standIns[i]->entries("tcp", before[i]);
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames.at(0).toObject().value("id").toInt(), kChannels[i]);
        EXPECT_TRUE(frames.at(0).toObject().value("crc_ok").toBool());
    }
}

TEST(OscMultiProjector, EmptyListConnectsAndSendsNothing)
{
    OscMultiProjector projector({}, "127.0.0.1", 1, 0, 1920, 1080, false);
    // With no windows there is none that could fail, so connect succeeds.
    EXPECT_TRUE(projector.connect());
    EXPECT_EQ(projector.getOutputCode(), 255);
}

} // namespace
