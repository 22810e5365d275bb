/*
 * Runs MIPSExporter on a project with projectors 0, 2 and 5 and checks the files it writes, the
 * bytes it sends and what it reports. The fixture's exporter() prepares an instance that writes
 * below exportDir and, when given a TcpPeer, uploads to that local listener. A test then changes
 * settings or projector records, calls run() and compares the files with independent values or
 * with the peer's data. Unit settings are indexed by projector number, so the table also has
 * entries for the unused numbers 1, 3 and 4. What the peer holds may be compared only after
 * peerHolds() has seen the expected number of bytes.
 */
#include "exporters/warpunits/MIPSExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/DitherNoise.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ThreeUnitFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using amath::Avec2;

namespace {

// Adds to the three-projector project a ready exporter, the path of a unit's output file, a run
// with captured output and a reader for command files.
class MIPSTest : public ThreeUnitTest
{
protected:
    // An exporter of the 3D mode that sends to peer (when given) and leaves blending and black level
    // out unless asked. Units with a peer export at 96 x 54, so the transfers stay small.
    std::unique_ptr<MIPSExporter> exporter(int mode = Exporter::Mode3D, const TcpPeer* peer = nullptr)
    {
        auto e = std::make_unique<MIPSExporter>(9, nullptr, &project, mode);
        e->exportPath = exportDir;
        e->shading = e->bla = false;
        e->directUpload = peer != nullptr;
        // Without a peer the port is one nobody listens on, so an upload that is switched on later
        // is refused and reaches no one.
        e->unitPort = peer ? peer->port() : closedPort();
        e->installationWaits = e->cctWaits = exchangeWaits();
        // Sets every entry, those of unused projector numbers included, so that no transfer can
        // leave this machine.
        for (MIPSExporter::WUInfo& unit : e->warpUnitInfos) {
            unit.ip = QStringLiteral("127.0.0.1");
            unit.override_export_resolution = peer != nullptr;
            // A colour file has 9 bytes plus 9 per pixel: 46,665 bytes at 96 x 54, against
            // 18,662,409 at 1920 x 1080. The size is filled in always but takes effect only with
            // the override flag.
            unit.res_x = 96;
            unit.res_y = 54;
        }
        return e;
    }
    // Gives, for example, WB_2/cct/shading.cct below exportDir for num 2 and leaf
    // "cct/shading.cct".
    QString path(int num, const char* leaf) const
    {
        return QDir(exportDir).filePath(QStringLiteral("WB_%1/%2").arg(num).arg(QLatin1String(leaf)));
    }
    // Runs with standard output captured.
    bool run(MIPSExporter& e, QString* printed = nullptr)
    {
        // Googletest allows one capture of standard output at a time, so the capture is opened and
        // closed around this single call.
        testing::internal::CaptureStdout();
        const bool ok = e.run(&project);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = QString::fromStdString(out);
        return ok;
    }
    // GridSize X and Y of a command file and its first moved control point, through xml.etree.
    QString gridSummary(const QString& file)
    {
        int exitCode = 0;
        QString errors;
        // A command file is a row of complete MIPS documents, which no XML parser takes as one.
        // The script cuts at the closing tag, drops the empty rest after the last one, puts the
        // tag back and parses each piece. The resolution comes from the third document, the grid
        // size from the fourth and the control points from the seventh. The coordinates printed
        // are those of the last EditCtrlPoint, after the number of points.
        const QString out = runPython(R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
docs = [ET.fromstring(d + b'</MIPS>\n') for d in data.split(b'</MIPS>\n')[:-1]]
size = docs[3].find('MIPSCmds/CalibrateCmd/CreateGrid/ManualAtt/GridSize')
edits = docs[6].findall('MIPSCmds/CalibrateCmd/EditCtrlPoint')
res = docs[2].find('MIPSCmds/SetResolution').text
print(res, size.find('X').text, size.find('Y').text, len(edits), edits[-1].find('X').text, edits[-1].find('Y').text)
)",
            { file }, &exitCode, &errors);
        // A script that fails leaves the summary empty or cut short; its error output is shown
        // here, since the caller would only see texts that differ.
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        return out.trimmed();
    }
};

} // namespace

