/*
 * Runs the Resolume exporter on small show files and checks what it patches, what it keeps and
 * when it refuses to write. The fixture prepares three projectors with known warps and cuttings
 * and an exporter whose slice table names the slices to patch; run() exports while answering
 * message boxes, and check() hands input and output to a Python script that recomputes the
 * geometry on its own. The failure tests block loading, backup or saving and then compare the
 * files byte by byte. The rest covers the slice table: how it follows the number of projectors,
 * and how it is stored in XML and read back.
 */
#include "exporters/mediaservers/ResolumeExporter.h"

#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// Two screens; "P1" in both and twice in the first; a slice without a name; comments, CDATA, foreign
// elements and attributes the patch must keep.
const char* const kShow = R"(<?xml version="1.0" encoding="UTF-8"?>
<XmlState name="show" foreign="kept">
  <!-- integrator's note -->
  <Foreign a="1"><![CDATA[<raw> & data]]></Foreign>
  <ScreenSetup name="ScreenSetup">
    <screens>
      <Screen name="Left" uniqueId="11">
        <Params name="Screen"><Param name="Name" value="Left"/></Params>
        <layers>
          <Slice uniqueId="1">
            <Params name="Common"><Param name="Name" value="P1"/></Params>
            <InputRect orientation="0.3"><v x="1" y="2"/></InputRect>
            <OutputRect orientation="0"><v x="5" y="6"/></OutputRect>
            <Warper>
              <Params name="Warper"><ParamChoice name="Point Mode" value="PM_LINEAR"/><ParamChoice name="Other" value="o"/></Params>
              <BezierWarper controlWidth="4" controlHeight="4" mine="yes"><vertices><v x="0" y="0"/></vertices><Extra/></BezierWarper>
            </Warper>
            <!-- slice comment -->
          </Slice>
          <Slice uniqueId="2">
            <Params name="Common"><Param name="Name" value="P1"/></Params>
            <InputRect orientation="0.7"><v x="9" y="9"/></InputRect>
            <Warper><Params name="Warper"><ParamChoice name="Point Mode" value="PM_LINEAR"/></Params></Warper>
          </Slice>
          <Slice uniqueId="3">
            <Params name="Common"><Param name="Name" value="P3"/></Params>
          </Slice>
        </layers>
      </Screen>
      <Screen name="Right">
        <layers>
          <Slice uniqueId="4"><Params name="Other"><Param name="Name" value="P1"/></Params><Note><![CDATA[keep]]></Note></Slice>
          <Slice uniqueId="5">
            <Params name="Common"><Param name="Name" value="P1"/></Params>
            <Warper><Params name="Warper"><ParamChoice name="Point Mode" value="PM_LINEAR"/></Params></Warper>
          </Slice>
        </layers>
      </Screen>
    </screens>
  </ScreenSetup>
  <Composition><Deck name="d"/></Composition>
</XmlState>
)";

// For every patched slice (the first of each table name per screen): its input, output and vertices
// against H^-1 of the cut grid computed here; then the C14N of the document without what the patch
// replaces, against the input's. Prints "ok" or the first difference.
const char* const kCheck = R"(
import json, sys, math
import xml.etree.ElementTree as ET
inp, out, cfg = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
def close(a, b):
    return abs(a - b) <= 1e-5 * max(1.0, abs(b))
def fail(msg):
    print(msg); sys.exit(0)
def name_of(s):
    for p in s.findall('Params'):
        if p.get('name') == 'Common':
            for q in p.findall('Param'):
                if q.get('name') == 'Name':
                    return q.get('value', '')
            return ''
    return ''
def patched(root):
    res = []
    for screen in root.iter('Screen'):
        done = set()
        for s in screen.find('layers').findall('Slice'):
            n = name_of(s)
            if n in cfg['rows'] and n not in done:
                done.add(n); res.append((n, s))
    return res
def apply(H, x, y):
    q = [H[r][0]*x + H[r][1]*y + H[r][2] for r in range(3)]
    return q[0]/q[2], q[1]/q[2]
def inv(m):
    a,b,c = m[0]; d,e,f = m[1]; g,h,i = m[2]
    A = e*i-f*h; B = -(d*i-f*g); C = d*h-e*g
    det = a*A + b*B + c*C
    return [[A/det, -(b*i-c*h)/det, (b*f-c*e)/det],
            [B/det, (a*i-c*g)/det, -(a*f-c*d)/det],
            [C/det, -(a*h-b*g)/det, (a*e-b*d)/det]]
