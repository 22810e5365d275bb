/*
 * Tests an exporter that puts the warp tables, blend masks and black-level masks of several
 * projectors into one VWF file. The fixture builds three tiny projectors with known projective
 * warps and replaces the mask generators by formulas that also log each call, so the expected
 * contents can be computed. After a run the file is taken apart by a reader script, and headers,
 * warp entries and dithered pixels are compared. The dithering draws random numbers, so tests that
 * compare exact dithered bytes seed DitherNoise right before the run. The editor tests work on an
 * exporter inside the project's pipeline, where a change also has to reach the modified flag and
 * the saved XML.
 */
#include "exporters/mediaservers/VWFExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/DitherNoise.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MappingData.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "exporters/mediaservers/VWFWriter.h"
#include "exporters/mediaservers/widgets/VWFEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/VWFRead.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using amath::Avec2;
using amath::Avec3;

namespace {

// Given to DitherNoise here and to the C library's srand() in the Python check, which must agree.
// The stored hashes of FileBytesAsWhenEveryRecordWasHeld were taken with it, so a new seed needs
// new hashes.
constexpr int kSeed = 20240917;

// Known masks: blend values in 0 .. 1 with exact 0 and 1 among them, black levels in 0 .. 0.25.
float blendValue(int projector, int j, int k, int channel)
{
    // The remainder runs from 0 to 22, so both ends are exact. For projector 0 at row 0, column 0,
    // channel 0 gives 0 / 22 = 0 and channel 2 gives 22 / 22 = 1.
    return float((projector * 7 + k * 3 + j * 5 + channel * 11) % 23) / 22.0f;
}

float blackValue(int projector, int j, int k, int channel)
{
    // Remainders 0 to 8 over 32, so every value is exact as a float and the largest is 8 / 32 =
    // 0.25. That is the black-level scale the header test expects.
    return float((projector * 5 + k + 2 * j + 3 * channel) % 9) / 32.0f;
}

// Fills a three-channel float mask from one of the two formulas. Rows are j and columns are k, as
// in the export's loops; the DitheredBytes test builds its expected values by the same formulas.
cv::Mat pattern(int projector, int width, int height, float (*value)(int, int, int, int))
{
    cv::Mat mask(height, width, CV_32FC3);
    for (int j = 0; j < height; ++j)
        for (int k = 0; k < width; ++k)
            for (int c = 0; c < 3; ++c)
                mask.at<cv::Vec3f>(j, k)[c] = value(projector, j, k, c);
    return mask;
}

// One call of a mask generator as the export made it.
struct MaskCall
{
    // For blend masks the kind is the mode, with " culled" added when culling was asked for. For
    // black levels it gets " other" when the arguments are not the usual ones.
    QString kind;
    int projector, width, height, flags;
};

// The projector's point for pixel (x, y): a known plane, so every fitted function is this map.
Avec3<double> onPlane(double x, double y)
{
    // Pixel (2, 4) gives (104, 2998, 44). All three coordinates are linear in the pixel, so a fit
    // through the measured pairs reproduces them between the pairs too.
    return Avec3<double>(2.0 * x + 100.0, 3000.0 - 0.5 * y, 50.0 - 1.5 * y);
}

float f32(double value)
{
    return float(value);
}

// Each number goes through float before it is stored as double. The file holds 32-bit floats, and
// 0.05 read from it is not the double 0.05, so an exact comparison needs the same rounding.
QJsonArray floats(std::initializer_list<double> values)
{
    QJsonArray out;
    for (double v : values)
        out.append(double(float(v)));
    return out;
}

class VWFExportTest : public ProjectTest
{
protected:
    // The settings are isolated before the project is created, and the generators are replaced
    // last, when projectors and warps exist. The derived editor tests use the same setup.
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        folder = createProject(project);
        project.autoUniformity = false;
        project.autoFrustumPM = false;
        // Two projectors share a size and the third differs. Tests that merge the third into a
        // record first give it the size of the others; a refusal test relies on the mismatch.
        const int sizes[][2] = { { 6, 4 }, { 6, 4 }, { 5, 3 } };
        for (const auto& size : sizes)
            numbers.push_back(project.addChannel(size[0], size[1])->number);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            ProjectorData record = project.getProjectorDataAt(int(i));
            // The first name holds a character outside ASCII, so the header test also checks how
            // names are encoded in the file.
            record.name = i == 0 ? "Bühne links" : "P" + std::to_string(i);
            project.updateProjectorData(record);
            Eigen::Matrix3d h;
            // The matrices differ in two entries per projector, so a warp used for the wrong
            // projector shows. The last row is not (0, 0, 1), which makes them truly projective:
            // results need the division by the third coordinate.
            h << 0.8 + 0.05 * double(i), 0.1, 0.05, 0.05, 0.9, 0.02 * double(i), 0.1, 0.05, 1.0;
            warps.push_back(std::make_shared<MatrixWarp>(h));
        }
        installWarps();
        path = QDir(folder).filePath("export/show.vwf");
        QDir().mkpath(QFileInfo(path).path());

        BlendGenerators masks;
        // Makes one recording generator per kind. blendMask is looked at when the generator is
        // called, not here, so a test can set or change it at any time before a run.
        const auto blend = [this](const char* kind) {
            return [this, kind](SorelProject&, int n, int width, int height, int flags) {
                calls.push_back({ kind, n, width, height, flags });
                return blendMask ? blendMask(n, width, height) : pattern(n, width, height, blendValue);
            };
        };
        masks.projector2d = blend("2d");
        masks.projectorPM = blend("pm");
        // The culling argument has no field in MaskCall and goes into the kind. A test that
        // expects "3d" therefore also checks that no culling was asked for.
        masks.projector3d = [this](SorelProject&, int n, int width, int height, int flags, bool cull) {
            calls.push_back({ cull ? "3d culled" : "3d", n, width, height, flags });
            return blendMask ? blendMask(n, width, height) : pattern(n, width, height, blendValue);
        };
        const auto black = [this](const char* kind) {
            return [this, kind](SorelProject&, int n, bool split, int width, int height, bool tweak) {
                // Both flags are expected to be true. Otherwise the kind ends in " other" and no
                // longer equals the "black" or "black pm" a test compares it with.
                calls.push_back(
                    { QString::fromLatin1(kind) + (split && tweak ? "" : " other"), n, width, height, 0 });
                return blackMask ? blackMask(n, width, height) : pattern(n, width, height, blackValue);
            };
        };
        masks.blackLevel = black("black");
        masks.blackLevelPM = black("black pm");
        // The replacement holds for the life of this object. The generators capture the fixture,
        // so TearDown() has to end it while the fixture still exists.
        scope = std::make_unique<BlendGenerators::Scope>(masks);
        // These tests expect no question from the exporter. One that comes up fails the test and
        // is answered with Cancel, so the run does not wait for a user.
        UserPrompt::setHandler([](const UserPrompt::Request& request) {
            ADD_FAILURE() << "unexpected question: " << request.text.toStdString();
            return UserPrompt::Cancel;
        });
    }

    void TearDown() override
    {
        // The prompt handler and the generators are set outside the fixture's own objects, so both
        // are taken back before the base class tears down.
        UserPrompt::setHandler(nullptr);
        scope.reset();
        ProjectTest::TearDown();
    }

    // Sets the forward warp and its inverse for every projector. Tests call it again after they
    // change device data or drop a projector's chains, so the export finds the known functions.
    void installWarps()
    {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            installWarpChains(
                project, numbers[i], warps[i], std::make_shared<MatrixWarp>(warps[i]->H.inverse()));
    }

    ProjectorData record(std::size_t i) const { return project.getProjectorDataAt(int(i)); }

    std::unique_ptr<VWFExporter> exporter(int mode)
    {
        // Exports to the fixture's path, whose folder already exists. The default settings stay,
        // among them merged splits, so tests with plain records switch those off.
        auto e = std::make_unique<VWFExporter>(44, nullptr, &project, mode);
        e->setExportPath(path);
        return e;
    }

    // Channel settings are replaced as a whole list: this takes a copy, edits entry i and hands
    // the list back. The index is not checked and must be below the number of projectors.
    void setChannel(VWFExporter& e, std::size_t i, const std::function<void(VWFChannelInfo&)>& edit)
    {
        std::vector<VWFChannelInfo> channels = e.getChannelInfos();
        edit(channels[i]);
        e.setChannelInfos(channels);
    }

    // A plane screen seen by every projector: local = world, y = distance.
    Mapping* planeScreen(Mapping* screen, double distance, double halfWidth, double halfHeight)
    {
        // Both ranges are symmetric about 0, so a point x on the screen has the texture coordinate
        // (x + halfWidth) / (2 * halfWidth). The same pointer is returned, which lets a new
        // Mapping be set up in one expression.
        screen->mappingType = Mapping::Orthographic;
        screen->plane.distance = distance;
        screen->plane.width = { -halfWidth, halfWidth };
        screen->plane.height = { -halfHeight, halfHeight };
        screen->culling = 0;
        return screen;
    }

    // A missing file reads as an empty array, the same as an empty file. Tests that compare two
    // files must also check that they hold something.
    QByteArray fileBytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    SorelProject project;
    QString folder, path;
    std::vector<int> numbers;
    std::vector<std::shared_ptr<MatrixWarp>> warps;
    std::vector<MaskCall> calls;
    // A test may set these to supply its own masks from projector number, width and height. While
    // they are empty, the generators use the formulas above.
    std::function<cv::Mat(int, int, int)> blendMask, blackMask;
    std::unique_ptr<BlendGenerators::Scope> scope;
};

