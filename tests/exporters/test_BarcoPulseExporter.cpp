/*
 * Checks the Pulse exporter from its settings down to the bytes on the wire. PulseTest covers the
 * unit table and the XML settings, PulseExport runs exports into a folder and reads Warping.xml,
 * alpha.png and beta.png back, and PulseDevice adds loopback command and HTTP peers for direct
 * upload. Expected values come from independent readers where possible: Python's XML, JSON and
 * form parsers, Pillow and libc's random generator. The exporter writes the files, uploads them
 * and then switches them on, so a failure in one step must stop the later steps for that file
 * while the other files go on.
 */
#include "exporters/warpunits/BarcoPulseExporter.h"

#include "core/blending/DitherNoise.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/PulseFixture.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegExp>
#include <QSignalSpy>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

using amath::Avec2;

namespace {

// Values of the X and Y lines of a Warping.xml as xml.etree reads them, with the range attributes.
struct GeometryRead
{
    QString xRange, yRange;
    std::vector<double> x, y;
};

// Python prints one line per axis, the range attribute first and the values after it. If it does
// not print exactly two lines the result stays empty, and the callers' checks for 1089 values then
// fail instead of reading past the end.
GeometryRead readGeometry(const QString& path)
{
    const QString script = QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                          "d = ET.parse(sys.argv[1]).getroot().find('GeometryDefinition')\n"
                                          "for tag in ('X-FlatParameters', 'Y-FlatParameters'):\n"
                                          "    e = d.find(tag)\n"
                                          "    print(e.get('range'), ' '.join(e.text.split()))\n");
    // Starts at -1 so that an interpreter that could not be run does not pass for success.
    int exit = -1;
    QString errors;
    const QStringList lines = runPython(script, { path }, &exit, &errors).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(exit, 0) << errors.toStdString();
    GeometryRead read;
    if (lines.size() != 2)
        return read;
    for (int k = 0; k < 2; ++k) {
        // The first field is the range, and taking it off leaves just the numbers to convert. The
        // ternaries pick the X members for the first line and the Y members for the second.
        QStringList fields = lines[k].split(' ');
        (k == 0 ? read.xRange : read.yRange) = fields.takeFirst();
        for (const QString& f : fields)
            (k == 0 ? read.x : read.y).push_back(f.toDouble());
    }
    return read;
}

// Pillow's view of a PNG file ("I;16" for 16-bit grey; older Pillow versions say "I") with its size,
// and the header's bit depth and colour type.
QString pillowMode(const QString& path)
{
    int exit = -1;
    QString errors;
    // The header fields are read from the raw file because Pillow's mode does not tell them apart.
    // In a PNG, 8 signature bytes, 8 bytes of chunk length and type, and 8 bytes of width and
    // height come first, which puts the bit depth at offset 24 and the colour type at 25. A 16-bit
    // grey image of 1280 x 800 gives "I;16 1280 800 16 0".
    const QString out = runPython(
        QStringLiteral("import sys, struct\nfrom PIL import Image\n"
                       "im = Image.open(sys.argv[1])\n"
                       "mode = 'I;16' if im.mode in ('I', 'I;16') else im.mode\n"
                       "depth, kind = struct.unpack('>BB', open(sys.argv[1], 'rb').read()[24:26])\n"
                       "print(mode, im.size[0], im.size[1], depth, kind)\n"),
        { path }, &exit, &errors);
    EXPECT_EQ(exit, 0) << errors.toStdString();
    return out.trimmed();
}

class PulseExport : public PulseTest
{
protected:
    void SetUp() override
    {
        PulseTest::SetUp();
        exporter = std::make_unique<BarcoPulseExporter>(nullptr, &project, Exporter::Mode3D);
        exporter->setExportPath(exportDir);
    }
    // Selects which kinds of file a run produces: Warping.xml, alpha.png and beta.png in the order
    // of the arguments. Blending, clipping and uniformity are separate switches within the shading
    // and stay as they were.
    void only(bool warping, bool shading, bool bla)
    {
        exporter->setWarpingEnabled(warping);
        exporter->setShadingEnabled(shading);
        exporter->setBLAEnabled(bla);
    }
    // Looks a unit up by projector number, not by table row: projector 5 sits in row 2. The
    // reference points into the exporter's own table, so writing to it changes the next run. An
    // unknown number throws, which fails the test at once.
    BarcoPulseExporter::WUInfo& unit(int num)
    {
        for (auto& u : *exporter->getWarpUnitInfos())
            if (u.num == num)
                return u;
        throw std::logic_error("no unit");
    }
    std::unique_ptr<BarcoPulseExporter> exporter;
};

} // namespace

TEST_F(PulseTest, TableFollowsTheProjectorsAndTakesPulseAddressesOnly)
{
    ProjectorData second = project.getProjectorDataByNum(2);
    second.type = "Barco_Pulse";
    second.ip = "10.0.0.6";
    project.updateProjectorData(second);
    ProjectorData first = project.getProjectorDataByNum(0);
    first.ip = "10.0.0.5";
    project.updateProjectorData(first);
    BarcoPulseExporter exporter(nullptr, &project, Exporter::Mode3D);
    // A reference to the live table, not a copy, so the checks after databaseChanged see the
    // updated rows.
    const auto& table = *exporter.getWarpUnitInfos();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].ip, "10.0.0.5");
    EXPECT_EQ(table[1].ip, "192.168.0.0") << "the type is compared exactly";
    EXPECT_EQ(table[2].num, 5);
    for (const auto& entry : table) {
        EXPECT_TRUE(entry.upload);
        EXPECT_FALSE(entry.outputRect.active || entry.inputRect.active || entry.override_export_resolution);
        EXPECT_EQ(entry.inputRect.right, 1.0);
        EXPECT_EQ(entry.outputRect.bottom, 1.0);
    }
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    // The projectors are the same as before, so the table stays as it is and no settingsChanged
    // goes out.
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 0);
    (*exporter.getWarpUnitInfos())[0].ip = QStringLiteral("10.1.1.1");
    addProjector(7, 800, 600, "barco_pulse");
    // The new projector is added at the end. The address typed into row 0 survives, although the
    // project still says 10.0.0.5.
    emit project.databaseChanged();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].ip, "10.1.1.1") << "existing units keep their settings";
    EXPECT_EQ(table[3].num, 7);
    EXPECT_EQ(spy.count(), 1);
}

