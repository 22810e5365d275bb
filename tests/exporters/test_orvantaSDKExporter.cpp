/*
 * Runs orvantaSDKExporter against the fixture's three projectors and inspects the result from
 * outside. Settings and measured pairs go in, run writes the channel files and config.xml, and the
 * tests read these back as text, through a Python XML check and through Pillow. The masks
 * recorder, shared through the fixture, logs which blend generator was asked for which projector,
 * in which order and with which flags. Further tests cover a mode without output, files that
 * cannot be written, and the settings' way through XML. State in the project, the export folder
 * and the recorder outlives a single run, so the loops reset it before each case.
 */
#include "core/project/ProjectorInfo.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/orvantaSDKExporter.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OrvantaSDKTest : public OrvantaTest
{
protected:
    // Measured pairs on the plane y = 2000 for the fourth mode's full meshes.
    void measure(int num)
    {
        // The lattice is laid over the projector's own resolution, so the measured pixels fit each
        // projector whatever its size.
        const ProjectorData record = project.getProjectorDataAt(num);
        // Pixels map linearly to the plane, half a unit per pixel, with z falling as y grows.
        // Pixel (0, 0) gives (-300, 2000, 400) and pixel (64, 40) gives (-268, 2000, 380).
        storeMeasuredPairs(*project.database, num, pixelLattice(record.res_x, record.res_y, 6, 5),
            [](double x, double y) { return amath::Avec3<double>(x * 0.5 - 300, 2000, 400 - y * 0.5); });
    }
};

// Every file name config.xml names exists, and every file of the folder but config.xml is named.
const char* const kNamesMatchFolder = R"(
import os, sys, xml.etree.ElementTree as ET
folder = sys.argv[1]
named = set()
for ch in ET.parse(os.path.join(folder, 'config.xml')).getroot().findall('channel'):
    for k, v in ch.attrib.items():
        if k != 'id':
            named.add(v)
present = set(os.listdir(folder)) - {'config.xml'}
print('missing', sorted(named - present), 'unnamed', sorted(present - named))
)";

// The script treats every channel attribute except id as a file name and compares both ways, so a
// dangling entry and an unlisted file both fail. A failed ASSERT leaves just this function, and
// the calling test goes on.
void expectConfigMatchesFolder(const QString& folder)
{
    // Starting from a non-zero code means that a code left unset cannot be read as success.
    int code = -1;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kNamesMatchFolder), { folder }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), "missing [] unnamed []");
}

