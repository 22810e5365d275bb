/*
 * Checks the code that writes and patches Twist warp files. Small tests pin the point order, the
 * curves, the warp text and the 2D frustum angles as plain strings and numbers. The fixture tests
 * take a project with units 0, 2 and 5, create or patch files in the export folder and read them
 * back, either as raw bytes or through a Python script whose printed lines are compared. Expected
 * coordinates come from the fixture's own toProjector, scaled to pixels. Failure tests check the
 * return value, the caught messages and that the file on disk keeps its bytes.
 */
#include "exporters/warpunits/TwistFiles.h"

#include "core/project/SorelProject.h"
#include "exporters/Exporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ThreeUnitFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using amath::Avec2;

namespace {

// Joins the indices of a row with spaces and the rows with ", ", so { {0, 1}, {2, 3} } becomes "0
// 1, 2 3" and a mismatch prints as readable text.
QString rowsText(const std::vector<std::vector<int>>& rows)
{
    QStringList parts;
    for (const auto& row : rows) {
        QStringList r;
        for (int i : row)
            r << QString::number(i);
        parts << r.join(' ');
    }
    return parts.join(", ");
}

// Returns void because the ASSERT macros need that. A failed open ends only this helper, not the
// test that called it. An existing file is truncated, and the bytes are flushed when the QFile
// goes out of scope, so a caller can read the file straight afterwards.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Prints the result of a Python script that reads argv[1] (a Twist file) with xml.etree.
QString python(const char* script, const QStringList& args)
{
    int exitCode = 0;
    QString errors;
    const QString out = runPython(script, args, &exitCode, &errors);
    // A failing script, including a failed Python assert, is reported here with its error output.
    // The expectation is not fatal: whatever was printed is still returned, so the caller's
    // comparison usually fails as well.
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    return out;
}

// Gives the records distinct names and addresses, so that a Projector element found in a file can
// be traced back to its unit. The tests address records by unit number, 0, 2 and 5, which has gaps
// and so differs from a list index.
class TwistTest : public ThreeUnitTest
{
protected:
    void SetUp() override
    {
        ThreeUnitTest::SetUp();
        QDir().mkpath(exportDir);
        templates = QDir(folder).filePath("templates");
        QDir().mkpath(templates);
        record(0).name = "Left";
        // The ampersand and the quotes must be escaped inside an XML attribute. The parser gives
        // back the plain name, so a missing or doubled escape shows up in CreatedFilesReadBack.
        record(2).name = "A&B \"x\"";
        record(5).name = "Right";
        record(0).ip = "10.0.0.1";
        record(2).ip = "10.0.0.2";
        record(5).ip = "10.0.0.5";
    }
    QString twist(const QString& name) const { return QDir(exportDir).filePath(name); }

    QString templates;
};

// Its tab and line end matter, since CreatedFilesReadBack looks for these exact bytes behind the
// closing Warp tag.
const char* const kFooter = "\t<Blend Name=\"Blend-1\" MemoryLocation=\"0\"/>\n";

} // namespace

TEST(TwistOrder, PointOrderAndCurves)
{
    // Points of the 3 by 2 grid are numbered row by row: 0 1 2 is the first row, 3 4 5 the second.
    // A transposed output has three rows of two, each one grid column read from the last grid row
    // up. The inversions then act on the output: x reverses within each row, y reverses the order
    // of the rows. Thus "3 0, 4 1, 5 2" becomes "0 3, 1 4, 2 5" with x and "5 2, 4 1, 3 0" with y.
    const struct
    {
        bool transpose, xInvert, yInvert;
        const char* rows;
    } orders[] = {
        { false, false, false, "0 1 2, 3 4 5" },
        { false, true, false, "2 1 0, 5 4 3" },
        { false, false, true, "3 4 5, 0 1 2" },
        { false, true, true, "5 4 3, 2 1 0" },
        { true, false, false, "3 0, 4 1, 5 2" },
        { true, true, false, "0 3, 1 4, 2 5" },
        { true, false, true, "5 2, 4 1, 3 0" },
        { true, true, true, "2 5, 1 4, 0 3" },
    };
    for (const auto& c : orders)
        EXPECT_EQ(rowsText(twistPointOrder(3, 2, c.transpose, c.xInvert, c.yInvert)), c.rows)
            << c.transpose << c.xInvert << c.yInvert;

    // Curve positions count places in the written point list, not grid indices. Transposing 3 by 2
    // therefore gives rows of two, (0 1) (2 3) (4 5), and columns with a step of two, (0 2 4) and
    // (1 3 5).
    const auto curvesText = [](bool transpose) {
        QStringList parts;
        for (const TwistCurve& curve : twistCurves(3, 2, transpose))
            parts << (curve.horizontal ? "hor(" : "vert(") + rowsText({ curve.positions }) + ")";
        return parts.join(' ');
    };
    EXPECT_EQ(curvesText(false), "hor(0 1 2) hor(3 4 5) vert(0 3) vert(1 4) vert(2 5)");
    EXPECT_EQ(curvesText(true), "hor(0 1) hor(2 3) hor(4 5) vert(0 2 4) vert(1 3 5)");
}