TEST_F(MIPSTest, TableFollowsLargestProjectorNumber)
{
    auto e = exporter();
    // Numbers 0, 2, 5: entries 0 to 5, so projector 5 has its own unit.
    ASSERT_EQ(e->warpUnitInfos.size(), 6u);
    EXPECT_EQ(e->warpUnitInfos[5].ip, "127.0.0.1");
    e->warpUnitInfos[2].ip = QStringLiteral("10.0.0.2");
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);
    // Deleting projector 0 keeps every entry up to 5: projector 2 keeps its unit.
    ProjectorData first = project.getProjectorDataByNum(0);
    // The signal is emitted by hand after the deletion, since it is the database change that makes
    // the exporter fit its table.
    project.delProjector(&first);
    emit project.databaseChanged();
    EXPECT_EQ(e->warpUnitInfos.size(), 6u);
    EXPECT_EQ(e->warpUnitInfos[2].ip, "10.0.0.2");
    EXPECT_EQ(changed.count(), 0);
    // Deleting projector 5 shrinks the table to the new largest number.
    ProjectorData last = project.getProjectorDataByNum(5);
    project.delProjector(&last);
    emit project.databaseChanged();
    // Projector 2 is the last one left, so the table holds entries 0 to 2.
    EXPECT_EQ(e->warpUnitInfos.size(), 3u);
    // Only a change of size is announced; the first deletion left the size alone and the count at
    // 0.
    EXPECT_EQ(changed.count(), 1);
    // Without a project the table is empty.
    MIPSExporter alone(9, nullptr, nullptr, Exporter::Mode3D);
    EXPECT_TRUE(alone.warpUnitInfos.empty());
    EXPECT_EQ(alone.numericId, 9);
}

TEST_F(MIPSTest, SettingsRoundTripAndShortTables)
{
    // Built directly and not through exporter(), which would overwrite the constructor's defaults
    // checked next.
    MIPSExporter e(9, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(e.exportPath, QDir(folder).filePath("export"));
    EXPECT_TRUE(e.warping && e.shading && e.bla && e.directUpload && e.autoAccept);
    // The values follow the order in which WUInfo declares its members, so reordering them there
    // changes what is set here. The switches and the rectangle differ from the defaults, so a key
    // lost on the way would show after reading.
    e.warpUnitInfos[5] = { "10.1.1.5", false, 1280, 800, true, true, 0.25, 0.75, 0.1, 0.9 };
    e.enableAutoAccept(false);
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    e.writeToXML(doc);
    // An indent of -1 writes no white space between elements, which lets the four rectangle tags
    // be found as one string.
    const QString xml = doc.document.toString(-1);
    EXPECT_TRUE(xml.contains("<exportPath>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<left>0.25</left><right>0.75</right><top>0.1</top><bottom>0.9</bottom>"))
        << xml.toStdString();

    MIPSExporter read(9, nullptr, &project, Exporter::Mode3D);
    QSignalSpy changed(&read, &Exporter::settingsChanged);
    read.readFromXML(doc);
    // Loading settings is not an edit and must stay silent.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(read.autoAccept);
    // The table was written with one entry for each number from 0 to 5, so entry 5 comes back at
    // its own index.
    ASSERT_EQ(read.warpUnitInfos.size(), 6u);
    const MIPSExporter::WUInfo& u = read.warpUnitInfos[5];
    EXPECT_EQ(u.ip, "10.1.1.5");
    EXPECT_FALSE(u.upload);
    EXPECT_EQ(u.res_x, 1280);
    EXPECT_TRUE(u.override_export_resolution && u.inputRectActive);
    EXPECT_DOUBLE_EQ(u.right, 0.75);
    EXPECT_DOUBLE_EQ(u.bottom, 0.9);

    // Three "wu" read as three entries; missing keys take the reading defaults; the next database
    // change grows the table again.
    setDocument(doc, "<root><exporter><wus><wu ip=\"a\"/><wu/><wu upload=\"0\"/></wus></exporter></root>",
        "exporter");
    read.readFromXML(doc);
    ASSERT_EQ(read.warpUnitInfos.size(), 3u);
    EXPECT_TRUE(read.exportPath.isEmpty());
    // The reading defaults are not those of the constructor: directUpload and autoAccept start as
    // true in a new exporter, but a document without their keys turns them off.
    EXPECT_FALSE(read.directUpload || read.autoAccept);
    EXPECT_TRUE(read.warping && read.shading && read.bla);
    EXPECT_EQ(read.warpUnitInfos[1].ip, "192.168.0.0");
    EXPECT_FALSE(read.warpUnitInfos[2].upload);
    EXPECT_DOUBLE_EQ(read.warpUnitInfos[0].right, 1.0);
    emit project.databaseChanged();
    // The project still has projector 5, so the table grows from 3 to 6 entries, and those already
    // read keep their values.
    EXPECT_EQ(read.warpUnitInfos.size(), 6u);
    EXPECT_EQ(read.warpUnitInfos[0].ip, "a");
}

TEST_F(MIPSTest, EmptyExportPathAsksAndWritesNothing)
{
    auto e = exporter();
    e->exportPath.clear();
    // Declared before the handler that fills it by reference, so it outlives the handler.
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        asked.push_back(r);
        return UserPrompt::Ok;
    });
    // Answering the box does not let the run continue: a missing path ends it with false before
    // any folder is made.
    EXPECT_FALSE(run(*e));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(asked[0].title, "MIPS settings incomplete");
    EXPECT_EQ(asked[0].text, "Please set export path and export again.");
    EXPECT_EQ(asked[0].buttons, int(UserPrompt::Ok));
    EXPECT_FALSE(QFileInfo::exists(path(0, "cct")));
    EXPECT_FALSE(QFileInfo::exists(path(0, "calibrate")));
}