// Pillow's view of a written image: "mode width height" and the extremes of each band.
QString pillow(const QString& path)
{
    int code = -1;
    QString errors;
    // The adjacent literals form one small Python program. The path is passed as an argument, not
    // pasted into the source, so its characters need no escaping.
    const QString out
        = runPython(QStringLiteral("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                   "print(im.mode, im.size[0], im.size[1], im.getextrema())"),
            { path }, &code, &errors);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a QString.
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out.trimmed();
}

TEST_F(OrvantaSDKTest, FileSetsAndFeatureWordsByModeAndSwitches)
{
    // The pairs are stored once for all cases and stay in the project's database. The two
    // fourth-mode cases need them for their shape files.
    for (int n : { big, small, tiny })
        measure(n);
    struct Case
    {
        const char* name;
        int mode;
        // Applied to a freshly built exporter, so each case states just its differences from the
        // defaults of its mode.
        std::function<void(orvantaSDKExporter&)> set;
        QStringList patterns; // %1 the projector number
        QString generator; // blend generator of the sets
        // A component that is off clears its bit: blending 0x01, clipping 0x02, uniformity 0x20.
        // All three off give 0xFFDC, and blending and clipping off give 0xFFFC. Secondary blending
        // is off by default, so a secondary set with uniformity switched off gives 0xFFDE.
        std::vector<int> flags; // per blend set, in order primary, secondary
        // Empty when the case expects no black level images, and then no such calls are added to
        // the expected list.
        QString blackGenerator;
    };
    const Case cases[] = {
        { "3D defaults", Exporter::Mode3D, [](orvantaSDKExporter&) {},
            { "warpmap_%1.csv", "frustum_%1.csv", "shading_%1.png", "blackLevelAdjust_%1.png" },
            "projector3d", { 0xFFFF }, "blackLevel" },
        { "project factory's mode as 3D, images off", Exporter::ModeNone,
            [](orvantaSDKExporter& e) {
                e.setPrimaryShadingEnabled(false);
                e.setBlackLevelAdjust(false);
            },
            { "warpmap_%1.csv", "frustum_%1.csv" }, "", {}, "" },
        { "PM, secondary set without its components", Exporter::ModeProjectionMapping,
            [](orvantaSDKExporter& e) {
                e.setPrimaryShadingEnabled(false);
                e.setPrimaryBlendingEnabled(true); // no set, no image
                // The set's own switch decides whether an image is written. With all three
                // components off the secondary image still appears, and just its flags change.
                e.setSecondaryShadingEnabled(true);
                e.setSecondaryBlendingEnabled(false);
                e.setSecondaryClippingEnabled(false);
                e.setSecondaryUniformityEnabled(false);
            },
            { "warpmap_%1.csv", "frustum_%1.csv", "secondary_shading_%1.png", "blackLevelAdjust_%1.png" },
            "projectorPM", { 0xFFDC }, "blackLevelPM" },
        { "fourth mode, directional, both sets", Exporter::ModeReserved,
            [](orvantaSDKExporter& e) {
                // The directional image is not a blend set. The case expects three kinds of image
                // but two flag values, because the recorder sees no call for the directional one.
                e.setDirectionalShadingEnabled(true);
                e.setPrimaryBlendingEnabled(false);
                e.setPrimaryClippingEnabled(false);
                e.setSecondaryShadingEnabled(true);
                e.setSecondaryUniformityEnabled(false);
                e.setBlackLevelAdjust(false);
            },
            { "shape_%1.csv", "target_%1.csv", "directional_shading_%1.png", "shading_%1.png",
                "secondary_shading_%1.png" },
            "projector3d", { 0xFFFC, 0xFFDE }, "" },
        { "fourth mode, plain shapes", Exporter::ModeReserved, [](orvantaSDKExporter&) {},
            { "shape_%1.csv", "target_%1.csv", "shading_%1.png", "blackLevelAdjust_%1.png" }, "projector3d",
            { 0xFFFF }, "blackLevel" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the previous case would show up in the folder listing and as unnamed files
        // in the config check.
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // The recorder is shared by all cases, so its list has to start empty for the comparison
        // below.
        masks->calls.clear();
        orvantaSDKExporter exporter(36, nullptr, &project, c.mode);
        c.set(exporter);
        MessageCatcher messages;
        EXPECT_TRUE(exporter.run(&project)) << messages.messages().join('\n').toStdString();

        QStringList expected { "config.xml" };
        for (int n : { big, small, tiny })
            for (const QString& pattern : c.patterns)
                expected << pattern.arg(n);
        expected.sort();
        EXPECT_EQ(files(), expected);
        expectConfigMatchesFolder(exportDir);

        // The order of the calls is part of the check: one set for all projectors, then the next
        // set, then the black levels, which are recorded with -1 in place of flags. The
        // directional case expects six calls, three with 0xFFFC followed by three with 0xFFDE.
        std::vector<OrvantaMasks::Call> calls;
        for (int flags : c.flags)
            for (int n : { big, small, tiny })
                calls.push_back({ c.generator, n, flags });
        if (!c.blackGenerator.isEmpty())
            for (int n : { big, small, tiny })
                calls.push_back({ c.blackGenerator, n, -1 });
        EXPECT_EQ(masks->calls, calls);

        // contains on a string list compares whole entries, so the secondary or directional
        // pattern alone does not enter this branch.
        if (c.patterns.contains("shading_%1.png")) {
            // The image has the projector's own 64 by 40 pixels. The colour bands stay within 127
            // and 128, and alpha is 255 throughout.
            EXPECT_EQ(pillow(file(QStringLiteral("shading_%1.png").arg(small))),
                "RGBA 64 40 ((127, 128), (127, 128), (127, 128), (255, 255))");
        }
        if (c.patterns.contains("directional_shading_%1.png")) {
            // Just mode and size are compared. The trailing space ends the height, so 2560 would
            // not pass as 256.
            EXPECT_TRUE(pillow(file(QStringLiteral("directional_shading_%1.png").arg(tiny)))
                            .startsWith("RGBA 256 256 "));
        }
        if (c.patterns.contains("shape_%1.csv")) {
            // With directional shading on, each vertex also carries a normal, a tangent and a
            // bitangent, which widens the row from 7 to 16 columns.
            const bool frames = c.patterns.contains("directional_shading_%1.png");
            const QByteArray shape = read(QStringLiteral("shape_%1.csv").arg(big));
            EXPECT_TRUE(shape.startsWith(
                frames ? "x;y;z;u;v;nx;ny;nz;tx;ty;tz;bx;by;bz;column;row\n" : "x;y;z;u;v;column;row\n"));
            // One header line plus 600 vertices, each closed by a line break, give 601.
            EXPECT_EQ(shape.count('\n'), 1 + 30 * 20);
            // the plane's normal: its y axis, away from the camera side
            if (frames) {
                EXPECT_TRUE(shape.split('\n')[1].contains(";0.0000;-1.0000;0.0000;"))
                    << shape.split('\n')[1].toStdString();
            }
        }
        if (c.patterns.contains("warpmap_%1.csv"))
            for (int n : { big, small, tiny }) {
                const QList<QByteArray> lines = read(QStringLiteral("warpmap_%1.csv").arg(n)).split('\n');
                // The loop below reads up to lines[600], so a short file has to stop the test here
                // and not run past the end of the list.
                ASSERT_GE(lines.size(), 1 + 30 * 20);
                EXPECT_EQ(lines[0], "x;y;u;v;column;row");
                for (int i = 1; i <= 30 * 20; ++i) {
                    const QList<QByteArray> f = lines[i].split(';');
                    ASSERT_EQ(f.size(), 6) << i;
                    const int column = f[4].toInt(), row = f[5].toInt();
                    EXPECT_EQ(column, (i - 1) % 30);
                    EXPECT_EQ(row, (i - 1) / 30);
                    // Thirty columns span 0 to 1 with both ends included, hence the division by
                    // 29. The tolerance is half a step of the fourth decimal: column 1 is 0.03448,
                    // and 0.0345 passes.
                    EXPECT_NEAR(f[0].toDouble(), column / 29.0, 5e-5);
                    EXPECT_NEAR(f[1].toDouble(), row / 19.0, 5e-5);
                    // The expected uv is computed from the exact grid position and not from the
                    // rounded x and y in the file, so their rounding does not add to the error.
                    const amath::Avec2<double> uv
                        = forward(n).perform_ptn(amath::Avec2<double>(column / 29.0, row / 19.0));
                    EXPECT_NEAR(f[2].toDouble(), uv.x, 5e-5);
                    EXPECT_NEAR(f[3].toDouble(), uv.y, 5e-5);
                }
            }
    }
}

TEST_F(OrvantaSDKTest, TwoDModeWritesNothing)
{
    orvantaSDKExporter exporter(36, nullptr, &project, Exporter::Mode2D);
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(masks->calls.empty());
    // This mode offers a plain label in place of the editor, so code that casts the control widget
    // has to expect null here.
    std::unique_ptr<QWidget> label(exporter.getControlWidget());
    ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(), "2D mode not supported.");
}

// A file that is not written is skipped with one warning naming it, left out of config.xml, and the
// run reports false; every other file is still written.
TEST_F(OrvantaSDKTest, FailuresAreSkippedNamedAndReported)
{
    struct Case
    {
        const char* name;
        int mode;
        // Breaks one thing in the project or the folder just before the run.
        std::function<void()> spoil;
        QString lost; // the file that must be missing from folder and config
    };
    const Case cases[] = {
        { "no warp function (3D)", Exporter::Mode3D, [this] { dropWarps(small); },
            QStringLiteral("warpmap_%1.csv") },
        { "no warp function (PM)", Exporter::ModeProjectionMapping, [this] { dropWarps(tiny); },
            QStringLiteral("warpmap_%1.csv") },
        { "no full mesh", Exporter::ModeReserved,
            [this] {
                // The small projector is left out on purpose and is not measured anywhere in this
                // test, so its full mesh is missing.
                measure(big);
                measure(tiny);
            },
            QStringLiteral("shape_%1.csv") },
        { "a folder in a channel file's place", Exporter::Mode3D,
            [this] { QDir().mkpath(file(QStringLiteral("frustum_%1.csv").arg(big)) + "/x"); },
            QStringLiteral("frustum_%1.csv") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // Brings back the warp functions a previous case dropped. This and the folder reset must
        // come before spoil, or they would undo the damage.
        installWarps();
        c.spoil();
        // Has to agree with the projector each spoil lambda damages: small or tiny for the warp
        // maps depending on mode, small for the shape, big for the blocked frustum file. A new
        // case needs its branch here.
        const int victim = c.lost.startsWith("warpmap") ? (c.mode == Exporter::Mode3D ? small : tiny)
            : c.lost.startsWith("shape")                ? small
                                                        : big;
        const QString lost = c.lost.arg(victim);
        orvantaSDKExporter exporter(36, nullptr, &project, c.mode);
        MessageCatcher messages;
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_EQ(messages.count(lost), 1) << messages.messages().join('\n').toStdString();
        EXPECT_TRUE(messages.contains("sorel.exporters", lost));
        // isFile and not exists, because in the last case a folder of that name is really there.
        EXPECT_FALSE(QFileInfo(file(lost)).isFile());
        const QByteArray config = read("config.xml");
        EXPECT_FALSE(config.contains(lost.toUtf8())) << config.toStdString();
        for (int n : { big, small, tiny })
            if (n != victim) {
                EXPECT_TRUE(config.contains(c.lost.arg(n).toUtf8()));
            }
        // The projector as a whole is not dropped. Its shading image is still written next to the
        // lost file.
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("shading_%1.png").arg(victim))).isFile());
    }

    // config.xml itself.
    QDir(exportDir).removeRecursively();
    // Creates the export folder again and puts a non-empty folder where config.xml should go, so
    // the file cannot be opened for writing.
    QDir().mkpath(file("config.xml/x"));
    installWarps();
    orvantaSDKExporter exporter(36, nullptr, &project, Exporter::Mode3D);
    MessageCatcher messages;
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_EQ(messages.count(file("config.xml")), 1) << messages.messages().join('\n').toStdString();
    // The channel files do not depend on config.xml and are there even when it fails.
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("warpmap_%1.csv").arg(big))).isFile());
}