TEST(TwistText, WarpAndEmptyDocumentByteForByte)
{
    ProjectorData record;
    record.num = 1;
    record.res_x = 100;
    record.res_y = 50;
    record.dim_x = 2;
    record.dim_y = 2;
    // Relative positions become pixels by multiplying with the resolution: 1.019195 * 100 is
    // written as 101.92, and -0.03 * 100 as -3.00. Points outside 0 to 1 are kept, not clamped to
    // the image.
    const std::vector<Avec2<double>> mapped { { 0, 0 }, { 1, 0 }, { -0.03, 1 }, { 1.019195, 1 } };
    // Each point ends with a tab, the last of a row included, and each curve position with " a ".
    // The footer follows the closing tag without anything in between.
    EXPECT_EQ(twistWarpText(record, mapped, "FOOTER"),
        QByteArray("\t<Warp Name=\"Warp-1\" MemoryLocation=\"0\">\n\t\t<PointList>\n"
                   "\t\t\t0.00 0.00\t100.00 0.00\t\n\t\t\t-3.00 50.00\t101.92 50.00\t\n\t\t</PointList>\n"
                   "\t\t<Curve Name=\"hor\">\n\t\t\t0 a 1 a \n\t\t</Curve>\n"
                   "\t\t<Curve Name=\"hor\">\n\t\t\t2 a 3 a \n\t\t</Curve>\n"
                   "\t\t<Curve Name=\"vert\">\n\t\t\t0 a 2 a \n\t\t</Curve>\n"
                   "\t\t<Curve Name=\"vert\">\n\t\t\t1 a 3 a \n\t\t</Curve>\n"
                   "\t</Warp>\nFOOTER"));
    EXPECT_EQ(twistConfigurationText({}),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TwistConfiguration version=\"1.1\" xmlns=\"")
            + kTwistNamespace
            + "\"\n\txmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
              "\t<AdvancedPointPlacement>\"inactive\"</AdvancedPointPlacement>\n</TwistConfiguration>\n");
    EXPECT_TRUE(QByteArray(kTwistNamespace).endsWith("/warping"));
    // An ampersand in the input is escaped once, and those of the new entities are not escaped
    // again: the quote becomes &quot; and not &amp;quot;.
    EXPECT_EQ(twistEscaped("A&B \"x\" <y>"), "A&amp;B &quot;x&quot; &lt;y&gt;");
}