// Entries run row by row: index = row * width + column. Each entry is an array of four numbers.
QJsonArray entry(const QJsonObject& record, int index)
{
    return record["warp"].toArray()[index].toArray();
}

// ---- settings ---------------------------------------------------------------------------------------

TEST_F(VWFExportTest, DefaultsAndTheStoredSettings)
{
    VWFExporter e(44, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(e.numericId, 44);
    EXPECT_EQ(e.getDisplayName(), "VIOSO VWF");
    EXPECT_EQ(e.getTypeName(), "ViosoVWF");
    // All eight low bits are set. That does not mean run() accepts every mode:
    // RefusedChannelsKeepTheOldFile has it refuse modes 0 and 8.
    EXPECT_EQ(e.supportedMappingModes(), 255);
    EXPECT_EQ(e.getExportPath(), "");
    EXPECT_TRUE(e.isBlendingEnabled() && e.isClippingEnabled() && e.isUniformityEnabled()
        && e.isBlackLevelAdjustEnabled() && e.isStitchSplitsEnabled());
    EXPECT_FALSE(e.isPixelMappingEnabled());
    EXPECT_EQ(e.getBlackDark(), 0.0f);
    EXPECT_EQ(e.getBlackBright(), 1.0f);
    ASSERT_EQ(e.getChannelInfos().size(), 3u);
    EXPECT_TRUE(e.getChannelInfos()[2] == VWFChannelInfo());

    e.setExportPath("/out/show");
    e.setBlending(false);
    e.setUniformity(false);
    e.setBlackDark(0.05f);
    e.setPixelMapping(true);
    // All nine fields of the entry leave their defaults, so an attribute that is not written or
    // not read back shows as a difference at the end.
    setChannel(e, 1, [](VWFChannelInfo& c) {
        c.hostName = "render-2";
        c.output_x = 1920;
        c.output_y = -5;
        c.hMonitor = 3;
        c.splitRows = 2;
        c.splitColumns = 4;
        c.splitRow = 1;
        c.splitColumn = 3;
        c.enabled = false;
    });
    qtXmlSettings doc;
    // The document already has a channelInfos group. Writing must replace it: the script below
    // expects exactly one group, with three channels and no trace of the old child.
    setDocument(doc, "<exporter><channelInfos><stale/></channelInfos></exporter>");
    e.writeToXML(doc);
    QStringList written;
    for (QDomElement x = doc.current.firstChildElement(); !x.isNull(); x = x.nextSiblingElement())
        written << x.tagName() + "=" + (x.tagName() == "channelInfos" ? QString() : x.text());
    EXPECT_EQ(written,
        (QStringList { "channelInfos=", "export_path=/out/show", "blending=0", "clipping=1", "uniformity=0",
            "blackLevelAdjust=1", "blackDark=0.05", "blackBright=1", "stitchSplits=1", "pixelMapping=1" }));

    // The table read back by Python's XML parser: one channel element per entry with the nine
    // attributes (the DOM keeps no attribute order).
    const QString xmlFile = QDir(folder).filePath("exporter.xml");
    {
        QFile out(xmlFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(doc.document.toByteArray());
    }
    // Prints the number of groups and, per channel, the tag, the sorted attributes and the number
    // of children. Sorting makes the text independent of the order in the file.
    const QString table = runVWFCheck(R"(
import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
group = root.findall('channelInfos')
print(json.dumps([len(group)] + [[c.tag] + sorted(c.attrib.items()) + [len(list(c))] for c in group[0]]))
)",
        { xmlFile });
    const QString c0
        = R"(["channel", ["enabled", "1"], ["hMonitor", "0"], ["hostName", "localhost"], )"
          R"(["output_x", "0"], ["output_y", "0"], ["splitColumn", "0"], ["splitColumns", "1"], )"
          R"(["splitRow", "0"], ["splitRows", "1"], 0])";
    const QString c1
        = R"(["channel", ["enabled", "0"], ["hMonitor", "3"], ["hostName", "render-2"], )"
          R"(["output_x", "1920"], ["output_y", "-5"], ["splitColumn", "3"], ["splitColumns", "4"], )"
          R"(["splitRow", "1"], ["splitRows", "2"], 0])";
    // %1 stands in two places, because the first and third channel still have their defaults and
    // must give the same text.
    EXPECT_EQ(table.trimmed(), QStringLiteral("[1, %1, %2, %1]").arg(c0, c1));

    // Read back into a fresh exporter, without a signal.
    VWFExporter back(44, nullptr, &project, Exporter::Mode2D);
    // Changes signalled by a pipeline's exporter mark the project modified. Reading stays silent,
    // so loading alone does not do that.
    QSignalSpy spy(&back, &Exporter::settingsChanged);
    back.readFromXML(doc);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(back.getExportPath(), "/out/show");
    EXPECT_FALSE(back.isBlendingEnabled() || back.isUniformityEnabled());
    EXPECT_TRUE(back.isPixelMappingEnabled());
    EXPECT_EQ(back.getBlackDark(), 0.05f);
    EXPECT_TRUE(back.getChannelInfos() == e.getChannelInfos());
}

TEST_F(VWFExportTest, ReadingFollowsTheProjectorCount)
{
    // Odd but readable values: a switch of 2 counts as on, "7.9" is cut to 7, and "x" is no number
    // and gives 0. Attributes that are missing keep their defaults.
    const char* const xml = "<exporter><blending>2</blending><blackDark>0</blackDark><channelInfos>"
                            "<channel hostName=\"a\" output_x=\"7.9\" splitRows=\"x\"/>"
                            "<channel hostName=\"b\" enabled=\"0\"/><channel hostName=\"c\"/>"
                            "</channelInfos></exporter>";
    // Three channels read for two, three and four projector records; none without the group.
    const struct
    {
        // The table always ends up as long as the list of projectors: surplus channels in the XML
        // are dropped, missing ones are added with the default host "localhost".
        int records;
        const char* xml;
        QStringList hosts;
    } cases[] = {
        { 2, xml, { "a", "b" } },
        { 3, xml, { "a", "b", "c" } },
        { 4, xml, { "a", "b", "c", "localhost" } },
        { 3, "<exporter/>", { "localhost", "localhost", "localhost" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        // The project is carried from case to case. It starts with three projectors, loses one,
        // and then grows to three and four before it shrinks to three again.
        while (int(project.projectors.size()) < c.records)
            project.addChannel(4, 4);
        while (int(project.projectors.size()) > c.records) {
            // A copy is handed over, so the argument does not point into the list that the call
            // shortens.
            ProjectorData last = project.projectors.back();
            project.delProjector(&last);
        }
        ASSERT_EQ(int(project.projectors.size()), c.records);
        VWFExporter e(44, nullptr, &project, Exporter::Mode3D);
        qtXmlSettings doc;
        setDocument(doc, c.xml);
        e.readFromXML(doc);
        QStringList hosts;
        for (const VWFChannelInfo& info : e.getChannelInfos())
            hosts << info.hostName;
        EXPECT_EQ(hosts, c.hosts);
        if (QString::fromLatin1(c.xml) != "<exporter/>") {
            EXPECT_EQ(e.getChannelInfos()[0].output_x, 7);
            EXPECT_EQ(e.getChannelInfos()[0].splitRows, 0) << "not a number reads as 0";
            EXPECT_FALSE(e.getChannelInfos()[1].enabled);
            EXPECT_TRUE(e.isBlendingEnabled());
            // A fresh document, so the values checked next are the written ones. The 2 that was
            // read comes out as 1, since just on or off was kept.
            setDocument(doc, "<exporter/>");
            e.writeToXML(doc);
            EXPECT_EQ(doc.getValue("blending", QString()), "1");
            EXPECT_EQ(doc.getValue("blackDark", QString()), "0");
        }
    }
}

TEST_F(VWFExportTest, TableFollowsTheDatabase)
{
    VWFExporter e(44, nullptr, &project, Exporter::Mode2D);
    setChannel(e, 1, [](VWFChannelInfo& c) { c.hostName = "kept"; });
    QSignalSpy spy(&e, &Exporter::settingsChanged);
    // The signal alone, without a changed number of projectors, must not count as a change of
    // settings.
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 0);
    project.addChannel(8, 8);
    // The test sends the signal itself. The table grows by one default entry at the end, entries
    // already there keep their values, and the listeners hear of it once.
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(e.getChannelInfos().size(), 4u);
    EXPECT_EQ(e.getChannelInfos()[1].hostName, "kept");
    EXPECT_TRUE(e.getChannelInfos()[3] == VWFChannelInfo());

    // Two edge cases: a project without projectors still writes an empty channelInfos group, and
    // an exporter without any project has an empty table.
    SorelProject empty;
    VWFExporter none(44, nullptr, &empty, Exporter::Mode2D);
    EXPECT_TRUE(none.getChannelInfos().empty());
    qtXmlSettings doc;
    setDocument(doc, "<exporter/>");
    none.writeToXML(doc);
    QDomElement group = doc.current.firstChildElement("channelInfos");
    ASSERT_FALSE(group.isNull());
    EXPECT_FALSE(group.hasChildNodes());
    VWFExporter without(44, nullptr, nullptr, Exporter::Mode2D);
    EXPECT_TRUE(without.getChannelInfos().empty());
}

// ---- the run ----------------------------------------------------------------------------------------

// Every header field per mode for three single channels, read back by the struct reader.
TEST_F(VWFExportTest, HeaderFieldsPerMode)
{
    // A second mapping, given to projector 1, so the mapping number and name in the header differ
    // between records. Projectors 0 and 2 stay on mapping 0.
    project.mappings.push_back(new Mapping(&project));
    project.getProjectorInfo(numbers[1])->setMappingIndex(1);
    storeMeasuredPairs(*project.database, numbers[0], pixelLattice(6, 4, 4, 3), onPlane);
    storeMeasuredPairs(*project.database, numbers[1], pixelLattice(6, 4, 4, 3), onPlane);
    storeMeasuredPairs(*project.database, numbers[2], pixelLattice(5, 3, 4, 3), onPlane);
    // Used by the projection mapping runs, which need a screen for their rays. The measured pairs
    // above serve the 3D runs; the 2D runs need neither.
    planeScreen(project.mappings[0], 1000, 2000, 2000);
    for (std::size_t i = 0; i < 3; ++i) {
        PhysicalDeviceData device = project.getPhysicalDeviceData(numbers[i], false);
        device.left = device.right = 20;
        device.top = device.bottom = 15;
        device.pos_x = 0;
        device.pos_y = 0;
        device.pos_z = 0;
        device.heading = device.pitch = device.bank = 0;
        project.setPhysicalDeviceData(numbers[i], device);
    }
    installWarps();

    for (int mode : { Exporter::Mode2D, Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        for (bool black : { true, false }) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " black " << black);
            auto e = exporter(mode);
            // With merging off, each channel gets its own record, and record i belongs to
            // projector i in all the checks below.
            e->setStitchSplits(false);
            e->setBlackLevelAdjust(black);
            e->setBlackDark(0.05f);
            e->setBlackBright(0.75f);
            for (std::size_t i = 0; i < 3; ++i)
                setChannel(*e, i, [i](VWFChannelInfo& c) {
                    c.hostName = QStringLiteral("render-%1.local").arg(i);
                    c.output_x = 1920 * int(i);
                    c.output_y = -int(i);
                    c.hMonitor = 2 - int(i);
                });
            ASSERT_TRUE(e->run(&project));
            const QJsonObject file = readVWF(path);
            EXPECT_EQ(file["magic"].toString(), "vwf1");
            // Every channel counts as one warp table and one blend image, plus one black-level
            // image if that is on. For three channels that is 9 or 6.
            EXPECT_EQ(file["count"].toInt(), 3 * (black ? 3 : 2));
            // Reading the records one after another must end exactly at the end of the file, so
            // there are no bytes left over and none missing.
            EXPECT_EQ(file["end"].toInt(), file["length"].toInt());
            const QJsonArray list = file["records"].toArray();
            ASSERT_EQ(list.size(), 3);
            for (std::size_t i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                const ProjectorData p = record(i);
                const QJsonObject r = list[int(i)].toObject();
                // Bit 0x20 says that a black-level image follows. Bit 0x40 marks entries that are
                // points in space, which is so in 3D and, without pixel mapping, in projection
                // mapping.
                const std::uint32_t flags = (black ? 0x20u : 0u) | (mode == Exporter::Mode2D ? 0u : 0x40u);
                EXPECT_EQ(r["magic"].toString(), "vwf0");
                EXPECT_EQ(r["headerSize"].toInt(), 6040);
                EXPECT_EQ(r["flags"].toInt(), int(flags));
                EXPECT_EQ(r["monitor"].toInt(), 2 - int(i));
                // Four 32-bit floats make 16 bytes per pixel. The 6 x 4 projectors have 6 * 4 * 16
                // = 384 bytes of warp.
                EXPECT_EQ(r["warpBytes"].toInt(), p.res_x * p.res_y * 16);
                EXPECT_EQ(r["width"].toInt(), p.res_x);
                EXPECT_EQ(r["height"].toInt(), p.res_y);
                EXPECT_EQ(r["gain"].toArray(), floats({ 1, 1, 1, 1 }));
                EXPECT_EQ(r["splitCell"].toArray(), floats({ 0, 0, 0, 0 }));
                EXPECT_EQ(r["splitSize"].toArray(), floats({ 0, 0 }));
                EXPECT_EQ(r["splitMarker"].toDouble(), 0.0);
                EXPECT_EQ(r["output"].toArray(), floats({ 1920.0 * double(i), -double(i) }));
                // For a record that is not merged the scale is the largest value of its
                // black-level mask, which is 0.25 in the pattern of each projector. Without a
                // black level, scale and range are 0.
                const double scale = black ? double(i == 0 ? 0.25f : 0.25f) : 0.0;
                EXPECT_EQ(r["blackScale"].toDouble(), scale);
                EXPECT_EQ(r["blackRange"].toArray(), black ? floats({ 0.05, 0.75 }) : floats({ 0, 0 }));
                const int index = i == 1 ? 1 : 0;
                // The file counts mappings from 1, so index 0 is written as 1 and index 1 as 2. In
                // projection mapping all records carry 1 and a common name.
                EXPECT_EQ(r["mapping"].toInt(), mode == Exporter::ModeProjectionMapping ? 1 : index + 1);
                EXPECT_EQ(r["name"].toString(), QString::fromStdString(p.name));
                // The size field holds the last pixel index, not the count: 5 and 3 for a 6 x 4
                // projector. Width and height above hold the count.
                EXPECT_EQ(r["projectorSize"].toArray(), floats({ p.res_x - 1.0, p.res_y - 1.0 }));
                if (mode == Exporter::Mode2D) {
                    const MappingData data = project.getMappingData(p.num);
                    EXPECT_EQ(
                        r["contentScale"].toArray(), floats({ data.width / p.res_x, data.height / p.res_y }));
                } else {
                    EXPECT_EQ(r["contentScale"].toArray(), floats({ 1, 1 }));
                }
                EXPECT_EQ(r["contentRect"].toArray(), floats({ 0, 0, 1, 1 }));
                EXPECT_EQ(r["mappingName"].toString(),
                    mode == Exporter::ModeProjectionMapping ? QStringLiteral("ProjectionMapping")
                                                            : QStringLiteral("Mapping %1").arg(index));
                EXPECT_EQ(r["host"].toString(), QStringLiteral("render-%1.local").arg(i));
                EXPECT_TRUE(r["zeros"].toBool());
                const QJsonArray images = r["images"].toArray();
                // The blend image comes first with type 0, the black level second with type 2.
                ASSERT_EQ(images.size(), black ? 2 : 1);
                EXPECT_EQ(images[0].toObject()["type"].toInt(), 0);
                EXPECT_EQ(images[0].toObject()["bits"].toInt(), 24);
                if (black) {
                    EXPECT_EQ(images[1].toObject()["type"].toInt(), 2);
                }
            }
        }
    }
}

// 2D: the float32 of the warp function at the projector positions 0 .. 1 inclusive; with wrapU the
// remainder keeps the sign (1.25 -> 0.25, -0.25 stays).
TEST_F(VWFExportTest, TwoDimensionalWarpAndWrap)
{
    for (bool wrap : { false, true }) {
        SCOPED_TRACE(wrap);
        project.mappings[0]->wrapU = wrap;
        // Maps u to 1.5 u - 0.25 and v to 0.5 v + 0.25, so the content runs from -0.25 to 1.25
        // across and leaves 0 .. 1 on both sides. The second warp is its inverse: u = x / 1.5 +
        // 0.25 / 1.5 and v = 2 y - 0.5.
        auto affine = std::make_shared<AffineWarp>(1.5, -0.25, 0.5, 0.25);
        installWarpChains(
            project, numbers[2], affine, std::make_shared<AffineWarp>(1 / 1.5, 0.25 / 1.5, 2, -0.5));
        auto e = exporter(Exporter::Mode2D);
        e->setStitchSplits(false);
        ASSERT_TRUE(e->run(&project));
        const QJsonArray list = readVWF(path)["records"].toArray();
        ASSERT_EQ(list.size(), 3);
        for (std::size_t i = 0; i < 2; ++i) {
            const ProjectorData p = record(i);
            for (int j = 0; j < p.res_y; ++j)
                for (int k = 0; k < p.res_x; ++k) {
                    // The first and last pixel sit exactly at 0 and 1, hence the division by the
                    // resolution minus one. Projection mapping uses pixel centres instead, so the
                    // two formulas must not be swapped.
                    const Eigen::Vector3d q
                        = warps[i]->H * Eigen::Vector3d(k / (p.res_x - 1.0), j / (p.res_y - 1.0), 1.0);
                    double x = q.x() / q.z(), y = q.y() / q.z();
                    if (wrap)
                        x = std::fmod(x, 1.0);
                    EXPECT_EQ(entry(list[int(i)].toObject(), j * p.res_x + k), floats({ x, y, 1, 0 }))
                        << k << ',' << j;
                }
        }
        const QJsonObject last = list[2].toObject();
        // The entries are corners and centre of the 5 x 3 table: 0 is the first pixel, 4 the end
        // of the first row, 14 the last pixel, and 7 = 1 * 5 + 2 the middle, which maps to itself.
        EXPECT_EQ(entry(last, 0), floats({ -0.25, 0.25, 1, 0 }));
        EXPECT_EQ(entry(last, 4), floats({ wrap ? 0.25 : 1.25, 0.25, 1, 0 }));
        EXPECT_EQ(entry(last, 14), floats({ wrap ? 0.25 : 1.25, 0.75, 1, 0 }));
        EXPECT_EQ(entry(last, 7), floats({ 0.5, 0.5, 1, 0 }));
    }
}

// 3D: measured points on a known plane give (X, Z, -Y, 1) of the plane at every position 0 .. 1.
TEST_F(VWFExportTest, ThreeDimensionalPointsFromMeasuredPairs)
{
    for (std::size_t i = 0; i < 3; ++i) {
        // A 5 by 4 lattice per projector, spread over its own resolution. The warp function in 3D
        // is fitted to these pairs, not taken from the installed matrices.
        const ProjectorData p = record(i);
        storeMeasuredPairs(*project.database, p.num, pixelLattice(p.res_x, p.res_y, 5, 4), onPlane);
    }
    auto e = exporter(Exporter::Mode3D);
    e->setStitchSplits(false);
    ASSERT_TRUE(e->run(&project));
    const QJsonArray list = readVWF(path)["records"].toArray();
    ASSERT_EQ(list.size(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        const ProjectorData p = record(i);
        const QJsonObject r = list[int(i)].toObject();
        EXPECT_EQ(r["flags"].toInt() & 0x40, 0x40);
        for (int j = 0; j < p.res_y; ++j)
            for (int k = 0; k < p.res_x; ++k) {
                // The pairs are normalised by the resolution: position u is pixel u x res_x.
                const Avec3<double> q = onPlane(k / (p.res_x - 1.0) * p.res_x, j / (p.res_y - 1.0) * p.res_y);
                // For column 5 of 6 in row 0, u is 1 and the pixel is 6, so X = 2 * 6 + 100 = 112.
                // The entry is then (112, 50, -3000, 1): the height comes second and the depth
                // third, with its sign turned.
                const QJsonArray got = entry(r, j * p.res_x + k);
                EXPECT_NEAR(got[0].toDouble(), q.x, 1e-3) << k << ',' << j;
                EXPECT_NEAR(got[1].toDouble(), q.z, 1e-3) << k << ',' << j;
                EXPECT_NEAR(got[2].toDouble(), -q.y, 1e-3) << k << ',' << j;
                EXPECT_EQ(got[3].toDouble(), 1.0);
            }
    }
    // Without pairs the run stops: no file, a warning naming the projector.
    QFile::remove(path);
    // Empty lists take the pairs of the middle projector away. The old file was removed before, so
    // the check below shows that the failed run creates none.
    project.database->setCoords(numbers[1], {}, {}, {});
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(
        catcher.count(QStringLiteral("Projector %1 (\"P1\") has no coordinate pairs").arg(numbers[1])), 1);
}

// Projection mapping: rays through the ideal image of each pixel centre onto the nearest screen;
// (X, Z, -Y, 1) of the hit, its texture coordinates with pixel mapping, zeros for a miss.
TEST_F(VWFExportTest, ProjectionMappingRays)
{
    planeScreen(project.mappings[0], 1000, 400, 300);
    // A smaller screen in front of the large one. Rays through the middle must stop at it, while
    // those passing its edges go on to the screen at 1000.
    Mapping* near = planeScreen(new Mapping(&project), 600, 60, 60);
    project.mappings.push_back(near);
    // Four different angles and a position off the axis, so a swapped side or a wrong sign changes
    // the expected points.
    const double left = 30, right = 25, top = 20, bottom = 22;
    const Avec3<double> origin(10, -500, 5);
    for (std::size_t i = 0; i < 3; ++i) {
        PhysicalDeviceData device = project.getPhysicalDeviceData(numbers[i], false);
        device.left = float(left);
        device.right = float(right);
        device.top = float(top);
        device.bottom = float(bottom);
        device.pos_x = float(origin.x);
        device.pos_y = float(origin.y);
        device.pos_z = float(origin.z);
        // No rotation: a ray's direction in the projector's frame is also its direction in the
        // world, which keeps the formula below short.
        device.heading = device.pitch = device.bank = 0;
        project.setPhysicalDeviceData(numbers[i], device);
    }
    installWarps();
    const auto tanDeg = [](double d) { return std::tan(d * M_PI / 180.0); };
    for (bool textures : { false, true }) {
        SCOPED_TRACE(textures);
        auto e = exporter(Exporter::ModeProjectionMapping);
        e->setStitchSplits(false);
        e->setPixelMapping(textures);
        ASSERT_TRUE(e->run(&project));
        const QJsonArray list = readVWF(path)["records"].toArray();
        ASSERT_EQ(list.size(), 3);
        int hits = 0, misses = 0, nearHits = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const ProjectorData p = record(i);
            const QJsonObject r = list[int(i)].toObject();
            EXPECT_EQ(r["flags"].toInt() & 0x40, textures ? 0 : 0x40);
            for (int j = 0; j < p.res_y; ++j)
                for (int k = 0; k < p.res_x; ++k) {
                    // The centre of pixel (k, j) in 0 .. 1, sent through the projector's warp to
                    // its place in the ideal image. For a width of 6 the first centre is 0.5 / 6.
                    const Eigen::Vector3d g
                        = warps[i]->H * Eigen::Vector3d((k + 0.5) / p.res_x, (j + 0.5) / p.res_y, 1.0);
                    const double u = g.x() / g.z(), v = g.y() / g.z();
                    // Runs from -tan(left) at u = 0 to tan(right) at u = 1. v counts downwards, so
                    // v = 0 gives tan(top) and v = 1 gives -tan(bottom). The depth of the
                    // direction is 1.
                    const Avec3<double> d(u * (tanDeg(right) + tanDeg(left)) - tanDeg(left), 1.0,
                        tanDeg(top) - v * (tanDeg(top) + tanDeg(bottom)));
                    const QJsonArray got = entry(r, j * p.res_x + k);
                    bool hit = false;
                    // The nearer screen is tried first and the loop ends at the first hit, which
                    // is how the nearest screen wins. The order of this list therefore matters.
                    for (const auto& [distance, halfW, halfH] :
                        { std::make_tuple(600.0, 60.0, 60.0), std::make_tuple(1000.0, 400.0, 300.0) }) {
                        // With a depth of 1 per step, t is the plain distance in y: 600 + 500 =
                        // 1100 for the near screen and 1000 + 500 = 1500 for the far one.
                        const double t = (distance - origin.y) / d.y;
                        const double x = origin.x + t * d.x, z = origin.z + t * d.z;
                        if (std::abs(x) > halfW || std::abs(z) > halfH)
                            continue;
                        hit = true;
                        nearHits += distance == 600.0;
                        if (textures) {
                            EXPECT_NEAR(got[0].toDouble(), (x + halfW) / (2 * halfW), 1e-6);
                            // Texture rows count from the top, so the upper edge z = halfH gives 0
                            // and the lower edge z = -halfH gives 1.
                            EXPECT_NEAR(got[1].toDouble(), 1.0 - (z + halfH) / (2 * halfH), 1e-6);
                            EXPECT_EQ(got[2].toDouble(), 1.0);
                            EXPECT_EQ(got[3].toDouble(), 0.0);
                        } else {
                            EXPECT_NEAR(got[0].toDouble(), x, 1e-3);
                            EXPECT_NEAR(got[1].toDouble(), z, 1e-3);
                            EXPECT_EQ(got[2].toDouble(), -distance);
                            EXPECT_EQ(got[3].toDouble(), 1.0);
                        }
                        break;
                    }
                    if (!hit) {
                        EXPECT_EQ(got, floats({ 0, 0, 0, 0 })) << k << ',' << j;
                    }
                    hits += hit;
                    misses += !hit;
                }
        }
        // Shows that the checks above took every path: hits, misses, and hits on the near screen.
        // If the scene changed so that one of them never occurs, that part would pass unseen.
        EXPECT_GT(hits, 0);
        EXPECT_GT(misses, 0);
        EXPECT_GT(nearHits, 0);
    }
}

// The shading word per switch, and the masks asked of the generators in each mode.
TEST_F(VWFExportTest, ShadingSwitchesAndGenerators)
{
    // One bit of the word per switch: blending off clears 0x01, clipping 0x02, uniformity 0x20.
    // With all three off, 0xFFFF becomes 0xFFDC. The last two strings are the generators expected
    // for the mode.
    const struct
    {
        int mode;
        bool blending, clipping, uniformity;
        int word;
        const char *blend, *black;
    } cases[] = {
        { Exporter::Mode2D, true, true, true, 0xFFFF, "2d", "black" },
        { Exporter::Mode2D, false, false, false, 0xFFDC, "2d", "black" },
        { Exporter::Mode3D, false, true, true, 0xFFFE, "3d", "black" },
        { Exporter::ModeProjectionMapping, true, false, true, 0xFFFD, "pm", "black pm" },
        { Exporter::ModeProjectionMapping, true, true, false, 0xFFDF, "pm", "black pm" },
    };
    for (std::size_t i = 0; i < 3; ++i)
        storeMeasuredPairs(
            *project.database, record(i).num, pixelLattice(record(i).res_x, record(i).res_y, 4, 3), onPlane);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto e = exporter(c.mode);
        e->setStitchSplits(false);
        e->setBlending(c.blending);
        e->setClipping(c.clipping);
        e->setUniformity(c.uniformity);
        calls.clear();
        ASSERT_TRUE(e->run(&project));
        // Three projectors with a blend and a black-level call each, in that order. The call for
        // projector i stands at 2 * i and its black level directly after it.
        ASSERT_EQ(calls.size(), 6u);
        for (std::size_t i = 0; i < 3; ++i) {
            const ProjectorData p = record(i);
            EXPECT_EQ(calls[2 * i].kind, c.blend);
            EXPECT_EQ(calls[2 * i].flags, c.word);
            EXPECT_EQ(calls[2 * i + 1].kind, c.black);
            // The masks must be asked for in the projector's own resolution, since the images are
            // stored pixel by pixel without scaling.
            for (const MaskCall& call : { calls[2 * i], calls[2 * i + 1] }) {
                EXPECT_EQ(call.projector, p.num);
                EXPECT_EQ(call.width, p.res_x);
                EXPECT_EQ(call.height, p.res_y);
            }
        }
    }
}

