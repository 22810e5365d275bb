/*
 * Exercises the Norxe Unify export from the size arithmetic up to the HTTP upload. Plain tests pin
 * the static helpers of NorxeUnifyPackage, fixture tests run a whole exporter on a project with
 * three projectors, and package tests write one archive and let a Python script read it back
 * independently of the C++ writer. Where uploads matter, the warp units' addresses are pointed at
 * a local HttpPeer, whose recorded requests are compared with the files on disk. Values such as
 * flat maps and an affine warp are planted first so that the expected numbers can be worked out by
 * hand.
 */
#include "exporters/warpunits/NorxeUnifyExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/NorxeUnifyPackage.h"
#include "exporters/warpunits/widgets/NorxeUnifyEditor.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/VWFWriterFileLimit.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <memory>

using amath::Avec2;

namespace {

// Flat maps: the blend image 1 and the black-level image 0.25, so the package's maps show exactly
// where the letterbox borders lie.
class FlatNorxe : public NorxeUnifyExporter
{
public:
    using NorxeUnifyExporter::NorxeUnifyExporter;
    cv::Mat generateBlending(SorelProject*, int, int width, int height, int flags) override
    {
        lastFlags = flags;
        // cv::Mat takes rows before columns, hence height first. The requested size is kept
        // exactly, so any black around the image in a package comes from the letterboxing and not
        // from here.
        return cv::Mat(height, width, CV_32FC3, cv::Scalar(1, 1, 1));
    }
    cv::Mat generateBlackLevel(SorelProject*, int, int width, int height) override
    {
        // In 8 bits 0.25 is 0.25 * 255 = 63.75, which lies between two grey levels.
        return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.25, 0.25, 0.25));
    }
    int lastFlags = -1;
};

// Ties the exporter tests to the project and export folder of ExportTest, and settles in one place
// where a package is expected on disk and where the units are reached.
class NorxeTest : public ExportTest
{
protected:
    // Builds an exporter that is ready to run: it writes below exportDir, uses a 64 x 32 raster so
    // the maps stay small, and takes its timeouts from shortWaits(). Tests that need another
    // raster, name or timeout change it on the returned object before calling run().
    std::unique_ptr<FlatNorxe> exporter(int mode = Exporter::Mode2D)
    {
        auto e = std::make_unique<FlatNorxe>(42, nullptr, &project, mode);
        e->setExportPath(exportDir);
        e->setNativeResX(64);
        e->setNativeResY(32);
        e->waits = shortWaits();
        return e;
    }
    // A package lies in a folder named after the projector number, e.g.
    // exportDir/0/correction.mpcdi for number 0. The path is only composed here; nothing is
    // created or checked.
    QString package(int num, const QString& name = QStringLiteral("correction.mpcdi")) const
    {
        return QDir(exportDir).filePath(QStringLiteral("%1/%2").arg(num).arg(name));
    }
    // Sends all units to one address. The list is fetched, changed and set back as a whole, so the
    // upload marks stay as they were; a test that unmarks a unit can do so afterwards.
    void pointUnitsAt(NorxeUnifyExporter& e, const QString& address)
    {
        std::vector<NorxeUnifyExporter::WUInfo> units = e.getWarpUnitInfos();
        for (auto& unit : units)
            unit.ip = address;
        e.setWarpUnitInfos(units);
    }
};

} // namespace

// The raster in these cases is 4096 x 2176. The side that hits the raster first is kept and the
// other follows the projector's aspect, rounded down: 1920 x 1200 gives 2176 * 1.6 = 3481.6, so
// 3481 wide. 4096 x 2160 is wider than the raster's aspect, so there the width is full and the
// height shrinks to 2160. Without letterboxing, or with a projector resolution of 0 x 0, the whole
// raster is used, which also avoids dividing by zero.
TEST(NorxeUnifyPackageSize, LetterboxingFitsTheProjectorAspectIntoTheRaster)
{
    const struct
    {
        int resX, resY;
        bool letterboxing;
        int width, height;
    } cases[] = {
        { 1920, 1080, true, 3868, 2176 },
        { 1920, 1200, true, 3481, 2176 },
        { 4096, 2160, true, 4096, 2160 },
        { 4096, 2176, true, 4096, 2176 },
        { 1920, 1080, false, 4096, 2176 },
        { 0, 0, true, 4096, 2176 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resX << " x " << c.resY << " letterboxing " << c.letterboxing);
        NorxeUnifyPackage::Settings settings;
        settings.letterboxing = c.letterboxing;
        EXPECT_EQ(NorxeUnifyPackage::blendSize(settings, c.resX, c.resY), QSize(c.width, c.height));
    }
}

