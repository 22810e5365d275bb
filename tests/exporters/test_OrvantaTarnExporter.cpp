/*
 * Runs an exporter against small in-memory projects and checks what lands on disk, what reaches a
 * local HTTP peer and what is logged. The fixture gives each projector a known affine warp, so the
 * expected warp values can be computed by hand and compared with the float map, the AWD file and
 * the pictures. Most file checks go through outside readers, Python scripts and OpenCV, rather
 * than the exporter's own code. Later tests cover uploads, refused or interrupted runs, settings
 * stored as XML, the factory and the editor widget. Uploads are switched off in the fixture, and a
 * test that wants one points a single unit at its own peer.
 */
#include "exporters/warpunits/OrvantaTarnExporter.h"

#include "core/database/ProjectorData.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "exporters/warpunits/widgets/OrvantaTarnEditor.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/AwdCheck.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <memory>

namespace {

// Scales and shifts each axis on its own, with no rotation or shear. That keeps the inverse a
// simple formula per axis, as long as a and c are not zero.
struct Affine
{
    double a, b, c, d; // (x, y) -> (a x + b, c y + d)
};

// Four projectors of 8 x 4 pixels, each with a known affine warp in every chain and a cutting frame
// over the whole image, so the 2D warp is the function itself.
class TarnTest : public ProjectTest
{
protected:
    // The order matters: the settings are isolated before a project or exporter exists, and the
    // channels are added before the exporter is built, because it creates one unit per projector
    // it finds.
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        projectFolder = createProject(project);
        for (int i = 0; i < 4; ++i) {
            HvlChannel* channel = project.addChannel(8, 4);
            channels.push_back(channel);
            numbers.push_back(channel->number);
        }
        // The four warps differ from each other, so a tile that shows the wrong projector gives
        // wrong values instead of passing by chance. Each keeps the unit square inside itself: the
        // last one, for instance, maps x from 0..1 to 0.5..0.9.
        affines = { { 0.9, 0.05, 0.9, 0.05 }, { 0.8, 0.1, 0.7, 0.2 }, { 0.5, 0.25, 0.8, 0.1 },
            { 0.4, 0.5, 0.6, 0.3 } };
        for (size_t i = 0; i < numbers.size(); ++i)
            install(numbers[i], affines[i]);
        exporter = std::make_unique<OrvantaTarnExporter>(40, nullptr, &project, Exporter::Mode2D);
        // Shortened waits keep the tests that meet a slow or silent peer from stalling the suite.
        exporter->waits = shortWaits();
        auto units = exporter->getWarpUnitInfos();
        // A new unit starts with upload switched on, so without this loop every run would try to
        // reach the default address.
        for (auto& unit : units)
            unit.upload = false; // only the tests' own peers are reached
        exporter->setWarpUnitInfos(units);
    }

    void install(int num, const Affine& f) { install(project, num, f); }
    // Static and given its project explicitly, so that a test can also prepare a second project
    // beside the fixture's own.
    static void install(SorelProject& project, int num, const Affine& f)
    {
        project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
        const auto forward = std::make_shared<AffineWarp>(f.a, f.b, f.c, f.d);
        // Solves x' = a x + b for x, which gives x'/a - b/a. With a = 0.5 and b = 0.25 the inverse
        // is 2 x' - 0.5, so 0.75 goes back to 1. Both directions must be installed as a matching
        // pair.
        const auto inverse = std::make_shared<AffineWarp>(1 / f.a, -f.b / f.a, 1 / f.c, -f.d / f.c);
        // The same pair serves the image, camera and ideal chains, so the expected values do not
        // depend on which chain an export mode reads.
        project.transformationsProjToImg[num] = forward;
        project.transformationsProjToCam[num] = forward;
        project.transformationsProjToIdeal[num] = forward;
        project.transformationsImgToProj[num] = inverse;
        project.transformationsCamToProj[num] = inverse;
        project.transformationsIdealToProj[num] = inverse;
        CuttingData frame;
        // The position is the centre of the frame: 0.5 with a width and height of 1 spans 0 to 1
        // on both axes.
        frame.transform.setPos(0.5, 0.5);
        frame.transform.setRot(0);
        frame.width = 1.0f;
        frame.height = 1.0f;
        frame.autoGenerate = false;
        project.clipFrames[num] = frame;
    }