// The records of split outputs at full HD, the layout of a merged record checked at every entry.
TEST_F(VWFExportTest, SplitOutputsMergedAndApart)
{
    for (std::size_t i = 0; i < 2; ++i) {
        ProjectorData p = record(i);
        p.res_x = 1920;
        p.res_y = 1080;
        project.updateProjectorData(p);
    }
    // Content x = u / 2 + 0.5 i: the two halves side by side.
    std::vector<std::shared_ptr<AffineWarp>> halves;
    for (std::size_t i = 0; i < 2; ++i) {
        halves.push_back(std::make_shared<AffineWarp>(0.5, 0.5 * double(i), 1.0, 0.0));
        installWarpChains(project, numbers[i], halves.back(), halves.back());
    }
    // Constant masks, so the blend bytes do not vary and an all-zero black level is at hand. The
    // scale differs between merged and separate records for exactly that input.
    blendMask = [](int, int w, int h) { return cv::Mat(h, w, CV_32FC3, cv::Scalar::all(1.0)); };
    blackMask = [](int, int w, int h) { return cv::Mat(h, w, CV_32FC3, cv::Scalar::all(0.0)); };
    for (bool merge : { true, false }) {
        SCOPED_TRACE(merge);
        auto e = exporter(Exporter::Mode2D);
        e->setStitchSplits(merge);
        for (std::size_t i = 0; i < 2; ++i)
            setChannel(*e, i, [i](VWFChannelInfo& c) {
                c.splitColumns = 2;
                c.splitColumn = int(i);
            });
        // The third projector would also sit on monitor 0, with another size and split, and the
        // run would be refused.
        setChannel(*e, 2, [](VWFChannelInfo& c) { c.enabled = false; });
        ASSERT_TRUE(e->run(&project));
        const QJsonObject file = readVWF(path, false);
        const QJsonArray list = file["records"].toArray();
        const QByteArray bytes = fileBytes();
        ASSERT_EQ(list.size(), merge ? 1 : 2);
        if (merge) {
            const QJsonObject r = list[0].toObject();
            // No 0x02 here: a merged record is an ordinary wide one and carries no split fields.
            // The separate records below have 0x22.
            EXPECT_EQ(r["flags"].toInt(), 0x20);
            EXPECT_EQ(r["width"].toInt(), 3840);
            EXPECT_EQ(r["height"].toInt(), 1080);
            EXPECT_EQ(r["warpBytes"].toInt(), 3840 * 1080 * 16);
            EXPECT_EQ(r["splitCell"].toArray(), floats({ 0, 0, 0, 0 }));
            // Merged records use the fixed scale 0.125 even though the mask is zero everywhere,
            // while separate records take the mask's maximum, here 0.
            EXPECT_EQ(r["blackScale"].toDouble(), 0.125);
            // Every entry is its half's function: the second channel fills the right half.
            const char* warp = bytes.constData() + r["warpAt"].toInt();
            // Mismatches are counted and checked once. The table has 3840 * 1080 = 4147200
            // entries, far too many for one expectation each.
            int wrong = 0;
            for (int j = 0; j < 1080; ++j)
                for (int col = 0; col < 3840; ++col) {
                    // Column 1920 is the first of the second half: half = 1 and k = 0, so its x is
                    // 0.5. Each half runs over its full range 0 .. 1 by itself, hence the division
                    // by 1919.
                    const int half = col / 1920, k = col % 1920;
                    const float expected[4] = { f32(0.5 * (k / 1919.0) + 0.5 * half), f32(j / 1079.0), 1, 0 };
                    wrong += std::memcmp(warp + (std::size_t(j) * 3840 + col) * 16, expected, 16) != 0;
                }
            EXPECT_EQ(wrong, 0);
        } else {
            for (int i = 0; i < 2; ++i) {
                const QJsonObject r = list[i].toObject();
                EXPECT_EQ(r["flags"].toInt(), 0x22);
                EXPECT_EQ(r["width"].toInt(), 1920);
                EXPECT_EQ(r["height"].toInt(), 1080);
                // Row, column, number of rows and number of columns of the cell. The size after it
                // is that of the whole picture, 2 * 1920 by 1080, not of the cell.
                EXPECT_EQ(r["splitCell"].toArray(), floats({ 0, double(i), 1, 2 }));
                EXPECT_EQ(r["splitSize"].toArray(), floats({ 3840, 1080 }));
                std::uint32_t marker;
                // The header of 6040 bytes stands directly before the warp, so the field at offset
                // 84 is found by going back from there. It is copied out with memcpy because its
                // place in the buffer need not be aligned.
                std::memcpy(&marker, bytes.constData() + r["warpAt"].toInt() - 6040 + 84, 4);
                EXPECT_EQ(marker, 0x40000000u);
                EXPECT_EQ(r["blackScale"].toDouble(), 0.0) << "an all-zero black level";
            }
        }
    }
}