// Builds the exporter by its type name through the factory, which also has to pass the mapping
// mode on. These defaults are what a new export starts with; the defaults for reading a document
// with absent keys are tested separately.
TEST_F(PulseTest, DefaultsAndFactory)
{
    ExporterFactory factory(&project, nullptr, Exporter::Mode2D, 255);
    std::unique_ptr<Exporter> created(factory.getExporter(QStringLiteral("BarcoPulse")));
    auto* exporter = dynamic_cast<BarcoPulseExporter*>(created.get());
    ASSERT_TRUE(exporter);
    EXPECT_EQ(exporter->mode, Exporter::Mode2D);
    EXPECT_EQ(exporter->getDisplayName(), "Barco Pulse");
    EXPECT_EQ(exporter->supportedMappingModes(), 3);
    EXPECT_EQ(exporter->getPulseVersion(), 1);
    EXPECT_TRUE(exporter->isWarpingEnabled() && exporter->isShadingEnabled() && exporter->isBlendingEnabled()
        && exporter->isClippingEnabled() && exporter->isUniformityEnabled() && exporter->isBLAEnabled());
    EXPECT_FALSE(exporter->isLetterboxingEnabled() || exporter->isDirectUploadEnabled());
    EXPECT_TRUE(exporter->getUploadSuffix().isEmpty());
    EXPECT_EQ(exporter->getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_EQ(exporter->commandTimeout(), 3000);
    EXPECT_EQ(exporter->commandPort, 9090);
    EXPECT_EQ(exporter->httpPort, 80);
    EXPECT_EQ(exporter->waits.connect, 30000);
    EXPECT_EQ(exporter->waits.transfer, 30000);
}

TEST_F(PulseTest, SettingsRoundTripAndReadDefaults)
{
    BarcoPulseExporter exporter(nullptr, &project, Exporter::Mode3D);
    exporter.setExportPath(QStringLiteral("/tmp/out"));
    exporter.setPulseVersion(2);
    exporter.setClippingEnabled(false);
    exporter.setDirectUploadEnabled(true);
    exporter.setUploadSuffix(QStringLiteral("P1"));
    // Row 1 is projector 2. It gets a value other than the default in each field, so a field lost
    // in writing or reading shows up.
    auto& u = (*exporter.getWarpUnitInfos())[1];
    u.ip = QStringLiteral("10.0.0.9");
    u.upload = false;
    u.override_export_resolution = true;
    u.res_x = 1920;
    u.res_y = 1200;
    u.outputRect = { true, 0.25, 0.75, 0.1, 0.9 };
    // The last edge has more digits than the file keeps: it is written as 0.333333, and the reread
    // exporter is compared with that shortened value.
    u.inputRect = { true, 0.5, 1.0, 0.0, 0.3333333333 };

    qtXmlSettings doc;
    doc.CreateDocument(QStringLiteral("exporter"), QStringLiteral("1"));
    exporter.writeToXML(doc);
    const QString file = QDir(parent).filePath(QStringLiteral("settings.xml"));
    ASSERT_TRUE(doc.saveFile(file, false));

    // The layout as another reader sees it: key order, attributes, rectangles.
    int exit = -1;
    QString errors;
    // The tags and their texts are printed in document order, so a changed key order fails. The
    // attributes of a unit are sorted first, because their order carries no meaning in XML.
    const QString layout = runPython(
        QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                       "r = ET.parse(sys.argv[1]).getroot()\n"
                       "print(' '.join(c.tag for c in r))\n"
                       "print(' '.join((c.text or '') for c in r if c.tag != 'wus'))\n"
                       "w = r.find('wus').findall('wu')[1]\n"
                       "print(' '.join(k + '=' + w.get(k) for k in sorted(w.keys())))\n"
                       "for c in w:\n"
                       "    print(c.tag, c.get('active'), ' '.join(e.tag + '=' + e.text for e in c))\n"),
        { file }, &exit, &errors);
    ASSERT_EQ(exit, 0) << errors.toStdString();
    EXPECT_EQ(layout.split('\n', Qt::SkipEmptyParts),
        QStringList(
            { "export_path pulseVersion warping shading blending clipping uniformity bla directUpload "
              "letterboxing upload_suffix wus",
                "/tmp/out 2 1 1 1 0 1 1 1 0 P1",
                "ip=10.0.0.9 num=2 override_export_resolution=1 res_x=1920 res_y=1200 upload=0",
                "inputRect 1 left=0.5 right=1 top=0 bottom=0.333333",
                "outputRect 1 left=0.25 right=0.75 top=0.1 bottom=0.9" }));

    BarcoPulseExporter reread(nullptr, &project, Exporter::Mode3D);
    ASSERT_TRUE(doc.loadFile(file, false));
    // A second exporter is read into, so that what it holds afterwards can only come from its
    // constructor or the file.
    reread.readFromXML(doc);
    EXPECT_EQ(reread.getExportPath(), "/tmp/out");
    EXPECT_EQ(reread.getPulseVersion(), 2);
    EXPECT_FALSE(reread.isClippingEnabled());
    EXPECT_TRUE(reread.isDirectUploadEnabled());
    EXPECT_EQ(reread.getUploadSuffix(), "P1");
    ASSERT_EQ(reread.getWarpUnitInfos()->size(), 3u);
    const auto& r = (*reread.getWarpUnitInfos())[1];
    EXPECT_EQ(r.ip, "10.0.0.9");
    EXPECT_FALSE(r.upload);
    EXPECT_TRUE(r.override_export_resolution && r.outputRect.active && r.inputRect.active);
    EXPECT_EQ(r.res_x, 1920);
    EXPECT_DOUBLE_EQ(r.outputRect.left, 0.25);
    EXPECT_DOUBLE_EQ(r.inputRect.bottom, 0.333333);

    // Missing keys take the reading defaults, which differ from the constructor's for the folder.
    setDocument(doc,
        QStringLiteral(
            "<e><pulseVersion>0.9</pulseVersion><warping>2</warping><wus>"
            "<wu ip=\"1.2.3.4\" num=\"5\"><outputRect active=\"1\"><left>0.5</left></outputRect></wu>"
            "<wu/></wus></e>"));
    // The same exporter is read into again, so values from the first document must not survive.
    // The path goes from /tmp/out to empty, version 0.9 becomes 0 and a warping value of 2 counts
    // as on. Edges that are not given take the full range: the output rectangle has left 0.5 and
    // right 1.0. The empty unit element becomes projector 0 with the default address and upload
    // on.
    reread.readFromXML(doc);
    EXPECT_TRUE(reread.getExportPath().isEmpty());
    EXPECT_TRUE(reread.getUploadSuffix().isEmpty());
    EXPECT_EQ(reread.getPulseVersion(), 0);
    EXPECT_TRUE(reread.isWarpingEnabled() && reread.isShadingEnabled() && reread.isBLAEnabled());
    EXPECT_FALSE(reread.isDirectUploadEnabled() || reread.isLetterboxingEnabled());
    ASSERT_EQ(reread.getWarpUnitInfos()->size(), 2u) << "reading does not fit the table to the projectors";
    const auto& a = (*reread.getWarpUnitInfos())[0];
    const auto& b = (*reread.getWarpUnitInfos())[1];
    EXPECT_EQ(a.num, 5);
    EXPECT_TRUE(a.outputRect.active);
    EXPECT_EQ(a.outputRect.left, 0.5);
    EXPECT_EQ(a.outputRect.right, 1.0);
    EXPECT_FALSE(a.inputRect.active);
    EXPECT_EQ(b.ip, "192.168.0.0");
    EXPECT_TRUE(b.upload);
    EXPECT_EQ(b.num, 0);
}

