/*
 * Compares the XML of CorrectionConfig with hand-written documents and the target rectangle of
 * GenericAdvanced3dExporter with a second calculation in Python. Each row of kGoldens goes through
 * configOf() and projectorsNumbered() into write(), and the file is then checked as bytes, by
 * xmllint and by ElementTree. Further tests cover the gamma fallback and paths that cannot be
 * written. The external programs run as child processes, so xmllint and Python must be installed.
 */
#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "exporters/Exporter.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/mediaservers/CorrectionConfig.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/GermanLocale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Variant = CorrectionConfig::Variant;

// Makes records in which only num is set, in the order given. Lists with gaps such as 0, 2, 5 tell
// a channel's running id from the projector number in its file names.
std::vector<ProjectorData> projectorsNumbered(std::initializer_list<int> numbers)
{
    std::vector<ProjectorData> list;
    for (int n : numbers) {
        ProjectorData p;
        p.num = n;
        list.push_back(p);
    }
    return list;
}

// Both variants start with these two lines, so the Unity rows are checked against the same head.
const char* const kOrvantaHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n";

// One row: the settings for a CorrectionConfig, the projector numbers and the full text expected.
// The rows are filled by position, and five neighbouring bools and two doubles convert without
// complaint, so a field moved here needs the same move in every row.
struct Golden
{
    const char* name;
    Variant variant;
    int mode;
    bool shading, secondary, blackLevel, directional, dynamic;
    // In the Orvanta rows 0.0 stands for the project gamma, 2.2 here. The Unity documents have no
    // such elements, which is why the row with 3.0 and 3.0 shows neither value.
    double inputGamma, outputGamma;
    const char* unwritten; // one file name or empty
    // An initializer_list does not own its numbers. The rows are aggregate-initialised at
    // namespace scope, so the arrays behind the lists live as long as the table.
    std::initializer_list<int> numbers;
    const char* expected;
};