// Every blend and black-level byte recomputed from the masks by Python, drawing from the C library's
// generator after the same seed, in the export's order.
TEST_F(VWFExportTest, DitheredBytesFollowTheSeededGenerator)
{
    for (bool merge : { false, true }) {
        SCOPED_TRACE(merge);
        auto e = exporter(Exporter::Mode2D);
        e->setStitchSplits(merge);
        // Channels 0 and 1 share monitor 0 as two columns; channel 2 has monitor 1 alone.
        for (std::size_t i = 0; i < 3; ++i)
            setChannel(*e, i, [i](VWFChannelInfo& c) {
                // On monitor 0 the two columns become one record of 12 x 4 when merged. Channel 2
                // keeps a record of its own with 5 x 3 pixels in both runs.
                c.hMonitor = i == 2 ? 1 : 0;
                c.splitColumns = i == 2 ? 1 : 2;
                c.splitColumn = i == 2 ? 0 : int(i);
            });
        // Has to be the last thing before the run: a random number drawn in between would shift
        // all later ones and with them the expected bytes.
        DitherNoise::seed(kSeed);
        ASSERT_TRUE(e->run(&project));
        QJsonArray draws;
        for (std::size_t i = 0; i < 3; ++i) {
            const ProjectorData p = record(i);
            // Merged, channels 0 and 1 both go into record 0 and channel 2 into record 1. Channel
            // 1 starts at column 6 of rows 12 wide, so its pixel in row 1, column 2 has the index
            // 1 * 12 + 6 + 2 = 20.
            const int recordIndex = merge ? (i == 2 ? 1 : 0) : int(i);
            const int stride = merge && i < 2 ? 2 * p.res_x : p.res_x;
            const int left = merge && i == 1 ? p.res_x : 0;
            for (int image = 0; image < 2; ++image) {
                QJsonArray values;
                for (int j = 0; j < p.res_y; ++j)
                    for (int k = 0; k < p.res_x; ++k)
                        for (int c = 0; c < 3; ++c)
                            values.append(
                                double(image == 0 ? blendValue(p.num, j, k, c) : blackValue(p.num, j, k, c)));
                // Describes one image of one channel, listed in the order in which the export
                // draws: by channel, blend before black level, then row by row.
                draws.append(QJsonObject { { "record", recordIndex }, { "image", image }, { "left", left },
                    { "stride", stride }, { "width", p.res_x }, { "height", p.res_y },
                    { "values", values } });
            }
        }
        const QString specFile = QDir(folder).filePath("draws.json");
        {
            QFile out(specFile);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(
                QJsonDocument(QJsonObject { { "seed", kSeed }, { "stitched", merge }, { "draws", draws } })
                    .toJson(QJsonDocument::Compact));
        }
        // The script repeats the dithering. Each value takes one random number r in 0 .. 999 and
        // is rounded up if its fraction times 1000 is greater than r, then cut to 0 .. 255. Within
        // a pixel the third channel draws first and the first channel last, although the reader
        // gives them in the order 0, 1, 2. Black levels are stretched by 255 / scale before that.
        const QString out = runVWFCheck(R"(
import ctypes, ctypes.util, json, math, struct, sys
import vwfread
vwf = vwfread.read(open(sys.argv[1], 'rb').read())
spec = json.load(open(sys.argv[2]))
libc = ctypes.CDLL(ctypes.util.find_library('c'))
libc.srand(spec['seed'])
def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]
def D(x):
    r = libc.rand() % 1000
    f = math.floor(x)
    return int(min(max(f + 1 if (x - f) * 1000 > r else f, 0), 255))
checked, wrong, scales, filled = 0, [], [], set()
for d in spec['draws']:
    rec = vwf['records'][d['record']]
    pixels = rec['images'][d['image']]['pixels']
    values = d['values']
    if d['image'] == 0:
        scaled = lambda c: f32(255.0 * c)
    else:
        s = 0.125 if spec['stitched'] else max(values)
        scales.append([rec['blackScale'], s])
        factor = 255.0 / s if s > 0 else 255.0
        scaled = lambda c: factor * c
    for j in range(d['height']):
        for k in range(d['width']):
            at = (j * d['width'] + k) * 3
            b = [D(scaled(values[at + 2])), D(scaled(values[at + 1])), D(scaled(values[at]))]
            index = j * d['stride'] + d['left'] + k
            row, col = index // rec['width'], index % rec['width']
            filled.add((d['record'], d['image'], row, col))
            got = pixels[row][3 * col:3 * col + 3]
            checked += 1
            if got != [b[2], b[1], b[0]]:
                wrong.append([d['record'], d['image'], row, col, got, b])
total = sum(r['width'] * r['height'] * len(r['images']) for r in vwf['records'])
print(json.dumps({'checked': checked, 'wrong': wrong[:5], 'count': len(wrong), 'scales': scales,
                  'cells': len(filled), 'total': total}))
)",
            { path, specFile });
        const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
        // Both images of all channels: 2 * (24 + 24 + 15) = 126 pixels, whether merged or not.
        EXPECT_EQ(result["checked"].toInt(), 2 * (6 * 4 * 2 + 5 * 3));
        EXPECT_EQ(result["count"].toInt(), 0) << out.toStdString();
        // Counts different positions. Equal numbers mean that no pixel was left out and that the
        // two halves of the merged record do not overlap.
        EXPECT_EQ(result["cells"].toInt(), result["total"].toInt()) << "every pixel of every image written";
        for (const QJsonValue& s : result["scales"].toArray())
            EXPECT_EQ(s.toArray()[0].toDouble(), s.toArray()[1].toDouble());
    }
}