TEST_F(MIPSTest, EveryNumberedUnitGetsItsFilesUnframed)
{
    TcpPeer peer(TcpPeer::Mode::Answer, 0, "ACCEPTED\r\n");
    auto e = exporter(Exporter::Mode3D, &peer);
    QString printed;
    ASSERT_TRUE(run(*e, &printed));
    // Sums the sizes of all six transfers, so that the comparison below waits until the last byte
    // has arrived.
    int total = 0;
    std::vector<QByteArray> expected;
    // The installations of all units come first and the colour files after them, each group in
    // projector order; expected is built in the order in which the peer must see them.
    for (int num : { 0, 2, 5 })
        expected.push_back(fileBytes(path(num, "calibrate/UnitConfig.xml_att.xml")));
    for (int num : { 0, 2, 5 })
        expected.push_back(fileBytes(path(num, "cct/shading.cct")));
    for (const QByteArray& b : expected) {
        EXPECT_FALSE(b.isEmpty());
        total += b.size();
    }
    ASSERT_TRUE(peerHolds(peer, total));
    // Each element is what one connection delivered. Equality with the files shows that nothing,
    // such as a length or a header, is put around them.
    EXPECT_EQ(peer.received(), expected);
    EXPECT_EQ(printed.count("finished generating binary cct file "), 3);

    // The warped control points are the known map's images, scaled by W - 1 and H - 1.
    const QByteArray commands = fileBytes(path(2, "calibrate/UnitConfig.xml"));
    const Avec2<double> last = toProjector(2, { 1.0, 1.0 });
    // The mesh of 30 x 20 points gives 29 x 19 cells and 600 points. Pixel coordinates run from 0
    // to size - 1, hence the factors 95 and 53 for 96 x 54.
    EXPECT_EQ(gridSummary(path(2, "calibrate/UnitConfig.xml")).toStdString(),
        QStringLiteral("96x54 29 19 600 %1 %2")
            .arg(qtXmlSettings::formatDouble(last.x * 95))
            .arg(qtXmlSettings::formatDouble(last.y * 53))
            .toStdString());
    EXPECT_TRUE(commands.startsWith("<MIPS "));
}