o = ET.parse(out).getroot()
seen = 0
for n, s in patched(o):
    r = cfg['rows'][n]
    cw, ch = cfg['cw'], cfg['ch']
    bw = s.find('Warper/BezierWarper')
    if bw.get('controlWidth') != str(cw) or bw.get('controlHeight') != str(ch): fail('control size ' + n)
    vs = bw.find('vertices').findall('v')
    if len(vs) != cw * ch: fail('vertex count %s %d' % (n, len(vs)))
    Hi = inv(r['H'])
    for k, v in enumerate(vs):
        u, w = (k % cw) / (cw - 1), (k // cw) / (ch - 1)
        x = r['cx'] + (u - 0.5) * r['w']; y = r['cy'] + (w - 0.5) * r['h']
        px, py = apply(Hi, x, y)
        ex, ey = px * r['resx'] + r['ox'], py * r['resy'] + r['oy']
        if not (close(float(v.get('x')), ex) and close(float(v.get('y')), ey)):
            fail('vertex %s %d: %s %s against %r %r' % (n, k, v.get('x'), v.get('y'), ex, ey))
    pts = [(int(v.get('x')), int(v.get('y'))) for v in s.find('OutputRect').findall('v')]
    ox, oy, rx, ry = r['ox'], r['oy'], r['resx'], r['resy']
    if pts != [(ox, oy), (ox + rx, oy), (ox + rx, oy + ry), (ox, oy + ry)]: fail('output ' + n + repr(pts))
    if cfg['input']:
        ins = [(float(v.get('x')), float(v.get('y'))) for v in s.find('InputRect').findall('v')]
        corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
        want = [((r['cx'] + sx * r['w'] / 2) * cfg['srcW'], (r['cy'] + sy * r['h'] / 2) * cfg['srcH']) for sx, sy in corners]
        if len(ins) != 4 or not all(close(a[0], b[0]) and close(a[1], b[1]) for a, b in zip(ins, want)):
            fail('input %s %r against %r' % (n, ins, want))
        if s.find('InputRect').get('orientation') != '0': fail('input orientation')
    pm = [c for c in s.findall('Warper/Params/ParamChoice') if c.get('name') == 'Point Mode']
    if pm and pm[0].get('value') != 'PM_BEZIER': fail('point mode ' + n)
    seen += 1
if seen != cfg['patched']: fail('patched %d' % seen)
def strip(root):
    for n, s in patched(root):
        for tag in ('InputRect', 'OutputRect'):
            for e in s.findall(tag): s.remove(e)
        for w in s.findall('Warper'):
            for e in w.findall('BezierWarper'): w.remove(e)
            if len(w) == 0: s.remove(w)
            for c in w.findall('Params/ParamChoice'):
                if c.get('name') == 'Point Mode': c.set('value', 'X')
    return ET.tostring(root, encoding='unicode')
ti = ET.parse(inp, ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))).getroot()
to = ET.parse(out, ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))).getroot()
a = ET.canonicalize(strip(ti), with_comments=True, strip_text=True)
b = ET.canonicalize(strip(to), with_comments=True, strip_text=True)
if a != b: fail('kept part differs:\n%s\n%s' % (a, b))
print('ok')
)";

// Builds nested lists row by row, since the script reads an entry as H[row][column]. Eigen stores
// matrices by column unless told otherwise, so copying the raw data would hand over the transpose.
QJsonArray rowsOf(const Eigen::Matrix3d& h)
{
    QJsonArray rows;
    for (int r = 0; r < 3; ++r)
        rows.append(QJsonArray { h(r, 0), h(r, 1), h(r, 2) });
    return rows;
}

