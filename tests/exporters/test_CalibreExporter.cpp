/*
 * Checks an exporter in three stages: its settings, the grid, warp, alpha and uplift files it
 * writes, and the upload of those files to emulated units on loopback. A fixture supplies a
 * project with known affine warps, and a subclass replaces the blend mask, so expected values can
 * be worked out by hand. Python scripts unpack some of the binary files, independently of the C++
 * writers. Upload tests compare the commands a unit recorded with an expected sequence, and its
 * stored bytes with the exported files. Projectors are added before the exporter is built, because
 * the constructor fills the unit table from the project.
 */
#include "exporters/warpunits/CalibreExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/widgets/CalibreEditor.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/CalibreUnit.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>

#include <memory>

using amath::Avec2;

namespace {

// The blend mask is a known ramp, so the files show the writers and not the blend generators.
class RampCalibre : public CalibreExporter
{
public:
    using CalibreExporter::CalibreExporter;
    // The project, the projector number and the flag are ignored, so projectors of equal size get
    // the same mask.
    cv::Mat generateBlending(SorelProject*, int, int width, int height, bool) override
    {
        return horizontalRamp(width, height);
    }
};

// googletest builds a new fixture object for each test, so channels and warps added by one test do
// not reach the next.
class CalibreTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        folder = createProject(project);
        // This path equals the exporter's default exportPath, which is why the tests can run an
        // exporter without setting a path and still find its files through exported().
        exportFolder = QDir(folder).filePath(QStringLiteral("export"));
        QDir().mkpath(exportFolder);
    }
    // Returns the channel number, which keys the warp maps and appears in the file names, or -1 if
    // the project gives no channel. The unit table is addressed by position instead, in the order
    // the projectors were added.
    int addProjector(int width, int height)
    {
        HvlChannel* channel = project.addChannel(width, height);
        return channel ? channel->number : -1;
    }
    // Known camera chains: projector (u, v) -> camera (0.5 u + 0.25, 0.5 v + 0.1) and back.
    void knownWarps(int num)
    {
        // The two warps must stay inverses: u = 1 goes to 0.75, and 2.0 * 0.75 - 0.5 gives 1
        // again; v = 1 goes to 0.6, and 2.0 * 0.6 - 0.2 gives 1. The text grid is checked against
        // the way back and the binary warp against the way out, so a change of numbers here
        // affects both expectations.
        project.cameraWarpsValid = true;
        project.transformationsProjToCam[num] = std::make_shared<AffineWarp>(0.5, 0.25, 0.5, 0.1);
        project.transformationsCamToProj[num] = std::make_shared<AffineWarp>(2.0, -0.5, 2.0, -0.2);
    }
    QString exported(const QString& name) const { return QDir(exportFolder).filePath(name); }

    SorelProject project;
    QString folder;
    QString exportFolder;
};

} // namespace