TEST_F(MIPSTest, GridSizesResolutionsAndInputRectangles)
{
    // Larger than the unit's grid in both directions; projector 2 below gets a mesh small enough
    // to be taken as it is.
    record(0).dim_x = 40;
    record(0).dim_y = 50;
    record(2).dim_x = 17;
    record(2).dim_y = 9;
    auto e = exporter();
    e->warpUnitInfos[5].override_export_resolution = true;
    e->warpUnitInfos[5].res_x = 1280 / 2;
    e->warpUnitInfos[5].res_y = 800 / 2;
    ASSERT_TRUE(run(*e));
    const Avec2<double> corner0 = toProjector(0, { 1, 1 });
    // The 40 x 50 mesh is reduced to 32 points each way: 31 x 31 cells and 32 * 32 = 1024 points.
    // Its last point is still the corner (1, 1), so the reduction samples the whole image and does
    // not cut it off.
    EXPECT_EQ(gridSummary(path(0, "calibrate/UnitConfig.xml")),
        QStringLiteral("1920x1080 31 31 1024 %1 %2")
            .arg(qtXmlSettings::formatDouble(corner0.x * 1919),
                qtXmlSettings::formatDouble(corner0.y * 1079)));
    // 17 x 9 points are below the limit and stay: 16 x 8 cells, 153 points. The resolution is the
    // projector's own, as no override is set.
    EXPECT_TRUE(gridSummary(path(2, "calibrate/UnitConfig.xml")).startsWith("1024x768 16 8 153 "));
    // The override changes the resolution only; the 30 x 20 mesh keeps its 29 x 19 cells.
    EXPECT_TRUE(gridSummary(path(5, "calibrate/UnitConfig.xml")).startsWith("640x400 29 19 600 "));
    // A header of 9 bytes and 9 bytes per pixel: 9 + 9 * 256,000 = 2,304,009.
    EXPECT_EQ(fileBytes(path(5, "cct/shading.cct")).size(), 9 + 9 * 640 * 400);

    // An active rectangle samples its part of the source; one without width or height, and the
    // default rectangle, sample the whole source like an inactive one.
    const QByteArray whole = fileBytes(path(2, "calibrate/UnitConfig.xml"));
    const struct
    {
        // The column same says whether the command file must equal the one written without a
        // rectangle; warned says whether the fallback to the whole source must be reported.
        double left, right, top, bottom;
        bool same;
        bool warned;
    } cases[] = { { 0, 1, 0, 1, true, false }, { 0.5, 0.5, 0, 1, true, true }, { 0, 1, 0.3, 0.3, true, true },
        { 0.25, 0.75, 0, 1, false, false } };
    for (const auto& c : cases) {
        MIPSExporter::WUInfo& unit = e->warpUnitInfos[2];
        unit.inputRectActive = true;
        unit.left = c.left;
        unit.right = c.right;
        unit.top = c.top;
        unit.bottom = c.bottom;
        // A new catcher for each case, so that a warning from an earlier one is not counted again.
        MessageCatcher messages;
        ASSERT_TRUE(run(*e));
        EXPECT_EQ(fileBytes(path(2, "calibrate/UnitConfig.xml")) == whole, c.same)
            << c.left << " " << c.right;
        EXPECT_EQ(messages.contains("sorel.exporters", "whole source"), c.warned) << c.left << " " << c.right;
    }
    // The rectangle's sampling as it has always been: left 0.25, right 0.75 place the grid about
    // ((0.5 - l) / (r - l), 0.5) = (0.5, 0.5) with scale 1 / (r - l) = 2, from -0.5 to 1.5.
    std::vector<Avec2<double>> grid, warped;
    int cols = 0, rows = 0;
    // Relies on the last case of the loop, which left unit 2 with an active rectangle from 0.25 to
    // 0.75.
    ASSERT_TRUE(e->sampleGrid(&project, 2, grid, warped, cols, rows));
    EXPECT_NEAR(warped[0].x, toProjector(2, { -0.5, 0.0 }).x, 1e-9);
    // Points are stored row by row, so index cols - 1 is the right end of the first row.
    EXPECT_NEAR(warped[size_t(cols - 1)].x, toProjector(2, { 1.5, 0.0 }).x, 1e-9);
}