// The spare space is 7 - 4 = 3 columns and 6 - 3 = 3 rows; halving rounds down for the left and
// top margins, so the remainder goes right and below.
TEST(NorxeUnifyPackageSize, CentringPutsTheOddPixelBottomRight)
{
    const cv::Mat image(3, 4, CV_32FC1, cv::Scalar(1));
    const cv::Mat frame = NorxeUnifyPackage::centred(image, 7, 6);
    ASSERT_EQ(frame.size(), cv::Size(7, 6));
    // Left margin 1, right 2; top 1, bottom 2.
    EXPECT_EQ(cv::countNonZero(frame), 12);
    // at() takes row, then column. The image covers rows 1 to 3 and columns 1 to 4, so (1, 1) and
    // (3, 4) are its first and last pixels, and the four zeros below lie directly outside its top,
    // left, bottom and right edges.
    EXPECT_EQ(frame.at<float>(1, 1), 1.0f);
    EXPECT_EQ(frame.at<float>(3, 4), 1.0f);
    EXPECT_EQ(frame.at<float>(0, 1), 0.0f);
    EXPECT_EQ(frame.at<float>(1, 0), 0.0f);
    EXPECT_EQ(frame.at<float>(4, 4), 0.0f);
    EXPECT_EQ(frame.at<float>(3, 5), 0.0f);
}

// Starting from 0xFFFF, blending off clears bit 0x01, clipping off 0x02 and uniformity off 0x20.
// The switches are independent and add up: all off clears 0x23 and leaves 0xFFDC. The other bits
// must stay set whatever the switches say.
TEST(NorxeUnifyPackageSize, SwitchesClearTheirBlendComponents)
{
    const struct
    {
        bool blending, clipping, uniformity;
        int flags;
    } cases[] = {
        { true, true, true, 0xFFFF },
        { false, true, true, 0xFFFE },
        { true, false, true, 0xFFFD },
        { true, true, false, 0xFFDF },
        { false, false, false, 0xFFDC },
    };
    for (const auto& c : cases) {
        NorxeUnifyPackage::Settings settings;
        settings.blending = c.blending;
        settings.clipping = c.clipping;
        settings.uniformity = c.uniformity;
        EXPECT_EQ(NorxeUnifyPackage::blendFlags(settings), c.flags);
    }
}

// Covers the settings in three steps: the values of a new exporter, a write and read through XML,
// and stored unit lists whose length does not match the number of projectors.
TEST_F(NorxeTest, SettingsDefaultsRoundTripAndFittedUnits)
{
    ProjectorData norxe = project.getProjectorDataByNum(small);
    norxe.type = "norxe_unify";
    // This address has to come back as the default of the second unit, while the first shows
    // 192.168.0.0.
    norxe.ip = "10.0.0.7";
    project.updateProjectorData(norxe);
    NorxeUnifyExporter fresh(42, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 42);
    EXPECT_EQ(fresh.getExportPath(), QDir(project.projectFolder).filePath(QStringLiteral("export")));
    EXPECT_TRUE(fresh.isBlendingEnabled() && fresh.isClippingEnabled() && fresh.isUniformityEnabled());
    EXPECT_TRUE(fresh.isBLAEnabled() && fresh.isLetterboxingEnabled());
    EXPECT_EQ(fresh.getNativeResX(), 4096);
    EXPECT_EQ(fresh.getNativeResY(), 2176);
    EXPECT_EQ(fresh.getUploadName(), QString());
    // The plain getter returns what the user entered, here nothing; passing true asks for the name
    // to use, which falls back to "correction".
    EXPECT_EQ(fresh.getUploadName(true), QStringLiteral("correction"));
    ASSERT_EQ(fresh.getWarpUnitInfos().size(), 3u);
    EXPECT_EQ(fresh.getWarpUnitInfos()[0].ip, QStringLiteral("192.168.0.0"));
    EXPECT_EQ(fresh.getWarpUnitInfos()[1].ip, QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(fresh.getWarpUnitInfos()[2].upload);

    fresh.setBLAEnabled(false);
    fresh.setNativeResX(1920);
    fresh.setUploadName(QStringLiteral("show2"));
    auto units = fresh.getWarpUnitInfos();
    // Differs from the defaults in both fields and carries a port, so neither a dropped upload
    // mark nor a cut address could pass the comparison after reading.
    units[2] = { QStringLiteral("10.0.0.9:8080"), false };
    fresh.setWarpUnitInfos(units);
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    fresh.writeToXML(doc);
    // Writing a second time into the same document must replace the unit list. If it were
    // appended, there would be two "wus" tags.
    fresh.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags(QStringLiteral("wus")), 1);
    NorxeUnifyExporter back(42, nullptr, &project, Exporter::Mode2D);
    // The spy is attached before reading, because loading stored settings must not announce itself
    // as a change by the user.
    QSignalSpy spy(&back, &Exporter::settingsChanged);
    back.readFromXML(doc);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(back.isBLAEnabled());
    EXPECT_EQ(back.getNativeResX(), 1920);
    EXPECT_EQ(back.getUploadName(), QStringLiteral("show2"));
    EXPECT_EQ(back.getWarpUnitInfos(), fresh.getWarpUnitInfos());

    // Five stored units for three projectors keep the first three; one is filled up with defaults.
    const struct
    {
        const char* units;
        std::vector<NorxeUnifyExporter::WUInfo> expected;
    } cases[] = {
        { "<wu ip='a' upload='0'/><wu ip='b'/><wu ip='c'/><wu ip='d'/><wu ip='e'/>",
            { { "a", false }, { "b", true }, { "c", true } } },
        { "<wu ip='a' upload='0'/>", { { "a", false }, { "10.0.0.7", true }, { "192.168.0.0", true } } },
        { "<wu/>", { { "192.168.0.0", true }, { "10.0.0.7", true }, { "192.168.0.0", true } } },
    };
    // The same exporter reads all three documents, so a result must depend on the document alone
    // and not on what was read before. A missing ip is filled from the defaults of that position,
    // a missing upload mark counts as checked: "<wu ip='b'/>" becomes { "b", true }.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        setDocument(doc,
            QStringLiteral("<root><exporter><wus>%1</wus></exporter></root>").arg(QLatin1String(c.units)),
            "exporter");
        back.readFromXML(doc);
        EXPECT_EQ(back.getWarpUnitInfos(), c.expected);
        // Keys missing on read: empty texts, switches on, the default raster.
        EXPECT_EQ(back.getExportPath(), QString());
        // The first case starts with black level off and a width of 1920 from the round trip
        // above, so these checks show that a missing key resets the setting and does not leave the
        // old value.
        EXPECT_TRUE(back.isBLAEnabled());
        EXPECT_EQ(back.getNativeResX(), 4096);
        EXPECT_EQ(back.getNativeResY(), 2176);
    }
}