    // Replaces the whole entry of one unit and leaves the others alone. Arguments left out reset
    // the layout to a single tile with an empty channel list, so earlier tiles of that unit are
    // lost.
    void setUnit(
        int index, const QString& ip, bool upload, int columns = 1, int rows = 1, std::vector<int> tiles = {})
    {
        auto units = exporter->getWarpUnitInfos();
        units[size_t(index)] = { ip, upload, columns, rows, std::move(tiles) };
        exporter->setWarpUnitInfos(units);
    }

    // Each projector has a folder named after its number below the export path. Tests that build
    // another exporter on the same project still find its files here, because both start with the
    // same default export path.
    QString folderOf(int num) const { return QDir(exporter->getExportPath()).filePath(QString::number(num)); }
    QString fileOf(int num, const char* name) const
    {
        return QDir(folderOf(num)).filePath(QLatin1String(name));
    }

    // The warp at the pixel centres of a width x height picture whose tiles of 8 x 4 show the projectors
    // (row by row).
    AwdGrid expectedGrid(const std::vector<int>& tileIndices, int columns) const
    {
        // The number of tiles must be a multiple of columns, since the integer division would drop
        // an incomplete last row.
        const int rows = int(tileIndices.size()) / columns;
        AwdGrid grid;
        for (int y = 0; y < 4 * rows; ++y)
            for (int x = 0; x < 8 * columns; ++x) {
                // Integer division picks the tile and the remainder below picks the pixel within
                // it. With tiles { 2, 3 } in two columns, x = 8 and y = 0 select tile 1, which is
                // fixture projector 3. There px = 0.5 / 8 = 0.0625 and py = 0.5 / 4 = 0.125, so
                // the entry is (0.4 * 0.0625 + 0.5, 0.6 * 0.125 + 0.3) = (0.525, 0.375).
                const Affine& f = affines[size_t(tileIndices[size_t((y / 4) * columns + x / 8)])];
                const double px = (x % 8 + 0.5) / 8, py = (y % 4 + 0.5) / 4;
                grid.push_back({ f.a * px + f.b, f.c * py + f.d });
            }
        return grid;
    }

    SorelProject project;
    QString projectFolder;
    std::vector<HvlChannel*> channels;
    std::vector<int> numbers;
    std::vector<Affine> affines;
    std::unique_ptr<OrvantaTarnExporter> exporter;
};

// A script reports a failed assert through its exit code, and its error text then appears in the
// test output. The check does not end the test, so callers also compare the returned text, which
// is trimmed to lose the newline that print adds.
QString python(const QString& script, const QStringList& args)
{
    int exitCode = 0;
    QString errors;
    const QString out = runPython(script, args, &exitCode, &errors);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return out.trimmed();
}

cv::Mat readImage(const QString& path)
{
    // Without this flag OpenCV would convert to 8-bit BGR, which would ruin the float map and drop
    // an alpha channel.
    return cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
}

// Whether every pixel of an 8-bit picture equals value in its colour channels.
bool allEqual(const cv::Mat& image, int value)
{
    // A missing or unreadable file gives an empty image. Returning false here makes such a file
    // fail the check instead of counting as uniform.
    if (image.empty())
        return false;
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    // A fourth plane, alpha, is left out of the comparison, and a grey picture is checked by its
    // single plane.
    for (int c = 0; c < std::min(3, int(planes.size())); ++c) {
        double low = 0, high = 0;
        // If both the minimum and the maximum equal the value, every pixel of the plane does, so
        // no pixel loop is needed.
        cv::minMaxLoc(planes[size_t(c)], &low, &high);
        if (low != value || high != value)
            return false;
    }
    return true;
}

} // namespace

