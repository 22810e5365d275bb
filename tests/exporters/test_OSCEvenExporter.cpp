/*
 * Runs an exporter that writes a camera XML file and a four-float map for each projector, then
 * checks what lands on disk. The fixture swaps the 3D blend generator for a predictable ramp, so
 * map values can be worked out by hand, and the swap has to be in place before an exporter runs.
 * Tests change views, gamma or projectors in the shared project, run the exporter into the
 * fixture's export folder and read the results back. Two embedded Python scripts recompute the
 * numbers independently of the C++ code, while other tests compare the file tree, the warnings and
 * the return value.
 */
#include "core/blending/BlendGenerators.h"
#include "core/database/ViewData.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/imagegenerators/OSCEvenExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/DDSReader.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/GermanLocale.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

using amath::Avec2;

// A green-only mask whose value grows along the row, so the grey conversion and the pixel order
// both show: grey = 0.587 x (column + 1) / (width + 1).
class RampMasks
{
public:
    RampMasks()
        : scope(table())
    {
    }
    std::vector<int> flags;
    std::vector<bool> culled;

private:
    // Starts from the default generators and replaces just the 3D one. The replacement captures
    // this and writes into the two vectors, so the object must stay at one address for as long as
    // the table can be called.
    BlendGenerators table()
    {
        BlendGenerators t = BlendGenerators::defaults();
        t.projector3d = [this](SorelProject&, int, int width, int height, int f, bool cull) {
            // One entry per call, so the vector lengths also tell how many masks were requested.
            flags.push_back(f);
            culled.push_back(cull);
            cv::Mat mask(height, width, CV_32FC3, cv::Scalar(0, 0, 0));
            // For a width of 64 the values run from 1/65 to 64/65. They reach neither 0 nor 1, the
            // two values a gamma power would leave unchanged, so a missing gamma shows in each
            // column.
            for (int r = 0; r < height; ++r)
                for (int c = 0; c < width; ++c)
                    mask.at<cv::Vec3f>(r, c)[1] = float(c + 1) / float(width + 1);
            return mask;
        };
        return t;
    }
    // Declared last on purpose: members are built in declaration order and destroyed in reverse,
    // so both vectors exist before the table that refers to them is handed over and outlive the
    // scope.
    BlendGenerators::Scope scope;
};