TEST_F(TwistTest, CreatedFilesReadBack)
{
    // The footer has to exist before the export runs, because createTwistFiles is handed this
    // folder to take it from.
    writeFile(QDir(templates).filePath("footer.xml"), kFooter);
    record(2).res_x = 1920;
    record(5).transpose = 1;
    ASSERT_TRUE(createTwistFiles(project, exportDir, templates));
    // One file for all units and one per unit, named by unit number. The exact list also proves
    // that no other file is left behind.
    EXPECT_EQ(QDir(exportDir).entryList(QDir::Files, QDir::Name),
        QStringList({ "all_projectors.twist", "warpmap_0.twist", "warpmap_2.twist", "warpmap_5.twist" }));
    // Asserts the frame of the document, then prints one line per Projector. Names are looked up
    // with the namespace, since ElementTree puts it in front of each tag. Every point ends with a
    // tab, so the split leaves an empty last piece that [:-1] drops. The last value printed is the
    // second position of the first "hor" curve, which is 1 for any grid with at least two columns.
    const char* const script = R"(
import sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
root = ET.fromstring(data)
ns = root.tag[1:root.tag.index('}')]
assert ns.endswith('/warping') and root.tag == '{%s}TwistConfiguration' % ns, root.tag
assert root.get('version') == '1.1'
q = lambda t: '{%s}%s' % (ns, t)
assert root.find(q('AdvancedPointPlacement')).text == '"inactive"'
for p in root.findall(q('Projector')):
    kids = [k.tag[len(ns) + 2:] for k in p]
    assert kids == ['GUI', 'GlobalIntensity', 'Warp', 'Blend'], kids
    params = {x.get('Key'): x.get('Value') for x in p.find(q('GUI'))}
    warp = p.find(q('Warp'))
    rows = [r.split('\t')[:-1] for r in warp.find(q('PointList')).text.strip('\n\t').split('\n\t\t\t')]
    curves = warp.findall(q('Curve'))
    hor = [c for c in curves if c.get('Name') == 'hor']
    print(p.get('Name'), p.get('Width'), p.get('Height'), p.get('CommunicationMode'), p.get('Address'), p.get('ID'),
          p.get('WarpStatus'), p.get('BlendStatus'), p.get('UniformityStatus'), params['CanvasLocationX'],
          params['CanvasLocationY'], params['CanvasRotation'], p.find(q('GlobalIntensity')).text,
          len(rows), len(rows[0]), rows[0][0], len(hor), len(curves) - len(hor), hor[0].text.split(' a ')[1])
)";
    // Computes a grid position's pixel text independently of the exporter: the projector position
    // times the resolution, with two decimals as in the file.
    const auto pixel = [&](int num, Avec2<double> g) {
        const Avec2<double> m = toProjector(num, g);
        return QString::number(m.x * record(num).res_x, 'f', 2) + " "
            + QString::number(m.y * record(num).res_y, 'f', 2);
    };
    // Builds the line the script should print for one unit, in the order of its print call; the
    // fixed "100 0 1" are canvas y, rotation and intensity. In the common file the expected canvas
    // x equals num * (res_x + 100): 0 for unit 0, 2 * 2020 = 4040 for unit 2 and 5 * 1380 = 6900
    // for unit 5.
    const auto line = [&](int num, int canvasX, const char* shape, Avec2<double> first, const char* curves) {
        const ProjectorData& r = record(num);
        return QStringLiteral("%1 %2 %3 tcp %4:3002 %5 active active active %6 100 0 1 %7 %8 %9 1\n")
            .arg(QString::fromStdString(r.name))
            .arg(r.res_x)
            .arg(r.res_y)
            .arg(QString::fromStdString(r.ip))
            .arg(num)
            .arg(canvasX)
            .arg(QLatin1String(shape), pixel(num, first), QLatin1String(curves));
    };
    // Projector 5 is transposed: 30 output rows of 20, the first one grid column 0 from the last
    // grid row up, and 30 "hor" curves.
    EXPECT_EQ(python(script, { twist("all_projectors.twist") }).toStdString(),
        (line(0, 0, "20 30", { 0, 0 }, "20 30") + line(2, 4040, "20 30", { 0, 0 }, "20 30")
            + line(5, 6900, "30 20", { 0, 1 }, "30 20"))
            .toStdString());
    // In its own file the same unit sits at canvas x 100 instead of 4040; everything else is as in
    // the common file.
    EXPECT_EQ(python(script, { twist("warpmap_2.twist") }).toStdString(),
        line(2, 100, "20 30", { 0, 0 }, "20 30").toStdString());
    // The footer follows the warp byte for byte.
    EXPECT_TRUE(fileBytes(twist("warpmap_0.twist"))
                    .contains(QByteArray("\t</Warp>\n") + kFooter + "\n\n\t</Projector>\n"));
}