TEST_F(PulseExport, WarpingXmlValues)
{
    only(true, false, false);
    struct Case
    {
        const char* name;
        int mode;
        bool letterboxing;
        BarcoPulseExporter::Rect output, input;
        int projector;
        // The expected X and Y offsets of a grid point (x, y).
        std::function<Avec2<double>(double, double)> offset;
        std::shared_ptr<LinearWarp> function = nullptr; // in place of the projector's own
    };
    const BarcoPulseExporter::Rect off;
    const auto& affine = forward(5);
    // A 4:3 image on a 1.6 panel fills 1.3333 / 1.6 = 0.8333 of the width. The shift of 0.01 is
    // applied in the wider sampling rectangle and then squeezed, leaving about 0.00833. The
    // expected values repeat the float arithmetic and widen afterwards, so that rounding
    // differences do not enter the comparison.
    const Case cases[] = {
        { "identity", Exporter::Mode3D, false, off, off, 0,
            [](double, double) { return Avec2<double>(0, 0); } },
        { "shift", Exporter::Mode3D, false, off, off, 2,
            [](double, double) { return Avec2<double>(0.01, 0); } },
        { "affine", Exporter::Mode3D, false, off, off, 5,
            [&](double x, double y) {
                return affine.perform_ptn(Avec2<double>(x, y)) - Avec2<double>(x, y);
            } },
        { "2D identity", Exporter::Mode2D, false, off, off, 0,
            [](double, double) { return Avec2<double>(0, 0); } },
        { "2D shift", Exporter::Mode2D, false, off, off, 2,
            [](double, double) { return Avec2<double>(0.01, 0); } },
        // The letterbox samples a wider rectangle and squeezes the result back: the shift shrinks.
        { "2D letterbox 4:3", Exporter::Mode2D, true, off, off, 2,
            [](double, double) { return Avec2<double>(0.01 * double(float(1024.0f / 768.0f) / 1.6f), 0); } },
        { "3D letterbox 4:3", Exporter::Mode3D, true, off, off, 2,
            [](double, double) { return Avec2<double>(0.01 * double(float(1024.0f / 768.0f) / 1.6f), 0); } },
        // A warp that undoes the sampling rectangle: the output placement alone, 4:3 centred on 1.6.
        { "letterbox placement", Exporter::Mode3D, true, off, off, 2,
            [](double x, double) {
                // With s = 0.8333 the image starts at (1 - s) / 2 = 0.0833. The left edge
                // therefore moves by +0.0833, the centre by 0 and the right edge by -0.0833.
                const double s = double(float(1024.0f / 768.0f) / 1.6f);
                return Avec2<double>((1 - s) / 2 + s * x - x, 0);
            },
            std::make_shared<LinearWarp>(double(float(1024.0f / 768.0f) / 1.6f), 0,
                0.5 - 0.5 * double(float(1024.0f / 768.0f) / 1.6f), 0, 1, 0) },
        { "output 0..0.5", Exporter::Mode3D, false, { true, 0, 0.5, 0, 1 }, off, 0,
            [](double x, double) { return Avec2<double>(-x / 2, 0); } },
        { "input 0.5..1", Exporter::Mode3D, false, off, { true, 0.5, 1, 0, 1 }, 0,
            [](double x, double) { return Avec2<double>(x - (0.5 + x / 2), 0); } },
    };
    // The two rectangle cases work in opposite directions. Output 0..0.5 places x at x / 2, so the
    // right edge has offset -0.5. Input 0.5..1 subtracts the position inside the rectangle from x,
    // so the left edge has -0.5 and the right edge 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mapping mode is a constructor argument, so each case needs an exporter of its own.
        BarcoPulseExporter e(nullptr, &project, c.mode);
        e.setExportPath(exportDir);
        e.setShadingEnabled(false);
        e.setBLAEnabled(false);
        e.setLetterboxingEnabled(c.letterboxing);
        for (auto& u : *e.getWarpUnitInfos())
            if (u.num == c.projector) {
                u.outputRect = c.output;
                u.inputRect = c.input;
            }
        if (c.function)
            project.transformationsCamToProj[c.projector] = c.function;
        ASSERT_TRUE(e.run(&project));
        // The project is shared by the cases, so the projector's own warp goes back before the
        // next one runs.
        project.transformationsCamToProj[c.projector] = forwards[c.projector];
        const GeometryRead read = readGeometry(fileOf(c.projector, "Warping.xml"));
        EXPECT_EQ(read.xRange, "1");
        EXPECT_EQ(read.yRange, "1");
        // The grid has 33 points each way, 32 steps from edge to edge, hence 33 x 33 = 1089 values
        // per axis.
        ASSERT_EQ(read.x.size(), 1089u);
        ASSERT_EQ(read.y.size(), 1089u);
        for (int r = 0; r < 33; ++r)
            for (int k = 0; k < 33; ++k) {
                // Values are stored row by row from the top: index 34 is row 1, column 1, the
                // point (0.03125, 0.03125). The tolerance allows for the six decimals in the file.
                const Avec2<double> expected = c.offset(k / 32.0, r / 32.0);
                ASSERT_NEAR(read.x[size_t(r * 33 + k)], expected.x, 1e-6 + 1e-12) << r << "," << k;
                ASSERT_NEAR(read.y[size_t(r * 33 + k)], expected.y, 1e-6 + 1e-12) << r << "," << k;
            }
    }
}

TEST_F(PulseExport, WarpingXmlLinesAreFixedInAnyLocale)
{
    only(true, false, false);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to. Both locales are restored before the first ASSERT, since a failing one leaves the
    // test and would pass the German locale on to the tests after it.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    exporter->setLetterboxingEnabled(true);
    const bool ok = exporter->run(&project);
    std::setlocale(LC_NUMERIC, numeric.c_str());
    QLocale::setDefault(before);
    ASSERT_TRUE(ok);

    // Projector 5's affine warp gives offsets of both signs.
    const QStringList lines = fileLines(fileOf(5, "Warping.xml"));
    // Three opening lines, one line each for X and Y, and the five closing lines compared below.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    EXPECT_EQ(lines[1], "<GeometryFile>");
    EXPECT_EQ(lines[2], "  <GeometryDefinition>");
    EXPECT_EQ(lines.mid(5),
        QStringList({ "    <TDRmode>1</TDRmode>", "    <TDRvalue>0</TDRvalue>",
            "    <Sharpness>0</Sharpness>", "  </GeometryDefinition>", "</GeometryFile>" }));
    EXPECT_TRUE(fileBytes(fileOf(5, "Warping.xml")).endsWith("</GeometryFile>\n"));
    // An optional minus, digits, a point and exactly six decimals. A decimal comma, an exponent or
    // a grouping mark would fail the match.
    const QRegExp number(QStringLiteral("-?[0-9]+\\.[0-9]{6}"));
    int negative = 0;
    for (const char* tag : { "X-FlatParameters", "Y-FlatParameters" }) {
        SCOPED_TRACE(tag);
        const QString open = QStringLiteral("    <%1 range=\"1\">").arg(tag);
        // Every value is followed by a blank, then the closing tag's four.
        const QString close = QStringLiteral(" ") + QStringLiteral("    </%1>").arg(tag);
        const QString line = lines[tag[0] == 'X' ? 3 : 4];
        ASSERT_TRUE(line.startsWith(open)) << line.left(40).toStdString();
        ASSERT_TRUE(line.endsWith(close)) << line.right(40).toStdString();
        // Cuts off the opening tag and everything from the last blank on, so that splitting gives
        // no empty entry at the end.
        const QStringList values = line.mid(open.size(), line.size() - open.size() - close.size()).split(' ');
        ASSERT_EQ(values.size(), 1089);
        for (const QString& v : values) {
            ASSERT_TRUE(number.exactMatch(v)) << v.toStdString();
            negative += v.startsWith('-');
        }
    }
    // Proves that minus signs really occurred; without one, the pattern's handling of negative
    // values would go unchecked.
    EXPECT_GT(negative, 0);
}