TEST_F(TarnTest, WarpFilesHoldTheWarpAtPixelCentres)
{
    ASSERT_TRUE(exporter->run(&project));
    const AwdGrid grid = expectedGrid({ 2 }, 1);
    const QString pfm = fileOf(numbers[2], "warping.pfm");

    // The float map by a reader of its own: header, bottom row first, u, 1 - v and a quiet NaN.
    QStringList expected;
    // Seventeen significant digits carry a double through text without loss, so the tolerance in
    // the script only has to cover the narrowing to float.
    for (const auto& [u, v] : grid)
        expected << QString::number(u, 'g', 17) << QString::number(1.0 - v, 'g', 17);
    // The script expects 8 * 4 pixels of three 4-byte floats, which is 384 bytes after the header.
    // The negative scale in the header marks little-endian data, hence the '<ff' format. File row
    // 0 is the bottom row, so it is compared with grid row 3.
    const QString out = python(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
header = b'PF\n8 4\n-1.000000\n'
assert data.startswith(header), data[:20]
pixels = data[len(header):]
assert len(pixels) == 384, len(pixels)
want = [float(t) for t in sys.argv[2:]]
for fileRow in range(4):
    gridRow = 3 - fileRow
    for x in range(8):
        at = (fileRow * 8 + x) * 12
        u, w = struct.unpack('<ff', pixels[at:at + 8])
        assert pixels[at + 8:at + 12] == b'\x00\x00\xc0\x7f', pixels[at + 8:at + 12]
        i = gridRow * 8 + x
        assert abs(u - want[2 * i]) < 1e-6 and abs(w - want[2 * i + 1]) < 1e-6, (x, gridRow, u, w)
print('ok')
)",
        QStringList { pfm } + expected);
    EXPECT_EQ(out, "ok");

    // OpenCV turns the map top-down, channels in B, G, R order: NaN, 1 - v, u.
    const cv::Mat image = readImage(pfm);
    // These must be hard assertions, because at<cv::Vec3f> below reads wrong memory if the type or
    // size differs.
    ASSERT_EQ(image.type(), CV_32FC3);
    ASSERT_EQ(image.cols, 8);
    ASSERT_EQ(image.rows, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const cv::Vec3f p = image.at<cv::Vec3f>(y, x);
            const auto& [u, v] = grid[size_t(y * 8 + x)];
            EXPECT_TRUE(std::isnan(p[0]));
            EXPECT_NEAR(p[1], 1.0 - v, 1e-6);
            EXPECT_NEAR(p[2], u, 1e-6);
        }

    const QJsonObject decoded = decodeAwd(fileOf(numbers[2], "warping.awd"), AwdCheck {}, &grid, 8, 4);
    EXPECT_EQ(awdErrors(decoded), QString());
    // One point for each of the 8 * 4 pixels.
    EXPECT_EQ(decoded.value("points").toInt(), 32);
}

