/*
 * Tests the Barco exporter from single bytes up to whole runs. The framing tests fix how a command
 * is escaped, summed and acknowledged, and the geometry test has Python parse the warp file. The
 * fixture tests then run the exporter on a small project with preset warps, first writing files
 * only and then talking to a local TCP peer that accepts or refuses the commands. Projectors have
 * to be added before the exporter is constructed, because its list of warp units is filled from
 * the project at that point.
 */
#include "exporters/warpunits/BarcoExporter.h"

#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/BarcoGeometryFile.h"
#include "exporters/warpunits/widgets/BarcoEditor.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using amath::Avec2;

namespace {

// Has the same frame as a command: start byte FE, address 00, the content 01 06, its sum 07 and
// the end byte FF.
const QByteArray kError = bytes({ 0xFE, 0x00, 0x01, 0x06, 0x07, 0xFF });

DeviceWaits shortWaits()
{
    return DeviceWaits { 1000, 5000, 500 };
}

// Replaces the computed blending with a horizontal ramp of the requested size, so a test can
// predict single pixels of the mask and see which size the exporter asked for.
class RampBarco : public BarcoExporter
{
public:
    using BarcoExporter::BarcoExporter;
    cv::Mat generateBlending(SorelProject*, int, int width, int height) override
    {
        return horizontalRamp(width, height);
    }
};

class BarcoTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        folder = createProject(project);
    }
    // Returns the number of the new channel, which keys the project's warp maps, or -1 if none was
    // added. The exporter's warp units and output folders go by list position instead.
    int addProjector(int width, int height)
    {
        HvlChannel* channel = project.addChannel(width, height);
        return channel ? channel->number : -1;
    }
    // Stores simple warps for one projector and marks the camera warps as valid, so a run uses
    // these instead of needing a calibration. The second warp shifts by the opposite amounts of
    // the first.
    void knownWarps(int num)
    {
        project.cameraWarpsValid = true;
        project.transformationsCamToProj[num] = std::make_shared<AffineWarp>(1.0, 0.01, 1.0, -0.02);
        project.transformationsProjToCam[num] = std::make_shared<AffineWarp>(1.0, -0.01, 1.0, 0.02);
    }

    SorelProject project;
    QString folder;
};

} // namespace