TEST_F(PulseExport, ImageSizesAndMargins)
{
    struct Case
    {
        const char* name;
        int version;
        bool letterboxing;
        BarcoPulseExporter::Rect output;
        bool override;
        int projector;
        // raster is the size of the PNG file, image the part of it that the blend generators are
        // asked to draw. They differ when letterboxing or an output rectangle leaves margins.
        cv::Size raster, image;
    };
    const BarcoPulseExporter::Rect off;
    // The sizes follow from the 1280 x 800 panel. A 16:9 image keeps the width and gets 1280 x 9 /
    // 16 = 720 rows. A 4:3 image keeps the height and gets 800 x 4 / 3 = 1066.67, cut to 1066
    // columns. An output rectangle from 0.25 to 0.75 leaves 640 columns, and when it is active the
    // letterbox no longer limits the height.
    const Case cases[] = {
        { "native", 1, false, off, false, 0, { 1280, 800 }, { 1280, 800 } },
        { "legacy", 0, false, off, false, 2, { 1280, 800 }, { 1280, 800 } },
        { "F80 4k", 2, false, off, false, 0, { 1358, 800 }, { 1358, 800 } },
        { "override", 1, false, off, true, 5, { 1920, 1200 }, { 1920, 1200 } },
        { "letterbox 16:9", 1, true, off, false, 0, { 1280, 800 }, { 1280, 720 } },
        { "letterbox 4:3", 1, true, off, false, 2, { 1280, 800 }, { 1066, 800 } },
        { "letterbox equal", 1, true, off, false, 5, { 1280, 800 }, { 1280, 800 } },
        { "output rectangle", 1, false, { true, 0.25, 0.75, 0, 1 }, false, 5, { 1280, 800 }, { 640, 800 } },
        { "output over letterbox", 1, true, { true, 0.25, 0.75, 0, 1 }, false, 0, { 1280, 800 },
            { 640, 800 } },
    };
    only(false, true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        exporter->setPulseVersion(c.version);
        exporter->setLetterboxingEnabled(c.letterboxing);
        auto& u = unit(c.projector);
        u.outputRect = c.output;
        u.override_export_resolution = c.override;
        u.res_x = 1920;
        u.res_y = 1200;
        ASSERT_TRUE(exporter->run(&project));
        // Clears the rectangle and the override before the next case. The number has to be put
        // back at once, because unit() finds the entry by it.
        u = BarcoPulseExporter::WUInfo();
        u.num = c.projector;
        bool generated = false;
        for (const GeneratorCall& call : calls)
            if (call.projector == c.projector) {
                EXPECT_EQ(cv::Size(call.width, call.height), c.image) << call.kind;
                generated = true;
            }
        // Without this check a projector for which no generator ran would pass the size comparison
        // above unnoticed.
        EXPECT_TRUE(generated);
        for (const char* name : { "alpha.png", "beta.png" }) {
            SCOPED_TRACE(name);
            const QString path = fileOf(c.projector, name);
            const cv::Mat read = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
            ASSERT_EQ(read.type(), CV_16UC1);
            ASSERT_EQ(read.size(), c.raster);
            EXPECT_EQ(
                pillowMode(path), QStringLiteral("I;16 %1 %2 16 0").arg(c.raster.width).arg(c.raster.height));
            // The image lies in the middle; the margins are black.
            const cv::Rect inner((c.raster.width - c.image.width) / 2, (c.raster.height - c.image.height) / 2,
                c.image.width, c.image.height);
            // The alpha mask is 1.0 and the beta mask 0.25, and 0.25 x 65535 = 16383.75 rounds up
            // to 16384.
            const int value = std::string(name) == "alpha.png" ? 65535 : 16384; // 0.25 x 65535 rounded
            EXPECT_EQ(cv::countNonZero(read(inner) != value), 0);
            // The pixels inside are already known to equal value, so a sum of value times the
            // inner area leaves nothing for the margins.
            EXPECT_EQ(cv::sum(read)[0], double(value) * inner.area()) << "nothing outside the image";
        }
    }
    // 40 black rows above and below the 16:9 image; 107 columns either side of the 4:3 one.
    exporter->setLetterboxingEnabled(true);
    ASSERT_TRUE(exporter->run(&project));
    const cv::Mat wide = cv::imread(fileOf(0, "alpha.png").toStdString(), cv::IMREAD_UNCHANGED);
    // Rows 40 to 759 hold the 720 image rows, and the rows next to them must be black, so a shift
    // by one row fails.
    EXPECT_EQ(wide.at<ushort>(39, 640), 0);
    EXPECT_EQ(wide.at<ushort>(40, 640), 65535);
    EXPECT_EQ(wide.at<ushort>(759, 640), 65535);
    EXPECT_EQ(wide.at<ushort>(760, 640), 0);
    const cv::Mat narrow = cv::imread(fileOf(2, "alpha.png").toStdString(), cv::IMREAD_UNCHANGED);
    // (1280 - 1066) / 2 = 107 black columns on the left, so the image covers columns 107 to 1172.
    EXPECT_EQ(narrow.at<ushort>(400, 106), 0);
    EXPECT_EQ(narrow.at<ushort>(400, 107), 65535);
    EXPECT_EQ(narrow.at<ushort>(400, 1172), 65535);
    EXPECT_EQ(narrow.at<ushort>(400, 1173), 0);
}