// Checks both directions between the dialog and the exporter: stored values appear in the widgets,
// edits are stored at once, and the table follows the project's projectors.
TEST_F(NorxeTest, EditorShowsClampsAndKeepsTypedEdits)
{
    NorxeUnifyExporter norxe(42, nullptr, &project, Exporter::Mode2D);
    // 8192 is beyond what the spin box accepts, so the editor shows 4096. The exporter takes over
    // the clamped value only with the next edit, which is checked after the click below.
    norxe.setNativeResX(8192);
    NorxeUnifyEditor editor(&norxe, nullptr);
    auto* width = editor.findChild<QSpinBox*>(QStringLiteral("sb_rexX"));
    auto* name = editor.findChild<QLineEdit*>(QStringLiteral("le_uploadName"));
    auto* blending = editor.findChild<QCheckBox*>(QStringLiteral("cb_blending"));
    auto* blc = editor.findChild<QCheckBox*>(QStringLiteral("cb_blc"));
    auto* table = editor.findChild<QTableWidget*>(QStringLiteral("tw_warpUnits"));
    // The widgets are found by object name, and findChild returns null if one is renamed in the
    // form. Stopping here avoids using a null pointer further down.
    ASSERT_TRUE(width && name && blending && blc && table);
    EXPECT_EQ(width->value(), 4096);
    EXPECT_EQ(name->placeholderText(), QStringLiteral("correction"));
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 1)->checkState(), Qt::Checked);

    // An upload name typed, then a box clicked (no focus change, so no editingFinished): both stay.
    name->setText(QStringLiteral("show2"));
    // The click stores the widgets' contents together. If the editor then refreshed itself from
    // the exporter without having stored the typed name, the name would be lost from both.
    blending->click();
    EXPECT_FALSE(norxe.isBlendingEnabled());
    EXPECT_EQ(norxe.getUploadName(), QStringLiteral("show2"));
    EXPECT_EQ(name->text(), QStringLiteral("show2"));
    // The clamped width went in with that change.
    EXPECT_EQ(norxe.getNativeResX(), 4096);

    // Unchecking an upload box stores it at once, with a signal.
    QSignalSpy spy(&norxe, &Exporter::settingsChanged);
    table->item(1, 1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(norxe.getWarpUnitInfos()[1].upload);
    // At least one signal is required, not exactly one, so the editor may store more than once for
    // a single click.
    EXPECT_GE(spy.count(), 1);
    table->item(2, 0)->setText(QStringLiteral("10.1.1.1:81"));
    EXPECT_EQ(norxe.getWarpUnitInfos()[2].ip, QStringLiteral("10.1.1.1:81"));

    // A projector added later appears as a checked row.
    project.addChannel(32, 20);
    // The open editor learns about the new projector through this signal; its table must then grow
    // from three rows to four.
    emit project.databaseChanged();
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 1)->checkState(), Qt::Checked);
}