TEST(BarcoFraming, EscapesAndFrames)
{
    // FF, FE and 80 have a role in the stream itself, so each is sent as 80 followed by the byte
    // minus 80 (hex). FF becomes 80 7F, and 80 becomes 80 00. Bytes below 80 stay as they are.
    EXPECT_EQ(BarcoExporter::escapeByte(0xFF), bytes({ 0x80, 0x7F }));
    EXPECT_EQ(BarcoExporter::escapeByte(0xFE), bytes({ 0x80, 0x7E }));
    EXPECT_EQ(BarcoExporter::escapeByte(0x80), bytes({ 0x80, 0x00 }));
    EXPECT_EQ(BarcoExporter::escapeByte(0x7F), bytes({ 0x7F }));
    EXPECT_EQ(BarcoExporter::escapeByte(0x00), bytes({ 0x00 }));
    // A frame is FE, the address 00, the escaped command, its checksum and FF. The checksum is the
    // byte sum modulo 256: 20 + 82 + 01 gives A3, and 20 + 83 + 02 + 00 + F0 gives 195, so 95 is
    // sent. It needs escaping too: 20 + 83 + 5B gives FE, which goes out as 80 7E. Without that
    // the receiver would see a frame start in the middle of a frame.
    const struct
    {
        const char* name;
        QByteArray command;
        QByteArray frame;
    } cases[] = {
        { "blending status 1", bytes({ 0x20, 0x82, 0x01 }),
            bytes({ 0xFE, 0x00, 0x20, 0x82, 0x01, 0xA3, 0xFF }) },
        { "soft edge size (2, 240)", bytes({ 0x20, 0x83, 0x02, 0x00, 0xF0 }),
            bytes({ 0xFE, 0x00, 0x20, 0x83, 0x02, 0x00, 0xF0, 0x95, 0xFF }) },
        { "soft edge size (3, 255)", bytes({ 0x20, 0x83, 0x03, 0x00, 0xFF }),
            bytes({ 0xFE, 0x00, 0x20, 0x83, 0x03, 0x00, 0x80, 0x7F, 0xA5, 0xFF }) },
        { "soft edge size (0, 91): checksum FE", bytes({ 0x20, 0x83, 0x00, 0x00, 0x5B }),
            bytes({ 0xFE, 0x00, 0x20, 0x83, 0x00, 0x00, 0x5B, 0x80, 0x7E, 0xFF }) },
        { "warp file byte 80", bytes({ 0x20, 0xA1, 0x80, 'a', 0x00 }),
            bytes({ 0xFE, 0x00, 0x20, 0xA1, 0x80, 0x00, 'a', 0x00, 0xA2, 0xFF }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(BarcoExporter::commandFrame(c.command).toHex(), c.frame.toHex());
    }
}

TEST(BarcoFraming, SendCommandReadsTheAcknowledgement)
{
    // Only a complete ACK counts as success. NACK and ERROR are printed and fail, while an answer
    // cut to five bytes or a missing one fails without printing anything.
    const struct
    {
        const char* name;
        TcpPeer::Mode mode;
        QByteArray answer;
        bool result;
        std::string printed;
    } cases[] = {
        { "ACK", TcpPeer::Mode::Answer, kAck, true, "ACK\n" },
        { "NACK", TcpPeer::Mode::Answer, kNack, false, "NACK\n" },
        { "ERROR", TcpPeer::Mode::Answer, kError, false, "ERROR\n" },
        { "five bytes", TcpPeer::Mode::Answer, kAck.left(5), false, "" },
        { "no answer", TcpPeer::Mode::Never, kAck, false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPeer peer(c.mode, 0, c.answer);
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", peer.port());
        ASSERT_TRUE(socket.waitForConnected(1000));
        QByteArray command = bytes({ 0x20, 0x82, 0x01 });
        testing::internal::CaptureStdout();
        const bool result = BarcoExporter::sendCommand(socket, command, shortWaits());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(result, c.result);
        // The frame has to arrive exactly once in every case, so a refused or unanswered command
        // is not sent again.
        EXPECT_EQ(peer.all(), bytes({ 0xFE, 0x00, 0x20, 0x82, 0x01, 0xA3, 0xFF }));
    }
}

TEST(BarcoGeometry, WarpingXmlReadsBackWithElementTree)
{
    // The grid has 33 by 33 points, row by row, in fractions of the image from 0 to 1. Entry k
    // lies in column k % 33 and row k / 33, which the Python check below relies on.
    std::vector<Avec2<double>> grid, mapped;
    for (int row = 0; row < 33; ++row)
        for (int column = 0; column < 33; ++column) {
            grid.emplace_back(column / 32.0, row / 32.0);
            mapped.push_back(grid.back());
        }
    // With equal point lists each offset is zero, so the file size depends on the layout alone and
    // pins it down to the byte.
    const QByteArray identity = BarcoGeometryFile::build(mapped, grid, 1920, 1080);
    EXPECT_EQ(identity.size(), 19897);
    // The file stores mapped minus grid position in pixels. For the first point that is 0.25 *
    // 1920 = 480 across and -0.125 * 1080 = -135 down, the two numbers printed at the end. The
    // vertical offset is the same at each point.
    for (auto& p : mapped)
        p = Avec2<double>(p.x * 0.5 + 0.25, p.y - 0.125);
    const QByteArray shifted = BarcoGeometryFile::build(mapped, grid, 1920, 1080);
    const QString path = QDir(makeTempDir()).filePath("Warping.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(shifted);
    file.close();
    int exitCode = 0;
    QString errors;
    // An independent XML parser reads the file back. The script also fixes what a parser would not
    // notice: ten lines that each end in a newline, the blanks before the closing tag and six
    // decimals per number. The tolerance of 5e-7 is half of the last decimal.
    const QString out = runPython(R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\n')
assert len(lines) == 11 and lines[-1] == b'', len(lines)
assert lines[0] == b'<?xml version="1.0" encoding="ISO-8859-1"?>'
assert lines[3].endswith(b' ' * 5 + b'</X-FlatParameters>')
root = ET.fromstring(data)
d = root.find('GeometryDefinition')
xs = d.find('X-FlatParameters').text.split()
ys = d.find('Y-FlatParameters').text.split()
assert len(xs) == 1089 and len(ys) == 1089
assert all(len(v.split('.')[1]) == 6 for v in xs + ys)
for k in range(1089):
    gx, gy = (k % 33) / 32.0, (k // 33) / 32.0
    assert abs(float(xs[k]) - (gx * 0.5 + 0.25 - gx) * 1920) < 5e-7, k
    assert abs(float(ys[k]) + 0.125 * 1080) < 5e-7, k
assert d.find('TDRmode').text == '1' and d.find('Sharpness').text == '0'
print(xs[0], ys[0])
)",
        { path }, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), "480.000000 -135.000000");
}

TEST_F(BarcoTest, SettingsRoundTripAndTable)
{
    for (int i = 0; i < 3; ++i)
        addProjector(320, 200);
    BarcoExporter exporter(nullptr, &project, Exporter::Mode3D);
    ASSERT_EQ(exporter.warpUnitInfos.size(), 3u);
    // A new exporter has one unit per projector, with these defaults.
    EXPECT_EQ(exporter.warpUnitInfos[2].ip, "192.168.0.0");
    EXPECT_TRUE(exporter.warpUnitInfos[2].upload);
    EXPECT_EQ(exporter.warpUnitInfos[2].res_x, 0);
    EXPECT_FALSE(exporter.warpUnitInfos[2].override_export_resolution);
    EXPECT_TRUE(exporter.bla);
    EXPECT_FALSE(exporter.directUpload);

    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    // Only the middle unit is changed, so reading it back also shows that the order of the list is
    // kept.
    exporter.warpUnitInfos[1].ip = "10.0.0.2";
    exporter.warpUnitInfos[1].res_x = 1920;
    exporter.warpUnitInfos[1].override_export_resolution = true;
    exporter.enableBLA(false);
    exporter.writeToXML(doc);
    exporter.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags("wus"), 1);
    BarcoExporter back(nullptr, &project, Exporter::Mode3D);
    back.readFromXML(doc);
    ASSERT_EQ(back.warpUnitInfos.size(), 3u);
    EXPECT_EQ(back.warpUnitInfos[1].ip, "10.0.0.2");
    EXPECT_EQ(back.warpUnitInfos[1].res_x, 1920);
    EXPECT_TRUE(back.warpUnitInfos[1].override_export_resolution);
    EXPECT_FALSE(back.bla);
    EXPECT_EQ(back.exportPath, exporter.exportPath);

    // Reading settings without any entries does not keep the old values: the list of units and the
    // path become empty, while warping falls back to true.
    setDocument(doc, "<root><exporter/></root>", "exporter");
    back.readFromXML(doc);
    EXPECT_TRUE(back.warpUnitInfos.empty());
    EXPECT_EQ(back.exportPath, QString());
    EXPECT_TRUE(back.warping);
}

TEST_F(BarcoTest, RunWritesFoldersAndStopsAtRefusedCommands)
{
    const int first = addProjector(64, 40);
    const int second = addProjector(64, 40);
    knownWarps(first);
    knownWarps(second);
    const QString exportPath = QDir(folder).filePath("out");
    RampBarco exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = exportPath;
    exporter.bla = false;
    exporter.waits = shortWaits();
    // Nothing listens on this port, so an FTP upload fails. The direct upload below depends on
    // that.
    exporter.ftpPort = closedPort();
    exporter.warpUnitInfos[0].ip = exporter.warpUnitInfos[1].ip = "127.0.0.1";
    // Excludes the first projector from the upload only; its files are still written, as the loop
    // over both folders checks.
    exporter.warpUnitInfos[0].upload = false;

    // Without direct upload only files: folders by list position, geometry and masks.
    ASSERT_TRUE(exporter.run(&project));
    for (const char* sub : { "0", "1" }) {
        EXPECT_TRUE(QFile::exists(QDir(exportPath).filePath(QString(sub) + "/Warping.xml")));
        EXPECT_TRUE(QFile::exists(QDir(exportPath).filePath(QString(sub) + "/alpha.tiff")));
    }
    int exitCode = 0;
    QString errors;
    // Pillow reports the size, the mode and the two ends of the top row. The ramp must arrive as
    // 64 by 40 pixels in 8-bit grey, from 0 at the left to 255 at the right.
    const QString out = runPython(R"(
import sys
from PIL import Image
img = Image.open(sys.argv[1])
print(img.size[0], img.size[1], img.mode, img.getpixel((0, 0)), img.getpixel((63, 0)))
)",
        { QDir(exportPath).filePath("1/alpha.tiff") }, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), "64 40 L 0 255");

    // A projector that acknowledges everything: the geometry goes and is shown; the FTP of the mask
    // fails, so no soft-edge command follows; only the second projector is served.
    {
        TcpPeer peer(TcpPeer::Mode::Answer, 0, kAck);
        exporter.commandPort = peer.port();
        exporter.directUpload = true;
        MessageCatcher messages;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(exporter.run(&project));
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::vector<QByteArray> streams = peer.received();
        // Each command uses its own connection, so two streams mean one geometry upload and one
        // command that shows it.
        ASSERT_EQ(streams.size(), 2u);
        const QByteArray geometry = fileBytes(QDir(exportPath).filePath("1/Warping.xml"));
        EXPECT_EQ(streams[0].left(2), bytes({ 0xFE, 0x00 }));
        // The length 13 is given because the text holds a zero byte: one command byte, eleven
        // characters of the name and the terminating zero. The file content therefore starts at
        // offset 15, behind the two header bytes.
        EXPECT_EQ(streams[0].mid(2, 13), QByteArray("\xCCWarping.xml\0", 13));
        EXPECT_EQ(streams[0].mid(15, geometry.size()), geometry);
        // The name is appended separately because the C of "Custom" is a hex digit and would be
        // read as part of the escape before it. The sum starts with the command byte D3 and leaves
        // out FE and 00; the zero behind the name would add nothing.
        QByteArray show = QByteArray("\xFE\x00\xD3", 3) + "Custom/Warping.xml" + QByteArray(1, '\0');
        unsigned sum = 0xD3;
        for (char c : QByteArray("Custom/Warping.xml"))
            sum += quint8(c);
        show += BarcoExporter::escapeByte(int(sum & 0xFF)) + QByteArray(1, char(0xFF));
        EXPECT_EQ(streams[1].toHex(), show.toHex());
        EXPECT_NE(printed.find("Upload Geometry on BARCO: 127.0.0.1..."), std::string::npos);
        EXPECT_NE(printed.find("Showing Geometry on BARCO: 127.0.0.1..."), std::string::npos);
        EXPECT_EQ(printed.find("Set soft edge mode"), std::string::npos);
        EXPECT_EQ(messages.count(QStringLiteral("127.0.0.1:%1").arg(peer.port())), 1);
    }
    // A projector that refuses: no Show Geometry after the refused upload.
    {
        TcpPeer peer(TcpPeer::Mode::Answer, 0, kNack);
        exporter.commandPort = peer.port();
        // Without shading there is no mask to send, so the single connection counted below can
        // only be the refused geometry upload.
        exporter.shading = false;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(exporter.run(&project));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(peer.connections(), 1);
    }
}