// A test writes a show file to path, calls run() and inspects the result with check() or
// firstSavedSlice(). The expected values in check() repeat the numbers set in SetUp() and make(),
// so a change in one place needs the same change in the other.
class ResolumeExporterTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The arguments are centre x, centre y, angle in degrees, width and height. The angle is 0
        // here because a rotated cutting raises a question box, which would disturb the tests that
        // expect none.
        setCutting(big, 0.5, 0.5, 0.0, 0.5, 0.4);
        setCutting(small, 0.4, 0.6, 0.0, 0.3, 0.5);
        setCutting(tiny, 0.6, 0.4, 0.0, 0.2, 0.2);
        path = file(QStringLiteral("show.xml"));
        make(Exporter::Mode2D);
    }
    // Replaces the exporter with one of the given mode and puts the standard settings back, so a
    // test can change mode halfway. The project and path stay as they are.
    void make(int mode)
    {
        exporter = std::make_unique<ResolumeExporter>(39, nullptr, &project, mode);
        exporter->setExportPath(path);
        exporter->setSrcResX(1024);
        exporter->setSrcResY(768);
        // A level n gives 3 * 2^n + 1 control points along that axis: level 1 gives 7 across and
        // level 0 gives 4 down, the 7 and 4 that check() expects.
        exporter->setSubdivisionX(1);
        exporter->setSubdivisionY(0);
        // Rows belong to the projectors in order: big, small, tiny. The empty name is a real entry
        // that matches a slice without a name.
        exporter->setSliceInfos({ { "P1", 1920, 0 }, { "", 0, 1200 }, { "P3", 64, 40 } });
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker keeps an absent or unreadable file apart from an empty one, so a comparison with
    // expected bytes fails visibly.
    static QByteArray bytesOf(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Runs with every box answered by answer, counting the boxes.
    bool run(UserPrompt::Button answer = UserPrompt::Ok)
    {
        // In force for this one export. The texts pile up in boxes over several runs, so a test
        // that counts them per run has to clear the list in between.
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
            boxes << r.text;
            return answer;
        });
        return exporter->run(&project);
    }
    // Without the cutting (3D and projection mapping) the grid is the warp of the unit square and the
    // input rectangle is not patched.
    QString check(const QString& input, const QString& output, bool cutting = true)
    {
        QJsonObject rows;
        const int numbers[] = { big, small, tiny };
        // Same order as numbers and as the rows of the slice table; entry i of each array
        // describes one projector.
        const Eigen::Matrix3d hs[] = { homography(), affine(), homography2() };
        // Centre x, centre y, width and height, as passed to setCutting() in SetUp() without the
        // angle. For big the cut runs from 0.25 to 0.75 across and from 0.3 to 0.7 down, so with a
        // 1024 by 768 source its input rectangle spans x 256 to 768 and y 230.4 to 537.6.
        const double cuts[3][4] = { { 0.5, 0.5, 0.5, 0.4 }, { 0.4, 0.6, 0.3, 0.5 }, { 0.6, 0.4, 0.2, 0.2 } };
        // A centre of 0.5 and a size of 1 make the script's grid run from 0 to 1 on both axes,
        // which is the whole unit square.
        const double whole[3][4] = { { 0.5, 0.5, 1, 1 }, { 0.5, 0.5, 1, 1 }, { 0.5, 0.5, 1, 1 } };
        const auto& cut = cutting ? cuts : whole;
        const auto infos = exporter->getSliceInfos();
        for (int i = 0; i < 3; ++i) {
            const ProjectorData record = project.getProjectorDataByNum(numbers[i]);
            // Keyed by slice name, because the script finds a row through the name it reads from
            // the slice. Two equal names in the table would leave one row here, the later one.
            rows[infos[size_t(i)].name] = QJsonObject { { "H", rowsOf(hs[i]) }, { "cx", cut[i][0] },
                { "cy", cut[i][1] }, { "w", cut[i][2] }, { "h", cut[i][3] }, { "resx", record.res_x },
                { "resy", record.res_y }, { "ox", infos[size_t(i)].outputX },
                { "oy", infos[size_t(i)].outputY } };
        }
        // Four slices of kShow are due: the first "P1" and "P3" on the left screen, and on the
        // right the slice whose name is not under "Common", which counts as nameless, and "P1".
        // The second "P1" on the left is a repeat within its screen and has to stay as it was.
        const QJsonObject cfg { { "rows", rows }, { "cw", 7 }, { "ch", 4 }, { "srcW", 1024 }, { "srcH", 768 },
            { "patched", 4 }, { "input", cutting } };
        int code = 0;
        QString errors;
        const QString out = runPython(QString::fromLatin1(kCheck),
            { input, output, QString::fromUtf8(QJsonDocument(cfg).toJson(QJsonDocument::Compact)) }, &code,
            &errors);
        // The script leaves with code 0 even when it finds a difference and prints that difference
        // instead. Another code means that the script itself broke down, so callers still have to
        // compare the returned text with "ok".
        EXPECT_EQ(code, 0) << errors.toStdString();
        return out.trimmed();
    }

    // The first slice of the first screen of the saved file; null when the file does not load.
    QDomElement firstSavedSlice()
    {
        // Kept in a member so that the returned element stays part of a living document; the next
        // call replaces that document, so elements from an earlier call should not be used any
        // more.
        saved = std::make_unique<qtXmlSettings>();
        if (!saved->loadFile(path, false))
            return {};
        // firstChildElement() on a null element gives null again, so a level that is absent ends
        // in a null result and not in a crash.
        return saved->root.firstChildElement("ScreenSetup")
            .firstChildElement("screens")
            .firstChildElement("Screen")
            .firstChildElement("layers")
            .firstChildElement("Slice");
    }

    QString path;
    std::unique_ptr<ResolumeExporter> exporter;
    std::unique_ptr<qtXmlSettings> saved;
    QStringList boxes;
};

} // namespace

