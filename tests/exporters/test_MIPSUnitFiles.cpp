/*
 * Pins the bytes and the network behaviour of the MIPS unit exports: XML command documents, the
 * installation document, the binary colour correction file and their TCP transfers. regularGrid
 * supplies normalised points row by row to the functions under test; their output is compared
 * literally, or stored with writeTemp and parsed by a Python script whose printed summary is
 * checked. The transfer tests talk to a local TcpPeer and compare what arrived on each connection
 * with the bytes that were handed over. The tests share no data, since inputs and temporary files
 * are built inside each one.
 */
#include "exporters/warpunits/MIPSUnitFiles.h"

#include "tests/common/DevicePeers.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ThreeUnitFixture.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using amath::Avec2;

namespace {

// Points lie row by row with x running fastest, so point (x, y) is at index y * cols + x. A 3 x 2
// grid starts (0, 0), (0.5, 0), (1, 0), (0, 1). A single column or row gets coordinate 0, which
// avoids dividing 0 by 0.
std::vector<Avec2<double>> regularGrid(int cols, int rows)
{
    std::vector<Avec2<double>> grid;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            grid.emplace_back(
                cols > 1 ? double(x) / (cols - 1) : 0.0, rows > 1 ? double(y) / (rows - 1) : 0.0);
    return grid;
}

// The file is closed when the QFile goes out of scope on return, so the content is flushed before
// a caller passes the path to Python or to a sender.
QString writeTemp(const QByteArray& bytes, const QString& name)
{
    const QString path = QDir(makeTempDir()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Splits a command file into its documents and reads each with xml.etree; prints one summary line
// per document.
const char* const kSplitDocuments = R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
assert not data.startswith(b'\xef\xbb\xbf') and b'\r' not in data
docs = [d + b'</MIPS>\n' for d in data.split(b'</MIPS>\n')[:-1]]
assert b''.join(docs) == data
XSI = '{http://www.w3.org/2001/XMLSchema-instance}noNamespaceSchemaLocation'
for d in docs:
    root = ET.fromstring(d)
    assert root.tag == 'MIPS' and root.get(XSI) == 'mips_unit.xsd'
    cmd = list(root.find('MIPSCmds'))[0]
    if cmd.tag == 'CalibrateCmd':
        inner = list(cmd)[0]
        if inner.tag == 'CreateGrid':
            att = inner.find('ManualAtt')
            ids = [p.find('Id').text for p in att.findall('PointList')]
            size = att.find('GridSize')
            print('grid', ' '.join(ids), size.find('X').text, size.find('Y').text)
        elif inner.tag == 'LineGroup':
            lists = inner.findall('LineList')
            ls = [l.find('Id').text for l in lists]
            ctl = [l.find(q).find('Id').text for l in lists for q in ('Q0', 'Q1')]
            ends = [l.find('P0').find('Id').text + '-' + l.find('P1').find('Id').text for l in lists]
            print('lines', ' '.join(ls), '|', ' '.join(ctl), '|', ' '.join(ends))
        elif inner.tag == 'EditCtrlPoint':
            print('edit', ' '.join(p.find('Id').text + ':' + p.find('X').text + ',' + p.find('Y').text for p in cmd))
        else:
            print(inner.tag)
    else:
        print(cmd.tag, (cmd.text or '').strip() or '-')
)";

} // namespace

// Compares literal text, so tabs, line ends and the blanks that follow some tags count as part of
// the format. An XML parser would accept variants that this test rejects.
TEST(MIPSUnitFiles, FixedDocumentsByteForByte)
{
    // Each command is a complete document with its own root element, so head and tail appear once
    // per command and not once per file.
    const QByteArray head = "<MIPS xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            "xsi:noNamespaceSchemaLocation=\"mips_unit.xsd\">\n\t<MIPSCmds>\n";
    const QByteArray tail = "\t</MIPSCmds>\n</MIPS>\n";
    // Three documents in a fixed order: load started, warp calibration state, resolution. The
    // resolution is written as width x height in one text node.
    EXPECT_EQ(mipsStartCommands(1920, 1080),
        head + "\t\t<LoadConfigState>LOAD_STARTED</LoadConfigState>\n" + tail + head
            + "\t\t<MIPSState>UNIT_STATE_CALIBRATE_WARP</MIPSState>\n" + tail + head
            + "\t\t<SetResolution>1920x1080</SetResolution>\n" + tail);
    EXPECT_EQ(mipsAlgorithmCommand(),
        head
            + "\t\t<CalibrateCmd>\n\t\t\t<MIPSAlgorithms> \n\t\t\t\t<Id>3</Id>\n"
              "\t\t\t\t<Transform>ALG_MESH_WARP_TRANSFORM</Transform> \n\t\t\t\t<Edit>EDIT_ADD</Edit>\n"
              "\t\t\t</MIPSAlgorithms> \n\t\t</CalibrateCmd>\n"
            + tail);
    // The inner ColorCorrection tag is expected at the same indentation as its parent, and the
    // file name is passed through unchanged.
    EXPECT_EQ(mipsColorCorrectionCommands("shading.cct"),
        head + "\t\t<MIPSState>UNIT_STATE_CALIBRATE_COLOR</MIPSState>\n" + tail + head
            + "\t\t<OnlineCalibrateCmd>\n\t\t<ColorCorrection>\n\t\t\t<LoadCct>shading.cct</LoadCct>\n"
              "\t\t</ColorCorrection>\n\t\t</OnlineCalibrateCmd>\n"
            + tail);
    EXPECT_EQ(mipsSaveBinaryCommand(),
        head + "\t\t<FileCommand>\n\t\t\t<Command>SAVE_BINARY</Command>\n\t\t</FileCommand>\n" + tail);
    // A 3 x 2 grid: the first line list is the edge from point 1 to 2, its control points 7 and 8.
    const QByteArray lines = mipsLineGroupCommand(regularGrid(3, 2), 3, 2, 1920, 1080);
    // Coordinates are the normalised position times width - 1. Point 2 lies at 0.5 * 1919 = 959.5,
    // and the control points divide the edge into thirds: 959.5 / 3 = 319.833 and twice that,
    // 639.667. Points take ids 1 to 6, control points continue from 7, and lines count from 1001.
    const QByteArray first = "\t\t\t\t<LineList>\n\t\t\t\t\t<Id>1001</Id>\n"
                             "\t\t\t\t\t<P0>\n\t\t\t\t\t\t<Id>1</Id>\n\t\t\t\t\t\t<X>0</"
                             "X>\n\t\t\t\t\t\t<Y>0</Y>\n\t\t\t\t\t</P0>\n"
                             "\t\t\t\t\t<P1>\n\t\t\t\t\t\t<Id>2</Id>\n\t\t\t\t\t\t<X>959.5</"
                             "X>\n\t\t\t\t\t\t<Y>0</Y>\n\t\t\t\t\t</P1>\n"
                             "\t\t\t\t\t<Q0>\n\t\t\t\t\t\t<Id>7</Id>\n\t\t\t\t\t\t<X>319.833</"
                             "X>\n\t\t\t\t\t\t<Y>0</Y>\n\t\t\t\t\t</Q0>\n"
                             "\t\t\t\t\t<Q1>\n\t\t\t\t\t\t<Id>8</Id>\n\t\t\t\t\t\t<X>639.667</"
                             "X>\n\t\t\t\t\t\t<Y>0</Y>\n\t\t\t\t\t</Q1>\n"
                             "\t\t\t\t</LineList>\n";
    // Matching the preceding VisualizationMode element together with the list proves that this
    // edge comes first; the list alone could match anywhere in the document.
    EXPECT_TRUE(lines.contains("<VisualizationMode>UNIT_STATE_CALIBRATE_WARP</VisualizationMode>\n" + first));
}

// Checks the whole command file through an XML parser, including grids of a single column or row,
// where edges run in one direction only.
TEST(MIPSUnitFiles, CommandFileDocumentsReadBack)
{
    const struct
    {
        int cols, rows;
        // Point ids as the grid command lists them, column by column, followed by the number of
        // intervals in X and Y. For 3 x 2 this is 1 4, 2 5, 3 6 and then 2 1, although the ids
        // themselves count along the rows.
        const char* grid;
        // Line ids, control point ids and end points. The points are visited column by column,
        // each giving its edge to the right and then its edge downwards. A 3 x 2 grid has 2 * 2 +
        // 3 * 1 = 7 edges, hence 14 control points with ids 7 to 20.
        const char* lines;
    } cases[] = {
        { 3, 2, "grid 1 4 2 5 3 6 2 1",
            "lines 1001 1002 1003 1004 1005 1006 1007 | 7 8 9 10 11 12 13 14 15 16 17 18 19 20 | "
            "1-2 1-4 4-5 2-3 2-5 5-6 3-6" },
        { 2, 2, "grid 1 3 2 4 1 1", "lines 1001 1002 1003 1004 | 5 6 7 8 9 10 11 12 | 1-2 1-3 3-4 2-4" },
        { 1, 3, "grid 1 2 3 0 2", "lines 1001 1002 | 4 5 6 7 | 1-2 2-3" },
        { 3, 1, "grid 1 2 3 2 0", "lines 1001 1002 | 4 5 6 7 | 1-2 2-3" },
    };
    for (const auto& c : cases) {
        const std::vector<Avec2<double>> grid = regularGrid(c.cols, c.rows);
        const QString path = writeTemp(mipsCommandFile(grid, grid, c.cols, c.rows, 1920, 1080, "shading.cct"),
            QStringLiteral("UnitConfig.xml"));
        int exitCode = 0;
        QString errors;
        // The script ends each line with a newline, so the empty piece after the last one is
        // dropped; otherwise the count below would be 13.
        const QStringList out
            = runPython(kSplitDocuments, { path }, &exitCode, &errors).split('\n', Qt::SkipEmptyParts);
        // Both checks are fatal because the list is indexed up to 11 below. Python's error text is
        // attached, since a failed assertion in the script would otherwise show up only as an exit
        // code.
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        ASSERT_EQ(out.size(), 12) << c.cols << "x" << c.rows;
        EXPECT_EQ(out[0], "LoadConfigState LOAD_STARTED");
        EXPECT_EQ(out[1], "MIPSState UNIT_STATE_CALIBRATE_WARP");
        EXPECT_EQ(out[2], "SetResolution 1920x1080");
        EXPECT_EQ(out[3], c.grid) << c.cols << "x" << c.rows;
        EXPECT_EQ(out[4], c.lines) << c.cols << "x" << c.rows;
        EXPECT_EQ(out[5], "MIPSAlgorithms");
        // Only the start is compared, as the number of points in the edit command depends on the
        // grid size of the case.
        EXPECT_TRUE(out[6].startsWith("edit 1:0,0")) << out[6].toStdString();
        EXPECT_EQ(out[7], "MIPSState UNIT_STATE_CALIBRATE_COLOR");
        // The dash means that the element has no text of its own, just whitespace before its
        // children. FixedDocumentsByteForByte covers the children.
        EXPECT_EQ(out[8], "OnlineCalibrateCmd -");
        EXPECT_EQ(out[9], "MIPSState UNIT_STATE_ONLINE");
        EXPECT_EQ(out[10], "LoadConfigState LOAD_FINISHED");
        EXPECT_EQ(out[11], "FileCommand -");
    }
}

// Coordinates are printed with six significant digits, trailing zeros dropped, and in exponent
// form once the number needs more digits. With a width of 1000001 the right edge is 1000000, which
// becomes 1e+06; 1234.5678 becomes 1234.57.
TEST(MIPSUnitFiles, CoordinatesInGeneralFormat)
{
    const struct
    {
        int width;
        double value;
        const char* text;
    } cases[] = {
        { 1920, 0.5, "959.5" },
        { 1920, 1.0, "1919" },
        { 1920, 1234.5678 / 1919.0, "1234.57" },
        { 1000001, 1.0, "1e+06" },
        { 1920, 0.0, "0" },
    };
    for (const auto& c : cases) {
        // A 1 x 1 grid holds just the value under test. Its y is 0 and the search includes the X
        // tags, so the Y coordinate cannot satisfy it.
        const std::vector<Avec2<double>> warped { { c.value, 0.0 } };
        EXPECT_TRUE(mipsEditControlPointsCommand(warped, 1, 1, c.width, 2)
                        .contains(QByteArray("<X>") + c.text + "</X>\n"))
            << c.text;
    }
}

TEST(MIPSUnitFiles, InstallationDocument)
{
    std::vector<Avec2<double>> warped = regularGrid(3, 2);
    // Squeezes the grid to x from 0.25 to 0.75 and y from 0 to 0.5. The offset and the different
    // ranges make a swapped axis or an ignored warp visible in the pixel positions.
    for (auto& p : warped)
        p = Avec2<double>(p.x * 0.5 + 0.25, p.y * 0.5);
    const QString path = writeTemp(
        mipsInstallationDocument("Left wall", 2, 1920, 1080, 3, 2, warped, "shading.cct", true), "att.xml");
    int exitCode = 0;
    QString errors;
    // The first two lines are compared as bytes because a parser hides attribute order and the
    // declaration. The array size is given in intervals, 2 and 1 for a 3 x 2 grid, while the list
    // still holds all six points.
    const QString out = runPython(R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\n')
assert lines[0] == b'<?xml version="1.0" encoding="UTF-8"?>' and lines[-1] == b''
assert lines[1] == (b'<MIPSInstallation XsdVersion="VER_0_1" xsi:noNamespaceSchemaLocation="MIPSInstallation.xsd" '
                    b'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'), lines[1]
root = ET.fromstring(data)
assert root.find('Channel/Name').text == 'Left wall' and root.find('Channel/Id').text == '2'
att = root.find('AttGeometry')
assert att.find('ControlPointArray/Column').text == '2' and att.find('ControlPointArray/Row').text == '1'
pts = [(p.find('ArrayPosition/Column').text, p.find('ArrayPosition/Row').text,
        p.find('PixelPosition/X').text, p.find('PixelPosition/Y').text) for p in att.findall('ControlPointList')]
print(' '.join(':'.join(p) for p in pts))
print(root.find('AutoOnline').text, root.find('CctFileName').text, root.find('AutoAccept').text)
)",
        { path }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    // Row by row, scaled by W and H (not W - 1).
    EXPECT_EQ(
        out, "0:0:480:0 1:0:960:0 2:0:1440:0 0:1:480:540 1:1:960:540 2:1:1440:540\nfalse shading.cct true\n");

    // With a null file name the element is left out altogether. The last argument sets AutoAccept;
    // AutoOnline is false in both documents.
    const QByteArray without = mipsInstallationDocument("x", 0, 4, 4, 3, 2, warped, QString(), false);
    EXPECT_FALSE(without.contains("CctFileName"));
    EXPECT_TRUE(without.endsWith(
        "\t<AutoOnline>false</AutoOnline>\n\t<AutoAccept>false</AutoAccept>\n</MIPSInstallation>\n"));
}

// The file has a 9 byte header with big-endian width and height, then 9 bytes per pixel: three
// black-level bytes and three 16-bit blend factors. 0x8000 is the factor for a full blend value,
// and also the one used when no blend image is given.
TEST(MIPSUnitFiles, ColourCorrectionFile)
{
    // 2 x 1 without images: the 27 bytes of the neutral file.
    EXPECT_EQ(cctFileBytes(2, 1, nullptr, nullptr),
        bytes({ 'C', 'C', 'T', 0, 2, 0, 1, 2, 0x0F, 0, 0, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0, 0, 0, 0x80, 0,
            0x80, 0, 0x80, 0 }));

    // Blend channels 255, 128, 64, 0 and distinct black-level bytes, read back by struct.
    QImage blend(4, 1, QImage::Format_RGB888);
    blend.setPixel(0, 0, qRgb(255, 128, 64));
    blend.setPixel(1, 0, qRgb(0, 255, 255));
    blend.setPixel(2, 0, qRgb(128, 128, 128));
    blend.setPixel(3, 0, qRgb(64, 0, 255));
    QImage black(4, 1, QImage::Format_RGB888);
    // Pixel and channel both change the value, so an exchange of either one would show in the
    // output.
    for (int x = 0; x < 4; ++x)
        black.setPixel(x, 0, qRgb(10 + x, 20 + x, 30 + x));
    const QString path = QDir(makeTempDir()).filePath("shading.cct");
    // Capturing has to begin before the call, as the success message goes to standard output and
    // is part of what is checked.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(writeCctFile(path, 4, 1, &blend, &black));
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
        "finished generating binary cct file " + path + "\n");
    int exitCode = 0;
    QString errors;
    const QString out = runPython(R"(
import sys, struct
data = open(sys.argv[1], 'rb').read()
magic, w, h, a, b = struct.unpack('>3sHHBB', data[:9])
assert magic == b'CCT' and (a, b) == (2, 15) and len(data) == 9 + 9 * w * h
for i in range(w * h):
    r, g, bl, gr, gg, gb = struct.unpack('>BBBHHH', data[9 + 9 * i: 18 + 9 * i])
    print(w, h, r, g, bl, '%04X %04X %04X' % (gr, gg, gb))
)",
        { path }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    // The factors match 32768 * (v / 255)^2.2 with the fraction cut off: 128 gives 7193.2, stored
    // as 1C19, and 64 gives 1565.5, stored as 061D.
    EXPECT_EQ(out,
        "4 1 10 20 30 8000 1C19 061D\n"
        "4 1 11 21 31 0000 8000 8000\n"
        "4 1 12 22 32 1C19 1C19 1C19\n"
        "4 1 13 23 33 061D 0000 8000\n");