TEST_F(MIPSTest, SwitchesDecideFilesAndTransfers)
{
    TcpPeer peer(TcpPeer::Mode::Answer, 0, "OK\n");
    auto e = exporter(Exporter::Mode3D, &peer);
    e->warping = false;
    e->warpUnitInfos[2].upload = false;
    ASSERT_TRUE(run(*e));
    // With warping off not even the folder for the command files is made.
    EXPECT_FALSE(QDir(path(0, "calibrate")).exists());
    // Colour pass whatever the switches; neutral values with shading and BLA off.
    const QByteArray neutral = cctFileBytes(96, 54, nullptr, nullptr);
    // Entry for entry the file equals one built without masks, so switched-off shading and black
    // level still leave a complete colour file.
    EXPECT_EQ(fileBytes(path(0, "cct/shading.cct")), neutral);
    EXPECT_TRUE(QFile::exists(path(2, "cct/shading.cct")));
    // Units 0 and 5 get their colour files; unit 2 with upload off gets nothing.
    ASSERT_TRUE(peerHolds(peer, neutral.size() + int(fileBytes(path(5, "cct/shading.cct")).size())));
    // Upload decides about sending only: the colour file of unit 2 was written above, but no
    // connection was made for it.
    EXPECT_EQ(peer.connections(), 2);

    e->warping = true;
    ASSERT_TRUE(run(*e));
    EXPECT_TRUE(QFile::exists(path(2, "calibrate/UnitConfig.xml")));
    // The file with the _att ending is the one that is sent, so it is missing for a unit that
    // takes no upload, while the plain command file is always written with warping on.
    EXPECT_FALSE(QFile::exists(path(2, "calibrate/UnitConfig.xml_att.xml")));
    EXPECT_TRUE(QFile::exists(path(5, "calibrate/UnitConfig.xml_att.xml")));
}

TEST_F(MIPSTest, FailuresAreReportedAndStaleFilesStayHome)
{
    // No warp function for 2, a mesh of one row for 5: neither gets warp files or an installation,
    // the run goes on and says false.
    TcpPeer peer(TcpPeer::Mode::Answer, 0, "OK\n");
    dropWarps(2);
    // One row of points encloses no cell, so no grid can be made from it.
    record(5).dim_y = 1;
    auto e = exporter(Exporter::Mode3D, &peer);
    MessageCatcher messages;
    // The result is false as soon as one unit fails, but the files of the healthy unit and all
    // colour files must still be there.
    EXPECT_FALSE(run(*e));
    EXPECT_TRUE(QFile::exists(path(0, "calibrate/UnitConfig.xml_att.xml")));
    EXPECT_FALSE(QFile::exists(path(2, "calibrate/UnitConfig.xml")));
    EXPECT_FALSE(QFile::exists(path(5, "calibrate/UnitConfig.xml")));
    EXPECT_TRUE(messages.contains("sorel.exporters", "projector 2: no warp function"));
    EXPECT_TRUE(messages.contains("sorel.exporters", "projector 5: a mesh of 30 x 1"));
    // One installation and three colour files.
    const int total = int(fileBytes(path(0, "calibrate/UnitConfig.xml_att.xml")).size()
        + fileBytes(path(0, "cct/shading.cct")).size() + fileBytes(path(2, "cct/shading.cct")).size()
        + fileBytes(path(5, "cct/shading.cct")).size());
    ASSERT_TRUE(peerHolds(peer, total));
    // One connection per file: the installation of unit 0 and the colour files of 0, 2 and 5.
    EXPECT_EQ(peer.connections(), 4);
}

TEST_F(MIPSTest, UnwrittenColourFileIsNotSent)
{
    TcpPeer peer(TcpPeer::Mode::Answer, 0, "OK\n");
    auto e = exporter(Exporter::Mode3D, &peer);
    // Leaves colour files as the only transfers, so that the two connections counted below can
    // only be theirs.
    e->warping = false;
    // An old file that cannot be replaced: a folder stands in its place for projector 2.
    QDir().mkpath(path(2, "cct/shading.cct"));
    MessageCatcher messages;
    EXPECT_FALSE(run(*e));
    // The message has to name the path that could not be written.
    EXPECT_TRUE(messages.contains("sorel.exporters", path(2, "cct/shading.cct")));
    const int total
        = int(fileBytes(path(0, "cct/shading.cct")).size() + fileBytes(path(5, "cct/shading.cct")).size());
    // Only the files of projectors 0 and 5 count. Had the exporter tried to send for unit 2 as
    // well, there would be a third connection.
    ASSERT_TRUE(peerHolds(peer, total));
    EXPECT_EQ(peer.connections(), 2);
}