TEST_F(ResolumeExporterTest, PatchesEveryNamedSliceAndKeepsTheRestOfTheShowFile)
{
    write(path, kShow);
    // The export overwrites path, so the script needs an untouched copy to compare with.
    const QString input = file(QStringLiteral("input.xml"));
    write(input, kShow);
    ASSERT_TRUE(run());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_EQ(bytesOf(path + ".bak"), QByteArray(kShow));
    EXPECT_EQ(check(input, path).toStdString(), "ok");
    const QByteArray first = bytesOf(path);
    // Looked up in the raw bytes because the canonical form used by the script turns CDATA into
    // plain text and would not show that the section had been lost.
    EXPECT_TRUE(first.contains("<![CDATA[<raw> & data]]>"));
    EXPECT_TRUE(first.contains("<!-- slice comment -->"));

    // A second run applies the same values again; the backup now holds the first run's output.
    ASSERT_TRUE(run());
    EXPECT_EQ(bytesOf(path + ".bak"), first);
    // Still measured against the original input: patching an already patched file must not shift
    // or scale anything a second time.
    EXPECT_EQ(check(input, path).toStdString(), "ok");
    const QString firstCopy = file(QStringLiteral("first.xml"));
    write(firstCopy, first);
    int code = 0;
    // Compares canonical forms, in which the order of attributes does not matter, and not the
    // bytes.
    const QString same
        = runPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                   "c = lambda p: ET.canonicalize(from_file=p, with_comments=True)\n"
                                   "print(c(sys.argv[1]) == c(sys.argv[2]))\n"),
            { firstCopy, path }, &code);
    EXPECT_EQ(same.trimmed(), QStringLiteral("True"));
}

TEST_F(ResolumeExporterTest, ControlGridSizeFollowsTheSubdivision)
{
    struct Case
    {
        int x, y, width, height;
    };
    // Follows 3 * 2^n + 1 per axis: levels 0, 2, 3 and 4 give 4, 13, 25 and 49 points. The unequal
    // pairs would expose a swap of x and y.
    for (const Case c : { Case { 0, 0, 4, 4 }, Case { 4, 2, 49, 13 }, Case { 2, 3, 13, 25 } }) {
        SCOPED_TRACE(c.x * 10 + c.y);
        // Written anew for each case, so that the grid is not the one left by the case before.
        write(path, kShow);
        exporter->setSubdivisionX(c.x);
        exporter->setSubdivisionY(c.y);
        ASSERT_TRUE(run());
        const QDomElement warper
            = firstSavedSlice().firstChildElement("Warper").firstChildElement("BezierWarper");
        ASSERT_FALSE(warper.isNull());
        EXPECT_EQ(warper.attribute("controlWidth"), QString::number(c.width));
        EXPECT_EQ(warper.attribute("controlHeight"), QString::number(c.height));
        EXPECT_EQ(warper.firstChildElement("vertices").elementsByTagName("v").size(), c.width * c.height);
        // The script's comparison removes the whole BezierWarper, so this is where a foreign
        // attribute on it is checked: the element has to be updated in place, not replaced by a
        // new one.
        EXPECT_EQ(warper.attribute("mine"), QStringLiteral("yes"));
    }
}