// The unit table must hold one default entry per projector and grow with the project, while
// settingsChanged reports real changes and nothing else.
TEST_F(CalibreTest, UnitTableFollowsTheProjectors)
{
    for (int i = 0; i < 3; ++i)
        addProjector(640, 480);
    CalibreExporter exporter(nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(exporter.exportPath, QDir(folder).filePath("export"));
    EXPECT_EQ(exporter.dimX, 17);
    EXPECT_EQ(exporter.userMapNumber, 1);
    EXPECT_FLOAT_EQ(exporter.gamma, 2.2f);
    ASSERT_EQ(exporter.warpUnitInfos.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(exporter.warpUnitInfos[i].ip, "192.168.0.0");
        EXPECT_TRUE(exporter.warpUnitInfos[i].upload);
        EXPECT_EQ(exporter.warpUnitInfos[i].num, project.getProjectorDataAt(int(i)).num);
    }
    // The spy is attached after construction, so its count covers just the changes below.
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    addProjector(640, 480);
    emit project.databaseChanged();
    EXPECT_EQ(exporter.warpUnitInfos.size(), 4u);
    EXPECT_EQ(spy.count(), 1);
    // The project has not changed since the last signal, so the table already fits and the
    // exporter must stay silent.
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 1);
    // Both setters receive the value already held and must not signal. The map number then goes
    // from 1 to 4, which raises the count to 2.
    exporter.setDimX(17);
    exporter.setExportPath(exporter.exportPath);
    EXPECT_EQ(spy.count(), 1);
    exporter.setUserMapNumber(4);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(CalibreTest, SettingsRoundTripAndDefaults)
{
    addProjector(640, 480);
    addProjector(640, 480);
    CalibreExporter exporter(nullptr, &project, Exporter::Mode3D);
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    // Reading an element without content resets to the read defaults, which differ from those of
    // the constructor: the path becomes empty instead of the project's export folder, and the unit
    // table is emptied although the project has two projectors.
    exporter.readFromXML(doc);
    EXPECT_EQ(exporter.exportPath, QString());
    EXPECT_EQ(exporter.dimX, 17);
    EXPECT_TRUE(exporter.exportWarpFiles);
    EXPECT_FALSE(exporter.exportBlaFiles);
    EXPECT_TRUE(exporter.blendWarping);
    EXPECT_FLOAT_EQ(exporter.gamma, 2.2f);
    EXPECT_TRUE(exporter.warpUnitInfos.empty());

    // The first unit has no attributes and must fall back to the default address, upload on and
    // number 0. The second sets all three, with a number that matches no position in the table.
    setDocument(doc,
        "<root><exporter><wus><wu/><wu ip=\"10.0.0.9\" upload=\"0\" num=\"7\"/></wus></exporter></root>",
        "exporter");
    exporter.readFromXML(doc);
    ASSERT_EQ(exporter.warpUnitInfos.size(), 2u);
    EXPECT_EQ(exporter.warpUnitInfos[0].ip, "192.168.0.0");
    EXPECT_TRUE(exporter.warpUnitInfos[0].upload);
    EXPECT_EQ(exporter.warpUnitInfos[0].num, 0);
    EXPECT_EQ(exporter.warpUnitInfos[1].ip, "10.0.0.9");
    EXPECT_FALSE(exporter.warpUnitInfos[1].upload);

    exporter.setDimX(9);
    exporter.setExportPath("/somewhere");
    exporter.setExportBlaFiles(true);
    exporter.setUploadMissing(true);
    // Writing twice, into a document that already holds a unit list, must replace that list:
    // appending would leave more than one wus tag.
    exporter.writeToXML(doc);
    exporter.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags("wus"), 1);
    // gamma is a float, and 2.2f widened to double is about 2.2000000477, so the text shows that
    // it is written with float precision.
    EXPECT_EQ(doc.getValue("gamma", QString()), "2.2");
    CalibreExporter back(nullptr, &project, Exporter::Mode3D);
    back.readFromXML(doc);
    EXPECT_EQ(back.dimX, 9);
    EXPECT_EQ(back.exportPath, "/somewhere");
    EXPECT_TRUE(back.exportBlaFiles);
    EXPECT_TRUE(back.uploadMissing);
    ASSERT_EQ(back.warpUnitInfos.size(), 2u);
    EXPECT_EQ(back.warpUnitInfos[1].ip, "10.0.0.9");
    EXPECT_EQ(back.warpUnitInfos[1].num, 7);
    EXPECT_FALSE(back.warpUnitInfos[1].upload);
}