TEST_F(MIPSTest, RefusingUnitFailsTheRun)
{
    auto e = exporter();
    e->directUpload = true;
    e->unitPort = closedPort();
    MessageCatcher messages;
    QString printed;
    EXPECT_FALSE(run(*e, &printed));
    // Three installations and three colour files are each tried and given up: a refused transfer
    // does not spare the unit the next one.
    EXPECT_EQ(printed.count("aborted"), 6);
    // Each of the six failures is also logged with the address and port it was meant for.
    EXPECT_EQ(messages.count(QStringLiteral("127.0.0.1:%1").arg(e->unitPort)), 6);
    // Every file is still written.
    for (int num : { 0, 2, 5 })
        EXPECT_TRUE(QFile::exists(path(num, "cct/shading.cct"))) << num;
}

TEST_F(MIPSTest, TwoDimensionalSamplingUsesTheCuttingRectangle)
{
    // Calls sampleGrid directly, without a run, to see the points before they are reduced or
    // scaled to pixels.
    auto e = exporter(Exporter::Mode2D);
    std::vector<Avec2<double>> grid, warped;
    int cols = 0, rows = 0;
    ASSERT_TRUE(e->sampleGrid(&project, 5, grid, warped, cols, rows));
    EXPECT_EQ(cols, 30);
    EXPECT_EQ(rows, 20);
    ASSERT_EQ(warped.size(), size_t(cols * rows));
    // The first row of source points ends exactly at the right edge, 1.0.
    EXPECT_DOUBLE_EQ(grid[size_t(cols - 1)].x, 1.0);
    dropWarps(5);
    // A projector without a warp function makes sampling fail in this mode too.
    EXPECT_FALSE(e->sampleGrid(&project, 5, grid, warped, cols, rows));
}

TEST_F(MIPSTest, RealGeneratorsFillTheColourFile)
{
    auto e = exporter();
    e->warping = false;
    // No generator table is installed here, so the run goes through the program's own generators.
    // Their values depend on the project, so the test settles for the file's length and header.
    e->shading = e->bla = true;
    for (MIPSExporter::WUInfo& unit : e->warpUnitInfos) {
        unit.override_export_resolution = true;
        unit.res_x = 64;
        unit.res_y = 36;
    }
    ASSERT_TRUE(run(*e));
    const QByteArray cct = fileBytes(path(0, "cct/shading.cct"));
    ASSERT_EQ(cct.size(), 9 + 9 * 64 * 36);
    // Width and height follow the letters as 16-bit numbers with the high byte first: 0, 64 and 0,
    // 36.
    EXPECT_EQ(cct.left(9), bytes({ 'C', 'C', 'T', 0, 64, 0, 36, 2, 0x0F }));
}