// Records are written as soon as their channels are in: a merged record whose last channel comes after
// another record's still leads the file. The bytes are those of the export that held every record
// until one write (its SHA-256 and size, taken from that export with the same seed).
TEST_F(VWFExportTest, FileBytesAsWhenEveryRecordWasHeld)
{
    // Takes the size of the others, since channel 2 is to share a merged record with channel 0 and
    // cells of one record must have the same resolution.
    ProjectorData third = record(2);
    third.res_x = 6;
    third.res_y = 4;
    project.updateProjectorData(third);
    const struct
    {
        // The separate run has one record more: 20092 - 13912 = 6180 bytes, of which 6040 are its
        // header. Any change to the format, the warp values, the pattern formulas or the order of
        // random numbers changes the hashes.
        int mode;
        bool merge;
        int size;
        const char* sha256;
    } cases[] = {
        { Exporter::Mode2D, true, 13912, "4cdf77e7d20932699537304362a7c8b2ca5c9043b22d41fe03ebaef3a3496094" },
        { Exporter::Mode2D, false, 20092,
            "b8e1ca49f1ab82bbaa478467e9a8d1e6045820e6c352efeeb2f39abe3f6534fc" },
        { Exporter::ModeProjectionMapping, true, 13912,
            "808b81d19038e8a0c8eddfc911317a086dd0ddec1c6b6cbb34af17a39e09147c" },
    };
    planeScreen(project.mappings[0], 1000, 5000, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.merge);
        auto e = exporter(c.mode);
        e->setStitchSplits(c.merge);
        // Monitor 0 takes channels 0 and 2 as two columns; channel 1 has monitor 1 alone.
        for (std::size_t i = 0; i < 3; ++i)
            setChannel(*e, i, [i](VWFChannelInfo& info) {
                // Channel 1 completes its record while monitor 0 still waits for channel 2. The
                // file must nevertheless start with the record of monitor 0.
                info.hMonitor = i == 1 ? 1 : 0;
                info.splitColumns = i == 1 ? 1 : 2;
                info.splitColumn = i == 2 ? 1 : 0;
            });
        DitherNoise::seed(kSeed);
        ASSERT_TRUE(e->run(&project));
        const QByteArray bytes = fileBytes();
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
            std::string(c.sha256));
        // The folder holds the finished file and nothing else, so no intermediate file may remain
        // next to it.
        EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList { "show.vwf" });
    }
}