TEST_F(TarnTest, LargeMapsAreWrittenInPiecesAlike)
{
    // 1000 rows of 1500 pixels: several pieces of rows, every row in its place.
    AwdGrid grid;
    // The coordinates run from exactly 0 to exactly 1, and neighbouring columns differ by about
    // 0.0007 and rows by about 0.001. Both are far above the 1e-6 tolerance, so a row or column
    // out of place is noticed.
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; ++x)
            grid.push_back({ x / 1499.0, y / 999.0 });
    const QString path = QDir(projectFolder).filePath(QStringLiteral("large.pfm"));
    ASSERT_TRUE(OrvantaTarnExporter::writeWarpingPFM(path, grid, 1500, 1000));
    const cv::Mat image = readImage(path);
    ASSERT_EQ(image.size(), cv::Size(1500, 1000));
    // Mismatches are counted and checked once, so a broken file gives one failure rather than
    // hundreds of thousands.
    int wrong = 0;
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1500; x += 7) {
            const cv::Vec3f p = image.at<cv::Vec3f>(y, x);
            wrong += std::abs(p[2] - float(x / 1499.0)) > 1e-6f
                || std::abs(p[1] - float(1.0 - y / 999.0)) > 1e-6f;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(TarnTest, AProjectWithoutProjectorsWritesNothing)
{
    SorelProject empty;
    createProject(empty, QStringLiteral("empty"));
    OrvantaTarnExporter tarn(40, nullptr, &empty, 1);
    EXPECT_TRUE(tarn.getWarpUnitInfos().empty());
    // The listing is compared before and after the run, so the test holds whether or not the
    // export folder already exists. Having nothing to export counts as success, not as failure.
    const QStringList before = QDir(tarn.getExportPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(tarn.run(&empty));
    EXPECT_EQ(QDir(tarn.getExportPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(TarnTest, PackageHoldsTheFourFilesDeflated)
{
    ASSERT_TRUE(exporter->run(&project));
    // The entries must come in this order, be deflated and match the loose files byte for byte.
    // The script also makes sure that the temporary package is gone after a successful run.
    const QString out = python(R"(
import os, sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(os.path.join(folder, 'correction.oxz')) as z:
    names = z.namelist()
    assert names == ['contents.xml', 'warping.awd', 'shading.png', 'blackLevelAdjust.png'], names
    assert all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())
    assert z.testzip() is None
    for name in names:
        assert z.read(name) == open(os.path.join(folder, name), 'rb').read(), name
assert not os.path.exists(os.path.join(folder, 'correction.oxz.temp'))
print('ok')
)",
        { folderOf(numbers[2]) });
    EXPECT_EQ(out, "ok");

    // With the warp off, an earlier warping.awd still travels in the package, marked inactive.
    const QByteArray earlier = fileBytes(fileOf(numbers[2], "warping.awd"));
    exporter->enableWarping(false);
    ASSERT_TRUE(exporter->run(&project));
    EXPECT_EQ(python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(' '.join(z.namelist()), z.read('contents.xml').count(b'<activate>0</activate>'), len(z.read('warping.awd')))
)",
                  { fileOf(numbers[2], "correction.oxz") }),
        QStringLiteral("contents.xml warping.awd shading.png blackLevelAdjust.png 1 %1").arg(earlier.size()));
}

// contents.xml by xml.etree, and the pictures the switches stand for, in the three modes.
TEST_F(TarnTest, ContentsFollowTheSwitchesAndTheMode)
{
    // Turns each child of the root into one name:file:format:active group, so the order of the
    // entries, their file names and their flags are all checked by a single string comparison.
    const QString check = R"(
import sys, xml.etree.ElementTree as ET
text = open(sys.argv[1], 'rb').read()
assert text.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'), text[:60]
root = ET.fromstring(text)
assert root.tag == 'data' and root.get('version') == '1.0'
rows = [(e.tag, e.find('filename').text, e.find('format').text, e.find('activate').text) for e in root]
print(' '.join('%s:%s:%s:%s' % r for r in rows))
)";
    for (int mode : { 1, 2, 4 }) {
        // The three low bits stand for the three switches, so 0 to 7 covers every combination. The
        // value 5, for example, means warping and black level on with shading off.
        for (int switches = 0; switches < 8; ++switches) {
            const bool warp = switches & 1, shade = switches & 2, black = switches & 4;
            SCOPED_TRACE(testing::Message()
                << "mode " << mode << " warping " << warp << " shading " << shade << " bla " << black);
            // The folder has to be emptied each time. Otherwise a warping file from an earlier
            // combination would still be there and the check that it is absent would fail.
            QDir(exporter->getExportPath()).removeRecursively();
            OrvantaTarnExporter tarn(40, nullptr, &project, mode);
            // Copies the fixture's units, whose uploads are off, since a newly built exporter
            // would otherwise try to send.
            tarn.setWarpUnitInfos(exporter->getWarpUnitInfos());
            tarn.enableWarping(warp);
            tarn.enableShading(shade);
            tarn.enableBLA(black);
            ASSERT_TRUE(tarn.run(&project));
            // In mode 4 the black level counts as inactive even when its switch is on, so a black
            // picture is expected there as well.
            const bool blackActive = black && mode != 4;
            const QString expected = QStringLiteral("warping:warping.awd:awd:%1 shading:shading.png:png:%2 "
                                                    "blacklevel:blackLevelAdjust.png:png:%3")
                                         .arg(int(warp))
                                         .arg(int(shade))
                                         .arg(int(blackActive));
            EXPECT_EQ(python(check, { fileOf(numbers[2], "contents.xml") }), expected);
            EXPECT_EQ(QFile::exists(fileOf(numbers[2], "warping.awd")), warp);
            EXPECT_EQ(QFile::exists(fileOf(numbers[2], "warping.pfm")), warp);
            // A switched-off shading still produces a picture, but a white one, and a switched-off
            // black level a black one. The contents of active pictures are not compared here.
            if (!shade) {
                EXPECT_TRUE(allEqual(readImage(fileOf(numbers[2], "shading.png")), 255));
            }
            if (!blackActive) {
                EXPECT_TRUE(allEqual(readImage(fileOf(numbers[2], "blackLevelAdjust.png")), 0));
            }
        }
    }
}