TEST_F(NorxeTest, ModesOtherThan2DAnd3DAndRefusedNamesExportNothing)
{
    // In these two modes run() must return false and leave the export folder untouched, as is
    // checked after both loops.
    for (const int mode : { int(Exporter::ModeNone), int(Exporter::ModeProjectionMapping) }) {
        auto e = exporter(mode);
        EXPECT_FALSE(e->run(&project));
    }
    // Both names mean folders to the file system, so no package can be written under them. The run
    // must stop with a single message for the whole run, not one per projector.
    for (const char* name : { ".", ".." }) {
        SCOPED_TRACE(name);
        auto e = exporter();
        e->setUploadName(QString::fromLatin1(name));
        MessageCatcher catcher;
        EXPECT_FALSE(e->run(&project));
        EXPECT_EQ(catcher.count(QStringLiteral("gives no file name")), 1);
    }
    // These checks come before the blocker is made, since that file lies in the export folder
    // itself.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(QDir(exportDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // A projector folder that cannot be made is a failure, never the working folder.
    const QString blocker = QDir(exportDir).filePath(QStringLiteral("blocker"));
    // With a plain file as the export path no projector folder can be created beneath it. The
    // three messages below are one per projector, so the first failure does not end the loop over
    // the others.
    QFile plain(blocker);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    auto e = exporter();
    e->setExportPath(blocker);
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    EXPECT_EQ(catcher.count(QStringLiteral("Could not create the folder")), 3);
    // A relative file of this name would mean that the export had gone on without its folder and
    // written into the working folder.
    EXPECT_FALSE(QFile::exists(QStringLiteral("correction.mpcdi")));
}

namespace {

// What Python's zipfile, xml.etree, struct and Pillow read from a package: one "key value" line each.
const char* const kPackageReader = R"(
import io, math, struct, sys, zipfile
import xml.etree.ElementTree as ET
from PIL import Image
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = z.namelist()
print('names', ' '.join(names))
root = ET.fromstring(z.read('mpcdi.xml'))
print('profile', root.get('profile'), root.get('version'), root.get('geometry'), root.get('color'), root.get('level'))
buf = root.find('display/buffer')
print('buffer', buf.get('id'), buf.get('xResolution'), buf.get('yResolution'))
reg = buf.find('region')
print('region', reg.get('id'), reg.get('xResolution'), reg.get('yResolution'), reg.get('x'), reg.get('y'),
      reg.get('xSize'), reg.get('ySize'))
col = reg.find('color')
print('gamma', '%.6g %.6g %.6g' % (float(col.find('decode').get('gamma')), float(col.find('encode').get('gamma')),
      float(root.find('files/fileset/alphaMap/gammaEmbedded').text)))
fr = reg.find('frustum')
print('frustum', 'none' if fr is None else ' '.join('%g' % float(fr.find(k).text) for k in
      ('yaw', 'pitch', 'roll', 'leftAngle', 'rightAngle', 'upAngle', 'downAngle')))
def margins(name):
    image = Image.open(io.BytesIO(z.read(name)))
    w, h = image.size
    px = image.load()
    mid_row, mid_col = h // 2, w // 2
    cols = [x for x in range(w) if px[x, mid_row] != 0]
    rows = [y for y in range(h) if px[mid_col, y] != 0]
    inner = set(px[x, y] for x in range(cols[0], cols[-1] + 1, 7) for y in range(rows[0], rows[-1] + 1, 7))
    return '%s %d %d %d %d %d %d %s' % (image.mode, w, h, cols[0], w - 1 - cols[-1], rows[0], h - 1 - rows[-1],
                                     ','.join(str(v) for v in sorted(inner)))
region = reg.get('id')
print('alpha', margins('AlphaMap-%s.png' % region))
beta = 'BetaMap-%s.png' % region
print('beta', margins(beta) if beta in names else 'none')
data = z.read('GeometryWarpFile-%s.pfm' % region)
header = data.split(b'\n', 3)
w, h = (int(v) for v in header[1].split())
print('warp', header[0].decode(), w, h, header[2].decode())
floats = struct.unpack('<%df' % (3 * w * h), header[3])
a, b, c, d = (float(v) for v in sys.argv[2:6])
worst = 0.0
for row in range(h if len(sys.argv) < 7 else 0):
    i = h - 1 - row
    for j in range(w):
        u, v, n = floats[3 * (row * w + j): 3 * (row * w + j) + 3]
        assert math.isnan(n)
        gx, gy = j / (w - 1), i / (h - 1)
        worst = max(worst, abs(u - (a * gx + b)), abs(v - (1 - (c * gy + d))))
last = floats[3 * (h - 1) * w: 3 * (h - 1) * w + 3]
print('corner %.6f %.6f %s' % (last[0], last[1], 'nan' if math.isnan(last[2]) else last[2]))
print('worst', 'ok' if worst < 1e-6 else worst)
)";

} // namespace