// The same warp is checked in both formats: as text from camera to projector, and as binary from
// projector to camera.
TEST_F(CalibreTest, WarpFilesHoldTheKnownWarp)
{
    const int num = addProjector(1920, 1080);
    knownWarps(num);
    RampCalibre exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportBlendFiles = false;
    ASSERT_TRUE(exporter.run(&project));

    const QStringList grid = fileLines(exported(QStringLiteral("grid_%1.txt").arg(num)));
    // 11 header lines, 17 * 17 = 289 nodes and 2 closing lines make 302, so the nodes start at
    // index 11 and the closing lines at index 300.
    ASSERT_EQ(grid.size(), 11 + 289 + 2);
    EXPECT_EQ(grid.mid(0, 11),
        QStringList({ "0", "17", "17", "1920", "1080", "1920", "1080", "1.000000000", "1.000000000",
            "1.000000000", "1.000000000" }));
    // Node (0, 0) of the camera grid lands at (-0.5, -0.2) of the projector.
    EXPECT_EQ(grid[11], "    -960    -216");
    EXPECT_EQ(grid.mid(300), QStringList({ "100", "0" }));

    const QString twf = exported(QStringLiteral("grid_%1.twf").arg(num));
    int exitCode = 0;
    QString errors;
    // The script reads big-endian values. A 17 x 17 grid gives 217 + 8 * 289 = 2529 bytes: the
    // header, then all x values, then all y values. Nodes run down a column first, k = i * 17 + j,
    // so x stays constant for 17 entries. With the known warp x goes from 0.25 * 1920 = 480 to
    // 0.75 * 1920 = 1440. Expected values are rounded through a 32-bit float, because comparing
    // with Python's doubles directly could fail on rounding alone.
    const QString out = runPython(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
W = H = 17
assert len(data) == 217 + 8 * W * H, len(data)
assert data[:9] == b'CUK_eWARP' and data[60] == 8 and data[125] == 1 and data[185:189] == b'TGD0'
L1, one, L2 = struct.unpack_from('>III', data, 92)
assert (L1, one, L2) == (2344, 1, 2344)
assert struct.unpack_from('>HHHH', data, 104) == (1920, 1080, 1920, 1080)
assert struct.unpack_from('>IHH', data, 189) == (1, H, W)
assert struct.unpack_from('>H', data, 215)[0] == 586
xs = struct.unpack_from('>%df' % (W * H), data, 217)
ys = struct.unpack_from('>%df' % (W * H), data, 217 + 4 * W * H)
def f32(v): return struct.unpack('>f', struct.pack('>f', v))[0]
for i in range(W):
    for j in range(H):
        k = i * H + j
        assert xs[k] == f32((0.5 * i / (W - 1) + 0.25) * 1920), (i, j, xs[k])
        assert ys[k] == f32((0.5 * j / (H - 1) + 0.1) * 1080), (i, j, ys[k])
print('ok')
)",
        { twf }, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), "ok");

    // With uploadMissing set, a projector without a warp function gets the identity and the run
    // succeeds; the test below shows that such a projector is otherwise skipped.
    exporter.uploadMissing = true;
    project.transformationsProjToCam.erase(num); // the identity needs no warp function
    exporter.exportGridFiles = false;
    ASSERT_TRUE(exporter.run(&project));
    // Every 17th x value is the top of a new column, so the identity must give steps of 1920 / 16
    // = 120. The second line counts the distinct x values in the first column; a 1 confirms the
    // column order, as row order would give 17.
    const QString identity = runPython(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
xs = struct.unpack_from('>289f', data, 217)
print(' '.join('%g' % v for v in xs[::17]))
print(len(set(xs[0:17])))
)",
        { twf }, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(
        identity.split('\n')[0], "0 120 240 360 480 600 720 840 960 1080 1200 1320 1440 1560 1680 1800 1920");
    EXPECT_EQ(identity.split('\n')[1], "1");
}

// One projector that cannot be exported makes run() return false, but it must not keep the others
// from getting their files.
TEST_F(CalibreTest, AProjectorWithoutWarpFunctionIsSkippedAndReported)
{
    const int first = addProjector(320, 200);
    const int second = addProjector(320, 200);
    knownWarps(second);
    // Both directions are erased, so the first projector has no warp function whatever the project
    // set up by itself.
    project.transformationsCamToProj.erase(first);
    project.transformationsProjToCam.erase(first);
    RampCalibre exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportBlendFiles = false;
    MessageCatcher messages;
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_FALSE(QFile::exists(exported(QStringLiteral("grid_%1.twf").arg(first))));
    EXPECT_TRUE(QFile::exists(exported(QStringLiteral("grid_%1.twf").arg(second))));
    EXPECT_TRUE(
        messages.contains("sorel.exporters", QStringLiteral("Projector %1 has no warp function").arg(first)));
}

