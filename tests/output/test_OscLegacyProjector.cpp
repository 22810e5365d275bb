/*
 * Runs each drawing call of an OSC output against a local render client and compares the recorded
 * messages as text. Each row builds its own output, calls its operation and destroys the output
 * before a fence, after which the new messages are read. Calls outside this message set must send
 * nothing, and neither the TCP nor the binary channel may be used.
 */
#include "core/output/OscLegacyProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kChannel = 3;

struct LegacyCase
{
    const char* name;
    std::function<void(OscLegacyProjector&)> operation;
    std::vector<std::string> expected; // "address tags args"
};

std::vector<amath::Avec2<int>> points(int count)
{
    return std::vector<amath::Avec2<int>>(static_cast<size_t>(count), { 1, 2 });
}

TEST(OscLegacyProjector, OlderMessageSet)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    // A point list message holds up to 30 points: channel, size and 2 x 30 coordinates give 62
    // arguments, and the 31st point goes into a second message of 4. setCamera sends its first ten
    // values and drops 11 and 12. uploadFile is addressed to -1 instead of the channel.
    const LegacyCase cases[] = {
        { "pointList 30", [](OscLegacyProjector& o) { o.pointList(1, points(30)); }, { "/pointList 62" } },
        { "pointList 31", [](OscLegacyProjector& o) { o.pointList(1, points(31)); },
            { "/pointList 62", "/pointList iiii [3,1,1,2]" } },
        { "pointList 0", [](OscLegacyProjector& o) { o.pointList(1, points(0)); }, {} },
        { "setCamera 12 sends 10",
            [](OscLegacyProjector& o) { o.setCamera(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12); },
            { "/setCamera iffffffffff [3,1,2,3,4,5,6,7,8,9,10]" } },
        { "drawImage without the trailing 1", [](OscLegacyProjector& o) { o.drawImage("a.png"); },
            { "/drawImage is [3,\"a.png\"]" } },
        { "uploadFile", [](OscLegacyProjector& o) { o.uploadFile("/media/", "x.png"); },
            { "/downloadFile iss [-1,\"/media/x.png\",\"x.png\"]" } },
        { "drawString", [](OscLegacyProjector& o) { o.drawString(10, 20, "abc"); },
            { "/drawString iiis [3,10,20,\"abc\"]" } },
        { "setAlpha", [](OscLegacyProjector& o) { o.setAlpha(true); }, { "/alpha ii [3,1]" } },
        { "nothing of the newer set",
            [](OscLegacyProjector& o) {
                o.bufferSwapRequest();
                o.sendImage(QImage(2, 2, QImage::Format_RGB888));
                o.saveScreenShot("s.png");
                o.send2dWarping({ { 0, 0 } }, { { 0, 0 } }, 1, 1);
                o.generateSphere(1, 1, 1);
            },
            {} },
        { "polygon 202 sent",
            [](OscLegacyProjector& o) {
                // One channel and 404 coordinates give 405 arguments. Padded to OSC's 4-byte
                // units, that is 16 + 408 + 1620 = 2044 bytes, which still goes out.
                auto p = points(202);
                o.drawPolygon(p);
            },
            { "/drawPolygon 405" } },
        { "polygon 203 dropped, next sent",
            [](OscLegacyProjector& o) {
                // Two more arguments make 16 + 412 + 1628 = 2056 bytes, over the limit. The
                // message is dropped whole, and the clear shows that the output keeps working.
                auto p = points(203);
                o.drawPolygon(p);
                o.clear(0, 0, 0);
            },
            { "/clearRGB iiii [3,0,0,0]" } },
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One client serves all rows, so each row reads from where the last one stopped.
        const int before = standIn.fileCount("osc");
        MessageCatcher catcher;
        {
            OscLegacyProjector output("127.0.0.1", standIn.oscPort, kChannel, 1920, 1080, false);
            ASSERT_TRUE(output.connected());
            c.operation(output);
        }
        ASSERT_TRUE(standIn.fence("osc"));
        const QJsonArray got = standIn.entries("osc", before);
        std::vector<std::string> lines;
        for (const QJsonValue& v : got) {
            const QJsonObject m = v.toObject();
            // The tags come without OSC's leading comma, so their length is the argument count.
            const std::string tags = m.value("tags").toString().toStdString();
            std::string line = m.value("address").toString().toStdString() + " ";
            // Long messages are compared by their argument count.
            if (tags.size() > 20)
                line += std::to_string(tags.size());
            else
                line += tags + " "
                    + QJsonDocument(m.value("args").toArray()).toJson(QJsonDocument::Compact).toStdString();
            lines.push_back(line);
        }
        // Going away says nothing in this message set.
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(standIn.fileCount("tcp"), 0);
        EXPECT_EQ(standIn.fileCount("binary"), 0);
        // Chosen by name: renaming the row would switch this check off without a failure.
        if (std::string(c.name) == "drawString") {
            EXPECT_TRUE(catcher.contains("sorel.output", "txt: 3"));
        }
    }
}

TEST(OscLegacyProjector, UnresolvedHostStaysSilent)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    OscLegacyProjector output("", standIn.oscPort, kChannel, 1920, 1080, false);
    EXPECT_FALSE(output.connected());
    EXPECT_FALSE(output.connect());
    // Ignored without a connection, while the output code and id can still be read.
    output.clear(0, 0, 0);
    ASSERT_TRUE(standIn.fence("osc"));
    EXPECT_EQ(standIn.entries("osc").size(), 0);
    EXPECT_EQ(output.getOutputCode(), 5);
    EXPECT_EQ(output.getOutputId(), kChannel);
}

} // namespace