class OSCEvenTest : public ExportTest
{
protected:
    // The base fixture comes up first and the ramp is installed on top of it; TearDown undoes the
    // two in the opposite order.
    void SetUp() override
    {
        ExportTest::SetUp();
        masks = std::make_unique<RampMasks>();
    }
    void TearDown() override
    {
        masks.reset();
        ExportTest::TearDown();
    }
    // Returns a fresh exporter bound to the fixture's project and pointed at the export folder.
    // The caller owns it, and a test that needs no further access can run it as a temporary.
    std::unique_ptr<OSCEvenExporter> exporter(int mode = Exporter::Mode3D)
    {
        auto e = std::make_unique<OSCEvenExporter>(20, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }
    // Reads the stored view, changes these seven fields and writes it back, so the other view
    // fields keep their values. The four edges are angles in degrees measured outward from the
    // axis: left = 30 lies 30 degrees to the left, not at -30.
    void setView(
        int num, float left, float right, float bottom, float top, float heading, float pitch, float roll)
    {
        ViewData view = project.getViewData(num);
        view.left = left;
        view.right = right;
        view.bottom = bottom;
        view.top = top;
        view.heading = heading;
        view.pitch = pitch;
        view.roll = roll;
        project.setViewData(num, view);
    }
    // Every file below the export folder, relative and sorted.
    QStringList tree() const
    {
        QStringList out;
        QDirIterator it(exportDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(exportDir).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    // Two files per projector, sorted as strings just as tree() sorts them, so the order of the
    // numbers passed in does not matter.
    QStringList expectedTree(std::initializer_list<int> numbers) const
    {
        QStringList out;
        for (int n : numbers)
            out << QStringLiteral("P%1/config/cameraParameters.xml").arg(n)
                << QStringLiteral("P%1/maps/combined.dds").arg(n);
        out.sort();
        return out;
    }
    // Held by pointer so that it can be created after the base SetUp, dropped before the base
    // TearDown, and never moves while the generator refers to it.
    std::unique_ptr<RampMasks> masks;
};

// The numbers follow from the view set in the test below: heading 30 is negated to -30 degrees =
// -0.5235988 rad, pitch 5 gives 0.0872665 and roll -10 gives -0.1745329. The scaling is tan 30 =
// 0.5773503 and tan 20 = 0.3639702; equal opposite edges cancel to a zero shift.
const char* const kSymmetric = "<perpectiveCamera>\n"
                               "\t<rotation heading=\"-0.5235988\" pitch=\"0.0872665\" roll=\"-0.1745329\">"
                               "</rotation>\n"
                               "\t<scaling x=\"0.5773503\" y=\"0.3639702\"></scaling>\n"
                               "\t<skew x=\"0.0\" y=\"0.0\"></skew>\n"
                               "\t<keystone x=\"0.0\" y=\"0.0\"></keystone>\n"
                               "\t<shift x=\"0.0000000\" y=\"0.0000000\"></shift>\n"
                               "\t<version>2</version>\n"
                               "</perpectiveCamera>\n";

// xml.etree's view of a camera file, and the same numbers from Python's math, every intermediate
// rounded to single precision through struct where the image generator's tools round.
const char* const kCameraCheck = R"(
import math, struct, sys
import xml.etree.ElementTree as ET
def f32(x): return struct.unpack('<f', struct.pack('<f', x))[0]
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'perpectiveCamera', root.tag
assert [c.tag for c in root] == ['rotation', 'scaling', 'skew', 'keystone', 'shift', 'version'], [c.tag for c in root]
got = [root.find('rotation').get(k) for k in ('heading', 'pitch', 'roll')]
got += [root.find('scaling').get(k) for k in ('x', 'y')] + [root.find('shift').get(k) for k in ('x', 'y')]
l, r, b, t, h, p, ro = (f32(float(v)) for v in sys.argv[2:9])
pi = 3.141592653589793
tL, tR = f32(math.tan(math.radians(-l))), f32(math.tan(math.radians(r)))
tB, tT = f32(math.tan(math.radians(-b))), f32(math.tan(math.radians(t)))
sx, sy = f32((tR - tL) * 0.5), f32((tT - tB) * 0.5)
want = [f32(h / -180.0) * pi, f32(p / 180.0) * pi, f32(ro / 180.0) * pi, sx, sy, f32(tR - sx), f32(tT - sy)]
want = ['%.7f' % v for v in want]
assert got == want, (got, want)
assert root.find('skew').attrib == {'x': '0.0', 'y': '0.0'} and root.find('version').text == '2'
print('ok')
)";

// Symmetric 30 degree edges give the known scale and no shift, byte for byte, in a German locale too.
TEST_F(OSCEvenTest, CameraFileBytesInEveryLocale)
{
    setView(big, 30, 30, 20, 20, 30, 5, -10);
    for (bool german : { false, true }) {
        SCOPED_TRACE(german);
        // Without this the second pass could read the file left by the first. The exporter then
        // also has to create the export folder itself.
        QDir(exportDir).removeRecursively();
        // Lives for one iteration, so the German locale ends with the pass that asked for it.
        std::optional<GermanLocale> locale;
        if (german) {
            locale.emplace();
            ASSERT_TRUE(locale->ok()) << "no de_DE.UTF-8 locale";
        }
        ASSERT_TRUE(exporter()->run(&project));
        QFile f(QDir(exportDir).filePath(QStringLiteral("P%1/config/cameraParameters.xml").arg(big)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(kSymmetric));
    }
}

// xml.etree reads the file; symmetric and asymmetric frusta, a negative heading and fractional angles
// agree with Python's math through single precision.
TEST_F(OSCEvenTest, CameraFilesAgreeWithPythonsMath)
{
    // The second case shows an off-centre frustum: tan(-25) = -0.4663 and tan(40) = 0.8391 give a
    // horizontal scale of half their distance, 0.6527, and a shift of 0.8391 - 0.6527 = 0.1864.
    const struct
    {
        float left, right, bottom, top, heading, pitch, roll;
    } cases[] = {
        { 30, 30, 20, 20, 30, 5, -10 },
        { 25, 40, 10, 35, -12.5f, 3.25f, 1.5f },
        { 5, 61.7f, 33.3f, 2, 179.9f, -45, 90 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.right);
        setView(small, c.left, c.right, c.bottom, c.top, c.heading, c.pitch, c.roll);
        // The folder is not cleared between cases, so each run has to replace the camera file of
        // the one before.
        ASSERT_TRUE(exporter()->run(&project));
        int code = -1;
        QString errors;
        QStringList args { QDir(exportDir).filePath(
            QStringLiteral("P%1/config/cameraParameters.xml").arg(small)) };
        // The order must match the script's unpacking of its arguments. Nine significant digits
        // are enough to bring a float back exactly, so the script starts from the same
        // single-precision values as the exporter.
        for (float v : { c.left, c.right, c.bottom, c.top, c.heading, c.pitch, c.roll })
            args << QString::number(double(v), 'g', 9);
        const QString out = runPython(QString::fromLatin1(kCameraCheck), args, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_EQ(out.trimmed(), QStringLiteral("ok"));
    }
}

// Every pixel of the small projector's map by struct: its warp at the pixel centre, the grey blend
// raised to the project's gamma, 1.0 in the fourth value; the shared reader checks the header.
TEST_F(OSCEvenTest, MapHoldsWarpGreyBlendToTheGammaAndOne)
{
    project.setGamma(1.8);
    ASSERT_TRUE(exporter()->run(&project));
    // One mask request for each of the fixture's three projectors, all with the same flags and
    // without culling.
    EXPECT_EQ(masks->flags, std::vector<int>(3, 0xffff));
    EXPECT_EQ(masks->culled, std::vector<bool>(3, false));
    const QString path = QDir(exportDir).filePath(QStringLiteral("P%1/maps/combined.dds").arg(small));
    int code = -1;
    QString errors;
    const QStringList lines = runPython(QString::fromLatin1(kDDSReader), { path, "64", "40" }, &code, &errors)
                                  .trimmed()
                                  .split('\n');
    ASSERT_EQ(code, 0) << errors.toStdString();
    ASSERT_EQ(lines.size(), 2);
    // These are the little-endian bytes of the float 1.0.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("0000803f"))) << lines[1].toStdString();

    QString expected;
    // Rows outside, columns inside: the script finds pixel k at row k / 64 and column k % 64. The
    // first centre is (0.5 / 64, 0.5 / 40) = (0.0078125, 0.0125).
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 64; ++c) {
            const Avec2<double> uv
                = forward(small).perform_ptn(Avec2<double>((c + 0.5) / 64, (r + 0.5) / 40));
            // Seventeen significant digits carry a double through text without loss, so the
            // tolerance in the script covers the map's own rounding alone.
            expected += QStringLiteral("%1 %2\n").arg(uv.x, 0, 'g', 17).arg(uv.y, 0, 'g', 17);
        }
    // Pixel data starts after the 128-byte DDS header, with 16 bytes for the four floats of a
    // pixel. The warp error is absolute, but the blend error is relative, because the darkest
    // column is just (0.587 / 65) ^ 1.8 and an absolute bound would hardly test it.
    const char* const allPixels = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
gamma = float(sys.argv[2])
want = [tuple(map(float, l.split())) for l in open(sys.argv[3]).read().split('\n') if l]
worst = [0.0, 0.0]
for k, (u, v) in enumerate(want):
    pu, pv, blend, one = struct.unpack_from('<4f', data, 128 + 16 * k)
    grey = 0.587 * ((k % 64) + 1) / 65.0
    worst[0] = max(worst[0], abs(pu - u), abs(pv - v))
    worst[1] = max(worst[1], abs(blend - grey ** gamma) / grey ** gamma)
    assert one == 1.0, (k, one)
print(len(want), worst[0] < 1e-6, worst[1] < 1e-5, worst)
)";
    const QString listPath = QDir(projectFolder).filePath(QStringLiteral("expected.txt"));
    QFile list(listPath);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(expected.toUtf8());
    // Closing flushes the list to disk before Python opens it.
    list.close();
    const QString out = runPython(QString::fromLatin1(allPixels), { path, "1.8", listPath }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    // Only the start is compared, since the worst errors printed after it may vary; 2560 is 64 x
    // 40 pixels.
    EXPECT_TRUE(out.startsWith(QStringLiteral("2560 True True"))) << out.toStdString();
}

// Each projector writes into its own folders by number; projector 12 into P12/maps and P12/config.
TEST_F(OSCEvenTest, FoldersFollowTheProjectorNumber)
{
    ProjectorData record;
    record.num = 12;
    record.channel = 12;
    record.res_x = 8;
    record.res_y = 6;
    record.dim_x = 4;
    record.dim_y = 3;
    PhysicalDeviceData device;
    device.projector = 12;
    ViewData view;
    view.projector = 12;
    view.left = view.right = 30;
    project.addProjector(&record, &device, &view);
    // Borrows the small projector's warps: this test looks at paths and file size, not at map
    // values.
    installWarpChains(project, 12, forwards[small], inverses[small]);
    ASSERT_TRUE(exporter()->run(&project));
    EXPECT_EQ(tree(), expectedTree({ big, small, tiny, 12 }));
    // Header plus 48 pixels of 16 bytes: 128 + 768 = 896 bytes.
    EXPECT_EQ(QFileInfo(QDir(exportDir).filePath("P12/maps/combined.dds")).size(), 128 + 16 * 8 * 6);
}

// A projector without a warp function loses only its map, a file that cannot be written only
// itself: one warning each, the rest written, the result false.
TEST_F(OSCEvenTest, FailuresSkipOneFileWarnOnceAndReportFalse)
{
    dropWarps(small);
    // A folder standing at the file's own path makes opening it for writing fail, without
    // depending on permissions. tree() lists files only, so the blocking folder does not appear in
    // the result.
    QDir().mkpath(QDir(exportDir).filePath(QStringLiteral("P%1/config/cameraParameters.xml").arg(big)));
    QDir().mkpath(QDir(exportDir).filePath(QStringLiteral("P%1/maps/combined.dds").arg(tiny)));
    MessageCatcher messages;
    EXPECT_FALSE(exporter()->run(&project));
    // Three of the six files drop out, one per failure; each projector still keeps its other file,
    // which shows that a failure does not end the run.
    QStringList expected = expectedTree({ big, small, tiny });
    expected.removeAll(QStringLiteral("P%1/maps/combined.dds").arg(small));
    expected.removeAll(QStringLiteral("P%1/maps/combined.dds").arg(tiny));
    expected.removeAll(QStringLiteral("P%1/config/cameraParameters.xml").arg(big));
    EXPECT_EQ(tree(), expected);
    for (const QString& name : { QStringLiteral("P%1/maps/combined.dds").arg(small),
             QStringLiteral("P%1/maps/combined.dds").arg(tiny),
             QStringLiteral("P%1/config/cameraParameters.xml").arg(big) })
        EXPECT_EQ(messages.count(name), 1) << name.toStdString() << '\n'
                                           << messages.messages().join('\n').toStdString();
}

// A folder that cannot be made stops the run at once.
TEST_F(OSCEvenTest, AFolderThatCannotBeMadeStopsTheRun)
{
    // A plain file with the folder's name keeps the folder from being created.
    QFile blocker(QDir(exportDir).filePath(QStringLiteral("P%1").arg(big)));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(exporter()->run(&project));
    // The blocker is the only file left, so the run wrote nothing for the other projectors either.
    EXPECT_EQ(tree(), QStringList { QStringLiteral("P%1").arg(big) });
}

// Outside 3D mode nothing is written, no folder made, and the editor area shows the refusal; without
// projectors the run succeeds and writes nothing.
TEST_F(OSCEvenTest, OtherModesAreRefusedAndNoProjectorsIsSuccess)
{
    for (int mode :
        { int(Exporter::ModeNone), int(Exporter::Mode2D), int(Exporter::ModeProjectionMapping) }) {
        SCOPED_TRACE(mode);
        auto e = exporter(mode);
        EXPECT_FALSE(e->run(&project));
        // Lists folders as well as files, since tree() would miss an empty projector folder.
        EXPECT_TRUE(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // The test takes ownership of the widget; declared after the exporter, it is destroyed
        // before it.
        std::unique_ptr<QWidget> widget(e->getControlWidget());
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("2D mode not supported."));
    }
    while (!project.projectors.empty()) {
        // Works on a copy, so the pointer passed on does not refer to the list element being
        // removed.
        ProjectorData record = project.projectors.front();
        project.delProjector(&record);
    }
    EXPECT_TRUE(exporter()->run(&project));
    EXPECT_TRUE(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The factory makes it by id with the Generic exporter's settings set for this target.
TEST_F(OSCEvenTest, MadeByIdWithItsDefaults)
{
    auto* e = pipelineExporter<OSCEvenExporter>(QStringLiteral("OSCEven"), Exporter::Mode3D);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numericId, 20);
    EXPECT_EQ(e->getDisplayName(), QStringLiteral("OSC Even"));
    EXPECT_EQ(e->supportedMappingModes(), int(Exporter::Mode3D));
    // Built directly instead of through exporter(), which would overwrite the export path; the
    // last check can then see the default folder inside the project.
    OSCEvenExporter fresh(20, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.getWarpType(), 3);
    EXPECT_EQ(fresh.getShadingType(), 1);
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_TRUE(fresh.isClippingEnabled());
    EXPECT_FALSE(fresh.isBlackLevelAdjustEnabled());
    EXPECT_EQ(fresh.getExportPath(), QDir(project.projectFolder).filePath(QStringLiteral("export")));
}

} // namespace