TEST_F(ResolumeExporterTest, MissingSlicesAreListedWithTheAvailableOnesAndTheFileIsStillSaved)
{
    write(path, R"(<XmlState><ScreenSetup><screens><Screen><layers>
        <Slice><Params name="Common"><Param name="Name" value="A"/></Params></Slice><Slice/>
        </layers></Screen></screens></ScreenSetup></XmlState>)");
    // "A" belongs to the second projector and is the one name the file holds; "X" and "Y" have no
    // slice and must be reported.
    exporter->setSliceInfos({ { "X", 0, 0 }, { "A", 0, 0 }, { "Y", 0, 0 } });
    EXPECT_FALSE(run());
    ASSERT_EQ(boxes.size(), 1);
    // Each name is followed by a semicolon and a space, so the nameless slice appears as the empty
    // entry after "A; ".
    EXPECT_EQ(boxes[0], QStringLiteral("Unable to find following slices:\nX; Y; \nAvailable slices:\nA; ; "));
    // Slice "A" came without a warper. Its grid is created, as the control width shows, but no
    // point mode is added where the file had none.
    EXPECT_TRUE(bytesOf(path).contains("PM_BEZIER") == false);
    EXPECT_TRUE(bytesOf(path).contains("controlWidth"));
}

TEST_F(ResolumeExporterTest, ANewDocumentHoldsOneScreenPerProjectorNamedAfterIt)
{
    // Holds characters that XML must escape; the name has to come back whole after parsing.
    project.projectors[0].name = "A&B \"x\"";
    // With no file at path the exporter starts a new document. None of the table's slices is in
    // it, hence the box and the false result, and with nothing to back up there is no .bak file
    // either.
    EXPECT_FALSE(run());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(QFile::exists(path + ".bak"));
    int code = 0;
    const QString names
        = runPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                   "r = ET.parse(sys.argv[1]).getroot()\n"
                                   "print(r.tag, r.get('name'))\n"
                                   "for s in r.iter('Screen'): print(s.get('name'), len(s))\n"),
            { path }, &code);
    const QStringList lines = names.trimmed().split('\n');
    // One line for the root and one for each of the three screens; the number at the end of a
    // screen's line is its count of child elements.
    ASSERT_EQ(lines.size(), 4) << names.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("XmlState orvanta"));
    EXPECT_EQ(lines[1], QStringLiteral("A&B \"x\" 1"));
}