TEST_F(OrvantaSDKTest, SettingsRoundTripAndDefaults)
{
    orvantaSDKExporter fresh(36, nullptr, &project, Exporter::ModeReserved);
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_TRUE(fresh.isDynamicWarpingEnabled());
    EXPECT_FALSE(orvantaSDKExporter(36, nullptr, &project, Exporter::Mode3D).isDynamicWarpingEnabled());
    EXPECT_EQ(fresh.getOverscan(), 1.05);
    EXPECT_EQ(fresh.numericId, 36);

    orvantaSDKExporter a(36, nullptr, &project, Exporter::Mode3D);
    // The switches and the overscan are moved away from their defaults, so a value that was not
    // carried over would show up in b.
    a.setExportPath("/some/where");
    a.setPrimaryClippingEnabled(false);
    a.setSecondaryShadingEnabled(true);
    a.setDirectionalShadingEnabled(true);
    a.setDynamicWarpingEnabled(true);
    a.setDistance(2500.4);
    a.setOverscan(1.0625);
    a.setGlobalInputGamma(1.8);
    a.setGlobalOutputGamma(2.4);
    qtXmlSettings settings;
    settings.CreateDocument("exporter", "1");
    a.writeToXML(settings);
    // The stored text is checked as well as the values: the shortest decimal form for a number and
    // 0 for a switch that is off.
    EXPECT_EQ(settings.getValue(QStringLiteral("distance"), QString()), "2500.4");
    EXPECT_EQ(settings.getValue(QStringLiteral("exportPrimaryClipping"), QString()), "0");
    orvantaSDKExporter b(36, nullptr, &project, Exporter::Mode3D);
    b.readFromXML(settings);
    EXPECT_EQ(b.getExportPath(), "/some/where");
    EXPECT_FALSE(b.isPrimaryClippingEnabled());
    EXPECT_TRUE(b.isSecondaryShadingEnabled());
    EXPECT_TRUE(b.isDirectionalShadingEnabled());
    EXPECT_TRUE(b.isDynamicWarpingEnabled());
    EXPECT_EQ(b.getDistance(), 2500.4);
    EXPECT_EQ(b.getOverscan(), 1.0625);
    EXPECT_EQ(b.getGlobalInputGamma(), 1.8);
    EXPECT_EQ(b.getGlobalOutputGamma(), 2.4);

    // Missing keys: the table's defaults, an empty folder, dynamic warping by mode.
    qtXmlSettings empty;
    empty.CreateDocument("exporter", "1");
    orvantaSDKExporter c(36, nullptr, &project, Exporter::ModeReserved);
    // Set against the default first, so the true value below has to come from readFromXML and not
    // from the constructor.
    c.setPrimaryShadingEnabled(false);
    c.readFromXML(empty);
    // The constructor had filled in the project's export folder. Reading a document without the
    // key replaces it with an empty path and does not keep it.
    EXPECT_TRUE(c.getExportPath().isEmpty());
    EXPECT_TRUE(c.isPrimaryShadingEnabled());
    EXPECT_TRUE(c.isDynamicWarpingEnabled());
    EXPECT_FALSE(c.isSecondaryShadingEnabled());
    EXPECT_TRUE(c.isSecondaryClippingEnabled());
}

} // namespace