TEST_F(BarcoTest, ProjectorWithoutWarpFunctionIsReported)
{
    const int num = addProjector(64, 40);
    // The flag says the warps are valid while the entry for this projector is gone. The run must
    // then fail with a message naming the projector and leave no geometry file.
    project.cameraWarpsValid = true;
    project.transformationsCamToProj.erase(num);
    RampBarco exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = QDir(folder).filePath("out");
    exporter.shading = exporter.bla = false;
    MessageCatcher messages;
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_FALSE(QFile::exists(QDir(exporter.exportPath).filePath("0/Warping.xml")));
    EXPECT_TRUE(
        messages.contains("sorel.exporters", QStringLiteral("Projector %1 has no warp function").arg(num)));
}

TEST_F(BarcoTest, EditorSignalsOncePerChange)
{
    addProjector(64, 40);
    BarcoExporter exporter(nullptr, &project, Exporter::Mode3D);
    BarcoEditor editor(&exporter, nullptr);
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    // The box starts checked, as the exporter's default is true, so one click switches the option
    // off and signals once.
    editor.findChild<QCheckBox*>("cb_bla")->click();
    EXPECT_FALSE(exporter.bla);
    EXPECT_EQ(spy.count(), 1);
    auto* table = editor.findChild<QTableWidget*>("tw_warpUnits");
    // Column 0 holds the address. Changing the item from code goes the same way as an edit by the
    // user and reaches the exporter.
    table->item(0, 0)->setText("10.9.9.9");
    EXPECT_EQ(exporter.warpUnitInfos[0].ip, "10.9.9.9");
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(BarcoTest, OverriddenResolutionSizesTheMasksOnly)
{
    const int num = addProjector(320, 200);
    knownWarps(num);
    RampBarco exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = QDir(folder).filePath("out");
    exporter.bla = false;
    // The override differs from the projector's 320 by 200 pixels, so the output shows which size
    // was used where. The mask takes 1920 by 1200, while the geometry keeps 0.01 * 320 = 3.2
    // pixels; the override would have given 19.2.
    exporter.warpUnitInfos[0].override_export_resolution = true;
    exporter.warpUnitInfos[0].res_x = 1920;
    exporter.warpUnitInfos[0].res_y = 1200;
    ASSERT_TRUE(exporter.run(&project));
    int exitCode = 0;
    QString errors;
    const QString out = runPython(R"(
import sys, xml.etree.ElementTree as ET
from PIL import Image
print(*Image.open(sys.argv[1]).size)
xs = ET.parse(sys.argv[2]).getroot().find('GeometryDefinition').find('X-FlatParameters').text.split()
print(xs[0])
)",
        { QDir(exporter.exportPath).filePath("0/alpha.tiff"),
            QDir(exporter.exportPath).filePath("0/Warping.xml") },
        &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    // The offset of 0.01 of the width is in the projector's own pixels.
    EXPECT_EQ(out.trimmed(), "1920 1200\n3.200000");
}