TEST_F(PulseExport, AlphaDitherFollowsTheRuleAndSaturates)
{
    struct Case
    {
        float value;
        int low, high;
    };
    // Values outside 0 to 1 are clamped and NaN becomes 0. 1.0000001 times 65535 lies just above
    // 65535, where an unclamped step would wrap round to 0. 0.5 gives 32767.5, which may go to
    // either neighbour.
    const Case cases[]
        = { { 0.0f, 0, 0 }, { 1.0f, 65535, 65535 }, { 1.0000001f, 65535, 65535 }, { 1.5f, 65535, 65535 },
              { -0.2f, 0, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0, 0 }, { 0.5f, 32767, 32768 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const cv::Mat alpha
            = BarcoPulseExporter::ditheredAlpha(cv::Mat(20, 200, CV_32FC1, cv::Scalar(c.value)));
        ASSERT_EQ(alpha.type(), CV_16UC1);
        double low = 0, high = 0;
        cv::minMaxLoc(alpha, &low, &high);
        EXPECT_EQ(int(low), c.low);
        EXPECT_EQ(int(high), c.high);
        if (c.low != c.high) {
            const int ups = cv::countNonZero(alpha == c.high);
            // Of 4000 pixels about 2000 should go up. The standard deviation is about 32, so a
            // margin of 200 does not fail by chance.
            EXPECT_NEAR(ups, 2000, 200) << "about half round up";
        }
    }

    // The rule fed by libc's generator, computed independently in single precision; a whole value
    // (0 and 65535 among them) takes no number.
    cv::Mat ramp(4, 250, CV_32FC1);
    // Every seventh pixel is 1.0, a whole value after scaling. If one of them drew a random
    // number, the pixels after it would use the wrong numbers and the comparison with Python would
    // fail. The last two pixels, 998 / 997 and 999 / 997, exceed 1 and also test the clamping.
    for (int y = 0; y < ramp.rows; ++y)
        for (int x = 0; x < ramp.cols; ++x)
            ramp.at<float>(y, x) = (y * ramp.cols + x) % 7 == 0 ? 1.0f : float(y * ramp.cols + x) / 997.0f;
    DitherNoise::seed(7);
    const cv::Mat first = BarcoPulseExporter::ditheredAlpha(ramp);
    // Seeding again restarts the random sequence. Without it the second image would continue where
    // the first stopped.
    DitherNoise::seed(7);
    const cv::Mat second = BarcoPulseExporter::ditheredAlpha(ramp);
    EXPECT_EQ(cv::countNonZero(first != second), 0) << "a seed gives the same bytes twice";
    // The helper f rounds to single precision after the steps that the C++ side does in float;
    // plain Python doubles would give other fractions. The fraction is scaled to 0..1000 and
    // compared with rand() % 1000, so a fraction of 0.25 rounds up in about a quarter of the
    // draws. The test for fr > 0 comes first, so a whole value skips the call to rand.
    const QString script = QStringLiteral("import ctypes, struct, math\n"
                                          "f = lambda v: struct.unpack('f', struct.pack('f', v))[0]\n"
                                          "libc = ctypes.CDLL('libc.so.6')\n"
                                          "libc.srand(7)\n"
                                          "out = []\n"
                                          "for i in range(1000):\n"
                                          "    v = f((1.0 if i % 7 == 0 else f(f(i) / f(997.0))) * 65535.0)\n"
                                          "    w = math.floor(v)\n"
                                          "    fr = f((v - w) * 1000.0)\n"
                                          "    x = w + 1 if fr > 0 and fr > libc.rand() % 1000 else w\n"
                                          "    out.append(str(min(max(int(x), 0), 65535)))\n"
                                          "print(' '.join(out))\n");
    int exit = -1;
    QString errors;
    const QStringList expected = runPython(script, {}, &exit, &errors).trimmed().split(' ');
    ASSERT_EQ(exit, 0) << errors.toStdString();
    ASSERT_EQ(expected.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(int(first.at<ushort>(i / 250, i % 250)), expected[i].toInt()) << i;
}

// The image generators have to work at gamma 1, so the exporter changes the project's gamma around
// each image and sets it back. The recorded calls show what the generators saw; the project
// afterwards shows what was restored.
TEST_F(PulseExport, GeneratorsSeeLinearShadingAndTheProjectGetsItsOwnBack)
{
    only(false, true, true);
    exporter->setBlendingEnabled(false);
    exporter->setUniformityEnabled(false);
    QSignalSpy changed(&project, &SorelProject::settingsChanged);
    ASSERT_TRUE(exporter->run(&project));
    // Three projectors with one blend and one black-level image each.
    ASSERT_EQ(calls.size(), 6u);
    for (const GeneratorCall& call : calls) {
        SCOPED_TRACE(call.kind);
        EXPECT_EQ(call.gamma, 1.0);
        if (call.kind == 'b') {
            // The black level is converted to linear light with the project's own gamma: 0.05 to
            // the power 2.2 is about 0.00137. The blend images get the 0.05 as it is.
            EXPECT_DOUBLE_EQ(call.blackLevel, std::pow(0.05, 2.2));
        } else {
            EXPECT_EQ(call.kind, '3');
            EXPECT_EQ(call.blackLevel, 0.05);
            // With blending and uniformity off their bits, 1 and 32, are cleared from the flags,
            // leaving 0xFFDE.
            EXPECT_EQ(call.flags, 0xFFFF & ~1 & ~32);
        }
    }
    EXPECT_EQ(project.getGamma(), 2.2);
    EXPECT_EQ(project.getBlackLevel(), 0.05);
    // Per blend image gamma there and back; per black-level image gamma and black level there and back.
    EXPECT_EQ(changed.count(), 3 * 2 + 3 * 4);
    EXPECT_TRUE(project.isModified());

    // A generator that throws still gives the project its gamma back, and the next run starts.
    BlendGenerators throwing;
    throwing.projector3d = [](SorelProject&, int, int, int, int, bool) -> cv::Mat {
        throw std::runtime_error("generator failed");
    };
    {
        // The scope puts the throwing generator in place for this block alone, so the run after it
        // uses the recording ones again.
        BlendGenerators::Scope scope(throwing);
        EXPECT_THROW(exporter->run(&project), std::runtime_error);
    }
    EXPECT_EQ(project.getGamma(), 2.2);
    // Also shows that the exception did not leave the exporter marked as running, which would make
    // it refuse this run.
    EXPECT_TRUE(exporter->run(&project));

    // A project already at gamma 1 is left untouched.
    project.setGamma(1.0);
    changed.clear();
    calls.clear();
    ASSERT_TRUE(exporter->run(&project));
    EXPECT_EQ(changed.count(), 0);
    // At gamma 1 the conversion to linear light changes nothing, so 0.05 stays 0.05.
    EXPECT_EQ(calls.back().blackLevel, 0.05);
}

TEST_F(PulseExport, RealGeneratorsGiveAnImagePerProjector)
{
    // Takes the fixture's recording generators out, so the real ones run. Their pixel values are
    // not known here, and only type and size are checked.
    masks.reset();
    exporter->setWarpingEnabled(false);
    BarcoPulseExporter twoD(nullptr, &project, Exporter::Mode2D);
    // A folder of its own, so that images from the first exporter cannot pass for those of the
    // second.
    twoD.setExportPath(QDir(parent).filePath("two"));
    twoD.setWarpingEnabled(false);
    for (BarcoPulseExporter* e : { exporter.get(), &twoD }) {
        ASSERT_TRUE(e->run(&project));
        for (int num : kNumbers)
            for (const char* name : { "alpha.png", "beta.png" }) {
                const cv::Mat read = cv::imread(QDir(e->getExportPath())
                                                    .filePath(QStringLiteral("%1/%2").arg(num).arg(name))
                                                    .toStdString(),
                    cv::IMREAD_UNCHANGED);
                EXPECT_EQ(read.type(), CV_16UC1) << num << name;
                EXPECT_EQ(read.size(), cv::Size(1280, 800)) << num << name;
            }
    }
    EXPECT_EQ(project.getGamma(), 2.2);
}

// With nothing to do a run counts as successful and creates no folder, whether the outputs are
// switched off or the project has no projectors.
TEST_F(PulseExport, NothingToExport)
{
    only(false, false, false);
    EXPECT_TRUE(exporter->run(&project));
    for (int num : kNumbers)
        EXPECT_FALSE(QDir(folderOf(num)).exists()) << num;
    EXPECT_TRUE(calls.empty());

    SorelProject empty;
    BarcoPulseExporter none(nullptr, &empty, Exporter::Mode3D);
    none.setExportPath(exportDir + "/none");
    EXPECT_TRUE(none.run(&empty));
    EXPECT_FALSE(QDir(exportDir + "/none").exists());
}

TEST_F(PulseExport, MissingWarpFunctionLeavesThatProjectorOut)
{
    only(true, false, false);
    dropWarps(2);
    for (int mode : { int(Exporter::Mode3D), int(Exporter::Mode2D) }) {
        SCOPED_TRACE(mode);
        // Clears the files of the previous mode; an old Warping.xml of projector 0 or 5 would
        // otherwise make the checks below pass without being written.
        QDir(exportDir).removeRecursively();
        BarcoPulseExporter e(nullptr, &project, mode);
        e.setExportPath(exportDir);
        e.setShadingEnabled(false);
        e.setBLAEnabled(false);
        MessageCatcher messages;
        EXPECT_FALSE(e.run(&project));
        EXPECT_EQ(messages.count("Projector 2 has no warp function"), 1);
        EXPECT_TRUE(QFile::exists(fileOf(0, "Warping.xml")));
        EXPECT_FALSE(QFile::exists(fileOf(2, "Warping.xml")));
        EXPECT_TRUE(QFile::exists(fileOf(5, "Warping.xml")));
    }
}

TEST_F(PulseExport, UnwrittenFilesAndBadOutputRectangles)
{
    // A folder in the place of a file: that file fails, the others are written, the run reports it.
    QDir().mkpath(fileOf(2, "alpha.png"));
    {
        MessageCatcher messages;
        EXPECT_FALSE(exporter->run(&project));
        EXPECT_TRUE(messages.contains(fileOf(2, "alpha.png")));
        EXPECT_TRUE(QFile::exists(fileOf(2, "beta.png")));
        EXPECT_TRUE(QFile::exists(fileOf(0, "alpha.png")));
    }
    // An export folder that cannot be made: nothing of that projector lands anywhere else.
    QFile blocker(QDir(parent).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    exporter->setExportPath(QDir(parent).filePath("blocker/export"));
    {
        MessageCatcher messages;
        // The working directory is listed before and after, because a file name without its folder
        // would end up there.
        const QStringList before = QDir::current().entryList(QDir::Files);
        EXPECT_FALSE(exporter->run(&project));
        // One message per projector, although each of them has several files to write.
        EXPECT_EQ(messages.count("Could not create the folder"), 3);
        EXPECT_EQ(QDir::current().entryList(QDir::Files), before);
    }

    // An output rectangle that encloses nothing: one warning, the export as if it were off.
    exporter->setExportPath(exportDir);
    QDir(fileOf(2, "alpha.png")).removeRecursively();
    // Two ways to enclose nothing: the left edge at 0.6 lies right of the right edge at 0.4, or
    // top and bottom are both 0.5. The run still succeeds.
    for (const BarcoPulseExporter::Rect& bad : { BarcoPulseExporter::Rect { true, 0.6, 0.4, 0, 1 },
             BarcoPulseExporter::Rect { true, 0, 1, 0.5, 0.5 } }) {
        unit(5).outputRect = bad;
        calls.clear();
        MessageCatcher messages;
        EXPECT_TRUE(exporter->run(&project));
        // The rectangle matters for the warp file and for both images, yet the warning must come
        // once per run.
        EXPECT_EQ(messages.count("The output rectangle of projector 5 encloses nothing"), 1);
        for (const GeneratorCall& call : calls)
            if (call.projector == 5) {
                EXPECT_EQ(cv::Size(call.width, call.height), cv::Size(1280, 800));
            }
        const GeometryRead read = readGeometry(fileOf(5, "Warping.xml"));
        ASSERT_EQ(read.x.size(), 1089u);
        // The last value belongs to the grid point (1, 1). Its offset must be that of the plain
        // warp, which shows that the bad rectangle was left out of the geometry as well.
        const Avec2<double> corner = forward(5).perform_ptn(Avec2<double>(1, 1));
        EXPECT_NEAR(read.x.back(), corner.x - 1, 1e-6);
        EXPECT_NEAR(read.y.back(), corner.y - 1, 1e-6);
    }
}

namespace {

// The exporter pointed at loopback peers: a JSON-RPC command port and an HTTP upload port.
class PulseDevice : public PulseExport
{
protected:
    // The short waits matter for the peers that stay silent, since a run then waits once for each
    // request. The peers come last because they set the ports on the exporter.
    void SetUp() override
    {
        PulseExport::SetUp();
        for (auto& u : *exporter->getWarpUnitInfos())
            u.ip = QStringLiteral("127.0.0.1");
        exporter->waits = DeviceWaits { 2000, 2000, 300, 5000, 1000 };
        exporter->setDirectUploadEnabled(true);
        answerWith(TcpPeer::Mode::Answer);
        httpWith(200);
    }
    // Replaces the command peer, so the record of received requests starts empty. The new peer has
    // a port of its own, which is why the exporter is pointed at it again.
    void answerWith(
        TcpPeer::Mode mode, QByteArray answer = QByteArrayLiteral("{\"id\": 1, \"result\": true}\n"))
    {
        rpc = std::make_unique<TcpPeer>(mode, 0, answer);
        exporter->commandPort = rpc->port();
    }
    void httpWith(int status, int delayMs = 0)
    {
        http = std::make_unique<HttpPeer>(status, delayMs);
        exporter->httpPort = http->port();
    }
    std::unique_ptr<TcpPeer> rpc;
    std::unique_ptr<HttpPeer> http;
};

// The values are Python literals, since pythonBarcoRequests builds the expected text in Python: a
// string carries its own single quotes and true is written True. The file is selected first, and
// the warp as a whole is enabled last.
std::vector<ExpectedRequest> warpRequests(const QString& file)
{
    return { { "image.processing.warp.file.selected", "'" + file + "'" },
        { "image.processing.warp.file.enable", "True" }, { "image.processing.warp.enable", "True" } };
}

// Version 0 has a mode that must be set to FILE first and takes the file name as a plain string.
// From version 1 on the mode request is dropped and the name goes in a list of one.
std::vector<ExpectedRequest> blendRequests(int version, const QString& file)
{
    std::vector<ExpectedRequest> r;
    if (version == 0)
        r.push_back({ "image.processing.blend.mode", "'FILE'" });
    r.push_back({ "image.processing.blend.file.enable", "True" });
    r.push_back(
        { "image.processing.blend.file.selected", version < 1 ? "'" + file + "'" : "['" + file + "']" });
    return r;
}

// Version 0 sets the mode first, as for blending, but here the file name stays a plain string in
// all versions.
std::vector<ExpectedRequest> blackLevelRequests(int version, const QString& file)
{
    std::vector<ExpectedRequest> r;
    if (version == 0)
        r.push_back({ "image.processing.blacklevel.mode", "'FILE'" });
    r.push_back({ "image.processing.blacklevel.file.enable", "True" });
    r.push_back({ "image.processing.blacklevel.file.selected", "'" + file + "'" });
    return r;
}

// Every connection carried exactly one whole request.
void expectOneRequestPerConnection(const TcpPeer& peer, int count)
{
    // A count that does not match returns from this helper alone; the calling test goes on.
    // fromJson rejects text after the first object, so two requests on one connection would fail
    // the check.
    const std::vector<QByteArray> streams = peer.received();
    ASSERT_EQ(int(streams.size()), count);
    for (const QByteArray& s : streams) {
        EXPECT_TRUE(QJsonDocument::fromJson(s).isObject()) << s.toStdString();
        EXPECT_TRUE(s.endsWith("}\n"));
    }
}

} // namespace

TEST(PulseRequests, RequestTextIsPythonsIndentedJson)
{
    // Covers the kinds of value a request can carry here: a string, both booleans and a list of
    // one string. The text is compared byte for byte, indentation and key order included.
    const std::vector<ExpectedRequest> expected
        = { { "image.processing.warp.file.selected", "'Warping.xml'" },
              { "image.processing.warp.enable", "True" }, { "image.processing.blend.file.enable", "False" },
              { "image.processing.blend.file.selected", "['alpha_P1.png']" },
              { "image.processing.blend.mode", "'OFF'" } };
    const QByteArray ours
        = BarcoPulseExporter::deviceRequest("image.processing.warp.file.selected", "Warping.xml")
        + BarcoPulseExporter::deviceRequest("image.processing.warp.enable", true)
        + BarcoPulseExporter::deviceRequest("image.processing.blend.file.enable", false)
        + BarcoPulseExporter::deviceRequest(
            "image.processing.blend.file.selected", QJsonArray { "alpha_P1.png" })
        + BarcoPulseExporter::deviceRequest("image.processing.blend.mode", "OFF");
    EXPECT_EQ(ours, pythonBarcoRequests(expected));
    // The two outer braces, id, jsonrpc, method and the two lines of params make seven lines, and
    // the two entries inside params make nine. The last line ends in a newline too.
    EXPECT_EQ(BarcoPulseExporter::deviceRequest("a", "b").count('\n'), 9);
}

TEST_F(PulseDevice, SequencesPerVersionOneConnectionEach)
{
    const QString ip = QStringLiteral("127.0.0.1");
    struct Case
    {
        const char* name;
        std::function<void(BarcoPulseExporter&)> call;
        std::function<std::vector<ExpectedRequest>(int)> expected;
    };
    // The short names of Enable use the default file names and are compared exactly: "Warp" with a
    // capital sends nothing at all.
    const Case cases[] = {
        { "EnableWarp", [&](BarcoPulseExporter& e) { e.EnableWarp(ip, "W.xml"); },
            [](int) { return warpRequests("W.xml"); } },
        { "EnableBlend", [&](BarcoPulseExporter& e) { e.EnableBlend(ip, "a.png"); },
            [](int v) { return blendRequests(v, "a.png"); } },
        { "EnableBlacklevel", [&](BarcoPulseExporter& e) { e.EnableBlacklevel(ip, "b.png"); },
            [](int v) { return blackLevelRequests(v, "b.png"); } },
        { "Enable warp", [&](BarcoPulseExporter& e) { e.Enable(ip, "warp"); },
            [](int) { return warpRequests("Warping.xml"); } },
        { "Enable blend", [&](BarcoPulseExporter& e) { e.Enable(ip, "blend"); },
            [](int v) { return blendRequests(v, "alpha.png"); } },
        { "Enable blacklevel", [&](BarcoPulseExporter& e) { e.Enable(ip, "blacklevel"); },
            [](int v) { return blackLevelRequests(v, "beta.png"); } },
        { "Enable Warp", [&](BarcoPulseExporter& e) { e.Enable(ip, "Warp"); },
            [](int) { return std::vector<ExpectedRequest>(); } },
        { "Enable other", [&](BarcoPulseExporter& e) { e.Enable(ip, "shading"); },
            [](int) { return std::vector<ExpectedRequest>(); } },
        { "Disable warp", [&](BarcoPulseExporter& e) { e.Disable(ip, "warp"); },
            [](int) {
                return std::vector<ExpectedRequest> { { "image.processing.warp.enable", "False" } };
            } },
        { "Disable blend", [&](BarcoPulseExporter& e) { e.Disable(ip, "blend"); },
            [](int v) {
                // Version 0 switches blending off through the mode, later versions by disabling
                // the file.
                return std::vector<ExpectedRequest> { v > 0
                        ? ExpectedRequest { "image.processing.blend.file.enable", "False" }
                        : ExpectedRequest { "image.processing.blend.mode", "'OFF'" } };
            } },
        { "Disable blacklevel", [&](BarcoPulseExporter& e) { e.Disable(ip, "blacklevel"); },
            [](int v) {
                return std::vector<ExpectedRequest> { v > 0
                        ? ExpectedRequest { "image.processing.blacklevel.file.enable", "False" }
                        : ExpectedRequest { "image.processing.blacklevel.mode", "'OFF'" } };
            } },
    };
    for (int version = 0; version <= 2; ++version)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " version " << version);
            // A fresh peer for each round, so rpc->all() holds the requests of this call alone.
            answerWith(TcpPeer::Mode::Answer);
            exporter->setPulseVersion(version);
            c.call(*exporter);
            const std::vector<ExpectedRequest> expected = c.expected(version);
            expectOneRequestPerConnection(*rpc, int(expected.size()));
            EXPECT_EQ(rpc->all(), expected.empty() ? QByteArray() : pythonBarcoRequests(expected));
        }

    // Any other method still sends one request, with empty params.
    answerWith(TcpPeer::Mode::Answer);
    // Disable differs from Enable here: an unknown name still produces a request. sort_keys puts
    // id first, which is the order the exporter has to match.
    exporter->Disable(ip, QStringLiteral("shading"));
    int exit = -1;
    QString errors;
    const QString python
        = runPython(QStringLiteral("import json, sys\n"
                                   "o = {'jsonrpc': '2.0', 'method': 'property.set', 'params': {}, 'id': 1}\n"
                                   "sys.stdout.write(json.dumps(o, sort_keys=True, indent=4) + '\\n')\n"),
            {}, &exit, &errors);
    ASSERT_EQ(exit, 0) << errors.toStdString();
    EXPECT_EQ(rpc->all(), python.toUtf8());
}

TEST_F(PulseDevice, UploadNamesPartsAndOrder)
{
    // The suffix goes between the base name and the extension of the remote name. With P1,
    // Warping.xml is uploaded as Warping_P1.xml, while the file on disk keeps its name.
    exporter->setUploadSuffix(QStringLiteral("P1"));
    ASSERT_TRUE(exporter->run(&project));

    const std::vector<HttpPeer::Request> uploads = http->requests();
    ASSERT_EQ(uploads.size(), 9u);
    struct File
    {
        const char* method;
        const char* local;
        const char* remote;
    };
    const File kinds[] = { { "warp", "Warping.xml", "Warping_P1.xml" },
        { "blend", "alpha.png", "alpha_P1.png" }, { "blacklevel", "beta.png", "beta_P1.png" } };
    std::vector<ExpectedRequest> expected;
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(testing::Message() << kinds[k].local << " of " << kNumbers[p]);
            // Uploads are grouped by kind and then by projector, so number 4 is k = 1, p = 1: the
            // alpha.png of projector 2.
            const HttpPeer::Request& request = uploads[size_t(k * 3 + p)];
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(
                request.target, QByteArray("/api/image/processing/") + kinds[k].method + "/file/transfer/");
            const std::vector<FormPart> parts = pythonFormParts(request);
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(parts[0].name, "name");
            EXPECT_EQ(parts[0].filename, "");
            EXPECT_EQ(parts[0].payload, kinds[k].local) << "the name part keeps the local name";
            EXPECT_EQ(parts[1].name, "file");
            EXPECT_EQ(parts[1].filename, kinds[k].remote);
            EXPECT_EQ(parts[1].contentType, "text/xml") << "for the images too";
            EXPECT_EQ(parts[1].payload, fileBytes(fileOf(kNumbers[p], kinds[k].local)));
            // The commands name the uploaded file, not the local one; with the local name the
            // device would be told to use a file that was not sent. The exporter is at its default
            // version, 1.
            const std::vector<ExpectedRequest> sequence = k == 0 ? warpRequests(kinds[k].remote)
                : k == 1                                         ? blendRequests(1, kinds[k].remote)
                                                                 : blackLevelRequests(1, kinds[k].remote);
            expected.insert(expected.end(), sequence.begin(), sequence.end());
        }
    // All warps first (each uploaded and switched on in turn), then the blend and black-level images.
    expectOneRequestPerConnection(*rpc, int(expected.size()));
    EXPECT_EQ(rpc->all(), pythonBarcoRequests(expected));
}