TEST_F(TwistTest, CreateLeavesOutWhatItCannotWrite)
{
    // No footer anywhere, no warp function for 5, and a folder in the place of warpmap_2.twist.
    dropWarps(5);
    // A file cannot be opened for writing where a folder has the same name, so this makes the
    // write of one unit's file fail.
    QDir().mkpath(twist("warpmap_2.twist"));
    // Has to exist before the call, so that the messages sent during the export are caught.
    MessageCatcher messages;
    EXPECT_FALSE(createTwistFiles(project, exportDir, QString()));
    EXPECT_TRUE(messages.contains("sorel.exporters", "projector 5 has no warp function"));
    EXPECT_TRUE(messages.contains("sorel.exporters", twist("warpmap_2.twist")));
    EXPECT_FALSE(QFile::exists(twist("warpmap_5.twist")));
    // The common file is still written. It holds units 0 and 2: the failed write of the latter's
    // own file does not remove it here, while unit 5 is left out for want of a warp function.
    const QByteArray all = fileBytes(twist("all_projectors.twist"));
    EXPECT_EQ(all.count("<Projector "), 2);
    EXPECT_FALSE(all.contains("ID=\"5\""));
    // Without a footer the blank lines come right after the closing Warp tag, and the document
    // keeps its shape.
    EXPECT_TRUE(fileBytes(twist("warpmap_0.twist")).contains("\t</Warp>\n\n\n\t</Projector>\n"));
    // The export folder is not made.
    EXPECT_FALSE(createTwistFiles(project, QDir(folder).filePath("missing"), templates));
    EXPECT_FALSE(QDir(QDir(folder).filePath("missing")).exists());

    // Without projectors only the frame of the document is written.
    for (const ProjectorData& r : std::vector<ProjectorData>(project.projectors)) {
        // The loop runs over a copy of the list because delProjector changes the project's own
        // one, which must not happen under a running iteration. The local copy provides the
        // non-const object whose address is passed.
        ProjectorData copy = r;
        project.delProjector(&copy);
    }
    // Having nothing to export counts as success, unlike a unit that had to be skipped.
    EXPECT_TRUE(createTwistFiles(project, exportDir, templates));
    EXPECT_EQ(fileBytes(twist("all_projectors.twist")), twistConfigurationText({}));
}

namespace {

// Three cases in one document: "Left" has a Warp with attributes to keep and content to replace,
// "Other" fits no record and must not change, and "Right" has no Warp, so one must be added. The
// tags carry no namespace.
const char* const kTwist15 = R"(<?xml version="1.0" encoding="UTF-8"?>
<TwistConfiguration version="1.1">
 <AdvancedPointPlacement>"inactive"</AdvancedPointPlacement>
 <Projector Name="Left" Width="1920"><GUI/><Warp Name="Old" MemoryLocation="3"><PointList>1 2</PointList><Curve Name="hor">0 a</Curve></Warp><Blend Name="b"/></Projector>
 <Projector Name="Other"><Warp Name="Keep"><PointList>9 9</PointList></Warp><Blend Name="kept"/></Projector>
 <Projector Name="Right"/>
</TwistConfiguration>
)";

// The elements of one Projector (by attribute or device name) as nested tuples, whitespace aside.
const char* const kDescribe = R"(
import sys, xml.etree.ElementTree as ET
def norm(e):
    return (e.tag, sorted(e.attrib.items()), (e.text or '').strip(), [norm(c) for c in e])
def find(root, name):
    for p in root.iter('Projector'):
        d = p.find('device')
        if p.get('Name') == name or (d is not None and d.get('name') == name):
            return p
)";

} // namespace