// The dithering runs beside the warp on a pool of two or more threads: the file stays the one a single
// thread writes, warp then masks, with split and merged records.
TEST_F(VWFExportTest, FileBytesOnAnyThreadCount)
{
    ProjectorData third = record(2);
    third.res_x = 6;
    third.res_y = 4;
    project.updateProjectorData(third);
    planeScreen(project.mappings[0], 1000, 5000, 5000);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is kept here and put back after every
    // run.
    const int saved = pool->maxThreadCount();
    for (int mode : { Exporter::Mode2D, Exporter::ModeProjectionMapping })
        for (bool merge : { false, true }) {
            SCOPED_TRACE(testing::Message() << mode << " " << merge);
            QByteArray files[2];
            for (int threads : { 1, 4 }) {
                pool->setMaxThreadCount(threads);
                auto e = exporter(mode);
                e->setStitchSplits(merge);
                for (std::size_t i = 0; i < 3; ++i)
                    setChannel(*e, i, [i](VWFChannelInfo& info) {
                        info.hMonitor = i == 1 ? 1 : 0;
                        info.splitColumns = i == 1 ? 1 : 2;
                        info.splitColumn = i == 2 ? 1 : 0;
                    });
                DitherNoise::seed(kSeed);
                const bool done = e->run(&project);
                // Put back before the assertion, which leaves the test at once on failure; the
                // tests after this one would otherwise run with the wrong thread count.
                pool->setMaxThreadCount(saved);
                ASSERT_TRUE(done);
                files[threads > 1] = fileBytes();
            }
            // Two failed reads would both be empty and therefore equal, so one of them is checked
            // for content first.
            EXPECT_FALSE(files[0].isEmpty());
            EXPECT_TRUE(files[0] == files[1]);
        }
}