TEST_F(TarnTest, MultiChannelUnitsTileInTwoDOnly)
{
    struct Case
    {
        const char* name;
        int mode;
        std::vector<int> tiles; // fixture indices
        bool shading, bla;
        int width; // of every file
    };
    // Width follows from the tiles that are really shown: two tiles of 8 pixels give 16. A 2 x 1
    // layout that names only one tile gives 8, and so does mode 2, where the unit shows its own
    // projector whatever the tiles say.
    const std::vector<Case> cases {
        { "2D, two tiles", 1, { 2, 3 }, true, true, 16 },
        { "2D, two tiles, white and black fills", 1, { 2, 3 }, false, false, 16 },
        { "2D, one tile named for two", 1, { 2 }, true, true, 8 },
        { "3D: the own projector", 2, { 2, 3 }, true, true, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(exporter->getExportPath()).removeRecursively();
        OrvantaTarnExporter tarn(40, nullptr, &project, c.mode);
        tarn.setWarpUnitInfos(exporter->getWarpUnitInfos());
        // Units refer to projectors by number, while the cases use fixture indices, so the indices
        // are translated first.
        std::vector<int> tileNumbers;
        for (int index : c.tiles)
            tileNumbers.push_back(numbers[size_t(index)]);
        auto units = tarn.getWarpUnitInfos();
        units[2] = { QStringLiteral("192.168.0.0"), false, 2, 1, tileNumbers };
        tarn.setWarpUnitInfos(units);
        tarn.enableShading(c.shading);
        tarn.enableBLA(c.bla);
        ASSERT_TRUE(tarn.run(&project));
        for (const char* name : { "warping.pfm", "shading.png", "blackLevelAdjust.png" }) {
            const cv::Mat image = readImage(fileOf(numbers[2], name));
            EXPECT_EQ(image.cols, c.width) << name;
            EXPECT_EQ(image.rows, 4) << name;
        }
        // The expected tiles are derived from the expected width, so the two cases of width 8 are
        // compared with the warp of projector 2 alone.
        const std::vector<int> shown = c.width == 16 ? std::vector<int> { 2, 3 } : std::vector<int> { 2 };
        const AwdGrid grid = expectedGrid(shown, int(shown.size()));
        const cv::Mat map = readImage(fileOf(numbers[2], "warping.pfm"));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_NEAR(map.at<cv::Vec3f>(y, x)[2], grid[size_t(y * c.width + x)].first, 1e-6)
                    << x << "," << y;
        const QJsonObject decoded
            = decodeAwd(fileOf(numbers[2], "warping.awd"), AwdCheck {}, &grid, c.width, 4);
        EXPECT_EQ(awdErrors(decoded), QString());
    }
}

// The package goes out as a form with one file part, followed by a separate request that makes the
// unit store it. The peer must see both, in that order, and the payload must equal the package on
// disk.
TEST_F(TarnTest, UploadPostsThePackageThenStoresIt)
{
    HttpPeer unit;
    setUnit(2, QStringLiteral("127.0.0.1:%1").arg(unit.port()), true);
    ASSERT_TRUE(exporter->run(&project));
    const auto requests = unit.requests();
    // A hard assertion, since the lines below index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/upload/correction.oxz");
    const std::vector<FormPart> parts = pythonFormParts(requests[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "file");
    EXPECT_EQ(parts[0].filename, "correction.oxz");
    EXPECT_EQ(parts[0].contentType, "text/xml");
    EXPECT_EQ(parts[0].payload, fileBytes(fileOf(numbers[2], "correction.oxz")));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/persistance/?save=1");
}

TEST_F(TarnTest, FailedOrRefusedUploadsReportFalse)
{
    struct Case
    {
        const char* name;
        int status, delayMs;
        QString address; // %1: the peer's port
        // A value of -1 leaves the count unchecked, because how many requests a silent peer sees
        // depends on when the exporter gives up.
        int requests; // what reaches the peer
        const char* warning; // what the warning names
    };
    // A unit that answers 500 still gets both requests, so a refused package does not suppress the
    // store request. The two malformed addresses must be rejected before anything is sent, hence
    // their count of 0.
    const std::vector<Case> cases {
        { "the unit answers 500", 500, 0, QStringLiteral("127.0.0.1:%1"), 2, "Tarn unit" },
        { "the unit stays silent", 200, 20000, QStringLiteral("127.0.0.1:%1"), -1, "Tarn unit" },
        { "an address with a path", 200, 0, QStringLiteral("a/b?c"), 0, "Tarn unit" },
        { "a port beyond 65535", 200, 0, QStringLiteral("127.0.0.1:99999"), 0, "\"127.0.0.1:99999\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer unit(c.status, c.delayMs);
        // Far below the silent peer's delay of 20000, so that case ends through the exporter's own
        // wait and not through a late answer.
        exporter->waits.reply = 500;
        // Only addresses with a placeholder go through arg, because Qt prints a warning when there
        // is nothing to replace.
        setUnit(2, c.address.contains("%1") ? c.address.arg(unit.port()) : c.address, true);
        MessageCatcher messages;
        EXPECT_FALSE(exporter->run(&project));
        if (c.requests >= 0) {
            EXPECT_EQ(int(unit.requests().size()), c.requests);
        }
        EXPECT_TRUE(messages.contains("sorel.exporters", QString::fromUtf8(c.warning)))
            << messages.messages().join('\n').toStdString();
    }
}

TEST_F(TarnTest, RedirectsAndMalformedStatusesAreNoPackageTaken)
{
    for (const char* method : { "POST", "GET" })
        for (const char* status : { "301", "304", "20" }) {
            SCOPED_TRACE(testing::Message() << method << " answered " << status);
            // The peer gives the bad status to just one of the two methods and 200 to the other,
            // so each request is shown to matter on its own. Both are still sent, and the status
            // is reported once, for the request that failed.
            HttpPeer unit(
                [method = QByteArray(method), status = QByteArray(status)](const HttpPeer::Request& request) {
                    return request.method == method ? status : QByteArray("200");
                });
            setUnit(2, QStringLiteral("127.0.0.1:%1").arg(unit.port()), true);
            MessageCatcher messages;
            EXPECT_FALSE(exporter->run(&project));
            EXPECT_EQ(unit.requests().size(), 2u);
            EXPECT_EQ(messages.count(QStringLiteral("status %1").arg(status)), 1)
                << messages.messages().join('\n').toStdString();
            EXPECT_EQ(messages.count("did not take the package"), 1);
        }
}

TEST_F(TarnTest, AFailedPackageSendsNothingStale)
{
    HttpPeer unit;
    setUnit(2, QStringLiteral("127.0.0.1:%1").arg(unit.port()), true);
    ASSERT_TRUE(exporter->run(&project));
    ASSERT_EQ(unit.requests().size(), 2u);
    // The old package stays beside a folder where the new one would be written.
    ASSERT_TRUE(QDir().mkpath(fileOf(numbers[2], "correction.oxz.temp")));
    MessageCatcher messages;
    EXPECT_FALSE(exporter->run(&project));
    EXPECT_EQ(unit.requests().size(), 2u);
    EXPECT_TRUE(messages.contains(QStringLiteral("not uploaded")));

    // An export folder that cannot be made: no files below the working folder, nothing sent.
    const QString blocker = QDir(projectFolder).filePath(QStringLiteral("a-file"));
    // An ordinary file at the export path makes it impossible to create folders below it.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    exporter->setExportPath(blocker);
    messages.clear();
    EXPECT_FALSE(exporter->run(&project));
    EXPECT_EQ(unit.requests().size(), 2u);
    // A bare number is a path relative to the working folder, which is where files would land if
    // the failed folder were replaced by an empty path.
    EXPECT_FALSE(QFile::exists(QString::number(numbers[2])));
    // Four warnings, as many as there are projectors.
    EXPECT_EQ(messages.count(QStringLiteral("cannot be written")), 4);
}

TEST_F(TarnTest, WarpProblemsStopTheExportNamingTheProjector)
{
    // Three tiles of 1920 pixels: 5760 columns, beyond the unit's 4096.
    HvlChannel* wide = project.addChannel(1920, 4);
    install(wide->number, affines[0]);
    // Called after the new channel is added so that the list of units gains an entry for it. The
    // first case writes to that last entry.
    exporter->onProjectorCountChanged();
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        QString message;
    };
    const int last = int(project.projectors.size()) - 1;
    // The cases build on each other, since each leaves its fault in place. They work because the
    // faulty projector moves forward in the list, from index 4 to 2 to 1, and the export stops at
    // the first fault it meets. A new case must keep to this order or undo what came before it.
    const std::vector<Case> cases {
        { "5760 columns",
            [&] {
                auto units = exporter->getWarpUnitInfos();
                for (auto& u : units)
                    u.upload = false;
                units[size_t(last)]
                    = { "192.168.0.0", false, 3, 1, { wide->number, wide->number, wide->number } };
                exporter->setWarpUnitInfos(units);
            },
            QStringLiteral("projector %1 (5760 x 4)").arg(wide->number) },
        { "a tile naming no projector",
            [&] {
                setUnit(2, "192.168.0.0", false, 2, 1, { numbers[2], 99 });
            },
            QStringLiteral("Projector 99 has no warp function") },
        { "a projector without warp",
            [&] {
                project.transformationsProjToImg.erase(numbers[1]);
                project.transformationsImgToProj.erase(numbers[1]);
            },
            QStringLiteral("Projector %1 has no warp function").arg(numbers[1]) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder for each case makes the final check speak about the last case only,
        // as the first one does write a folder for the fourth projector.
        QDir(exporter->getExportPath()).removeRecursively();
        c.arrange();
        MessageCatcher messages;
        EXPECT_FALSE(exporter->run(&project));
        EXPECT_TRUE(messages.contains(c.message)) << messages.messages().join('\n').toStdString();
    }
    // The export stopped at projector 2: projector 4 got no folder.
    EXPECT_FALSE(QFile::exists(folderOf(numbers[3])));
}

TEST_F(TarnTest, ARunDuringAnUploadWaitIsRefused)
{
    HttpPeer unit(200, 400);
    setUnit(2, QStringLiteral("127.0.0.1:%1").arg(unit.port()), true);
    // Three outcomes are kept apart: -1 means the timer never fired, 0 that the inner run was
    // refused and 1 that it was accepted.
    int nested = -1;
    // The timer can fire only while run is handling events, which it does as it waits for the
    // peer's 400 ms answer. The inner call therefore arrives in the middle of the outer one, which
    // must still finish and send just its own two requests.
    QTimer::singleShot(100, [&] { nested = exporter->run(&project) ? 1 : 0; });
    EXPECT_TRUE(exporter->run(&project));
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(unit.requests().size(), 2u);
}

// Events are handled during the upload wait, so the project can be destroyed while run is still on
// the stack. After the wait the exporter must notice this and stop without touching the project
// again.
TEST_F(TarnTest, AProjectClosedDuringTheUploadEndsTheRun)
{
    auto second = std::make_unique<SorelProject>();
    createProject(*second, QStringLiteral("second"));
    for (int i = 0; i < 2; ++i)
        install(*second, second->addChannel(8, 4)->number, affines[size_t(i)]);
    HttpPeer unit(200, 400);
    OrvantaTarnExporter tarn(40, nullptr, second.get(), Exporter::Mode2D);
    tarn.waits = shortWaits();
    auto units = tarn.getWarpUnitInfos();
    ASSERT_EQ(units.size(), 2u);
    // Only the first unit uploads, so the run is waiting for this peer when the timer deletes the
    // project.
    units[0] = { QStringLiteral("127.0.0.1:%1").arg(unit.port()), true, 1, 1, {} };
    units[1].upload = false;
    tarn.setWarpUnitInfos(units);
    QTimer::singleShot(100, [&] { second.reset(); });
    MessageCatcher messages;
    EXPECT_FALSE(tarn.run(second.get()));
    // Shows that the timer did fire during the run, without which the other checks would say
    // nothing about a closed project.
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(messages.contains(QStringLiteral("project was closed")));
}

TEST_F(TarnTest, SettingsDefaultsAndRoundTrip)
{
    // A projector of the unit's own type lends its address to a new unit.
    ProjectorData record = project.getProjectorDataAt(3);
    record.type = "tarn";
    record.ip = "10.0.0.7";
    channels[3]->setProjectorData(record);
    OrvantaTarnExporter fresh(40, nullptr, &project, 1);
    EXPECT_EQ(fresh.numericId, 40);
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_TRUE(fresh.isWarpingEnabled() && fresh.isShadingEnabled() && fresh.isBLAEnabled());
    EXPECT_EQ(fresh.patchIdxSize, 12);
    EXPECT_EQ(fresh.cacheUse, 0.75f);
    EXPECT_EQ(fresh.bumperSize, 128);
    const auto units = fresh.getWarpUnitInfos();
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[0], (OrvantaTarnExporter::WUInfo { "192.168.0.0", true, 1, 1, {} }));
    EXPECT_EQ(units[3].ip, "10.0.0.7");

    // Keys missing at read time: their read defaults; five units and one are fitted to four.
    for (int count : { 5, 1 }) {
        SCOPED_TRACE(count);
        QString xml = QStringLiteral("<exporter><wus>");
        for (int i = 0; i < count; ++i)
            xml += QStringLiteral("<wu ip=\"10.1.0.%1\"/>").arg(i);
        xml += QStringLiteral("</wus></exporter>");
        qtXmlSettings doc;
        setDocument(doc, xml);
        QSignalSpy spy(&fresh, &Exporter::settingsChanged);
        fresh.readFromXML(doc);
        // A missing path key reads as an empty path, not as the default folder that the
        // constructor sets.
        EXPECT_EQ(fresh.getExportPath(), QString());
        EXPECT_TRUE(fresh.isWarpingEnabled() && fresh.isShadingEnabled() && fresh.isBLAEnabled());
        const auto read = fresh.getWarpUnitInfos();
        ASSERT_EQ(read.size(), 4u);
        EXPECT_EQ(read[0], (OrvantaTarnExporter::WUInfo { "10.1.0.0", true, 1, 1, {} }));
        EXPECT_EQ(read[3].ip, count == 5 ? QStringLiteral("10.1.0.3") : QStringLiteral("10.0.0.7"));
    }

    // Round trip through the document's text.
    fresh.setExportPath(QStringLiteral("/tmp/somewhere"));
    fresh.enableShading(false);
    fresh.patchIdxSize = 13;
    fresh.cacheUse = 0.6f;
    fresh.bumperSize = 64;
    auto changed = fresh.getWarpUnitInfos();
    changed[1] = { QStringLiteral("10.2.0.1:8080"), false, 2, 1, { numbers[2], numbers[3] } };
    fresh.setWarpUnitInfos(changed);
    qtXmlSettings out;
    setDocument(out, QStringLiteral("<exporter/>"));
    fresh.writeToXML(out);
    const QString text = out.document.toString();
    // The float 0.6f widened to double would print as 0.6000000238, so this fixes the short form,
    // which must still read back as the same float.
    EXPECT_TRUE(text.contains(QStringLiteral("<cacheUse>0.6</cacheUse>"))) << text.toStdString();
    // The tiles are stored as projector numbers separated by spaces, in display order.
    EXPECT_TRUE(text.contains(QStringLiteral("<channels>%1 %2</channels>").arg(numbers[2]).arg(numbers[3])));
    qtXmlSettings in;
    setDocument(in, text);
    OrvantaTarnExporter back(40, nullptr, &project, 1);
    back.readFromXML(in);
    EXPECT_EQ(back.getExportPath(), QStringLiteral("/tmp/somewhere"));
    EXPECT_FALSE(back.isShadingEnabled());
    EXPECT_EQ(back.patchIdxSize, 13);
    EXPECT_EQ(back.cacheUse, 0.6f);
    EXPECT_EQ(back.bumperSize, 64);
    EXPECT_EQ(back.getWarpUnitInfos(), changed);
}

// Reaches the exporter by its key alone, so the key, the concrete type and the id must agree. The
// cast gives null for another type, and the returned object is owned by the caller.
TEST_F(TarnTest, FactoryCreatesTheExporterWithItsId)
{
    ExporterFactory factory(&project, nullptr, 1, 255);
    std::unique_ptr<Exporter> created(factory.getExporter(QStringLiteral("orvantaTarn")));
    auto* tarn = dynamic_cast<OrvantaTarnExporter*>(created.get());
    ASSERT_NE(tarn, nullptr);
    EXPECT_EQ(tarn->numericId, 40);
    EXPECT_EQ(tarn->getWarpUnitInfos().size(), 4u);
}

TEST_F(TarnTest, EditorReadsEveryWidgetBeforeStoring)
{
    // Done before the editor is built so that the table starts with a tiled unit. The table edits
    // below must not lose that layout.
    setUnit(1, QStringLiteral("10.0.0.2"), true, 2, 1, { numbers[2], numbers[3] });
    OrvantaTarnEditor editor(exporter.get(), nullptr);
    auto* table = editor.findChild<QTableWidget*>("tw_warpUnits");
    auto* path = editor.findChild<QLineEdit*>("le_export");
    auto* warping = editor.findChild<QCheckBox*>("cb_warping");
    ASSERT_TRUE(table && path && warping && editor.findChild<QCheckBox*>("cb_blacklevel"));
    EXPECT_EQ(editor.windowTitle(), "Tarn Editor");
    ASSERT_EQ(table->rowCount(), 4);

    // Unchecking an upload mark stores it at once and keeps the unit's tiles.
    table->item(1, 1)->setCheckState(Qt::Unchecked);
    auto units = exporter->getWarpUnitInfos();
    EXPECT_FALSE(units[1].upload);
    EXPECT_EQ(units[1].channels, (std::vector<int> { numbers[2], numbers[3] }));
    EXPECT_EQ(units[1].columns, 2);
    // A committed address.
    table->item(0, 0)->setText(QStringLiteral("10.9.9.9"));
    EXPECT_EQ(exporter->getWarpUnitInfos()[0].ip, "10.9.9.9");

    // A path typed without leaving the field, then a box clicked that takes no focus: both are kept.
    path->setText(QStringLiteral("/tmp/typed"));
    warping->click();
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/tmp/typed"));
    EXPECT_FALSE(exporter->isWarpingEnabled());

    // Refilling the widgets stores nothing back.
    QSignalSpy spy(exporter.get(), &Exporter::settingsChanged);
    exporter->enableShading(false);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(editor.findChild<QCheckBox*>("cb_shading")->isChecked());
}