// Plants a warp with known numbers, writes packages straight through NorxeUnifyPackage::write
// without an exporter, and hands them to the Python reader. Its output comes back as a map from
// the first word of a line to the rest, so that a test compares only the lines it cares about.
class NorxePackageTest : public NorxeTest
{
protected:
    void SetUp() override
    {
        // The base class has to set up the project first; everything below changes it.
        NorxeTest::SetUp();
        // A known warp: grid point (0, 0) lands on (0.25, 0.1); the cutting frame is the unit square.
        project.transformationsProjToImg[big] = std::make_shared<AffineWarp>(0.5, 0.25, 0.8, 0.1);
        // The camera transformation gets the same numbers as the image one, so a single set of
        // expected warp values fits both the 2D and the 3D mode.
        project.transformationsProjToCam[big] = std::make_shared<AffineWarp>(0.5, 0.25, 0.8, 0.1);
        setCutting(big, 0.5, 0.5, 0.0, 1.0, 1.0);
        project.gamma = 1.8;
    }
    // The reader's lines for one package of the big projector at resX x resY.
    QMap<QString, QString> build(
        const NorxeUnifyPackage::Settings& settings, int resX, int resY, bool checkWarp = true)
    {
        // A copy is changed, so the resolution applies to this package only and the project keeps
        // its own.
        ProjectorData projector = project.getProjectorDataByNum(big);
        projector.res_x = resX;
        projector.res_y = resY;
        const QString path = QDir(exportDir).filePath(QStringLiteral("package.mpcdi"));
        QString error;
        // Makes a map generator for one grey value. The inner lambda holds the value by copy
        // because it outlives the call that created it; write() later asks it for an image of the
        // size it needs.
        const auto flat = [](double value) {
            return [value](int width, int height) {
                return cv::Mat(height, width, CV_32FC3, cv::Scalar(value, value, value));
            };
        };
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value. After a failure the map lacks its keys, and value() then yields
        // empty strings that fail the caller's comparisons.
        EXPECT_EQ(NorxeUnifyPackage::write(project, settings, projector, flat(1.0), flat(0.25), path, &error),
            NorxeUnifyPackage::Result::Written)
            << error.toStdString();
        int code = -1;
        QString errors;
        // The four numbers are the planted warp, u = 0.5 x + 0.25 and v = 0.8 y + 0.1, against
        // which the reader checks the grid points.
        QStringList args { path, QStringLiteral("0.5"), QStringLiteral("0.25"), QStringLiteral("0.8"),
            QStringLiteral("0.1") };
        // The reader only looks at the number of arguments, so any sixth one turns off its slow
        // loop over the grid. The "worst" line then reads "ok" without anything having been
        // compared and must not be relied on.
        if (!checkWarp)
            args << QStringLiteral("maps only");
        const QString out = runPython(QString::fromLatin1(kPackageReader), args, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        QMap<QString, QString> lines;
        // A line is split at its first space only: "warp PF 481 271 -1" is stored under "warp" as
        // "PF 481 271 -1".
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            lines[line.section(QLatin1Char(' '), 0, 0)] = line.section(QLatin1Char(' '), 1);
        return lines;
    }
};

// Letterboxed into the default raster: the blend map's and the black-level map's black borders and
// their values (1 and 0.25, dithered to 63 or 64).
TEST_F(NorxePackageTest, MapsAreLetterboxedIntoTheRaster)
{
    // The four numbers after the size are the black borders left, right, top and bottom. At 1920 x
    // 1200 the image is 3481 wide, which leaves 4096 - 3481 = 615 columns, split into 307 and 308;
    // at 4096 x 2160 the 16 spare rows become 8 and 8.
    const struct
    {
        int resX, resY;
        const char* margins;
    } cases[] = {
        { 1920, 1080, "L 4096 2176 114 114 0 0" },
        { 1920, 1200, "L 4096 2176 307 308 0 0" },
        { 4096, 2160, "L 4096 2176 0 0 8 8" },
    };
    NorxeUnifyPackage::Settings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resX * 10000 + c.resY);
        // The warp is left out because only the two maps are looked at here, and the grid for this
        // raster has more than half a million points.
        const QMap<QString, QString> lines = build(settings, c.resX, c.resY, false);
        EXPECT_EQ(
            lines.value(QStringLiteral("alpha")), QString::fromLatin1(c.margins) + QStringLiteral(" 255"));
        EXPECT_EQ(
            lines.value(QStringLiteral("beta")), QString::fromLatin1(c.margins) + QStringLiteral(" 63,64"));
    }
}