TEST_F(PulseDevice, DeviceFailuresAreReported)
{
    exporter->setShadingEnabled(false);
    exporter->setBLAEnabled(false);
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool ok;
        const char* warning; // %1 the command port, %2 the HTTP port
        int warnings, connections;
    };
    // Three projectors with three requests each make nine connections. A refused connection gives
    // one warning per projector, so the remaining requests for it are not tried. A silent peer or
    // an error answer does not stop the sequence and gives one warning per request. A failed
    // upload sends no command at all.
    const Case cases[] = {
        { "answered", [&] {}, true, nullptr, 0, 9 },
        { "refused", [&] { exporter->commandPort = quint16(closedPort()); }, false,
            "projector 127.0.0.1:%1 did not accept the connection", 3, 0 },
        { "silent", [&] { answerWith(TcpPeer::Mode::Never); }, false,
            "projector 127.0.0.1:%1 did not answer the request for image.processing.warp.", 9, 9 },
        { "error answer",
            [&] {
                answerWith(TcpPeer::Mode::Answer,
                    QByteArrayLiteral(
                        "{\"error\": {\"code\": -32602, \"message\": \"no such file\"}, \"id\": 1}\n"));
            },
            false, "projector 127.0.0.1:%1 refused the request for image.processing.warp.", 9, 9 },
        { "HTTP 500", [&] { httpWith(500); }, false,
            "http://127.0.0.1:%2/api/image/processing/warp/file/transfer/", 3, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(TcpPeer::Mode::Answer);
        httpWith(200);
        // Runs after both peers are set to succeed, so a case changes just the part it is about.
        c.arrange();
        MessageCatcher messages;
        EXPECT_EQ(exporter->run(&project), c.ok);
        if (c.warning) {
            // The ports are known only once the peers are running, so the placeholders are filled
            // in here.
            EXPECT_EQ(messages.count(QString::fromLatin1(c.warning)
                                         .replace("%1", QString::number(exporter->commandPort))
                                         .replace("%2", QString::number(exporter->httpPort))),
                c.warnings)
                << messages.messages().join("\n").toStdString();
        }
        EXPECT_EQ(rpc->connections(), c.connections);
        // Whatever the device does, the local files must have been written.
        for (int num : kNumbers)
            EXPECT_TRUE(QFile::exists(fileOf(num, "Warping.xml")));
    }
}

