#include "core/output/OscSingleProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RenderClientStandIn.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The expected texts below spell this number out as a literal 3, in the argument lists as well as
// in the host warning, so a new value has to be carried into them by hand.
constexpr int kSingleChannel = 3;

// Point i is (i, 1000 + i), so three points are (0,1000), (1,1001), (2,1002). A swapped x and y, a
// skipped point or a wrong start of a block therefore shows in the numbers.
std::vector<amath::Avec2<int>> singlePoints(int count)
{
    std::vector<amath::Avec2<int>> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(i, 1000 + i);
    return list;
}

// One message as the stand-in decoded it: address, tags and the arguments as JSON text.
struct Message
{
    // None of the three pointers owns its text; they refer to literals or to the namespace-level
    // strings further down.
    const char* address;
    // Holds one letter per argument, without the comma that opens the tag string on the wire.
    const char* tags;
    // Written without the enclosing brackets, which json() adds before parsing.
    const char* args;
};

// One row of the table: a call or series of calls on a connected output and the messages these
// must cause.
struct OperationCase
{
    // Also becomes the test's name once its special characters are replaced, so two rows must not
    // end up with the same result.
    const char* name;
    std::function<void(OscSingleProjector&)> operation;
    // In order of arrival and without the closing "/hide", which the test body checks and removes
    // itself. An empty list means that the operation sends no OSC message.
    std::vector<Message> expected;
};

// GoogleTest finds this by argument lookup and prints the row's name in reports; without it a
// failing row would show up as a dump of raw bytes.
void PrintTo(const OperationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Turns "3,2" into the array [3,2]. Text that does not parse gives an empty array, so a typing
// error in a row with arguments fails the comparison.
QJsonArray json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array();
}

// One stand-in for the whole suite; each case reads what arrived after its own start.
class OscSingleWire : public ::testing::TestWithParam<OperationCase>
{
protected:
    static void SetUpTestSuite() { standIn = new RenderClientStandIn(); }
    static void TearDownTestSuite()
    {
        delete standIn;
        standIn = nullptr;
    }
    std::unique_ptr<OscSingleProjector> makeOutput(const std::string& ip = "127.0.0.1") const
    {
        return std::make_unique<OscSingleProjector>(
            ip, standIn->oscPort, kSingleChannel, 1920, 1080, false, standIn->binaryPort, standIn->tcpPort);
    }
    static RenderClientStandIn* standIn;
};
RenderClientStandIn* OscSingleWire::standIn = nullptr;

TEST_P(OscSingleWire, SendsTheMessagesOfTheOperation)
{
    ASSERT_TRUE(standIn->started());
    auto output = makeOutput();
    ASSERT_TRUE(output->connect());
    // Taken after connect(), so that the comparison covers just what the operation and the
    // destructor send.
    const int before = standIn->fileCount("osc");
    GetParam().operation(*output);
    // Gone before the marker, so that its "/hide" cannot reach the next case.
    output.reset();
    // Entries may be read only after this has succeeded; before it, datagrams could still be on
    // their way.
    ASSERT_TRUE(standIn->fence("osc"));
    QJsonArray got = standIn->entries("osc", before);
    // Even an operation that sends nothing leaves the "/hide" of the destroyed output, so an empty
    // result is a failure. The check also protects last() below.
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.last().toObject().value("address").toString(), QStringLiteral("/hide"));
    // What remains lines up index by index with the expected list.
    got.removeLast();
    const std::vector<Message>& expected = GetParam().expected;
    // Stops the test on a wrong count, since the loop would otherwise index past the end of the
    // shorter list. The received messages are printed to show which one is extra or absent.
    ASSERT_EQ(got.size(), static_cast<int>(expected.size())) << QJsonDocument(got).toJson().constData();
    for (size_t i = 0; i < expected.size(); ++i) {
        const QJsonObject message = got.at(static_cast<int>(i)).toObject();
        EXPECT_EQ(message.value("address").toString().toStdString(), expected[i].address) << i;
        EXPECT_EQ(message.value("tags").toString().toStdString(), expected[i].tags) << i;
        // Compared exactly, without a tolerance. That works because the fractions in the table,
        // such as 0.5, 2.25 and 3.25, have exact float forms; 0.1f widened to double would not
        // equal a 0.1 parsed from text.
        EXPECT_EQ(message.value("args").toArray(), json(expected[i].args))
            << i << " "
            << QJsonDocument(message.value("args").toArray()).toJson(QJsonDocument::Compact).constData();
        EXPECT_EQ(message.value("trailing").toInt(), 0) << i;
    }
}