// Compares the XML description, the archive's file list and the warp grid for 2D and 3D. In 2D the
// grid has one point every 4 pixels plus the closing one: 1920 / 4 + 1 = 481 and 1080 / 4 + 1 =
// 271. The 3D case expects 1025 x 545 although its raster is 1920 x 1080.
TEST_F(NorxePackageTest, DescriptionAndWarpOfBothModes)
{
    // Seven different numbers, so that a mixed-up angle shows. Left and bottom are negative in the
    // view but are expected as positive angles in the frustum: -30 becomes 30 and -15 becomes 15.
    ViewData view = project.getViewData(big);
    view.heading = 10;
    view.pitch = -5;
    view.roll = 2;
    view.left = -30;
    view.right = 25;
    view.bottom = -15;
    view.top = 12;
    project.setViewData(big, view);
    // A new view rebuilds the camera chain; the known warp goes back in.
    project.getTransformationProjToCam(big);
    project.transformationsProjToCam[big] = std::make_shared<AffineWarp>(0.5, 0.25, 0.8, 0.1);
    const struct
    {
        const char* name;
        int mode, width, height;
        bool blackLevel;
        const char* profile;
        const char* warp;
        const char* frustum;
    } cases[] = {
        { "2D with black level", 1, 1920, 1080, true, "2d 2.0 1 2 None", "PF 481 271 -1", "none" },
        { "2D without black level", 1, 4096, 2176, false, "2d 2.0 1 1 None", "PF 1025 545 -1", "none" },
        { "3D", 2, 1920, 1080, true, "3d 2.0 1 2 None", "PF 1025 545 -1", "10 -5 2 30 25 12 15" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NorxeUnifyPackage::Settings settings;
        settings.mode = c.mode;
        settings.width = c.width;
        settings.height = c.height;
        settings.blackLevel = c.blackLevel;
        // The projector is 16:10 and the rasters are not, so with letterboxing on the black-level
        // map would have borders and not the four zeros expected below.
        settings.letterboxing = false;
        const QMap<QString, QString> lines = build(settings, 1920, 1200);
        const QString region = QStringLiteral("projector%1").arg(big + 1);
        EXPECT_EQ(lines.value(QStringLiteral("names")),
            QStringLiteral("mpcdi.xml AlphaMap-%1.png").arg(region)
                + (c.blackLevel ? QStringLiteral(" BetaMap-%1.png").arg(region) : QString())
                + QStringLiteral(" GeometryWarpFile-%1.pfm").arg(region));
        EXPECT_EQ(lines.value(QStringLiteral("profile")), QString::fromLatin1(c.profile));
        EXPECT_EQ(lines.value(QStringLiteral("buffer")),
            QStringLiteral("buffer1 %1 %2").arg(c.width).arg(c.height));
        EXPECT_EQ(lines.value(QStringLiteral("region")),
            QStringLiteral("%1 %2 %3 0 0 1 1").arg(region).arg(c.width).arg(c.height));
        // The project's gamma has to appear in three places: the region's decode and encode values
        // and the one embedded in the alpha map.
        EXPECT_EQ(lines.value(QStringLiteral("gamma")), QStringLiteral("1.8 1.8 1.8"));
        EXPECT_EQ(lines.value(QStringLiteral("frustum")), QString::fromLatin1(c.frustum));
        EXPECT_EQ(lines.value(QStringLiteral("beta")),
            c.blackLevel ? QStringLiteral("L %1 %2 0 0 0 0 63,64").arg(c.width).arg(c.height)
                         : QStringLiteral("none"));
        EXPECT_EQ(lines.value(QStringLiteral("warp")), QString::fromLatin1(c.warp));
        // Grid point (0, 0) is stored in the last row as (u, 1 - v, NaN).
        EXPECT_EQ(lines.value(QStringLiteral("corner")), QStringLiteral("0.250000 0.900000 nan"));
        // Covers the whole grid, not only the corner: the largest deviation from the planted warp
        // must stay below 1e-6. At the opposite corner, for example, u is 0.75 and the stored v is
        // 1 - 0.9 = 0.1.
        EXPECT_EQ(lines.value(QStringLiteral("worst")), QStringLiteral("ok"));
    }
}

// Projector numbers start at 0 and region ids at 1. Number 5 is tested as well as 0, since a fixed
// "projector1" would pass with the first alone.
TEST_F(NorxePackageTest, RegionIdIsTheNumberPlusOne)
{
    while (project.projectors.size() < 6)
        project.addChannel(32, 20);
    for (const int number : { 0, 5 }) {
        const ProjectorData projector = project.getProjectorDataByNum(number);
        ASSERT_EQ(projector.num, number);
        project.transformationsProjToImg[number] = std::make_shared<AffineWarp>(0.5, 0.25, 0.8, 0.1);
        // The inverse of the warp above: x = 2 u - 0.5 and y = 1.25 v - 0.125, so (0.25, 0.1)
        // leads back to (0, 0). The two must be changed together.
        project.transformationsImgToProj[number] = std::make_shared<AffineWarp>(2.0, -0.5, 1.25, -0.125);
        setCutting(number, 0.5, 0.5, 0.0, 1.0, 1.0);
        NorxeUnifyPackage::Settings settings;
        settings.width = 16;
        settings.height = 8;
        const QString path = QDir(exportDir).filePath(QStringLiteral("p%1.mpcdi").arg(number));
        const auto flat
            = [](int width, int height) { return cv::Mat(height, width, CV_32FC3, cv::Scalar(1, 1, 1)); };
        QString error;
        ASSERT_EQ(NorxeUnifyPackage::write(project, settings, projector, flat, flat, path, &error),
            NorxeUnifyPackage::Result::Written);
        int code = -1;
        const QString out
            = runPython(QStringLiteral("import sys, zipfile\n"
                                       "print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))\n"),
                { path }, &code);
        EXPECT_TRUE(out.contains(QStringLiteral("AlphaMap-projector%1.png").arg(number + 1)))
            << out.toStdString();
    }
}

// Three projectors, the second not marked: two POSTs in list order, each one form part holding the
// projector's own fresh package.
TEST_F(NorxeTest, MarkedUnitsReceiveTheirPackagesInOrder)
{
    const struct
    {
        QString uploadName;
        QString fileName;
    } cases[] = {
        { QString(), QStringLiteral("correction.mpcdi") },
        { QStringLiteral("show2"), QStringLiteral("show2.mpcdi") },
        // The name reaches the part header and the file system only made safe.
        { QStringLiteral("a\"b/c\r\n"), QStringLiteral("a_b_c__.mpcdi") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName.toStdString());
        // A new peer for every case, so the recorded requests belong to this run alone.
        HttpPeer peer;
        auto e = exporter();
        e->setUploadName(c.uploadName);
        pointUnitsAt(*e, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        auto units = e->getWarpUnitInfos();
        // Unmarking stops the upload only. The package of this projector is still written, which
        // is why the file check below includes all three.
        units[1].upload = false;
        e->setWarpUnitInfos(units);
        ASSERT_TRUE(e->run(&project));
        for (const int num : { big, small, tiny })
            EXPECT_TRUE(QFileInfo(package(num, c.fileName)).isFile()) << num;
        const std::vector<HttpPeer::Request> requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u);
        const int expected[] = { big, tiny };
        for (size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].method, QByteArray("POST"));
            EXPECT_EQ(requests[i].target, QByteArray("/upload/warp"));
            const std::vector<FormPart> parts = pythonFormParts(requests[i]);
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].name, QStringLiteral("file"));
            EXPECT_EQ(parts[0].filename, c.fileName);
            EXPECT_EQ(parts[0].contentType, QStringLiteral("text/xml"));
            // The body is compared byte for byte with the file of the expected projector, which
            // also proves the order and that no unit got another one's package.
            EXPECT_EQ(parts[0].payload, fileBytes(package(expected[i], c.fileName)));
        }
    }
}