TEST_F(CalibreTest, AlphaAndUpliftMapsByWordAndByte)
{
    const int num = addProjector(1920, 1080);
    knownWarps(num);
    RampCalibre exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportGridFiles = exporter.exportWarpFiles = false;
    exporter.uploadMissing = true;
    ASSERT_TRUE(exporter.run(&project));
    int exitCode = 0;
    QString errors;
    // An alpha word packs three 10-bit samples at bits 20, 10 and 0 and leaves the top two bits
    // zero. A row has w / 3 + 1 words, so 1920 pixels take 641 words even though 640 would hold
    // them, and the three samples past the edge must be 0. The bitmap is checked for its size
    // alone.
    const QString out = runPython(R"(
import struct, sys
from PIL import Image
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'AM30'
w, h = struct.unpack_from('>HH', data, 4)
words = w // 3 + 1
assert len(data) == 8 + 4 * words * h, (len(data), words)
row = struct.unpack_from('>%dI' % words, data, 8)
inside = [(v >> s) & 0x3FF for v in row for s in (20, 10, 0)][:w]
past = [(v >> s) & 0x3FF for v in row for s in (20, 10, 0)][w:]
assert set(inside) == {1023} and set(past) == {0}, (set(inside), past)
assert all(v >> 30 == 0 for v in row)
img = Image.open(sys.argv[2])
assert img.size == (1920, 1080)
print(words)
)",
        { exported(QStringLiteral("alphamap_%1.am3").arg(num)),
            exported(QStringLiteral("alphamap_%1.bmp").arg(num)) },
        &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), "641");

    // Widths not divisible by 3 keep the last group inside; a black pixel is 0, the ramp rises.
    QImage ramp = ShadingGeneratorCV::convertToQImage(horizontalRamp(1280, 2), 0, false);
    // 1280 / 3 + 1 = 427 words per row: 426 full ones cover 1278 pixels, and the last one holds
    // the remaining two.
    const QByteArray alpha = CalibreExporter::alphaMap(ramp, 2.2f);
    EXPECT_EQ(alpha.size(), 8 + 4 * 427 * 2);
    // Byte 8 is the top byte of the first word: two spare bits, then the upper six bits of the
    // first sample. Its high nibble thus covers the two highest bits of that sample.
    EXPECT_EQ(quint8(alpha[8]) >> 4, 0); // first sample black
    // The uplift map has an 8-byte header as well, but then one byte per pixel without padding,
    // with values from 0 to 63.
    const QByteArray uplift = CalibreExporter::upliftMap(ramp, 2.2f);
    ASSERT_EQ(uplift.size(), 8 + 1280 * 2);
    EXPECT_EQ(uplift.left(4), QByteArray("BM6 "));
    EXPECT_EQ(uplift[8], 0);
    int largest = 0;
    // The scan skips the header, whose letters B (66) and M (77) would exceed the expected 63. The
    // cast to quint8 matters because a signed char above 127 would turn negative and escape the
    // maximum.
    for (int i = 8; i < uplift.size(); ++i)
        largest = std::max(largest, int(quint8(uplift[i])));
    EXPECT_EQ(largest, 63);
}

namespace {

// Consecutive writes collapse into one, so the order reads as the exchanges.
QStringList collapsed(const QStringList& commands)
{
    QStringList out;
    for (const QString& c : commands)
        if (!(c == "FSPFileOpr" && !out.isEmpty() && out.last() == "FSPFileOpr"))
            out << c;
    return out;
}

const QStringList kUpload { "FSPFileDelete", "FSPFileCreate", "FSPFileOpr", "FSPFileClose" };

} // namespace