// Builds the arguments of one "/pointList" message holding count points from index first on:
// pointArgs(4, 30, 1) gives "3,4,30,1030". Channel and lead are repeated in each message of a
// split list.
std::string pointArgs(int lead, int first, int count)
{
    std::string text = std::to_string(kSingleChannel) + "," + std::to_string(lead);
    for (int i = first; i < first + count; ++i)
        text += "," + std::to_string(i) + "," + std::to_string(1000 + i);
    return text;
}

// Kept alive for the table's const char* views.
const std::string k30 = pointArgs(4, 0, 30);
// The remainder of a 31-point list: index 30 is the first point that no longer fits into a block
// of 30.
const std::string k1At30 = pointArgs(4, 30, 1);
const std::string k1At60 = pointArgs(4, 60, 1);
// The middle block of the 61-point list, which is split into 30, 30 and 1.
const std::string k30At30 = pointArgs(4, 30, 30);
// Channel, lead and 30 points of two coordinates: 2 + 60 = 62 integers.
const std::string kTags30(62, 'i');
// Channel, lead, x and y of a block with a single point.
const std::string kTags1 = "iiii";
// Here lead is only a switch: any nonzero value inserts the colour 9,8,7 used by the RGB rows.
// polygonArgs(1, 1) gives "3,9,8,7,0,1000".
std::string polygonArgs(int lead, int count)
{
    std::string text = std::to_string(kSingleChannel) + (lead ? ",9,8,7" : "");
    for (int i = 0; i < count; ++i)
        text += "," + std::to_string(i) + "," + std::to_string(1000 + i);
    return text;
}
const std::string kPolygon202 = polygonArgs(0, 202);
// The channel and 202 points of two coordinates, 405 integers.
const std::string kPolygon202Tags = std::string(1 + 404, 'i');
const std::string kPolygonRGB201 = polygonArgs(1, 201);
// Channel, three colour parts and 201 points of two coordinates, 406 integers.
const std::string kPolygonRGB201Tags = std::string(4 + 402, 'i');