TEST_F(TwistTest, Patch15ReplacesMatchingWarpsOnly)
{
    const QString path = twist("show.twist");
    writeFile(path, kTwist15);
    record(2).name = "Left"; // two records match the first Projector: the second one's warp stays
    // The small mirrored grid makes all of its curves checkable by eye: 3 * 2 = 6 points, two
    // horizontal and three vertical curves.
    record(5).dim_x = 3;
    record(5).dim_y = 2;
    record(5).ist_x_invert = 1;
    MessageCatcher messages;
    ASSERT_TRUE(patchTwist15File(project, Exporter::Mode3D, path, true));
    EXPECT_TRUE(messages.messages().filter("Christie").isEmpty())
        << messages.messages().join('\n').toStdString();
    // The original for comparison.
    const QString original = QDir(makeTempDir()).filePath("original.twist");
    writeFile(original, kTwist15);
    // The first argument is the patched file, the second the original. Points are separated by
    // four spaces and the last one is followed by them too, so the split ends with an empty piece
    // and the count is len(pts) - 1.
    const QString described = python((QByteArray(kDescribe) + R"(
old, new = ET.parse(sys.argv[2]).getroot(), ET.parse(sys.argv[1]).getroot()
assert norm(find(old, 'Other')) == norm(find(new, 'Other'))
for name in ('Left', 'Right'):
    p = find(new, name)
    w = p.find('Warp')
    pts = w.find('PointList').text.split('    ')
    assert pts[-1] == ''
    print(name, ','.join(c.tag for c in p), w.get('Name'), w.get('MemoryLocation'),
          [c.tag for c in w].count('Curve'), len(pts) - 1, pts[0])
print('|'.join(c.text for c in find(new, 'Right').find('Warp').findall('Curve')))
)")
                                         .constData(),
        { path, original });
    const Avec2<double> first2 = toProjector(2, { 0, 0 });
    const Avec2<double> first5 = toProjector(5, { 1, 0 }); // x mirrored: column 2 first
    // "Left" keeps its name "Old" and location 3 and gets 20 * 30 = 600 points with 20 + 30 = 50
    // curves. "Right" gets a new Warp with default attributes. Its curves are the same as without
    // mirroring, as they refer to the written order.
    EXPECT_EQ(described,
        QStringLiteral("Left GUI,Warp,Blend Old 3 50 600 %1 %2\nRight Warp Warp-1 0 5 6 %3 %4\n"
                       "0 a 1 a 2 a |3 a 4 a 5 a |0 a 3 a |1 a 4 a |2 a 5 a \n")
            .arg(QString::number(first2.x * 1024, 'f', 2), QString::number(first2.y * 768, 'f', 2),
                QString::number(first5.x * 1280, 'f', 2), QString::number(first5.y * 800, 'f', 2)));

    // In the 2D mode the patch samples the cutting rectangle through the image-to-projector function.
    writeFile(path, kTwist15);
    // The frame is changed in a copy and stored back. With its centre at x 0.6 and a width of 0.5
    // the left edge is 0.6 - 0.25 = 0.35, the x expected for the first sample below.
    CuttingData frame = project.clipFrames[2];
    frame.transform.setPos(0.6, 0.5);
    frame.width = 0.5f;
    project.clipFrames[2] = frame;
    ASSERT_TRUE(patchTwist15File(project, Exporter::Mode2D, path, true));
    const Avec2<double> cut = toProjector(2, { 0.35, 0.0 });
    EXPECT_TRUE(fileBytes(path).contains(QByteArray("<PointList>") + QByteArray::number(cut.x * 1024, 'f', 2)
        + ' ' + QByteArray::number(cut.y * 768, 'f', 2) + "    "));

    // With warping off nothing is replaced; the file is saved re-indented.
    writeFile(path, kTwist15);
    ASSERT_TRUE(patchTwist15File(project, Exporter::Mode3D, path, false));
    EXPECT_TRUE(fileBytes(path).contains("<PointList>1 2</PointList>"));
}

namespace {

// "Left" has children to replace (mesh, SphericalBlend) beside others to keep (GainCorrection,
// extra, Other). "Right" has only its device, so Warp and Blend must be created. "Nobody" fits no
// record. The name to match is on the device element here, not on Projector.
const char* const kTwist16 = R"(<?xml version="1.0" encoding="UTF-8"?>
<Twist>
 <TwistConfiguration>
  <Projector><device name="Left" kind="x"/><Warp Name="W" MemoryLocation="1" GUIRotation="2"><GainCorrection value="true"/><mesh rows="1"/><extra a="1"/></Warp><Blend Name="B"><SphericalBlend Status="inactive"><Yaw>9</Yaw></SphericalBlend><Other/></Blend></Projector>
  <Projector><device name="Right"/></Projector>
  <Projector><device name="Nobody"/><Warp/></Projector>
 </TwistConfiguration>
</Twist>
)";

} // namespace