// Each unit must receive its own complete sequence, and the failure of one must show in the result
// of run() without cutting the others short.
TEST_F(CalibreTest, ThreeUnitsAreServedInParallelInTheirOrder)
{
    std::vector<int> nums;
    for (int i = 0; i < 3; ++i) {
        nums.push_back(addProjector(96, 60));
        knownWarps(nums.back());
    }
    // Three units on three loopback addresses and one port.
    CalibreUnit first({ "--host", "127.0.0.1" });
    ASSERT_TRUE(first.started());
    // The exporter has a single unitPort for all units, so the second and third must listen on the
    // port the first one got, and differ by address.
    const QString port = QString::number(first.port);
    CalibreUnit second({ "--host", "127.0.0.2", "--port", port, "--curve", "2" });
    CalibreUnit third({ "--host", "127.0.0.3", "--port", port, "--nack-create", "1" });
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(third.started());

    RampCalibre exporter(nullptr, &project, Exporter::Mode3D);
    exporter.unitPort = first.port;
    exporter.replyWaitMs = 2000;
    exporter.warpUnitInfos[0].ip = "127.0.0.1";
    exporter.warpUnitInfos[1].ip = "127.0.0.2";
    exporter.warpUnitInfos[2].ip = "127.0.0.3";
    exporter.userMapNumber = 3;

    // Direct upload off: every job returns at once, no unit sees a connection.
    EXPECT_TRUE(exporter.run(&project));
    EXPECT_TRUE(first.requests().empty());

    exporter.directUpload = true;
    MessageCatcher messages;
    EXPECT_FALSE(exporter.run(&project)); // the third unit refuses its first file
    // The custom alpha is set once before any file is sent and again after its own upload. The
    // user map with its warp settings comes first, then the alpha map, then the query of the curve
    // type.
    const QStringList full = QStringList { "byOsdEdgeBlendCustAlphaSet" } + kUpload
        + QStringList { "byOsdUserMapSet", "byOsdUserMapSave", "byOsdEdgeBlendWarpSet",
              "byOsdEdgeBlendWarpSave" }
        + kUpload
        + QStringList { "byOsdEdgeBlendCustAlphaSet", "byOsdEdgeBlendCustAlphaSave",
              "byOsdEdgeBlendCurveTypeGet" };
    const QStringList withCurve
        = full + QStringList { "byOsdEdgeBlendCurveTypeSet", "byOsdEdgeBlendCurveTypeSave" };
    // The curve type is set and saved only if the unit reports another one, so the first unit gets
    // two more commands than the second.
    EXPECT_EQ(collapsed(first.commands()), withCurve);
    EXPECT_EQ(collapsed(second.commands()), full); // already curve type 2
    EXPECT_EQ(collapsed(third.commands()),
        QStringList({ "byOsdEdgeBlendCustAlphaSet", "FSPFileDelete", "FSPFileCreate" }));
    // The name on the unit comes from userMapNumber 3 and not from the projector, while the alpha
    // map has a fixed name there.
    EXPECT_EQ(first.stored("C:/System/WARP/Custom", "UserMap3.twf"),
        fileBytes(exported(QStringLiteral("grid_%1.twf").arg(nums[0]))));
    EXPECT_EQ(second.stored("D:", "alphamap.am3"),
        fileBytes(exported(QStringLiteral("alphamap_%1.am3").arg(nums[1]))));
    EXPECT_EQ(messages.count(QStringLiteral("127.0.0.3:%1").arg(first.port)), 1);
    EXPECT_EQ(messages.count(QStringLiteral("127.0.0.1:")), 0);
    for (const QJsonObject& r : first.requests()) {
        if (r.value("cmd").toString() == "byOsdUserMapSet") {
            EXPECT_EQ(r.value("value").toInt(), 3);
        }
    }

    // A unit whose warp files are off gets the blend warping and the alpha map, no user map.
    const int before = int(second.requests().size());
    exporter.exportWarpFiles = false;
    exporter.blendWarping = false;
    // Only the second unit takes part now, so the unit that refused a file has no influence on the
    // result.
    exporter.warpUnitInfos[0].upload = exporter.warpUnitInfos[2].upload = false;
    EXPECT_TRUE(exporter.run(&project));
    QStringList later;
    const std::vector<QJsonObject> requests = second.requests();
    for (size_t i = size_t(before); i < requests.size(); ++i) {
        later << requests[i].value("cmd").toString();
        if (later.last() == "byOsdEdgeBlendWarpSet") {
            EXPECT_EQ(requests[i].value("value").toInt(), 0);
        }
    }
    EXPECT_FALSE(later.contains("byOsdUserMapSet"));
    EXPECT_TRUE(later.contains("byOsdEdgeBlendWarpSet"));
}