// Pins address, argument types and argument order of each operation. The first argument of every
// expected message is either the channel 3 or -1, and which of the two belongs to an operation is
// part of what is tested. Only OSC traffic is compared, so the row for sendImage expects just its
// "/show" and says nothing about the picture data.
INSTANTIATE_TEST_SUITE_P(Operations, OscSingleWire,
    ::testing::Values(
        OperationCase { "switchMode", [](OscSingleProjector& o) { o.switchMode(2); },
            { { "/switchMode", "ii", "3,2" } } },
        OperationCase { "identify", [](OscSingleProjector& o) { o.identify(); }, { { "/identify", "i", "3" } } },
        OperationCase { "setAlpha", [](OscSingleProjector& o) { o.setAlpha(true); }, { { "/alpha", "ii", "3,1" } } },
        OperationCase { "setBeta", [](OscSingleProjector& o) { o.setBeta(false); }, { { "/beta", "ii", "3,0" } } },
        OperationCase { "setBetaGamma", [](OscSingleProjector& o) { o.setBetaGamma(2.25f); },
            { { "/setBetaGamma", "if", "3,2.25" } } },
        OperationCase { "drawString", [](OscSingleProjector& o) { o.drawString(10, 20, "abc"); },
            { { "/drawString", "iiis", "3,10,20,\"abc\"" } } },
        OperationCase { "setConfigValue float",
            [](OscSingleProjector& o) { o.setConfigValue("gamma", 1.5f); },
            { { "/setConfigValue", "isf", "3,\"gamma\",1.5" } } },
        OperationCase { "setConfigValue int", [](OscSingleProjector& o) { o.setConfigValue("n", 7); },
            { { "/setConfigValue", "isi", "3,\"n\",7" } } },
        OperationCase { "setConfigValue text",
            [](OscSingleProjector& o) { o.setConfigValue("k", std::string("v")); },
            { { "/setConfigValue", "iss", "3,\"k\",\"v\"" } } },
        OperationCase { "setCamera 12",
            [](OscSingleProjector& o) { o.setCamera(1, 2, 3, 4, 5, 6, -30, 30, -20, 20, 0.5f, 100); },
            { { "/setCamera", "iffffffffffff", "3,1,2,3,4,5,6,-30,30,-20,20,0.5,100" } } },
        OperationCase { "clear", [](OscSingleProjector& o) { o.clear(1, 2, 3); },
            { { "/clearRGB", "iiii", "3,1,2,3" } } },
        OperationCase { "shutter", [](OscSingleProjector& o) { o.activateProjector(); o.deactivateProjector(); },
            { { "/shutterOpen", "i", "3" }, { "/shutterClose", "i", "3" } } },
        OperationCase { "drawLineRGB int", [](OscSingleProjector& o) { o.drawLineRGB(1, 2, 3, 4, 5, 6, 7); },
            { { "/drawLineRGB", "iiiiiiii", "3,1,2,3,4,5,6,7" } } },
        OperationCase { "drawLineRGB float",
            [](OscSingleProjector& o) { o.drawLineRGBFloat(1.5f, 2.5f, 3.25f, 4, 5, 6, 7); },
            { { "/drawLineRGB", "iffffiii", "3,1.5,2.5,3.25,4,5,6,7" } } },
        OperationCase { "drawGradientRect",
            [](OscSingleProjector& o) {
                // Ascending values make two exchanged parameters visible, which equal or repeated
                // numbers would hide.
                o.drawGradientRect(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20);
            },
            { { "/drawGradientRect", "iiiiiiiiiiiiiiiiiiiii", "3,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20" } } },
        OperationCase { "drawCode", [](OscSingleProjector& o) { o.drawCode(17, 100, 200, 12); },
            { { "/drawCode", "iiiii", "3,17,100,200,12" } } },
        OperationCase { "quit reloadRenderer saveConfig clearL1",
            [](OscSingleProjector& o) {
                // Several calls in one row must give one message each, in the order of the calls.
                o.quit();
                o.reloadRenderer();
                o.saveConfig();
                o.clearL1();
            },
            { { "/quit", "i", "3" }, { "/reloadRenderer", "i", "3" }, { "/saveConfig", "i", "3" },
                { "/clearL1", "i", "3" } } },
        OperationCase { "setCamera 10",
            [](OscSingleProjector& o) { o.setCamera(1, 2, 3, 4, 5, 6, -30, 30, -20, 20); },
            { { "/setCamera", "iffffffffff", "3,1,2,3,4,5,6,-30,30,-20,20" } } },
        OperationCase { "lines, rectangles, circles, ellipses",
            [](OscSingleProjector& o) {
                // The RGB forms append three colour values to the geometry: a line goes from four
                // numbers after the channel to seven, a circle from three to six.
                o.drawLine(1, 2, 3, 4);
                o.drawLineRGBL1(1, 2, 3, 4, 5, 6, 7);
                o.drawRectangle(1, 2, 3, 4);
                o.drawRectangleRGB(1, 2, 3, 4, 5, 6, 7);
                o.drawCircle(1, 2, 3);
                o.drawCircleRGB(1, 2, 3, 4, 5, 6);
                o.drawEllipse(1, 2, 3, 4);
                o.drawEllipseRGB(1, 2, 3, 4, 5, 6, 7);
            },
            { { "/drawLine", "iiiii", "3,1,2,3,4" }, { "/drawLineRGBL1", "iiiiiiii", "3,1,2,3,4,5,6,7" },
                { "/drawRectangle", "iiiii", "3,1,2,3,4" }, { "/drawRectangleRGB", "iiiiiiii", "3,1,2,3,4,5,6,7" },
                { "/drawCircle", "iiii", "3,1,2,3" }, { "/drawCircleRGB", "iiiiiii", "3,1,2,3,4,5,6" },
                { "/drawEllipse", "iiiii", "3,1,2,3,4" }, { "/drawEllipseRGB", "iiiiiiii", "3,1,2,3,4,5,6,7" } } },
        OperationCase { "pointListRGB", [](OscSingleProjector& o) { o.pointListRGB(2, { { 5, 6 } }, 7, 8, 9); },
            { { "/pointListRGB", "iiiiiii", "3,2,7,8,9,5,6" } } },
        OperationCase { "saveProjectionAsImage", [](OscSingleProjector& o) { o.saveProjectionAsImage("p.png"); },
            { { "/saveRuzaZozuImage", "is", "3,\"p.png\"" } } },
        OperationCase { "meshes",
            [](OscSingleProjector& o) {
                // These messages carry -1 in first place instead of the channel, followed by the
                // mesh number where the call has one.
                o.generatePlane(1, 2.5f, 3.5f, 4);
                o.generateCylinder(1, 2.5f, 3.5f, 4);
                o.generateBox(1, 2.5f, 4);
                o.loadMesh(1, "m.obj");
                o.removeMesh(1);
                o.clearMeshes();
                o.setOrientationMesh(1, 0.5f, 1.5f, 2.5f);
                // The whole number 2 must still travel as a float, hence the tag "f" behind the
                // two integers.
                o.setScaleMesh(1, 2);
                o.setScale3Mesh(1, 1, 2, 3);
            },
            { { "/generatePlane", "iiffi", "-1,1,2.5,3.5,4" }, { "/generateCylinder", "iiffi", "-1,1,2.5,3.5,4" },
                { "/generateBox", "iifi", "-1,1,2.5,4" }, { "/loadMesh", "iis", "-1,1,\"m.obj\"" },
                { "/removeMesh", "ii", "-1,1" }, { "/clearMeshes", "i", "-1" },
                { "/setOrientationMesh", "iifff", "-1,1,0.5,1.5,2.5" }, { "/setScaleMesh", "iif", "-1,1,2" },
                { "/setScale3Mesh", "iifff", "-1,1,1,2,3" } } },
        OperationCase { "textures",
            [](OscSingleProjector& o) {
                // Texture calls lead with -1 too; setMeshTexture(1, 2) then sends the mesh before
                // the texture.
                o.loadTexture(2, "t.png");
                o.removeTexture(2);
                o.clearTextures();
                o.setMeshTexture(1, 2);
                o.removeMeshTexture(1);
                o.deleteFboTexture(5);
            },
            { { "/loadTexture", "iis", "-1,2,\"t.png\"" }, { "/removeTexture", "ii", "-1,2" },
                { "/clearTextures", "i", "-1" }, { "/setMeshTexture", "iii", "-1,1,2" },
                { "/removeMeshTexture", "ii", "-1,1" }, { "/deleteFboTexture", "ii", "-1,5" } } },
        OperationCase { "picture greeting", [](OscSingleProjector& o) { o.sendImage(QImage(1, 1, QImage::Format_RGB888)); },
            { { "/show", "i", "-1" } } },
        OperationCase { "pointList 0", [](OscSingleProjector& o) { o.pointList(4, singlePoints(0)); }, {} },
        OperationCase { "pointList 30", [](OscSingleProjector& o) { o.pointList(4, singlePoints(30)); },
            { { "/pointList", kTags30.c_str(), k30.c_str() } } },
        OperationCase { "pointList 31", [](OscSingleProjector& o) { o.pointList(4, singlePoints(31)); },
            { { "/pointList", kTags30.c_str(), k30.c_str() }, { "/pointList", kTags1.c_str(), k1At30.c_str() } } },
        OperationCase { "pointList 61", [](OscSingleProjector& o) { o.pointList(4, singlePoints(61)); },
            { { "/pointList", kTags30.c_str(), k30.c_str() }, { "/pointList", kTags30.c_str(), k30At30.c_str() },
                { "/pointList", kTags1.c_str(), k1At60.c_str() } } },
        OperationCase { "polygon 202 sent",
            [](OscSingleProjector& o) {
                // The longest polygon that fits: 16 bytes of address, 408 of tags and 4 x 405 of
                // arguments make 2044, and the limit is 2048.
                auto list = singlePoints(202);
                o.drawPolygon(list);
            },
            { { "/drawPolygon", kPolygon202Tags.c_str(), kPolygon202.c_str() } } },
        // One point past the buffer: dropped, and the next operation goes out as usual.
        OperationCase { "polygon 203 dropped",
            [](OscSingleProjector& o) {
                auto list = singlePoints(203);
                o.drawPolygon(list);
                // Its message has to be the only one left, which shows both that the polygon was
                // dropped whole, not split as a point list is, and that sending goes on.
                o.clear(0, 0, 0);
            },
            { { "/clearRGB", "iiii", "3,0,0,0" } } },
        OperationCase { "polygonRGB 201 sent", [](OscSingleProjector& o) { o.drawPolygonRGB(9, 8, 7, singlePoints(201)); },
            { { "/drawPolygonRGB", kPolygonRGB201Tags.c_str(), kPolygonRGB201.c_str() } } },
        OperationCase { "polygonRGB 202 dropped",
            [](OscSingleProjector& o) {
                // 201 points fill the buffer exactly, with 16 + 408 + 4 x 406 = 2048 bytes. One
                // more point gives 16 + 412 + 4 x 408 = 2060.
                o.drawPolygonRGB(9, 8, 7, singlePoints(202));
                o.identify();
            },
            { { "/identify", "i", "3" } } },
        OperationCase { "drawImage path", [](OscSingleProjector& o) { o.drawImage("a.png"); },
            { { "/drawImage", "isi", "3,\"a.png\",1" } } },
        OperationCase { "drawImage index", [](OscSingleProjector& o) { o.drawImage(4); },
            { { "/drawImage", "iii", "3,4,1" } } },
        OperationCase { "uploadFile", [](OscSingleProjector& o) { o.uploadFile("files/", "a.png"); },
            { { "/downloadFile", "iss", "-1,\"files/a.png\",\"a.png\"" } } },
        OperationCase { "file layers",
            [](OscSingleProjector& o) {
                // The addresses of these three do not follow the method names: the blend file goes
                // out as "/drawAlphaImage", the warp file as "/loadCSVData" and the black level
                // file as "/drawBetaImage".
                o.activateBlendFile("b.png");
                o.activateWarpFile("w.csv");
                o.activateBlacklevelFile("k.png");
            },
            { { "/drawAlphaImage", "is", "3,\"b.png\"" }, { "/loadCSVData", "is", "3,\"w.csv\"" },
                { "/drawBetaImage", "is", "3,\"k.png\"" } } },
        OperationCase { "scene",
            [](OscSingleProjector& o) {
                o.generateSphere(2, 0.5f, 16);
                o.setPositionMesh(2, 1, 2, 3);
                o.setTextureColor(1, 10, 20, 30);
                // The method name lacks the final "e" that the address "/createFboTexture" has, so
                // renaming one must not touch the other.
                o.createFboTextur(5, 640, 480);
            },
            { { "/generateSphere", "iifi", "-1,2,0.5,16" }, { "/setPositionMesh", "iifff", "-1,2,1,2,3" },
                { "/setTextureColor", "iiiii", "-1,1,10,20,30" }, { "/createFboTexture", "iiii", "-1,5,640,480" } } },
        OperationCase { "saveScreenShot", [](OscSingleProjector& o) { o.saveScreenShot("s.png"); },
            { { "/saveScreenShot", "is", "-1,\"s.png\"" } } },
        OperationCase { "bufferSwapRequest", [](OscSingleProjector& o) { o.bufferSwapRequest(); },
            { { "/show", "i", "-1" }, { "/bufferSwapRequest", "i", "-1" } } },
        OperationCase { "bufferSwapRequestL1", [](OscSingleProjector& o) { o.bufferSwapRequestL1(); }, {} }),
    [](const ::testing::TestParamInfo<OperationCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in parameter names; "setCamera
        // 12" becomes "setCamera_12". The cast is needed because isalnum is undefined for negative
        // char values.
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST_F(OscSingleWire, SetAlphaIsTheTwentyByteDatagram)
{
    auto output = makeOutput();
    ASSERT_TRUE(output->connect());
    const int before = standIn->fileCount("osc");
    output->setAlpha(true);
    output.reset();
    ASSERT_TRUE(standIn->fence("osc"));
    const QJsonArray got = standIn->entries("osc", before);
    // The "/alpha" message and the "/hide" of the destroyed output.
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got.at(0).toObject().value("hex").toString(),
        QStringLiteral("2f616c7068610000"
                       "2c696900"
                       "00000003"
                       "00000001"));
}

TEST_F(OscSingleWire, OversizedPolygonIsDroppedWithAWarningNamingAddressAndSize)
{
    auto output = makeOutput();
    ASSERT_TRUE(output->connect());
    // Has to exist before the draw call, during which the warning is raised.
    MessageCatcher catcher;
    auto list = singlePoints(203);
    output->drawPolygon(list);
    output.reset();
    ASSERT_TRUE(standIn->fence("osc"));
    // 16 bytes of address, 412 of tags (",", 407 "i", padding), 4 x 407 of arguments.
    EXPECT_EQ(catcher.count(QStringLiteral("OSC message \"/drawPolygon\" of 2056 bytes for 127.0.0.1:%1 does "
                                           "not fit into 2048 bytes; not sent")
                                .arg(standIn->oscPort)),
        1);
}

// Tells the two UDP paths apart: OSC messages need a successful connect(), while the warp datagram
// goes out without one.
TEST_F(OscSingleWire, UnconnectedSendsNoMessageButTheWarpDatagramAndNoHide)
{
    const int oscBefore = standIn->fileCount("osc");
    const int binaryBefore = standIn->fileCount("binary");
    {
        // connect() is left out on purpose. The inner scope destroys the output before the fences,
        // so that a wrongly sent "/hide" would be counted too.
        auto output = makeOutput();
        output->identify();
        output->send2dWarping({ { 0.5, 0.5 } }, { { 0.25, 0.25 } }, 1, 1);
    }
    ASSERT_TRUE(standIn->fence("osc"));
    ASSERT_TRUE(standIn->fence("binary"));
    // Zero covers both the identify() call and the destructor.
    EXPECT_EQ(standIn->entries("osc", oscBefore).size(), 0);
    const QJsonArray binary = standIn->entries("binary", binaryBefore);
    ASSERT_EQ(binary.size(), 1);
    EXPECT_EQ(binary.at(0).toObject().value("id").toInt(), kSingleChannel);
    EXPECT_TRUE(binary.at(0).toObject().value("checksum_ok").toBool());
}

TEST_F(OscSingleWire, ConnectedOutputSaysHideWhenItGoes)
{
    // Counted before connect(), unlike in the table test, so the single entry expected below also
    // shows that connecting sends no message of its own.
    const int before = standIn->fileCount("osc");
    {
        auto output = makeOutput();
        ASSERT_TRUE(output->connect());
    }
    ASSERT_TRUE(standIn->fence("osc"));
    const QJsonArray got = standIn->entries("osc", before);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.at(0).toObject().value("address").toString(), QStringLiteral("/hide"));
    EXPECT_EQ(got.at(0).toObject().value("args").toArray(), json("3"));
}