TEST_F(PulseDevice, AFileIsSwitchedOnOnlyAfterItsOwnUpload)
{
    // The blend uploads fail, or with no server every upload does; the other files go on as before.
    const auto failBlend = [](QByteArray answer) {
        // The answer is captured by value because the returned function outlives this call.
        // Requests other than the blend uploads are answered with 200.
        return [answer](const HttpPeer::Request& request) {
            return request.target.contains("/blend/") ? answer : QByteArray("200");
        };
    };
    std::vector<ExpectedRequest> others;
    // The expected commands without blending: the warp sequence for all three projectors, then the
    // black-level sequence for all three, in the order in which the exporter goes through the
    // files.
    for (const auto& sequence : { warpRequests("Warping.xml"), blackLevelRequests(1, "beta.png") })
        for (int repeat = 0; repeat < 3; ++repeat)
            others.insert(others.end(), sequence.begin(), sequence.end());
    struct Case
    {
        const char* name;
        HttpPeer::Status status; // none: no server
        std::vector<ExpectedRequest> requests;
        QStringList notActivated;
    };
    const Case cases[] = {
        { "refused", failBlend("500"), others, { "alpha.png" } },
        { "dropped", failBlend(""), others, { "alpha.png" } },
        { "redirected", failBlend("301"), others, { "alpha.png" } },
        { "absent", nullptr, {}, { "Warping.xml", "alpha.png", "beta.png" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(TcpPeer::Mode::Answer);
        // An empty function means no HTTP server. The exporter is then sent to a closed port and
        // all nine uploads fail.
        if (c.status) {
            http = std::make_unique<HttpPeer>(c.status);
            exporter->httpPort = http->port();
        } else {
            exporter->httpPort = quint16(closedPort());
        }
        MessageCatcher messages;
        EXPECT_FALSE(exporter->run(&project));
        EXPECT_EQ(rpc->all(), c.requests.empty() ? QByteArray() : pythonBarcoRequests(c.requests));
        for (const QString& file : QStringList { "Warping.xml", "alpha.png", "beta.png" }) {
            EXPECT_EQ(messages.count(file + " is not activated on the Barco Pulse projector 127.0.0.1"),
                c.notActivated.contains(file) ? 3 : 0)
                << file.toStdString() << "\n"
                << messages.messages().join('\n').toStdString();
            for (int num : kNumbers)
                EXPECT_TRUE(QFile::exists(fileOf(num, file)));
        }
    }
}

TEST_F(PulseDevice, StaleFilesAreNeitherUploadedNorSwitchedOn)
{
    exporter->setShadingEnabled(false);
    exporter->setBLAEnabled(false);
    // An earlier run's file of projector 2 stays where a folder now blocks the new one.
    ASSERT_TRUE(exporter->run(&project));
    // New peers, so the traffic of the first run is not counted below.
    answerWith(TcpPeer::Mode::Answer);
    httpWith(200);
    QFile::remove(fileOf(2, "Warping.xml"));
    // A folder with the file's name makes writing fail for projector 2, and the upload must then
    // be left out for it. Projector 5 is written but has its upload switched off, which leaves
    // projector 0.
    QDir().mkpath(fileOf(2, "Warping.xml"));
    unit(5).upload = false;
    MessageCatcher messages;
    EXPECT_FALSE(exporter->run(&project));
    EXPECT_TRUE(messages.contains(fileOf(2, "Warping.xml")));
    const std::vector<HttpPeer::Request> uploads = http->requests();
    ASSERT_EQ(uploads.size(), 1u) << "projector 0 only";
    EXPECT_EQ(pythonFormParts(uploads[0]).at(1).payload, fileBytes(fileOf(0, "Warping.xml")));
    // One upload is followed by the three warp requests.
    expectOneRequestPerConnection(*rpc, 3);

    // The slot on its own: a missing file is reported and nothing goes out.
    messages.clear();
    // Called directly, without a run that would first write the file. The request count stays at
    // the one from before.
    exporter->UploadFile("127.0.0.1", folderOf(0), "missing.xml", "missing.xml", "warp");
    EXPECT_TRUE(messages.contains(QDir(folderOf(0)).filePath("missing.xml") + " : file does not exists"));
    EXPECT_EQ(http->requests().size(), 1u);
}

TEST_F(PulseDevice, UnsafeAddressesAndSuffixesSendNothing)
{
    exporter->setShadingEnabled(false);
    exporter->setBLAEnabled(false);
    struct Case
    {
        const char* name;
        QString ip, suffix;
        const char* warning;
    };
    // In a URL, a@b would mean user a on host b, and a/x? would start a path and a query. The
    // suffix ends up in the file name of a form header, where a quote ends the name and a line
    // break begins another header line.
    const Case cases[] = {
        { "user in the address", "a@b", "", "Projector address \"a@b\" is not a host name" },
        { "path in the address", "a/x?", "", "Projector address \"a/x?\" is not a host name" },
        { "quote", "127.0.0.1", "P\"1", "The upload suffix \"P\"1\" holds a quote" },
        { "backslash", "127.0.0.1", "P\\1", "holds a quote, a backslash, a slash or a control character" },
        { "slash", "127.0.0.1", "../P1", "holds a quote, a backslash, a slash or a control character" },
        { "header line", "127.0.0.1", "P1\r\nX-Evil: 1",
            "holds a quote, a backslash, a slash or a control character" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(TcpPeer::Mode::Answer);
        httpWith(200);
        for (auto& u : *exporter->getWarpUnitInfos())
            u.ip = c.ip;
        exporter->setUploadSuffix(c.suffix);
        // Removed for each case, so that the Warping.xml checked at the end comes from this run.
        QDir(exportDir).removeRecursively();
        MessageCatcher messages;
        EXPECT_FALSE(exporter->run(&project));
        // At least one, because the number of times a warning is repeated is not what this test is
        // about.
        EXPECT_GE(messages.count(QString::fromLatin1(c.warning)), 1)
            << messages.messages().join('\n').toStdString();
        EXPECT_TRUE(http->requests().empty());
        EXPECT_EQ(rpc->connections(), 0);
        EXPECT_TRUE(QFile::exists(fileOf(0, "Warping.xml"))) << "the files are still written";
    }
}

TEST_F(PulseDevice, UploadWaitIsBoundedAndTheProjectKeepsItsShadingMeanwhile)
{
    exporter->setWarpingEnabled(false);
    exporter->setBLAEnabled(false);
    // A device that takes the upload and stays silent longer than the upload wait.
    httpWith(200, 3000);
    // The peer answers after 3000 ms and the exporter gives up after 300, so the run must fail by
    // its own limit.
    exporter->waits.transfer = 300;
    // With projectors 2 and 5 left out, a single upload is made and the wait is tested once.
    unit(2).upload = false;
    unit(5).upload = false;
    MessageCatcher messages;
    EXPECT_FALSE(exporter->run(&project));
    EXPECT_EQ(
        messages.count(QStringLiteral("http://127.0.0.1:%1/api/image/processing/blend/file/transfer/ failed")
                           .arg(exporter->httpPort)),
        1)
        << messages.messages().join('\n').toStdString();
    // The request did arrive and was not sent a second time after the wait ran out.
    EXPECT_EQ(http->requests().size(), 1u);

    // While an upload waits, events run: a timer sees the user's gamma, and a second run is refused.
    httpWith(200, 600);
    exporter->waits.transfer = 5000;
    double seenGamma = 0, seenBlack = 0;
    // Stays -1 if the timer does not fire during the run; 0 means the nested run was refused and 1
    // that it was let through.
    int nested = -1;
    // Fires at 150 ms, while the upload waits 600 ms for its answer. It therefore runs inside the
    // exporter's own wait, in the middle of the outer run.
    QTimer::singleShot(150, [&] {
        seenGamma = project.getGamma();
        seenBlack = project.getBlackLevel();
        nested = exporter->run(&project) ? 1 : 0;
    });
    messages.clear();
    EXPECT_TRUE(exporter->run(&project));
    // 2.2 and not 1, so the gamma used for drawing has been taken back before the upload begins.
    // Otherwise anything drawn from the project during an upload would use the wrong shading.
    EXPECT_EQ(seenGamma, 2.2);
    EXPECT_EQ(seenBlack, 0.05);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(messages.count("The Barco Pulse export is still running"), 1);
}