TEST_F(ResolumeExporterTest, AFileThatDoesNotLoadIsLeftAsItIs)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray show(kShow);
    const Case cases[] = {
        { "truncated", show.left(show.size() / 2) },
        { "entity", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><XmlState>&e;</XmlState>" },
        { "folder", QByteArray() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = file(QString::fromLatin1(c.what) + ".xml");
        if (c.bytes.isEmpty())
            QDir().mkpath(target);
        else
            write(target, c.bytes);
        // An older backup must survive: if it were replaced before the load had succeeded, a
        // failed export would cost the user the last good copy.
        write(target + ".bak", "older backup");
        exporter->setExportPath(target);
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_EQ(messages.count(target + " is left unchanged"), 1)
            << messages.messages().join('\n').toStdString();
        if (c.bytes.isEmpty())
            EXPECT_TRUE(QFileInfo(target).isDir());
        else
            EXPECT_EQ(bytesOf(target), c.bytes);
        EXPECT_EQ(bytesOf(target + ".bak"), QByteArray("older backup"));
    }
}

TEST_F(ResolumeExporterTest, NothingIsSavedWithoutTheBackup)
{
    write(path, kShow);
    // A folder at the backup's path keeps the backup from being written. The show file must then
    // stay untouched, as there would be no way back.
    QDir().mkpath(path + ".bak");
    MessageCatcher messages;
    EXPECT_FALSE(run());
    EXPECT_TRUE(messages.contains("backup"));
    EXPECT_EQ(bytesOf(path), QByteArray(kShow));
}

// A full disk in miniature, set in this process: a forked child could hang on a lock another thread
// held at the fork.
TEST_F(ResolumeExporterTest, ASaveCutShortLeavesFileAndBackup)
{
    const QByteArray show(kShow);
    struct Case
    {
        const char* what;
        // Largest size in bytes to which this process may write a file while the case runs.
        std::size_t limit;
        QByteArray backup;
        const char* warning;
    };
    const Case cases[] = {
        // The patched file is larger than the one loaded.
        { "backup fits, file does not", std::size_t(show.size()) + 10, show, " could not be written." },
        { "backup does not fit", 100, "older backup", "backup" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(path, show);
        write(path + ".bak", "older backup");
        rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the exporter can report, so this has to come
        // before the limit is lowered.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Lowers the soft limit alone; the hard limit stays, so the old value can be set again
        // without special rights. Within this loop small and saved are limits, not the fixture's
        // names.
        small.rlim_cur = rlim_t(c.limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        MessageCatcher messages;
        // The result is kept and checked later: the limit holds for the whole process, so it is
        // lifted before a failing expectation has anything to write.
        const bool written = run();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(messages.count(c.warning), 1) << messages.messages().join('\n').toStdString();
        EXPECT_EQ(bytesOf(path), show);
        EXPECT_EQ(bytesOf(path + ".bak"), c.backup);
        // No partial or temporary file may be left next to the two.
        EXPECT_EQ(files(), QStringList({ "show.xml", "show.xml.bak" }));
    }
}

TEST_F(ResolumeExporterTest, AProjectorWithoutItsInputKeepsItsSlices)
{
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* fragment;
        int warnings;
    };
    // Hidden while its case runs: the project still owns them.
    std::vector<ShadingInfo*> hiddenShading;
    const Case cases[] = {
        { "no warp", [&] { dropWarps(big); }, "has no warp function", 1 },
        { "past the table",
            [&] {
                // One row for three projectors leaves two without a row, hence two warnings. The
                // last projector is copied to the front and then dropped from the end, so tiny now
                // comes first and takes that row, while big, the owner of "P1", gets none.
                exporter->setSliceInfos({ { "", 0, 1200 } });
                project.projectors.insert(project.projectors.begin(), project.projectors.back());
                project.projectors.pop_back();
            },
            "has no row in the slice table", 2 },
        { "no shading info",
            [&] {
                // A source width of 0 makes the exporter take the size from the shading info. With
                // that list emptied all three projectors lack it, hence three warnings.
                exporter->setSrcResX(0);
                hiddenShading.swap(project.shadingInfos);
            },
            "has no shading info for its source size", 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework prepares the fixture once per test, so it is torn down and set up by hand
        // here to give each case an unchanged project and exporter.
        ExportTest::TearDown();
        SetUp();
        write(path, kShow);
        c.arrange();
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_EQ(messages.count(c.fragment), c.warnings) << messages.messages().join('\n').toStdString();
        // The first slice "P1" keeps what the file held.
        const QDomElement slice = firstSavedSlice();
        ASSERT_FALSE(slice.isNull());
        // Patching would have set the orientation to 0 and the control width to 7.
        EXPECT_EQ(slice.firstChildElement("InputRect").attribute("orientation"), QStringLiteral("0.3"));
        EXPECT_EQ(
            slice.firstChildElement("Warper").firstChildElement("BezierWarper").attribute("controlWidth"),
            QStringLiteral("4"));
        // Handed back before the next teardown so that the project can release them; in the other
        // two cases the list is empty and nothing happens.
        project.shadingInfos.insert(project.shadingInfos.end(), hiddenShading.begin(), hiddenShading.end());
        hiddenShading.clear();
    }
}

TEST_F(ResolumeExporterTest, ThreeDAndProjectionMappingGridsAreTheWarpOfTheWholeProjector)
{
    for (int mode : { Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        SCOPED_TRACE(mode);
        // The mode is fixed at construction, so a new exporter is needed for each one.
        make(mode);
        write(path, kShow);
        const QString input = file(QStringLiteral("input.xml"));
        write(input, kShow);
        ASSERT_TRUE(run());
        EXPECT_EQ(check(input, path, false).toStdString(), "ok");
        const QDomElement slice = firstSavedSlice();
        ASSERT_FALSE(slice.isNull());
        // The value from kShow: in these modes the cutting plays no part and the input rectangle
        // is left alone.
        EXPECT_EQ(slice.firstChildElement("InputRect").attribute("orientation"), QStringLiteral("0.3"));
    }
}

TEST_F(ResolumeExporterTest, ALevelOutsideTheEditorsRangeWritesNothing)
{
    write(path, kShow);
    // Valid levels run from 0 to 4. The setter accepts both values as they are; it is the export
    // that refuses them, before a backup is made.
    for (int level : { 5, -1 }) {
        exporter->setSubdivisionX(level);
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_TRUE(messages.contains("subdivision"));
        EXPECT_EQ(bytesOf(path), QByteArray(kShow));
        EXPECT_FALSE(QFile::exists(path + ".bak"));
    }
    qtXmlSettings xml;
    setDocument(xml, "<e><subdivision x=\"20\" y=\"-3\"/></e>");
    exporter->readFromXML(xml);
    // Reading treats both bad values alike: 20 and -3 each become 4, the value a new exporter
    // starts with. The y level was 0 before, so its 4 does come from the reading.
    EXPECT_EQ(exporter->getSubdivisionX(), 4);
    EXPECT_EQ(exporter->getSubdivisionY(), 4);
}

TEST_F(ResolumeExporterTest, ARotatedCuttingIsQuestionedOnce)
{
    write(path, kShow);
    // Two of the three projectors are rotated, yet one box has to cover them both.
    setCutting(big, 0.5, 0.5, 30.0, 0.5, 0.4);
    setCutting(small, 0.4, 0.6, 10.0, 0.3, 0.5);
    EXPECT_FALSE(run(UserPrompt::Cancel));
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_FALSE(QFile::exists(path + ".bak"));
    // Emptied so that the next count covers the second run alone.
    boxes.clear();
    EXPECT_TRUE(run(UserPrompt::Ok));
    EXPECT_EQ(boxes.size(), 1);
    // The angle of 30 degrees is written in radians: 30 * pi / 180 = 0.523599.
    EXPECT_TRUE(bytesOf(path).contains("orientation=\"0.523599\""));
}

TEST_F(ResolumeExporterTest, TheSliceTableFollowsTheProjectorsAndIsStored)
{
    // Untouched by make(), so it shows the starting values: one row per projector named by
    // position, level 4 and source size 0.
    ResolumeExporter fresh(39, nullptr, &project, Exporter::Mode2D);
    const auto rows = fresh.getSliceInfos();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (ResolumeExporter::SliceInfo { "Slice 3", 0, 0 }));
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_EQ(fresh.getSubdivisionX(), 4);
    EXPECT_EQ(fresh.getSrcResY(), 0);

    struct Case
    {
        const char* xml;
        std::vector<ResolumeExporter::SliceInfo> rows;
        int emitted;
    };
    // The project has three projectors. Five stored rows are cut to three, and one stored row is
    // filled up with "Slice 2" and "Slice 3"; both change the table's length and are signalled
    // once. Three stored rows fit, so no signal is due although two of them receive default names.
    const Case cases[] = {
        { "<e><exportPath>f.xml</exportPath><sliceInfos><slice name=\"a\" output_x=\"1\" "
          "output_y=\"2\"/><slice "
          "name=\"b\"/><slice name=\"c\"/><slice/><slice output_x=\"7\"/></sliceInfos></e>",
            { { "a", 1, 2 }, { "b", 0, 0 }, { "c", 0, 0 } }, 1 },
        { "<e><sliceInfos><slice name=\"a\" output_x=\"-4\"/></sliceInfos></e>",
            { { "a", -4, 0 }, { "Slice 2", 0, 0 }, { "Slice 3", 0, 0 } }, 1 },
        { "<e><sliceInfos><slice name=\"a\"/><slice/><slice/></sliceInfos></e>",
            { { "a", 0, 0 }, { "Slice 2", 0, 0 }, { "Slice 3", 0, 0 } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        qtXmlSettings xml;
        setDocument(xml, c.xml);
        // A new spy for each case, so its count starts at 0 while fresh carries its state on from
        // the case before.
        QSignalSpy spy(&fresh, &Exporter::settingsChanged);
        fresh.readFromXML(xml);
        EXPECT_EQ(spy.count(), c.emitted);
        EXPECT_EQ(fresh.getSliceInfos(), c.rows);
    }
    // The first case stored "f.xml", but the later documents have no exportPath element: reading
    // one clears the path and does not keep the old value.
    EXPECT_EQ(fresh.getExportPath(), QString());

    // Five stored rows in a five-projector project: the fifth unnamed one is "Slice 5".
    project.addChannel(32, 20);
    project.addChannel(32, 20);
    qtXmlSettings five;
    setDocument(
        five, "<e><sliceInfos><slice/><slice/><slice/><slice/><slice output_y=\"3\"/></sliceInfos></e>");
    fresh.readFromXML(five);
    ASSERT_EQ(fresh.getSliceInfos().size(), 5u);
    EXPECT_EQ(fresh.getSliceInfos()[4], (ResolumeExporter::SliceInfo { "Slice 5", 0, 3 }));

    // The third name is empty on purpose. Written out and read back it stays empty, whereas a
    // stored row with no name attribute, as above, gets the default name.
    fresh.setSliceInfos(
        { { "x&\"y\"", 3, -2 }, { "b", 1920, 1080 }, { "", 0, 0 }, { "d", 1, 1 }, { "e", 2, 2 } });
    fresh.setSubdivisionX(2);
    fresh.setSrcResY(768);
    fresh.setExportPath("show.xml");
    qtXmlSettings out;
    // Starts with seven old rows and is written to twice. Five rows must remain, so writing has to
    // replace the stored rows, not add to them.
    setDocument(
        out, "<e><sliceInfos><slice/><slice/><slice/><slice/><slice/><slice/><slice/></sliceInfos></e>");
    fresh.writeToXML(out);
    fresh.writeToXML(out);
    EXPECT_EQ(out.root.firstChildElement("sliceInfos").elementsByTagName("slice").size(), 5);
    ResolumeExporter back(39, nullptr, &project, Exporter::Mode2D);
    back.readFromXML(out);
    EXPECT_EQ(back.getSliceInfos(), fresh.getSliceInfos());
    EXPECT_EQ(back.getSubdivisionX(), 2);
    // Not set above, so this is the starting value after a round trip.
    EXPECT_EQ(back.getSubdivisionY(), 4);
    EXPECT_EQ(back.getSrcResY(), 768);
    EXPECT_EQ(back.getExportPath(), QStringLiteral("show.xml"));

    QSignalSpy spy(&back, &Exporter::settingsChanged);
    // The table already has five rows for five projectors; a change notice that alters nothing
    // must not mark the settings as changed.
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 0);
}

// A show with thousands of slices: the projectors' slices are found and patched wherever they stand,
// and no other slice is touched.
TEST_F(ResolumeExporterTest, ManySlicesArePatchedByName)
{
    constexpr int kSlices = 16000;
    const auto slice = [](const QByteArray& name) {
        return "<Slice><Params name=\"Common\"><Param name=\"Name\" value=\"" + name
            + "\"/></Params></Slice>";
    };
    QByteArray show("<XmlState><ScreenSetup><screens><Screen><layers>");
    for (int i = 0; i < kSlices; ++i) {
        show += slice("S" + QByteArray::number(i));
        // Puts "P2" right after "S8000", in the middle of the first screen.
        if (i == kSlices / 2)
            show += slice("P2");
    }
    show += slice("P1") + "</layers></Screen><Screen><layers>";
    // A hundred nameless slices stand before "P3". The table set below has no empty name, so none
    // of them may be patched.
    for (int i = 0; i < 100; ++i)
        show += "<Slice/>";
    show += slice("P3") + "</layers></Screen></screens></ScreenSetup></XmlState>";
    write(path, show);
    exporter->setSliceInfos({ { "P1", 1920, 0 }, { "P2", 0, 1200 }, { "P3", 64, 40 } });
    ASSERT_TRUE(run());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    saved = std::make_unique<qtXmlSettings>();
    ASSERT_TRUE(saved->loadFile(path, false));
    QStringList patched;
    int slices = 0;
    const QDomElement screens = saved->root.firstChildElement("ScreenSetup").firstChildElement("screens");
    for (QDomElement screen = screens.firstChildElement("Screen"); !screen.isNull();
         screen = screen.nextSiblingElement("Screen"))
        for (QDomElement s = screen.firstChildElement("layers").firstChildElement("Slice"); !s.isNull();
             s = s.nextSiblingElement("Slice")) {
            ++slices;
            const QDomElement warper = s.firstChildElement("Warper").firstChildElement("BezierWarper");
            // The input has no warper at all, so one found here marks a slice that the export has
            // patched.
            if (warper.isNull())
                continue;
            EXPECT_EQ(warper.attribute("controlWidth"), QStringLiteral("7"));
            EXPECT_EQ(warper.firstChildElement("vertices").elementsByTagName("v").size(), 7 * 4);
            patched << s.firstChildElement("Params").firstChildElement("Param").attribute("value");
        }
    // 16000 numbered slices plus "P1" and "P2" on the first screen, then 100 nameless ones and
    // "P3" on the second: 16103, none lost or added.
    EXPECT_EQ(slices, kSlices + 2 + 100 + 1);
    // In document order, not table order: "P2" stands in the middle of the first screen and "P1"
    // at its end.
    EXPECT_EQ(patched, (QStringList { "P2", "P1", "P3" }));
}