// The black-level scale: the largest value (0.25 maps to 255), 0.125 for stitched splits (anything
// at or above 0.125 is 255), and 0 for an all-zero mask, whose bytes stay 0; mask 0 and 1 give 0 and 255.
TEST_F(VWFExportTest, BlackLevelScaleAndFixedEnds)
{
    // The left w / 2 columns are 1 and the rest is 0. For the projector 5 pixels wide that is two
    // columns of 1 and three of 0.
    blendMask = [](int, int w, int h) {
        cv::Mat m(h, w, CV_32FC3, cv::Scalar::all(0.0));
        m.colRange(0, w / 2).setTo(cv::Scalar::all(1.0));
        return m;
    };
    // A `byte` of -1 means that the value is not fixed because it is dithered. `peak` is the byte
    // of the first pixel, the one set to 0.25.
    const struct
    {
        bool merge;
        float value; // the whole black-level mask, one pixel 0.25
        float scale;
        int byte, peak;
    } cases[] = { { false, 0.0625f, 0.25f, -1, 255 }, { true, 0.125f, 0.125f, 255, 255 },
        { true, 0.2f, 0.125f, 255, 255 }, { false, 0.0f, 0.0f, 0, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Holds a reference to the current case, which is fine as long as the runs happen inside
        // this round of the loop; the next round replaces the function.
        blackMask = [&c](int, int w, int h) {
            cv::Mat m(h, w, CV_32FC3, cv::Scalar::all(double(c.value)));
            // The single bright pixel decides the scale of separate records. It is left out for
            // the value 0, so that case has a mask of nothing but zeros.
            if (c.value > 0)
                m.at<cv::Vec3f>(0, 0) = cv::Vec3f(0.25f, 0.25f, 0.25f);
            return m;
        };
        auto e = exporter(Exporter::Mode2D);
        e->setStitchSplits(c.merge);
        // One monitor per channel: even with merging on, each channel keeps its own record and
        // three records are read in every case.
        for (std::size_t i = 0; i < 3; ++i)
            setChannel(*e, i, [i](VWFChannelInfo& ch) { ch.hMonitor = int(i); });
        ASSERT_TRUE(e->run(&project));
        const QJsonArray list = readVWF(path)["records"].toArray();
        ASSERT_EQ(list.size(), 3);
        int low = 0, high = 0;
        for (const QJsonValue& value : list) {
            const QJsonObject r = value.toObject();
            EXPECT_EQ(r["blackScale"].toDouble(), double(c.scale));
            const QJsonArray images = r["images"].toArray();
            const QJsonArray blend = images[0].toObject()["pixels"].toArray();
            const QJsonArray black = images[1].toObject()["pixels"].toArray();
            const int w = r["width"].toInt();
            for (int j = 0; j < blend.size(); ++j)
                for (int x = 0; x < 3 * w; ++x) {
                    // 0 and 255 have no fraction, so dithering cannot move them and every random
                    // number gives the same byte.
                    EXPECT_EQ(blend[j].toArray()[x].toInt(), x / 3 < w / 2 ? 255 : 0);
                    const int b = black[j].toArray()[x].toInt();
                    if (j == 0 && x < 3)
                        EXPECT_EQ(b, c.peak);
                    else if (c.byte >= 0)
                        EXPECT_EQ(b, c.byte);
                    else {
                        EXPECT_TRUE(b == 63 || b == 64) << b; // 0.0625 x 1020 = 63.75
                        (b == 63 ? low : high) += 1;
                    }
                }
        }
        if (c.byte < 0) {
            // No seed is set here, so only the majority is compared. The three records hold 3 *
            // (63 - 3) = 180 such bytes, and with a fraction of 0.75 about 135 of them should be
            // 64.
            EXPECT_GT(high, low) << "rounds up three times in four";
        }
    }
}

// ---- refusals ---------------------------------------------------------------------------------------

// A channel that cannot be placed, a missing warp function or a mode without export: false, a warning
// naming the projector, and the old file untouched.
TEST_F(VWFExportTest, RefusedChannelsKeepTheOldFile)
{
    // `edit` changes the channel table before the run. `warning` is a part of the expected text,
    // and the projector named in it is given by its index, not its number.
    struct Case
    {
        const char* name;
        int mode;
        bool merge;
        std::function<void(std::vector<VWFChannelInfo>&)> edit;
        int projector; // index of the projector the warning names; -1: none
        QString warning;
    };
    // Three columns on monitor 0. The settings agree with each other, and it is the third
    // projector's 5 x 3 pixels that do not match the 6 x 4 of the first two.
    const auto merged = [](std::vector<VWFChannelInfo>& c) {
        for (VWFChannelInfo& info : c)
            info.hMonitor = 0;
        c[0].splitColumns = c[1].splitColumns = c[2].splitColumns = 3;
        c[1].splitColumn = 1;
        c[2].splitColumn = 2;
    };
    // The second number is the mapping mode: 1 is 2D and 4 is projection mapping. Cases without
    // merging show that a channel's cell is checked for separate records as well.
    const Case cases[] = {
        { "another resolution", 1, true, merged, 2, "does not fit the record of monitor 0" },
        { "another split", 1, true,
            [&](std::vector<VWFChannelInfo>& c) {
                merged(c);
                c[2].splitColumns = 4;
                c[2].splitColumn = 3;
            },
            2, "does not fit the record of monitor 0" },
        { "column outside", 1, true,
            [](std::vector<VWFChannelInfo>& c) {
                c[1].splitColumns = 2;
                c[1].splitColumn = 2;
            },
            1, "lies outside its split" },
        { "row below 0", 1, false,
            [](std::vector<VWFChannelInfo>& c) {
                c[0].splitRows = 2;
                c[0].splitRow = -1;
            },
            0, "lies outside its split" },
        { "no rows", 1, false, [](std::vector<VWFChannelInfo>& c) { c[2].splitRows = 0; }, 2,
            "holds no cell" },
        { "no columns", 4, true, [](std::vector<VWFChannelInfo>& c) { c[1].splitColumns = -1; }, 1,
            "holds no cell" },
        { "cell taken", 1, true, [](std::vector<VWFChannelInfo>& c) { c[2].hMonitor = 1; }, 1,
            QStringLiteral("cell row 0, column 0 of monitor 0 is taken by projector %1").arg(numbers[0]) },
        { "no 2D warp", 1, false, [](std::vector<VWFChannelInfo>&) {}, 1,
            "has no warp function from projector to image" },
        { "no PM warp", 4, false, [](std::vector<VWFChannelInfo>&) {}, 1,
            "has no warp function from projector to ideal image" },
        { "project factory's mode", 0, true, [](std::vector<VWFChannelInfo>&) {}, -1, "not in mode 0" },
        { "reserved mode", 8, true, [](std::vector<VWFChannelInfo>&) {}, -1, "not in mode 8" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, "old file");
        auto e = exporter(c.mode);
        e->setStitchSplits(c.merge);
        std::vector<VWFChannelInfo> channels = e->getChannelInfos();
        c.edit(channels);
        e->setChannelInfos(channels);
        // The name of the case decides whether the warp is dropped: it must start with "no " and
        // end with "warp". "no rows" and "no columns" do not match, and renaming a case can change
        // what it tests.
        const bool noWarp
            = QString::fromLatin1(c.name).startsWith("no ") && QString::fromLatin1(c.name).endsWith("warp");
        if (noWarp)
            dropWarpChains(project, numbers[1]);
        MessageCatcher catcher;
        EXPECT_FALSE(e->run(&project));
        // Puts the dropped chains back before anything is checked, because the following cases
        // need all warps.
        installWarps();
        EXPECT_EQ(fileBytes(), QByteArray("old file"));
        int ours = 0;
        // One refusal gives one warning in the exporter's category. Messages of other categories
        // are not counted.
        for (const CaughtMessage& m : catcher.caught())
            ours += m.category == "sorel.exporters";
        EXPECT_EQ(ours, 1) << catcher.messages().join('\n').toStdString();
        EXPECT_TRUE(catcher.contains("sorel.exporters", c.warning))
            << catcher.messages().join('\n').toStdString();
        if (c.projector >= 0) {
            EXPECT_TRUE(
                catcher.contains(QStringLiteral("Projector %1 (").arg(numbers[std::size_t(c.projector)])));
        }
    }
}

// A file that is not written is no success: a warning, false.
TEST_F(VWFExportTest, UnwrittenFileIsAFailure)
{
    auto e = exporter(Exporter::Mode2D);
    e->setStitchSplits(false);
    // A folder where the file should go.
    ASSERT_TRUE(QDir().mkpath(path));
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(
        catcher.contains("sorel.exporters", QStringLiteral("Could not write the VWF file %1").arg(path)));
    QDir(path).removeRecursively();

    // Every channel disabled: nothing to write.
    std::vector<VWFChannelInfo> channels = e->getChannelInfos();
    // All entries are switched off, and the blocking folder is gone by now, so an empty selection
    // is the only reason left for the run to fail.
    for (VWFChannelInfo& c : channels)
        c.enabled = false;
    e->setChannelInfos(channels);
    // Forgets the messages of the first run, so the text found next belongs to the run without
    // channels.
    catcher.clear();
    EXPECT_FALSE(e->run(&project));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(catcher.contains("sorel.exporters", "No enabled channel"));

    // A disabled channel has no record.
    channels[1].enabled = true;
    // The same list with entry 1 switched on. A single record named after projector 1 shows that
    // the others are skipped and leave no gap.
    e->setChannelInfos(channels);
    ASSERT_TRUE(e->run(&project));
    const QJsonArray list = readVWF(path)["records"].toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject()["name"].toString(), "P1");
}

// ---- the editor -------------------------------------------------------------------------------------

// The editor's widgets by their object names, as the form names them.
struct VWFForm
{
    // A name that the form does not have gives a null pointer. Tests therefore assert complete()
    // before they touch a member. The widgets stay the property of the editor.
    explicit VWFForm(QWidget* editor)
        : le_export(editor->findChild<QLineEdit*>("le_export"))
        , pb_export(editor->findChild<QPushButton*>("pb_export"))
        , cb_blending(editor->findChild<QCheckBox*>("cb_blending"))
        , cb_clipping(editor->findChild<QCheckBox*>("cb_clipping"))
        , cb_uniformity(editor->findChild<QCheckBox*>("cb_uniformity"))
        , cb_blc(editor->findChild<QCheckBox*>("cb_blc"))
        , cb_mergeSplits(editor->findChild<QCheckBox*>("cb_mergeSplits"))
        , cb_pixelMapping(editor->findChild<QCheckBox*>("cb_pixelMapping"))
        , tw_channels(editor->findChild<QTableWidget*>("tw_channels"))
    {
    }
    bool complete() const
    {
        return le_export && pb_export && cb_blending && cb_clipping && cb_uniformity && cb_blc
            && cb_mergeSplits && cb_pixelMapping && tw_channels;
    }

    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox *cb_blending, *cb_clipping, *cb_uniformity, *cb_blc, *cb_mergeSplits, *cb_pixelMapping;
    QTableWidget* tw_channels;
};

using editorclicks::clickCheck;
using editorclicks::tick;
using editorclicks::typeIntoCell;

// Inherits projectors, warps and replaced generators, so the same fixture can test the form alone
// and the export started from a dialog.
class VWFEditorTest : public VWFExportTest
{
protected:
    // The exporter as the project holds it after reading its pipeline: its changes mark the project
    // modified and go into the saved pipeline.
    VWFExporter* pipelineExporter()
    {
        // The factory's mode is set before the pipeline is read, because the exporter is created
        // during the reading. The type name in the XML selects which exporter that is.
        project.exporterFactory->mode = Exporter::Mode2D;
        qtXmlSettings settings;
        settings.CreateDocument("project", "1");
        QDomElement pipeline = settings.document.createElement("pipeline");
        QDomElement entry = settings.document.createElement("exporter");
        entry.setAttribute("typeName", "ViosoVWF");
        pipeline.appendChild(entry);
        settings.current.appendChild(pipeline);
        project.readPipelineFromXML(settings);
        EXPECT_EQ(project.pipeline.size(), 1u);
        // The pipeline keeps the exporter, so the pointer is only lent. An empty pipeline or an
        // exporter of another type gives null, which the caller must assert.
        return project.pipeline.empty() ? nullptr : qobject_cast<VWFExporter*>(project.pipeline[0].exporter);
    }

    // The exporter's element of the saved pipeline.
    QDomElement savedElement(qtXmlSettings& settings)
    {
        // Builds a new document and has the project write its pipeline into it. If an element is
        // missing, the chained lookup ends in a null element instead of failing.
        settings.CreateDocument("project", "1");
        project.writePipelineToXML(settings);
        return settings.root.firstChildElement("pipeline").firstChildElement("exporter");
    }
};