// 0.0.0.0 would be this computer: an unresolved host must reach nothing here.
TEST_F(OscSingleWire, UnresolvedHostReachesNothingOnThisComputer)
{
    // The top-level name "invalid" is reserved and never resolves, so the second host does not
    // depend on the network the test runs in.
    for (const char* host : { "", "no-such-host.invalid" }) {
        SCOPED_TRACE(host);
        const int osc = standIn->fileCount("osc");
        const int binary = standIn->fileCount("binary");
        const int tcp = standIn->fileCount("tcp");
        // Created ahead of the output, so the warning is caught whether construction or connect()
        // raises it.
        MessageCatcher catcher;
        {
            auto output = makeOutput(host);
            EXPECT_FALSE(output->connect());
            EXPECT_FALSE(output->connected());
            output->clear(0, 0, 0);
            // A missing connection alone would not hold this datagram back, as the unconnected
            // test above shows; here it is the unresolved host that must stop it.
            output->send2dWarping({ { 0.5, 0.5 } }, { { 0.25, 0.25 } }, 1, 1);
            output->generateMesh(1, { { 1, 2, 3 } }, {}, { 0 });
            output->sendImage(QImage(2, 2, QImage::Format_RGB888));
        }
        EXPECT_TRUE(catcher.contains("sorel.output",
            QStringLiteral("Render client host \"%1\" of output 3 does not resolve; nothing is sent to it")
                .arg(QLatin1String(host))));
        ASSERT_TRUE(standIn->fence("osc"));
        ASSERT_TRUE(standIn->fence("binary"));
        EXPECT_EQ(standIn->entries("osc", osc).size(), 0);
        EXPECT_EQ(standIn->entries("binary", binary).size(), 0);
        // TCP is compared by its number of entries alone, without a fence.
        EXPECT_EQ(standIn->fileCount("tcp"), tcp);
    }
}

} // namespace