    // A blend image of another size is scaled to W x H: a 1 x 1 grey of 128 fills every pixel.
    QImage one(1, 1, QImage::Format_RGB888);
    one.setPixel(0, 0, qRgb(128, 128, 128));
    const QByteArray scaled = cctFileBytes(3, 2, &one, nullptr);
    ASSERT_EQ(scaled.size(), 9 + 9 * 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(scaled.mid(9 + 9 * i, 9), bytes({ 0, 0, 0, 0x1C, 0x19, 0x1C, 0x19, 0x1C, 0x19 })) << i;

    // A folder in the file's place: nothing written, a warning naming the path, false.
    const QString blocked = QDir(makeTempDir()).filePath("shading.cct");
    // A directory with the name of the target makes opening the file for writing fail.
    QDir().mkpath(blocked);
    MessageCatcher messages;
    EXPECT_FALSE(writeCctFile(blocked, 2, 1, nullptr, nullptr));
    EXPECT_TRUE(messages.contains("sorel.exporters", blocked));
}

// Success means that the bytes were delivered. A unit that takes them without answering still
// counts as success, whereas a refused connection makes both functions return false.
TEST(MIPSUnitFiles, ExchangesSendRawBytesAndReportRefusals)
{
    const QByteArray document
        = mipsInstallationDocument("P", 0, 8, 8, 2, 2, regularGrid(2, 2), "shading.cct", true);
    const QByteArray cct = cctFileBytes(64, 48, nullptr, nullptr);
    const QString cctPath = writeTemp(cct, "shading.cct");
    const DeviceWaits waits = exchangeWaits();
    enum class Unit { Answers, Silent, Refuses };
    const struct
    {
        Unit unit;
        bool result;
    } cases[] = { { Unit::Answers, true }, { Unit::Silent, true }, { Unit::Refuses, false } };
    for (const auto& c : cases) {
        // The peer is created for the refusing case too, but the exchange then goes to a closed
        // port and the peer's own port stays unused.
        TcpPeer peer(c.unit == Unit::Silent ? TcpPeer::Mode::Never : TcpPeer::Mode::Answer, 0, "OK\r\n");
        const int port = c.unit == Unit::Refuses ? closedPort() : peer.port();
        MessageCatcher messages;
        testing::internal::CaptureStdout();
        EXPECT_EQ(sendInstallation(document, "127.0.0.1", port, waits), c.result);
        EXPECT_EQ(sendCctFile(cctPath, "127.0.0.1", port, waits), c.result);
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        if (c.unit == Unit::Refuses) {
            EXPECT_EQ(printed.count("aborted"), 2);
            EXPECT_EQ(messages.count(QStringLiteral("127.0.0.1:%1").arg(port)), 2);
            // The remaining checks look at received data, which a refused connection does not
            // have.
            continue;
        }
        EXPECT_TRUE(
            printed.startsWith("connecting 127.0.0.1...\ntransfer ATT..." + QString::number(document.size())))
            << printed.toStdString();
        EXPECT_EQ(printed.count("finished"), 2);
        // One connection per exchange, each carrying exactly the payload: no length, header or end mark.
        ASSERT_TRUE(peerHolds(peer, document.size() + cct.size()));
        // The total size is confirmed first, then the number of connections, so that the two
        // indexed comparisons below have entries to read.
        ASSERT_EQ(peer.received().size(), 2u);
        EXPECT_EQ(peer.received()[0], document);
        EXPECT_EQ(peer.received()[1], cct);
        EXPECT_TRUE(messages.messages().filter("MIPS unit").isEmpty());
    }
}

// The peer is listening, so the false result comes from the missing file and not from a refused
// connection. Zero connections shows that the file is read before the unit is contacted.
TEST(MIPSUnitFiles, UnreadableFileIsNotSent)
{
    TcpPeer peer(TcpPeer::Mode::Answer);
    MessageCatcher messages;
    const QString missing = QDir(makeTempDir()).filePath("none.cct");
    EXPECT_FALSE(sendCctFile(missing, "127.0.0.1", peer.port(), shortWaits()));
    EXPECT_EQ(peer.connections(), 0);
    EXPECT_TRUE(messages.contains(missing));
}