TEST_F(VWFEditorTest, FormTableAndEveryEdit)
{
    VWFExporter* exporter = pipelineExporter();
    ASSERT_NE(exporter, nullptr);
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    ASSERT_NE(qobject_cast<VWFEditor*>(widget.get()), nullptr);
    EXPECT_EQ(widget->objectName(), "VWFEditor");
    EXPECT_EQ(widget->windowTitle(), "Form");
    EXPECT_EQ(widget->size(), QSize(347, 304));
    VWFForm ui(widget.get());
    ASSERT_TRUE(ui.complete());
    QStringList headers;
    // The header texts fix the column numbers used in the rest of the test, for example 4 for the
    // split columns and 8 for the enabled box.
    for (int c = 0; c < ui.tw_channels->columnCount(); ++c)
        headers << ui.tw_channels->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers,
        (QStringList { "Host Name", "Offset X", "Offset Y", "Monitor", "Split Columns", "Split Rows",
            "Split Column", "Split Row", "Enabled" }));
    ASSERT_EQ(ui.tw_channels->rowCount(), 3);
    EXPECT_EQ(ui.tw_channels->columnWidth(1), 50);
    EXPECT_EQ(ui.tw_channels->item(0, 0)->text(), "localhost");
    EXPECT_EQ(ui.tw_channels->item(1, 4)->text(), "1");
    EXPECT_EQ(ui.tw_channels->item(2, 8)->flags(),
        Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(ui.tw_channels->item(2, 8)->checkState(), Qt::Checked);
    widget->show();

    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    QSignalSpy cells(ui.tw_channels, &QTableWidget::cellChanged);
    project.setModified(false);

    // A switch alone: one change for it, one for the table that every store ends with.
    tick(ui.cb_clipping);
    // Only one box was clicked. The second signal comes from storing the table, which happens with
    // every store even when its content is the same.
    EXPECT_FALSE(exporter->isClippingEnabled());
    EXPECT_FALSE(ui.cb_clipping->isChecked());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(cells.count(), 0) << "refilling the table emits no cell change";

    // Edits waiting in other widgets, the table included, go in with the one that signals.
    ui.cb_blending->setChecked(false);
    // Setting text from code does not count as finished editing, so this value waits in its widget
    // until another one triggers a store.
    ui.le_export->setText("/waiting/show.vwf");
    {
        // Changing an item emits cellChanged, which would store the table at once. Blocked, the
        // new text waits like the two edits above.
        const QSignalBlocker quiet(ui.tw_channels);
        ui.tw_channels->item(1, 0)->setText("render-9");
    }
    tick(ui.cb_pixelMapping);
    EXPECT_TRUE(exporter->isPixelMappingEnabled());
    EXPECT_FALSE(exporter->isBlendingEnabled());
    EXPECT_EQ(exporter->getExportPath(), "/waiting/show.vwf");
    EXPECT_EQ(exporter->getChannelInfos()[1].hostName, "render-9");
    for (QCheckBox* box : { ui.cb_uniformity, ui.cb_blc, ui.cb_mergeSplits })
        tick(box);
    EXPECT_FALSE(exporter->isUniformityEnabled() || exporter->isBlackLevelAdjustEnabled()
        || exporter->isStitchSplitsEnabled());

    // Typed file name on Return.
    ui.le_export->setFocus();
    ui.le_export->selectAll();
    QTest::keyClicks(ui.le_export, "/typed/show.vwf");
    project.setModified(false);
    QTest::keyClick(ui.le_export, Qt::Key_Return);
    EXPECT_EQ(exporter->getExportPath(), "/typed/show.vwf");
    EXPECT_TRUE(project.isModified());

    // Cells typed as a user does; not a number stores 0 and shows it.
    typeIntoCell(ui.tw_channels, 0, 1, "abc");
    // The table is filled again after the store, so the cell shows the number that was kept and
    // not the text that was typed.
    EXPECT_EQ(exporter->getChannelInfos()[0].output_x, 0);
    EXPECT_EQ(ui.tw_channels->item(0, 1)->text(), "0");
    // Ties each column to the field it must change. The table lists columns before rows, so a
    // mix-up of the two is easy to make; 3 and 2 in row 0 would show it.
    const struct
    {
        int row, column;
        const char* typed;
        int VWFChannelInfo::*field;
        int expected;
    } typed[] = { { 1, 1, "1920", &VWFChannelInfo::output_x, 1920 },
        { 1, 2, "-40", &VWFChannelInfo::output_y, -40 }, { 2, 3, "2", &VWFChannelInfo::hMonitor, 2 },
        { 0, 4, "3", &VWFChannelInfo::splitColumns, 3 }, { 0, 5, "2", &VWFChannelInfo::splitRows, 2 },
        { 0, 6, "1", &VWFChannelInfo::splitColumn, 1 }, { 0, 7, "1", &VWFChannelInfo::splitRow, 1 } };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.typed);
        typeIntoCell(ui.tw_channels, t.row, t.column, t.typed);
        EXPECT_EQ(exporter->getChannelInfos()[std::size_t(t.row)].*t.field, t.expected);
    }
    typeIntoCell(ui.tw_channels, 2, 0, "wall.local");
    EXPECT_EQ(exporter->getChannelInfos()[2].hostName, "wall.local");

    // Unticking "Enabled" of row 2 disables entry 2 and nothing else.
    const std::vector<VWFChannelInfo> before = exporter->getChannelInfos();
    project.setModified(false);
    clickCheck(ui.tw_channels, 2, 8);
    // The whole list is compared with the state before the click, so a change in any other entry
    // or field would also be found.
    std::vector<VWFChannelInfo> expected = before;
    expected[2].enabled = false;
    EXPECT_TRUE(exporter->getChannelInfos() == expected);
    EXPECT_EQ(ui.tw_channels->item(2, 8)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(project.isModified());

    // The saved project holds the edits; the black levels the form does not show are kept.
    exporter->setBlackDark(0.05f);
    const std::size_t changes = std::size_t(changed.count());
    // Setting the same value again must not signal, and the count taken just before stays as it
    // is.
    exporter->setBlackDark(0.05f);
    EXPECT_EQ(std::size_t(changed.count()), changes);
    EXPECT_EQ(exporter->getBlackDark(), 0.05f);
    qtXmlSettings saved;
    const QDomElement element = savedElement(saved);
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(element.attribute("typeName"), "ViosoVWF");
    EXPECT_EQ(element.firstChildElement("export_path").text(), "/typed/show.vwf");
    EXPECT_EQ(element.firstChildElement("pixelMapping").text(), "1");
    EXPECT_EQ(element.firstChildElement("clipping").text(), "0");
    EXPECT_EQ(element.firstChildElement("blackDark").text(), "0.05");
    const QDomElement second = element.firstChildElement("channelInfos")
                                   .firstChildElement("channel")
                                   .nextSiblingElement("channel");
    // The values typed into row 1 and the box unticked in row 2 must be in the saved channels, in
    // the order of the table rows.
    EXPECT_EQ(second.attribute("output_x"), "1920");
    EXPECT_EQ(second.attribute("hostName"), "render-9");
    EXPECT_EQ(second.nextSiblingElement("channel").attribute("enabled"), "0");
}

// The button asks for a file through UserPrompt, so the test can answer without a real file
// dialog. The first request gets no file name, the second one does.
TEST_F(VWFEditorTest, SaveChooserThroughThePrompt)
{
    VWFExporter* exporter = pipelineExporter();
    ASSERT_NE(exporter, nullptr);
    exporter->setExportPath("/start/show.vwf");
    VWFEditor editor(exporter, nullptr);
    VWFForm ui(&editor);
    ASSERT_TRUE(ui.complete());
    ChooserAnswers chooser;
    std::vector<UserPrompt::FileRequest>& asked = chooser.asked;
    QString& answer = chooser.answer;
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    project.setModified(false);

    QTest::mouseClick(ui.pb_export, Qt::LeftButton);
    // Checks what the user would be offered. The current path goes in as the starting point, file
    // name included.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Save);
    EXPECT_EQ(asked[0].caption, "Save As");
    EXPECT_EQ(asked[0].folder, "/start/show.vwf");
    EXPECT_EQ(asked[0].filter, "Vioso VWF (*.vwf)");
    EXPECT_EQ(exporter->getExportPath(), "/start/show.vwf");
    EXPECT_EQ(ui.le_export->text(), "/start/show.vwf");
    // A request that ends without a file name changes nothing: path, text, signals and modified
    // flag stay as they were.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    // With an answer, the same click changes the exporter, the line edit and the saved project
    // together.
    answer = "/chosen/wall.vwf";
    QTest::mouseClick(ui.pb_export, Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), "/chosen/wall.vwf");
    EXPECT_EQ(ui.le_export->text(), "/chosen/wall.vwf");
    EXPECT_TRUE(project.isModified());
    qtXmlSettings saved;
    EXPECT_EQ(savedElement(saved).firstChildElement("export_path").text(), "/chosen/wall.vwf");
}

TEST_F(VWFEditorTest, ExportDialogOkWritesAndCancelWritesNothing)
{
    auto e = exporter(Exporter::Mode2D);
    e->setStitchSplits(false);
    const QString other = QDir(folder).filePath("elsewhere/wall.vwf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(other).path()));
    // Selects the export dialog among the modal dialogs that may open, so the actions below are
    // not carried out on another one.
    const auto exportDialog = [](QDialog& d) { return qobject_cast<ExportDialog*>(&d) != nullptr; };
    const auto press = [](QDialog& dialog, QDialogButtonBox::StandardButton button) {
        dialog.findChild<QDialogButtonBox*>()->button(button)->click();
    };

    // Cancel: the typed file name stays, nothing is written.
    const auto edit = [&](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("le_export");
        // The dialog must be closed here too. It is modal, and leaving it open would keep
        // runWithDialog() from returning.
        if (!edit) {
            ADD_FAILURE() << "no VWF editor in the dialog";
            dialog.reject();
            return;
        }
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, other);
        QTest::keyClick(edit, Qt::Key_Return);
        press(dialog, QDialogButtonBox::Cancel);
    };
    // Return has stored the new path in the exporter before Cancel is pressed. Cancel skips the
    // run but does not undo that.
    EXPECT_TRUE(withModalDialog([&] { e->runWithDialog(&project); }, edit, exportDialog));
    EXPECT_EQ(e->getExportPath(), other);
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(path));

    // Nothing is typed this time. The file goes to the name left by the cancelled dialog, and the
    // fixture's first path stays unused.
    EXPECT_TRUE(withModalDialog([&] { e->runWithDialog(&project); },
        [&](QDialog& dialog) { press(dialog, QDialogButtonBox::Ok); }, exportDialog));
    EXPECT_EQ(readVWF(other)["records"].toArray().size(), 3);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