// The unit answers the first request and is silent from the second on. Two waits of 300 ms, for
// the delete and the create, come to about 0.6 s, far below the limit of 5 s.
TEST_F(CalibreTest, ASilentUnitDoesNotHoldTheRun)
{
    const int num = addProjector(96, 60);
    knownWarps(num);
    CalibreUnit unit({ "--silent", "2" });
    ASSERT_TRUE(unit.started());
    RampCalibre exporter(nullptr, &project, Exporter::Mode3D);
    exporter.unitPort = unit.port;
    exporter.replyWaitMs = 300;
    exporter.directUpload = true;
    exporter.warpUnitInfos[0].ip = "127.0.0.1";
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_LT(clock.elapsed(), 5000);
    // The delete's lost reply does not count; the create's ends the unit.
    EXPECT_EQ(
        unit.commands(), QStringList({ "byOsdEdgeBlendCustAlphaSet", "FSPFileDelete", "FSPFileCreate" }));
}

// The signal count must rise by exactly one per edit, so an editor that refreshes itself after a
// change must not write the values back as new changes.
TEST_F(CalibreTest, EditorSignalsOncePerChange)
{
    addProjector(320, 200);
    addProjector(320, 200);
    CalibreExporter exporter(nullptr, &project, Exporter::Mode3D);
    CalibreEditor editor(&exporter, nullptr);
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    auto* table = editor.findChild<QTableWidget*>("tw_warpUnits");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rowCount(), 2);
    editor.findChild<QCheckBox*>("cb_enable_bla")->click();
    EXPECT_TRUE(exporter.exportBlaFiles);
    EXPECT_EQ(spy.count(), 1);
    // Column 0 holds the address and column 1 the upload check box; the row is the position in
    // warpUnitInfos.
    table->item(1, 0)->setText("10.1.1.1");
    EXPECT_EQ(exporter.warpUnitInfos[1].ip, "10.1.1.1");
    EXPECT_EQ(spy.count(), 2);
    table->item(0, 1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(exporter.warpUnitInfos[0].upload);
    EXPECT_EQ(spy.count(), 3);
    auto* path = editor.findChild<QLineEdit*>("le_export_path");
    path->setText("/typed");
    // setText() does not emit editingFinished, so the test emits it in place of a user leaving the
    // field.
    emit path->editingFinished();
    EXPECT_EQ(exporter.exportPath, "/typed");
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(editor.findChild<QLineEdit*>("le_dim_x")->isEnabled());
}

TEST_F(CalibreTest, UpliftMapFollowsTheAlphaMap)
{
    const int num = addProjector(96, 60);
    knownWarps(num);
    CalibreUnit unit;
    ASSERT_TRUE(unit.started());
    RampCalibre exporter(nullptr, &project, Exporter::Mode3D);
    exporter.unitPort = unit.port;
    exporter.replyWaitMs = 2000;
    exporter.directUpload = true;
    exporter.exportWarpFiles = false;
    exporter.exportBlaFiles = true;
    exporter.warpUnitInfos[0].ip = "127.0.0.1";
    ASSERT_TRUE(exporter.run(&project));
    // Without warp files 12 entries come first: the alpha set, two for the blend warping, four for
    // the alpha upload, the alpha set and save, the curve query, and the curve set and save. An
    // added or dropped step there shifts this index.
    const QStringList tail = collapsed(unit.commands()).mid(12);
    EXPECT_EQ(tail, kUpload + QStringList({ "byOsdEdgeBlendCustBLUSet", "byOsdEdgeBlendCustBLUSave" }));
    EXPECT_EQ(
        unit.stored("D:", "bluplift.bm6"), fileBytes(exported(QStringLiteral("bluplift_%1.bm6").arg(num))));
    const QByteArray uplift = fileBytes(exported(QStringLiteral("bluplift_%1.bm6").arg(num)));
    EXPECT_EQ(uplift.size(), 8 + 96 * 60);
}