// Patches the same file twice and expects identical bytes, which fails if a second run adds
// another mesh or blend instead of replacing the first.
TEST_F(TwistTest, Patch16WritesMeshAndFrustumOnce)
{
    const QString path = twist("show.twist");
    const QString original = QDir(makeTempDir()).filePath("original.twist");
    writeFile(path, kTwist16);
    writeFile(original, kTwist16);
    record(0).dim_x = 2;
    record(0).dim_y = 2;
    record(5).dim_x = 3;
    record(5).dim_y = 2;
    ViewData view = project.getViewData(5);
    view.heading = 12.5f;
    view.pitch = -3.0f;
    // Numbers are expected with six significant digits: that hides the float error of 0.1f, and
    // 1234567 comes out as 1.23457e+06. Left and bottom are stored positive here and expected
    // negated in the file, 30 as -30 and 20 as -20.
    view.roll = 0.1f;
    view.left = 30.0f;
    view.right = 31.0f;
    view.top = 1234567.0f;
    view.bottom = 20.0f;
    project.setViewData(5, view);
    ASSERT_TRUE(patchTwist16File(project, Exporter::Mode3D, path, true, true));
    const QByteArray once = fileBytes(path);
    ASSERT_TRUE(patchTwist16File(project, Exporter::Mode3D, path, true, true));
    EXPECT_EQ(fileBytes(path), once);

    const QString described = python((QByteArray(kDescribe) + R"(
old, new = ET.parse(sys.argv[2]).getroot(), ET.parse(sys.argv[1]).getroot()
assert norm(find(old, 'Nobody')) == norm(find(new, 'Nobody'))
for name in ('Left', 'Right'):
    p = find(new, name)
    w, b = p.find('Warp'), p.find('Blend')
    m = w.find('mesh')
    print(name, ','.join(c.tag for c in p), sorted(w.attrib.items()), ','.join(c.tag for c in w),
          w.find('GainCorrection').get('value'), sorted(m.attrib.items()))
    print(' '.join(c.tag[0] + ':' + (','.join(c.get(k) for k in ('x', 'y', 'orgX', 'orgY')) if c.tag == 'point' else c.get('type'))
                   for c in m))
    s = b.find('SphericalBlend')
    print(sorted(b.attrib.items()), ','.join(c.tag for c in b), s.get('Status'), ' '.join(c.tag + '=' + c.text for c in s))
)")
                                         .constData(),
        { path, original });
    const QStringList lines = described.split('\n');
    // Fatal, because the checks below index up to lines[5].
    ASSERT_GE(lines.size(), 6) << described.toStdString();
    // Existing Warp, Blend and GainCorrection keep their attributes; the new mesh is the last child.
    EXPECT_EQ(lines[0].toStdString(),
        "Left device,Warp,Blend [('GUIRotation', '2'), ('MemoryLocation', '1'), ('Name', 'W')] "
        "GainCorrection,extra,mesh "
        "true [('cols', '2'), ('height', '1080'), ('rows', '2'), ('width', '1920')]");
    // A 2 by 2 grid has only the corners of the 1920 x 1080 image. Each point is followed by a
    // horizontal and a vertical entry, and here the warped position equals the original one.
    EXPECT_EQ(lines[1].toStdString(),
        "p:0.00,0.00,0.00,0.00 h:auto v:auto p:1920.00,0.00,1920.00,0.00 h:auto v:auto "
        "p:0.00,1080.00,0.00,1080.00 h:auto v:auto p:1920.00,1080.00,1920.00,1080.00 h:auto v:auto");
    // Only the start is compared, as the opening angles of this view are not set by the test. It
    // still shows that the old Yaw of 9 and the status "inactive" were replaced and that Other
    // survived.
    EXPECT_TRUE(lines[2].startsWith("[('Name', 'B')] SphericalBlend,Other active Yaw=0 Pitch=0 Roll=0 Left="))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("Right device,Warp,Blend [('GUIRotation', '0'), ('MemoryLocation', '0'), "
                                    "('Name', 'Warp-1')] GainCorrection,mesh false "
                                    "[('cols', '3'), ('height', '800'), ('rows', '2'), ('width', '1280')]"))
        << lines[3].toStdString();
    EXPECT_EQ(lines[5].toStdString(),
        "[('BlendType', 'spherical'), ('MemoryLocation', '0'), ('Name', 'Blend-1'), "
        "('UseMaskingInAutoBlend', 'active')] "
        "SphericalBlend active Yaw=12.5 Pitch=-3 Roll=0.1 Left=-30 Right=31 Top=1.23457e+06 Bottom=-20");
}