// Written out by hand from the file's description, never produced by the writer.
const Golden kGoldens[] = {
    { "orvanta 3D, all optional off", Variant::OrvantaSDK, Exporter::Mode3D, false, false, false, false,
        false, 0.0, 0.0, "", { 0, 2, 5 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>0</type>\n\t<gamma>2.2</gamma>\n"
        "\t<input-gamma>2.2</input-gamma>\n\t<output-gamma>2.2</output-gamma>\n"
        "\t<channel id=\"0\" frustum=\"frustum_0.csv\" warpmap=\"warpmap_0.csv\"></channel>\n"
        "\t<channel id=\"1\" frustum=\"frustum_2.csv\" warpmap=\"warpmap_2.csv\"></channel>\n"
        "\t<channel id=\"2\" frustum=\"frustum_5.csv\" warpmap=\"warpmap_5.csv\"></channel>\n"
        "</ovCorrection>\n" },
    { "orvanta project factory's mode as 3D, blending and black level", Variant::OrvantaSDK,
        Exporter::ModeNone, true, false, true, true, false, 1.0, 0.0, "", { 0 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>0</type>\n\t<gamma>2.2</gamma>\n"
        "\t<input-gamma>1</input-gamma>\n\t<output-gamma>2.2</output-gamma>\n"
        "\t<channel id=\"0\" blending=\"shading_0.png\" blacklevel=\"blackLevelAdjust_0.png\" "
        "frustum=\"frustum_0.csv\" warpmap=\"warpmap_0.csv\"></channel>\n"
        "</ovCorrection>\n" },
    { "orvanta PM, both sets, tiny gammas kept", Variant::OrvantaSDK, Exporter::ModeProjectionMapping, true,
        true, true, false, false, 1e-7, 0.25, "", { 3 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>0</type>\n\t<gamma>2.2</gamma>\n"
        "\t<input-gamma>1e-07</input-gamma>\n\t<output-gamma>0.25</output-gamma>\n"
        "\t<channel id=\"0\" blending=\"shading_3.png\" secondary-blending=\"secondary_shading_3.png\" "
        "blacklevel=\"blackLevelAdjust_3.png\" frustum=\"frustum_3.csv\" "
        "warpmap=\"warpmap_3.csv\"></channel>\n"
        "</ovCorrection>\n" },
    { "orvanta fourth mode, directional", Variant::OrvantaSDK, Exporter::ModeReserved, true, false, true,
        true, false, 0.0, 0.0, "", { 0, 2 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>1</type>\n\t<gamma>2.2</gamma>\n"
        "\t<input-gamma>2.2</input-gamma>\n\t<output-gamma>2.2</output-gamma>\n"
        "\t<channel id=\"0\" blending=\"shading_0.png\" blacklevel=\"blackLevelAdjust_0.png\" "
        "directional-shading=\"directional_shading_0.png\" shape=\"shape_0.csv\" target=\"target_0.csv\">"
        "</channel>\n"
        "\t<channel id=\"1\" blending=\"shading_2.png\" blacklevel=\"blackLevelAdjust_2.png\" "
        "directional-shading=\"directional_shading_2.png\" shape=\"shape_2.csv\" target=\"target_2.csv\">"
        "</channel>\n"
        "</ovCorrection>\n" },
    { "orvanta fourth mode, a shape not written", Variant::OrvantaSDK, Exporter::ModeReserved, false, false,
        false, false, false, 0.0, 0.0, "shape_2.csv", { 0, 2 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>1</type>\n\t<gamma>2.2</gamma>\n"
        "\t<input-gamma>2.2</input-gamma>\n\t<output-gamma>2.2</output-gamma>\n"
        "\t<channel id=\"0\" shape=\"shape_0.csv\" target=\"target_0.csv\"></channel>\n"
        "\t<channel id=\"1\" target=\"target_2.csv\"></channel>\n"
        "</ovCorrection>\n" },
    { "orvanta without projectors", Variant::OrvantaSDK, Exporter::Mode3D, true, true, true, true, true, 0.0,
        0.0, "", {},
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>0</type>\n\t<gamma>2.2</gamma>\n"
        "\t<input-gamma>2.2</input-gamma>\n\t<output-gamma>2.2</output-gamma>\n</ovCorrection>\n" },
    { "unity 3D", Variant::Unity, Exporter::Mode3D, true, true, true, true, false, 3.0, 3.0, "", { 0, 2, 5 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>0</type>\n\t<gamma>2.2</gamma>\n"
        "\t<offset>0,0,0</offset>\n"
        "\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and channel id -->\n"
        "\t<channel id=\"0\" blending=\"blending_0.png\" blacklevel=\"blackLevelAdjust_0.png\" "
        "frustum=\"frustum_0.csv\" warpmap=\"warpmap_0.csv\" display=\"0\" viewport=\"0,0,1,1\"></channel>\n"
        "\t<channel id=\"1\" blending=\"blending_2.png\" blacklevel=\"blackLevelAdjust_2.png\" "
        "frustum=\"frustum_2.csv\" warpmap=\"warpmap_2.csv\" display=\"1\" viewport=\"0,0,1,1\"></channel>\n"
        "\t<channel id=\"2\" blending=\"blending_5.png\" blacklevel=\"blackLevelAdjust_5.png\" "
        "frustum=\"frustum_5.csv\" warpmap=\"warpmap_5.csv\" display=\"2\" viewport=\"0,0,1,1\"></channel>\n"
        "</ovCorrection>\n" },
    { "unity 2D", Variant::Unity, Exporter::Mode2D, true, false, true, false, false, 0.0, 0.0, "", { 4 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>2</type>\n\t<gamma>2.2</gamma>\n"
        "\t<offset>0,0,0</offset>\n"
        "\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and channel id -->\n"
        "\t<channel id=\"0\" blending=\"blending_4.png\" blacklevel=\"blackLevelAdjust_4.png\" "
        "cutting=\"cutting_4.csv\" warpmap=\"warpmap_4.csv\" display=\"0\" viewport=\"0,0,1,1\"></channel>\n"
        "</ovCorrection>\n" },
    { "unity PM leaves out the black level", Variant::Unity, Exporter::ModeProjectionMapping, false, false,
        true, false, false, 0.0, 0.0, "", { 1 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>0</type>\n\t<gamma>2.2</gamma>\n"
        "\t<offset>0,0,0</offset>\n"
        "\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and channel id -->\n"
        "\t<channel id=\"0\" frustum=\"frustum_1.csv\" warpmap=\"warpmap_1.csv\" display=\"0\" "
        "viewport=\"0,0,1,1\"></channel>\n"
        "</ovCorrection>\n" },
    { "unity fourth mode", Variant::Unity, Exporter::ModeReserved, true, false, false, false, false, 0.0, 0.0,
        "", { 7 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>1</type>\n\t<gamma>2.2</gamma>\n"
        "\t<offset>0,0,0</offset>\n"
        "\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and channel id -->\n"
        "\t<channel id=\"0\" blending=\"blending_7.png\" shape=\"shape_7.obj\" target=\"target_7.csv\" "
        "display=\"0\" viewport=\"0,0,1,1\"></channel>\n"
        "</ovCorrection>\n" },
    { "unity 3D with dynamic warping as the fourth mode", Variant::Unity, Exporter::Mode3D, false, false,
        false, false, true, 0.0, 0.0, "", { 0 },
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n\t<type>1</type>\n\t<gamma>2.2</gamma>\n"
        "\t<offset>0,0,0</offset>\n"
        "\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and channel id -->\n"
        "\t<channel id=\"0\" shape=\"shape_0.obj\" target=\"target_0.csv\" display=\"0\" "
        "viewport=\"0,0,1,1\">"
        "</channel>\n"
        "</ovCorrection>\n" },
};

CorrectionConfig configOf(const Golden& g)
{
    CorrectionConfig config(g.variant);
    // The variant is fixed by the constructor, while all the other settings are plain fields
    // filled in afterwards.
    config.mode = g.mode;
    config.shading = g.shading;
    config.secondaryShading = g.secondary;
    config.blackLevel = g.blackLevel;
    config.directionalShading = g.directional;
    config.dynamicWarping = g.dynamic;
    config.inputGamma = g.inputGamma;
    config.outputGamma = g.outputGamma;
    // Looks at the first character, so a row without a file name adds nothing to the set. The row
    // naming shape_2.csv expects channel 1 to lose its shape attribute and keep its target.
    if (*g.unwritten)
        config.unwritten.insert(QString::fromLatin1(g.unwritten));
    return config;
}

// Opened without the Text flag, so line ends arrive as they are on disk and the later search for
// carriage returns means something. A file that cannot be opened gives an empty array.
QByteArray readWhole(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// xml.etree's view of the file: type, gamma and per channel "id:number of every file name".
const char* const kEtree = R"(
import sys, re, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'ovCorrection', root.tag
print('type', root.find('type').text, 'gamma', root.find('gamma').text)
for ch in root.findall('channel'):
    nums = sorted({re.search(r'_(\d+)\.', v).group(1) for k, v in ch.attrib.items()
                   if k not in ('id', 'display', 'viewport')})
    print('channel', ch.get('id'), ','.join(nums))
)";

// Every row passes through all the checks. The text comparison pins the layout, while the parsed
// view is worked out from the row's settings and so also guards against a slip in the hand-written
// text.
TEST(CorrectionConfig, GoldensByWriterModeAndSwitches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(g.name);
        const CorrectionConfig config = configOf(g);
        const std::vector<ProjectorData> projectors = projectorsNumbered(g.numbers);
        // All rows share one path, so from the second row on write() also has to replace an
        // existing file completely.
        const QString path = dir.filePath(QStringLiteral("config.xml"));
        ASSERT_TRUE(config.write(path, projectors, 2.2));
        const QByteArray bytes = readWhole(path);
        EXPECT_EQ(bytes.toStdString(), std::string(g.expected));
        // A byte-order mark would come before the XML declaration and break this match.
        EXPECT_TRUE(bytes.startsWith(kOrvantaHead)) << "no byte-order mark";
        EXPECT_FALSE(bytes.contains('\r'));

        // The same bytes under a German locale.
        {
            // German number formatting uses a decimal comma, so a writer following the locale
            // would give 2,2 instead of 2.2. The inner braces end this object's life before the
            // external tools are started.
            GermanLocale german;
            ASSERT_TRUE(german.ok()) << "scripts/install-deps generates de_DE.UTF-8";
            EXPECT_EQ(config.text(projectors, 2.2).toStdString(), std::string(g.expected));
        }

        QProcess lint;
        lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), path });
        ASSERT_TRUE(lint.waitForFinished(30000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

        // Starts at -1 so that a code never filled in cannot pass for success.
        int code = -1;
        QString errors;
        const QString parsed = runPython(QString::fromLatin1(kEtree), { path }, &code, &errors);
        ASSERT_EQ(code, 0) << errors.toStdString();
        QStringList expected;
        // Unity writes 2 for 2D, 1 for the fourth mode or dynamic warping, and otherwise 0.
        // Orvanta writes 1 only for the fourth mode and ignores the dynamic switch: the row
        // without projectors has it on and still expects 0.
        const int type = g.variant == Variant::Unity
            ? (g.mode == Exporter::Mode2D ? 2 : (g.mode == Exporter::ModeReserved || g.dynamic ? 1 : 0))
            : (g.mode == Exporter::ModeReserved ? 1 : 0);
        expected << QStringLiteral("type %1 gamma 2.2").arg(type);
        // Ids count up from 0 whatever the numbers are: 0, 2, 5 give "channel 0 0", "channel 1 2"
        // and "channel 2 5". The script gathers the distinct numbers of a channel's file names, so
        // one name with another number would print a list such as "2,5" and fail.
        int id = 0;
        for (int n : g.numbers)
            expected << QStringLiteral("channel %1 %2").arg(id++).arg(n);
        // Trimming removes the final line break, which would otherwise add an empty last entry to
        // the split list.
        EXPECT_EQ(parsed.trimmed().split('\n'), expected);
    }
}

TEST(CorrectionConfig, GammaZeroTakesTheProjectGamma)
{
    CorrectionConfig config(Variant::OrvantaSDK);
    config.mode = Exporter::Mode3D;
    // Without projectors the text holds no channels, and only the head with the gammas is left to
    // look at.
    const std::vector<ProjectorData> none;
    const struct
    {
        // Only an exact zero falls back to the project gamma: -0.0 compares equal to 0 and becomes
        // 2.2, while 1e-12 is kept. Numbers have six significant digits, so 2.123456789 turns into
        // 2.12346 and 123456789 into 1.23457e+08.
        double input, output, project;
        const char* lines;
    } cases[] = { { 0.0, 0.0, 1.0, "\t<input-gamma>1</input-gamma>\n\t<output-gamma>1</output-gamma>\n" },
        { 0.0, 1.8, 2.4, "\t<input-gamma>2.4</input-gamma>\n\t<output-gamma>1.8</output-gamma>\n" },
        { -0.0, 2.123456789, 2.2,
            "\t<input-gamma>2.2</input-gamma>\n\t<output-gamma>2.12346</output-gamma>\n" },
        { 1e-12, 123456789.0, 2.2,
            "\t<input-gamma>1e-12</input-gamma>\n\t<output-gamma>1.23457e+08</output-gamma>\n" } };
    for (const auto& c : cases) {
        config.inputGamma = c.input;
        config.outputGamma = c.output;
        const QByteArray text = config.text(none, c.project);
        EXPECT_TRUE(text.contains(c.lines)) << text.toStdString();
        // The plain gamma element takes the project value in each case, whatever the input and
        // output gammas are.
        EXPECT_TRUE(text.contains("\t<gamma>" + QByteArray::number(c.project, 'g', 6) + "</gamma>\n"));
    }
}

TEST(CorrectionConfig, UnwritableFileFails)
{
    // A folder in the file's place: nothing can be renamed over it, whoever runs the test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.xml"));
    // Also creates config.xml itself, as a folder that is not empty.
    ASSERT_TRUE(QDir().mkpath(QDir(path).filePath(QStringLiteral("inside"))));
    MessageCatcher messages;
    CorrectionConfig config(Variant::OrvantaSDK);
    EXPECT_FALSE(config.write(path, projectorsNumbered({ 0 }), 2.2));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(messages.contains(QStringLiteral("Could not write %1").arg(path)));
    // Here the parent folder is absent, a second way to fail, and write() must not create it.
    EXPECT_FALSE(config.write(dir.filePath(QStringLiteral("missing/config.xml")), {}, 2.2))
        << "the folder is not created";
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("missing"))).exists());
}

// The target rectangle recomputed from the view in Python: R = Rz(-heading) Rx(pitch) Ry(roll).
const char* const kTargetMath = R"(
import sys, math
x, y, z, h, p, r, left, right, bottom, top, plane, dist, over = map(float, sys.argv[1:])
t = lambda deg: math.tan(deg / 180.0 * math.pi)
d = dist if dist > 0.0001 else plane
local = (d * (t(right) + t(-left)) / 2, d, d * (t(top) + t(-bottom)) / 2)
def rz(a): c, s = math.cos(a), math.sin(a); return [[c, -s, 0], [s, c, 0], [0, 0, 1]]
def rx(a): c, s = math.cos(a), math.sin(a); return [[1, 0, 0], [0, c, -s], [0, s, c]]
def ry(a): c, s = math.cos(a), math.sin(a); return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
R = mul(mul(rz(-math.radians(h)), rx(math.radians(p))), ry(math.radians(r)))
c = [sum(R[i][k] * local[k] for k in range(3)) + (x, y, z)[i] for i in range(3)]
w = over * d * (t(right) - t(-left)); hh = over * d * (t(top) - t(-bottom))
print(' '.join(repr(v) for v in c + [w, hh]))
)";

// The view's angles are tangents on a plane at distance d, so width is d * (tan(right) +
// tan(left)) and height follows from top and bottom in the same way. The centre lies off the axis
// when the edges differ. It is then rotated by the view's angles and moved to its position.
TEST(TargetRectangle, MatchesTheViewGeometryRecomputedInPython)
{
    struct Case
    {
        const char* name;
        ViewData view;
        double distance, overscan;
    };
    // Takes the fields in the order the Python script unpacks them, apart from distance and
    // overscan, which are not part of the view.
    auto view = [](float x, float y, float z, float h, float p, float r, float left, float right,
                    float bottom, float top, float plane) {
        ViewData v;
        v.x = x, v.y = y, v.z = z, v.heading = h, v.pitch = p, v.roll = r;
        v.left = left, v.right = right, v.bottom = bottom, v.top = top, v.targetPlane = plane;
        return v;
    };
    // In the first case left 20, right 35 and plane 4200 give a width of about 4470 and a centre
    // about 706 to the right of the axis. The last case has a negative left and bottom, so the
    // axis falls outside the rectangle. Overscan 1.05 enlarges the size but leaves the centre
    // alone.
    const Case cases[] = {
        { "asymmetric, turned, own plane", view(120, -340, 55, 33, -12, 7.5f, 20, 35, 10, 25, 4200), 0.0,
            1.0 },
        { "limit keeps the plane", view(-5, 10, 1500, -140, 30, -60, 40, 15, 5, 30, 2750), 0.0001, 1.0 },
        { "just above the limit overrides", view(-5, 10, 1500, -140, 30, -60, 40, 15, 5, 30, 2750), 0.00011,
            1.0 },
        { "distance and overscan", view(0, 0, 0, 90, 45, 180, 10, 50, 25, 5, 1000), 2500.4, 1.05 },
        { "edges past the axis", view(1, 2, 3, 5, 6, 7, -10, 30, -5, 20, 3000), 0.0, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewData& v = c.view;
        const GenericAdvanced3dExporter::TargetRectangle t
            = GenericAdvanced3dExporter::targetRectangle(v, c.distance, c.overscan);
        QStringList args;
        // The script reads its 13 arguments purely by position, so this order must match its first
        // assignment.
        for (double value : { double(v.x), double(v.y), double(v.z), double(v.heading), double(v.pitch),
                 double(v.roll), double(v.left), double(v.right), double(v.bottom), double(v.top),
                 double(v.targetPlane), c.distance, c.overscan })
            args << QString::number(value, 'g', 17);
        int code = -1;
        QString errors;
        // The script prints five numbers on one line: the centre's x, y and z, then width and
        // height.
        const QStringList out
            = runPython(QString::fromLatin1(kTargetMath), args, &code, &errors).trimmed().split(' ');
        ASSERT_EQ(code, 0) << errors.toStdString();
        // Has to stop the test on a mismatch, because the next statement reads five entries by
        // index.
        ASSERT_EQ(out.size(), 5);
        const double expected[] = { out[0].toDouble(), out[1].toDouble(), out[2].toDouble(),
            out[3].toDouble(), out[4].toDouble() };
        const double got[] = { t.centre.x, t.centre.y, t.centre.z, t.size.x, t.size.y };
        // The tolerance is relative for large values and never below 1e-9: a coordinate of 4200
        // may differ by 4.2e-6, one of 0.5 by 1e-9.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-9 * std::max(1.0, std::abs(expected[i]))) << i;
        // The angles are handed on unchanged, heading included, although the rotation applies the
        // heading with its sign reversed. Exact comparison is therefore right here.
        EXPECT_EQ(t.orientation.x, double(v.heading));
        EXPECT_EQ(t.orientation.y, double(v.pitch));
        EXPECT_EQ(t.orientation.z, double(v.roll));
    }
    // The limit itself: 0.0001 keeps the view's plane, a hair more is taken as the distance.
    const ViewData v = cases[1].view;
    // The two calls lie far apart. Left 40 and right 15 give a factor of about 1.107, so the plane
    // at 2750 yields a width near 3044, while the distance 0.00011 yields about 0.00012.
    EXPECT_GT(GenericAdvanced3dExporter::targetRectangle(v, 0.0001, 1.0).size.x, 1000.0);
    EXPECT_LT(GenericAdvanced3dExporter::targetRectangle(v, 0.00011, 1.0).size.x, 0.001);
}

} // namespace