// What a unit does not take, and addresses that are no host with a port, fail the run; a refused
// address gets nothing.
TEST_F(NorxeTest, UploadFailuresAreReported)
{
    HttpPeer refusing(500);
    // Holds its reply back for 5000 ms, far longer than the 300 ms the exporter is given below, so
    // the wait has to run out.
    HttpPeer silent(200, 5000);
    HttpPeer listening;
    const struct
    {
        const char* name;
        QString address;
        const char* warning;
    } cases[] = {
        { "error reply", QStringLiteral("127.0.0.1:%1").arg(refusing.port()), "failed" },
        { "silent unit", QStringLiteral("127.0.0.1:%1").arg(silent.port()), "failed" },
        { "closed port", QStringLiteral("127.0.0.1:%1").arg(closedPort()), "failed" },
        { "path and query in the address", QStringLiteral("127.0.0.1:%1/a/b?c").arg(listening.port()),
            "no host with a port" },
        { "port above 65535", QStringLiteral("127.0.0.1:%1").arg(listening.port() + 65536),
            "no host with a port" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = exporter();
        e->waits.reply = 300;
        pointUnitsAt(*e, c.address);
        MessageCatcher catcher;
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(catcher.contains(QString::fromLatin1(c.warning)))
            << catcher.messages().join('\n').toStdString();
    }
    // One request per projector: a refused upload is not repeated and does not keep the remaining
    // units from being tried.
    EXPECT_EQ(refusing.requests().size(), 3u);
    EXPECT_TRUE(listening.requests().empty());
}

// Only packages of this run go out: a package that could not be written afresh leaves the old one on
// disk, unsent.
TEST_F(NorxeTest, OldPackagesAreNeverSent)
{
    const QByteArray old("old package");
    // Puts a recognisable file where the export would write its package. The lambda returns
    // nothing because ASSERT_TRUE needs that, and the file is flushed and closed when f goes out
    // of scope.
    const auto plantOld = [&](int num) {
        QDir().mkpath(QFileInfo(package(num)).absolutePath());
        QFile f(package(num));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    };
    {
        SCOPED_TRACE("the disk fills up while the package is written");
        plantOld(big);
        HttpPeer peer;
        auto e = exporter();
        pointUnitsAt(*e, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        MessageCatcher catcher;
        {
            // The limit holds only inside this block, so that the checks that follow run under
            // normal conditions.
            ScopedFileLimit full(200);
            EXPECT_FALSE(e->run(&project));
        }
        EXPECT_TRUE(peer.requests().empty());
        EXPECT_EQ(fileBytes(package(big)), old);
        EXPECT_EQ(catcher.count(QStringLiteral("nothing uploaded")), 1);
        // Looks for leftovers named after the package with a further suffix, as in
        // "correction.mpcdi.*". The old package does not match the pattern, since it has no second
        // dot after its name.
        EXPECT_TRUE(QDir(QFileInfo(package(big)).absolutePath())
                        .entryList({ QFileInfo(package(big)).fileName() + QStringLiteral(".*") }, QDir::Files)
                        .isEmpty())
            << "no partial package is left";
    }
    {
        SCOPED_TRACE("the package library refuses the raster");
        plantOld(big);
        HttpPeer peer;
        auto e = exporter();
        // A raster without width gives nothing to write, so the run must fail before anything is
        // sent and must leave the old file alone.
        e->setNativeResX(0);
        pointUnitsAt(*e, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(peer.requests().empty());
        EXPECT_EQ(fileBytes(package(big)), old);
    }
    {
        SCOPED_TRACE("a projector without its warp function");
        plantOld(small);
        dropWarps(small);
        HttpPeer peer;
        auto e = exporter();
        pointUnitsAt(*e, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
        MessageCatcher catcher;
        EXPECT_FALSE(e->run(&project));
        EXPECT_EQ(catcher.count(QStringLiteral("Projector %1 has no warp function").arg(small)), 1);
        const std::vector<HttpPeer::Request> requests = peer.requests();
        // The failure concerns one projector only: the other two packages are written and sent,
        // although the run as a whole returns false.
        ASSERT_EQ(requests.size(), 2u);
        for (const HttpPeer::Request& request : requests)
            EXPECT_FALSE(request.body.contains(old));
        EXPECT_EQ(fileBytes(package(small)), old);
    }
}

// The upload serves events while it waits; a run started meanwhile is refused and the first goes on.
TEST_F(NorxeTest, ARunDuringAnUploadIsRefused)
{
    // The reply takes 300 ms and the timer below fires after 50 ms, so the nested run starts while
    // the first upload is still waiting.
    HttpPeer peer(200, 300);
    auto e = exporter();
    pointUnitsAt(*e, QStringLiteral("127.0.0.1:%1").arg(peer.port()));
    // Stays -1 if the timer never fires, which keeps that case apart from a refused run (0) and an
    // accepted one (1).
    int nested = -1;
    QTimer::singleShot(50, e.get(), [&] { nested = e->run(&project) ? 1 : 0; });
    MessageCatcher catcher;
    EXPECT_TRUE(e->run(&project));
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(catcher.count(QStringLiteral("still uploading")), 1);
    // Three requests, one per projector, all from the outer run: the refused one sent nothing and
    // did not cut the first one short.
    EXPECT_EQ(peer.requests().size(), 3u);
    // Done, the exporter runs again.
    EXPECT_TRUE(e->run(&project));
}