TEST_F(MIPSTest, MasksThroughTheTableDitheredReproducibly)
{
    // Replaces the three generators by simple pictures with known values, so that each byte of the
    // colour file can be worked out again.
    BlendGenerators table;
    int calls3d = 0;
    // A ramp from 0 at the left edge to 1 at the right, the same in every row. It also counts its
    // calls and checks the arguments the exporter passes.
    table.projector3d = [&](SorelProject&, int, int width, int height, int flags, bool cull) {
        ++calls3d;
        EXPECT_EQ(flags, 0xffff);
        EXPECT_FALSE(cull);
        cv::Mat mask(height, width, CV_32FC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.at<cv::Vec3f>(y, x) = cv::Vec3f::all(float(x) / float(width - 1));
        return mask;
    };
    table.projector2d = [](SorelProject&, int, int width, int height, int) {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(1.0));
    };
    table.blackLevel = [](SorelProject&, int, bool split, int width, int height, bool tweak) {
        EXPECT_TRUE(split && tweak);
        return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(0.25));
    };
    // Puts the table in force until the end of the test, so the 2D run at the bottom uses these
    // generators too.
    const BlendGenerators::Scope scope(table);
    auto e = exporter();
    e->warping = false;
    e->shading = e->bla = true;
    for (MIPSExporter::WUInfo& unit : e->warpUnitInfos) {
        unit.override_export_resolution = true;
        unit.res_x = 64;
        unit.res_y = 4;
    }
    // Dithering draws from a shared noise source. Seeding it with the same number before each run
    // repeats the sequence and with it every byte.
    DitherNoise::seed(7);
    ASSERT_TRUE(run(*e));
    // One call for each existing projector; the table's entries 1, 3 and 4 ask for no mask.
    EXPECT_EQ(calls3d, 3);
    const QByteArray first = fileBytes(path(0, "cct/shading.cct"));
    DitherNoise::seed(7);
    ASSERT_TRUE(run(*e));
    EXPECT_EQ(fileBytes(path(0, "cct/shading.cct")), first);

    // Each gain is that of the ramp's byte, rounded down or up, by an independent formula; the
    // black-level bytes are 0.25 truncated.
    int exitCode = 0;
    QString errors;
    // Recomputes the file pixel by pixel. At width 64 and x = 32 the ramp is 32 / 63, times 255
    // about 129.5, so c is 129 and the gain must be that of 129 or 130. The black level 0.25 * 255
    // = 63.75 becomes 63. Intermediate results are cut to 32-bit floats, without which the
    // truncated gain could be off by one. The last value printed shows that some pixels were
    // really rounded up.
    const QString out = runPython(R"(
import sys, struct
data = open(sys.argv[1], 'rb').read()
w, h = struct.unpack('>HH', data[3:7])
f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]
gain = lambda c: int(f32(f32((c / 255.0) ** 2.2) * 32768.0)) & 0xFFFF
ups = 0
for i in range(w * h):
    r, g, b, gr, gg, gb = struct.unpack('>BBBHHH', data[9 + 9 * i: 18 + 9 * i])
    assert (r, g, b) == (63, 63, 63), (r, g, b)
    x = i % w
    c = int(f32(f32(x / (w - 1.0)) * 255.0))
    assert gr in (gain(c), gain(min(c + 1, 255))) and gg in (gain(c), gain(min(c + 1, 255))), (x, gr, c)
    ups += gr != gain(c)
print(w, h, ups > 0)
)",
        { path(0, "cct/shading.cct") }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(out, "64 4 True\n");

    // The 2D mode takes the 2D generator: full gain everywhere.
    auto flat = exporter(Exporter::Mode2D);
    flat->warping = flat->bla = false;
    flat->shading = true;
    // Takes over the 64 x 4 override, so that the result can be compared with a file of that size.
    flat->warpUnitInfos = e->warpUnitInfos;
    ASSERT_TRUE(run(*flat));
    // Still the six calls of the two earlier runs, so the 2D mode never reached the 3D generator.
    EXPECT_EQ(calls3d, 6);
    // A mask of 1.0 everywhere gives the same bytes as no mask at all; dithering must not disturb
    // a full value.
    EXPECT_EQ(fileBytes(path(5, "cct/shading.cct")), cctFileBytes(64, 4, nullptr, nullptr));
}

TEST_F(MIPSTest, FactoryCreatesIt)
{
    ExporterFactory factory(&project, nullptr, Exporter::Mode3D, 255);
    // The caller owns the exporter the factory makes.
    std::unique_ptr<Exporter> created(factory.getExporter("ProjectionDesignWB"));
    auto* mips = dynamic_cast<MIPSExporter*>(created.get());
    ASSERT_NE(mips, nullptr);
    EXPECT_EQ(mips->numericId, 9);
    EXPECT_EQ(mips->getDisplayName(), "projectiondesign WB");
    EXPECT_EQ(mips->supportedMappingModes(), 3);
    // The exporter takes over the mode the factory was made for; the mask of 3 above says which
    // modes it could work in.
    EXPECT_EQ(mips->mode, Exporter::Mode3D);
}