TEST(TwistFrustum, TwoDimensionalAngles)
{
    const auto text = [](const std::vector<double>& v) {
        QStringList parts;
        for (double d : v)
            parts << QString::number(d, 'g', 6);
        return parts.join(' ');
    };
    // The result holds heading, pitch, roll, left, right, top and bottom. A 2 by 2 rectangle
    // around the origin reaches 1 to each side, and atan(1) is 45 degrees.
    EXPECT_EQ(text(twistFrustum2d({ 0, 0 }, 0, { 2, 2 })), "0 0 0 -45 45 45 -45");
    // Turned and moved: the corners carried back by the turn alone are p + R(-a) c and q + R(-a) c.
    const double a = 30.0 * M_PI / 180.0;
    const double cx = 0.5, cy = -0.25;
    // This is the centre turned by -30 degrees: ux = 0.433 - 0.125 = 0.308 and uy = -0.25 - 0.217
    // = -0.467. The left edge then lies at -0.5 + 0.308 = -0.192, an angle of about -10.87
    // degrees.
    const double ux = std::cos(a) * cx + std::sin(a) * cy;
    const double uy = -std::sin(a) * cx + std::cos(a) * cy;
    const auto deg = [](double v) { return double(float(std::atan(v) * 180.0 / M_PI)); };
    const std::vector<double> got = twistFrustum2d({ cx, cy }, 30.0, { 1.0, 0.5 });
    // Fatal, because the lines below read up to got[6].
    ASSERT_EQ(got.size(), 7u);
    EXPECT_DOUBLE_EQ(got[2], 30.0);
    EXPECT_NEAR(got[3], deg(-0.5 + ux), 1e-5);
    EXPECT_NEAR(got[4], deg(0.5 + ux), 1e-5);
    EXPECT_NEAR(got[5], deg(0.25 + uy), 1e-5);
    EXPECT_NEAR(got[6], deg(-0.25 + uy), 1e-5);
}

TEST_F(TwistTest, UnreadableFilesStayUntouched)
{
    const QString path = twist("show.twist");
    const QByteArray valid = kTwist15;
    // The entity case is well-formed XML whose name would expand to "Left" and so match a record;
    // the patch must refuse it all the same. The other two cannot be parsed at all.
    const struct
    {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "truncated", valid.left(valid.size() / 2) },
        { "entity",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE t [<!ENTITY e \"Left\">]>\n<TwistConfiguration>"
            "<Projector Name=\"&e;\"/></TwistConfiguration>\n" },
        { "empty", QByteArray() },
    };
    for (const auto& c : cases)
        for (bool v16 : { false, true }) {
            writeFile(path, c.bytes);
            MessageCatcher messages;
            EXPECT_FALSE(v16 ? patchTwist16File(project, Exporter::Mode3D, path, true, true)
                             : patchTwist15File(project, Exporter::Mode3D, path, true))
                << c.what;
            EXPECT_EQ(fileBytes(path), c.bytes) << c.what;
            EXPECT_TRUE(messages.contains("sorel.exporters", path)) << c.what;
        }
    MessageCatcher messages;
    const QString missing = twist("missing.twist");
    EXPECT_FALSE(patchTwist16File(project, Exporter::Mode3D, missing, true, true));
    // A patch needs an existing file and must not create one when it fails.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(TwistTest, FailedSaveKeepsThePreviousFile)
{
    const QString path = twist("show.twist");
    writeFile(path, kTwist15);
    // The patched file grows beyond the allowed file size: the write fails, the file stays.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // The original plus 64 bytes still fits, but the 600 points of a patched warp do not. Only the
    // soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = rlim_t(fileBytes(path).size() + 64);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    MessageCatcher messages;
    const bool ok = patchTwist15File(project, Exporter::Mode3D, path, true);
    // Limit and handler apply to the whole process, so both are restored before any expectation
    // can write output or later tests write files.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(fileBytes(path), QByteArray(kTwist15));
    EXPECT_TRUE(messages.contains("sorel.exporters", "could not be saved"));
}

TEST_F(TwistTest, NoMatchSavesTheSameContentWithAWarning)
{
    const QString path = twist("show.twist");
    const QString original = QDir(makeTempDir()).filePath("original.twist");
    writeFile(path, kTwist16);
    writeFile(original, kTwist16);
    for (ProjectorData& r : project.projectors)
        r.name = "elsewhere";
    // Both patch functions get the same document, and the second works on the file the first one
    // saved. No match is a success with a warning, not a failure.
    for (bool v16 : { false, true }) {
        MessageCatcher messages;
        EXPECT_TRUE(v16 ? patchTwist16File(project, Exporter::Mode3D, path, true, true)
                        : patchTwist15File(project, Exporter::Mode3D, path, true));
        EXPECT_TRUE(messages.contains("sorel.exporters", "no projector of the Twist file")) << v16;
        // The saved file may be indented differently, so the trees are compared with surrounding
        // whitespace stripped and attributes sorted, not the bytes.
        EXPECT_EQ(python((QByteArray(kDescribe) + R"(
print(norm(ET.parse(sys.argv[1]).getroot()) == norm(ET.parse(sys.argv[2]).getroot()))
)")
                             .constData(),
                      { path, original }),
            "True\n");
    }
}
