/*
 * Runs the VIGraphSim exporter on a project with three projectors and checks what it leaves on
 * disk: one IG folder per projector with two mask images, a shape table and a target rectangle
 * table. The mask generators are replaced by the fixture's recorder, so the tests can also compare
 * which masks were asked for, in which order and with which feature word. The target rectangle is
 * recomputed by a Python script from the same view data. Further tests put obstacles in the way of
 * files and folders, refuse modes, switch the locale and send the settings through XML and back. A
 * run that wrote just a part of its files returns false, so many tests check the return value
 * together with the folder contents.
 */
#include "core/database/ViewData.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/imagegenerators/VIGraphSimExporter.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/GermanLocale.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Adds path and file helpers around the export folder. The shape needs measured pairs, so a test
// calls measure() for each projector that should get a shape.csv, or switches the shape off.
class VIGraphSimTest : public OrvantaTest
{
protected:
    std::unique_ptr<VIGraphSimExporter> exporter(int mode = Exporter::Mode3D)
    {
        // The exporter starts with every switch on. It is bound to the fixture's project, so it
        // must not outlive the test.
        auto e = std::make_unique<VIGraphSimExporter>(37, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }
    // Measured pairs on the plane y = 2000, so the projector has a full mesh.
    void measure(int num)
    {
        // The pairs form a lattice of 6 by 5 pixels spread over the projector's own resolution.
        // Pixel (600, 800) would map to x = 600 * 0.5 - 300 = 0 and z = 400 - 800 * 0.5 = 0.
        const ProjectorData record = project.getProjectorDataAt(num);
        storeMeasuredPairs(*project.database, num, pixelLattice(record.res_x, record.res_y, 6, 5),
            [](double x, double y) { return amath::Avec3<double>(x * 0.5 - 300, 2000, 400 - y * 0.5); });
    }
    QString folder(int num) const { return QDir(exportDir).filePath(QStringLiteral("IG_%1").arg(num)); }
    QString inFolder(int num, const char* name) const
    {
        return QDir(folder(num)).filePath(QString::fromLatin1(name));
    }
    // Lists plain files only, sorted by name. A folder that sits in a file's place is left out,
    // and a folder that does not exist gives an empty list, so both cases can be compared without
    // special treatment.
    QStringList filesOf(int num) const { return QDir(folder(num)).entryList(QDir::Files, QDir::Name); }
    QByteArray bytes(const QString& path) const
    {
        QFile f(path);
        // EXPECT instead of ASSERT, because ASSERT can only be used in functions that return void.
        // After a failed open the result is empty.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        return f.readAll();
    }
    // Empties the export folder and forgets the recorded mask calls. Without it, files and calls
    // of an earlier run would count for the next one.
    void clean()
    {
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        masks->calls.clear();
    }
};

// The files of every IG folder and the generator calls follow the switches: the feature word of
// the masks drops blending, clipping and uniformity as they are switched off.
TEST_F(VIGraphSimTest, FilesAndFeatureWordsFollowTheSwitches)
{
    for (int n : { big, small, tiny })
        measure(n);
    // One switch setting and what the run must leave behind. `set` is applied to a fresh exporter,
    // so a case names just the switches it changes; `files` is expected in every IG folder.
    struct Case
    {
        const char* name;
        int mode;
        std::function<void(VIGraphSimExporter&)> set;
        QStringList files;
        int flags; // -1: no mask computed
        bool blackLevel;
    };
    // Kept in name order, because filesOf() sorts by name and the lists are compared element by
    // element.
    const QStringList all { "blackLevelAdjust.png", "blending.png", "shape.csv", "target.csv" };
    const Case cases[] = {
        { "defaults", Exporter::Mode3D, [](VIGraphSimExporter&) {}, all, 0xFFFF, true },
        { "fourth mode", Exporter::ModeReserved, [](VIGraphSimExporter&) {}, all, 0xFFFF, true },
        { "project factory's mode", Exporter::ModeNone, [](VIGraphSimExporter&) {}, all, 0xFFFF, true },
        { "blending, clipping and uniformity off", Exporter::Mode3D,
            [](VIGraphSimExporter& e) {
                // Each switch clears its own bit of the word: 0x01 for blending, 0x02 for
                // clipping, 0x20 for uniformity. Together that is 0x23, and 0xFFFF - 0x23 =
                // 0xFFDC.
                e.setBlendingEnabled(false);
                e.setClippingEnabled(false);
                e.setUniformityEnabled(false);
            },
            all, 0xFFDC, true },
        { "clipping off", Exporter::Mode3D, [](VIGraphSimExporter& e) { e.setClippingEnabled(false); }, all,
            0xFFFD, true },
        { "shading off: black level alone", Exporter::Mode3D,
            [](VIGraphSimExporter& e) { e.setShadingEnabled(false); },
            { "blackLevelAdjust.png", "shape.csv", "target.csv" }, -1, true },
        { "black level off", Exporter::Mode3D, [](VIGraphSimExporter& e) { e.setBlackLevelAdjust(false); },
            { "blending.png", "shape.csv", "target.csv" }, 0xFFFF, false },
        { "shape and target rectangle off", Exporter::Mode3D,
            [](VIGraphSimExporter& e) {
                e.setShapeEnabled(false);
                e.setTargetRectEnabled(false);
            },
            { "blackLevelAdjust.png", "blending.png" }, 0xFFFF, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        auto e = exporter(c.mode);
        c.set(*e);
        MessageCatcher messages;
        EXPECT_TRUE(e->run(&project)) << messages.messages().join('\n').toStdString();
        QStringList folders;
        for (int n : { big, small, tiny })
            folders << QStringLiteral("IG_%1").arg(n);
        // QDir returns names in string order, where "IG_10" comes before "IG_2". The expected list
        // is sorted the same way, so it does not depend on the projector numbers.
        folders.sort();
        EXPECT_EQ(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), folders);
        for (int n : { big, small, tiny })
            EXPECT_EQ(filesOf(n), c.files) << n;

        std::vector<OrvantaMasks::Call> calls;
        // The order counts: the blend masks of all projectors come first, then the black levels of
        // all. A black-level call has no feature word and is recorded with -1.
        if (c.flags >= 0)
            for (int n : { big, small, tiny })
                calls.push_back({ QStringLiteral("projector3d"), n, c.flags });
        if (c.blackLevel)
            for (int n : { big, small, tiny })
                calls.push_back({ QStringLiteral("blackLevel"), n, -1 });
        EXPECT_EQ(masks->calls, calls);

        if (c.files.contains("shape.csv")) {
            const QByteArray shape = bytes(inFolder(big, "shape.csv"));
            EXPECT_TRUE(shape.startsWith("x;y;z;u;v;column;row\n"));
            // The shape is a grid of 30 by 20 points whatever the projector's resolution, one line
            // each. With the header that makes 1 + 600 = 601 line ends, the last line included.
            EXPECT_EQ(shape.count('\n'), 1 + 30 * 20);
        }
        if (c.files.contains("blending.png")) {
            // The images differ in size between projectors, 64 x 40 here and 48 x 30 for the black
            // level below, so one size used for all would be noticed.
            EXPECT_EQ(QImage(inFolder(small, "blending.png")).size(), QSize(64, 40));
        }
        if (c.files.contains("blackLevelAdjust.png")) {
            EXPECT_EQ(QImage(inFolder(tiny, "blackLevelAdjust.png")).size(), QSize(48, 30));
        }
    }
}

// Checks one target.csv with Python's math: size, edges, the centre as the view pose (rotation
// Rz(-heading) Rx(pitch) Ry(roll)) applied to the local centre, the normal along the turned view
// axis, and the corners' spacing. Prints rows, fields, the largest error, width and height.
const char* const kTargetCheck = R"(
import csv, math, sys
def tn(a): return math.tan(math.radians(a))
def mul(A, B): return [[sum(A[i][k] * B[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def rot(axis, deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return {'x': [[1, 0, 0], [0, c, -s], [0, s, c]], 'y': [[c, 0, s], [0, 1, 0], [-s, 0, c]],
            'z': [[c, -s, 0], [s, c, 0], [0, 0, 1]]}[axis]
path = sys.argv[1]
px, py, pz, hd, pt, rl, l, r, b, t, d, s = map(float, sys.argv[2:14])
with open(path, newline='') as f:
    rows = list(csv.reader(f, delimiter=';'))
v = [float(x) for x in rows[1]]
w = s * d * (tn(r) + tn(l))
h = s * d * (tn(t) + tn(b))
local = [d * (tn(r) - tn(l)) / 2, d, d * (tn(t) - tn(b)) / 2]
R = mul(mul(rot('z', -hd), rot('x', pt)), rot('y', rl))
centre = [p + sum(R[i][k] * local[k] for k in range(3)) for i, p in enumerate((px, py, pz))]
normal = [R[i][1] for i in range(3)]
err = [abs(v[10] - w), abs(v[11] - h), abs(v[6] + w / 2), abs(v[7] - w / 2), abs(v[8] + h / 2),
       abs(v[9] - h / 2), abs(v[3] - hd), abs(v[4] - pt), abs(v[5] - rl)]
err += [abs(v[i] - centre[i]) for i in range(3)] + [abs(v[12 + i] - normal[i]) for i in range(3)]
c = [v[15 + 3 * k:18 + 3 * k] for k in range(4)]
err += [abs(math.dist(c[0], c[1]) - w), abs(math.dist(c[1], c[2]) - h)]
print(len(rows), len(rows[1]), max(err), '%.4f' % w, '%.4f' % h)
)";

TEST_F(VIGraphSimTest, TargetRectanglesAgainstPythonMath)
{
    // The four angles are in degrees and in the order the script unpacks them: left, right,
    // bottom, top. targetPlane is the distance used when the exporter has none of its own.
    struct View
    {
        int num;
        float x, y, z, heading, pitch, roll, left, right, bottom, top, targetPlane;
    };
    const View views[] = {
        { big, 0, 0, 0, 0, 0, 0, 45, 45, 30, 30, 1000 }, // symmetric
        { small, 100, -200, 50, 0, 0, 0, 20, 40, 15, 25, 1000 }, // asymmetric
        { tiny, 10, 20, 30, 30, -10, 5, 18, 33, 12, 21, 2500 }, // turned
    };
    for (const View& v : views) {
        ViewData view = project.getViewData(v.num);
        view.x = v.x;
        view.y = v.y;
        view.z = v.z;
        view.heading = v.heading;
        view.pitch = v.pitch;
        view.roll = v.roll;
        view.left = v.left;
        view.right = v.right;
        view.bottom = v.bottom;
        view.top = v.top;
        view.targetPlane = v.targetPlane;
        project.setViewData(v.num, view);
    }
    // Only target.csv is looked at here. The shape has to be off in any case, since no pairs are
    // measured and the run would return false.
    auto e = exporter();
    e->setShapeEnabled(false);
    e->setShadingEnabled(false);
    e->setBlackLevelAdjust(false);
    // Distances up to 0.0001 count as not set and fall back to each view's target plane, so the
    // first two runs use 1000, 1000 and 2500. The last run uses 2500 for all three.
    for (double distance : { 0.0, 0.0001, 2500.0 }) {
        SCOPED_TRACE(distance);
        e->setDistance(distance);
        ASSERT_TRUE(e->run(&project));
        for (const View& v : views) {
            SCOPED_TRACE(v.num);
            const double d = distance > 0.0001 ? distance : v.targetPlane;
            // The order is fixed by the script: the file, then position, heading, pitch, roll, the
            // four angles, the distance and last the overscan, which is the default 1.05.
            const QStringList args { inFolder(v.num, "target.csv"), QString::number(v.x),
                QString::number(v.y), QString::number(v.z), QString::number(v.heading),
                QString::number(v.pitch), QString::number(v.roll), QString::number(v.left),
                QString::number(v.right), QString::number(v.bottom), QString::number(v.top),
                QString::number(d), "1.05" };
            int code = -1;
            QString errors;
            const QStringList out
                = runPython(QString::fromLatin1(kTargetCheck), args, &code, &errors).trimmed().split(' ');
            ASSERT_EQ(code, 0) << errors.toStdString();
            ASSERT_EQ(out.size(), 5);
            // One header and one data row. Its 27 fields are centre (3), angles (3), edges (4),
            // width and height (2), normal (3) and four corners with three coordinates each (12).
            EXPECT_EQ(out[0], "2");
            EXPECT_EQ(out[1], "27");
            EXPECT_LT(out[2].toDouble(), 2e-4) << out.join(QLatin1Char(' ')).toStdString();
            // A fixed result by hand, so that the script is checked too. Width is 1.05 * 1000 *
            // (tan 45 + tan 45) = 2100, height is 1.05 * 1000 * 2 * tan 30 = 1212.44.
            if (v.num == big && distance < 1) {
                EXPECT_EQ(out[3], "2100.0000");
                EXPECT_NEAR(out[4].toDouble(), 1212.44, 0.005);
            }
        }
    }
    // The asymmetric view's centre moves right by d (tan 40 - tan 20) / 2, about 237.6 mm at 1000.
    e->setDistance(0);
    ASSERT_TRUE(e->run(&project));
    // value(1) gives an empty array when the second line is missing, so a short file fails at the
    // size check below instead of reading out of range.
    const QList<QByteArray> line = bytes(inFolder(small, "target.csv")).split('\n').value(1).split(';');
    ASSERT_EQ(line.size(), 27);
    EXPECT_NEAR(line[0].toDouble() - 100.0,
        1000.0 * (std::tan(40 * M_PI / 180) - std::tan(20 * M_PI / 180)) / 2, 1e-3);
}

// A projector without measured pairs gets no shape.csv (one warning naming it); its other files
// and the other projectors' are written, and the run is false.
TEST_F(VIGraphSimTest, NoMeasuredPairsNoShape)
{
    // The small projector is left without pairs on purpose, between two that have them, so the run
    // must go on after the failure.
    measure(big);
    measure(tiny);
    auto e = exporter();
    MessageCatcher messages;
    EXPECT_FALSE(e->run(&project));
    const QStringList all { "blackLevelAdjust.png", "blending.png", "shape.csv", "target.csv" };
    EXPECT_EQ(filesOf(big), all);
    EXPECT_EQ(filesOf(tiny), all);
    EXPECT_EQ(filesOf(small), (QStringList { "blackLevelAdjust.png", "blending.png", "target.csv" }));
    EXPECT_EQ(messages.count(inFolder(small, "shape.csv")), 1)
        << messages.messages().join('\n').toStdString();
}

// A file that cannot be written is skipped with one warning naming it; the other files are still
// written and the run is false.
TEST_F(VIGraphSimTest, UnwritableFilesAreSkippedWithOneWarningEach)
{
    for (int n : { big, small, tiny })
        measure(n);
    struct Case
    {
        int num;
        const char* lost;
    };
    const Case cases[] = { { big, "shape.csv" }, { big, "target.csv" }, { tiny, "blending.png" },
        { small, "blackLevelAdjust.png" } };
    const QStringList all { "blackLevelAdjust.png", "blending.png", "shape.csv", "target.csv" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lost);
        // Also removes the blocking folder of the case before, which would otherwise cost this run
        // a second file.
        clean();
        // A folder in the file's place.
        ASSERT_TRUE(QDir().mkpath(inFolder(c.num, c.lost)));
        auto e = exporter();
        MessageCatcher messages;
        EXPECT_FALSE(e->run(&project));
        // The blocking folder is not in the list of filesOf(), so the lost name has to be missing
        // for its projector while the other two have all four files.
        for (int n : { big, small, tiny }) {
            QStringList expected = all;
            if (n == c.num)
                expected.removeAll(QString::fromLatin1(c.lost));
            EXPECT_EQ(filesOf(n), expected) << n;
        }
        int warnings = 0;
        // Only messages of warning type that contain the full path are counted. The same file name
        // exists in every IG folder, so the name alone would not tell the projectors apart.
        for (const CaughtMessage& m : messages.caught())
            if (m.type == QtWarningMsg && m.text.contains(inFolder(c.num, c.lost)))
                ++warnings;
        EXPECT_EQ(warnings, 1) << messages.messages().join('\n').toStdString();
    }
}

// Folders come first: one that cannot be made stops the run before any file is written. Missing
// parents of the export folder are made.
TEST_F(VIGraphSimTest, FoldersBeforeFiles)
{
    for (int n : { big, small, tiny })
        measure(n);
    {
        // A plain file with the folder's name makes the folder impossible to create. The inner
        // scope closes the file before the export runs.
        QFile blocker(folder(small));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto e = exporter();
    MessageCatcher messages;
    EXPECT_FALSE(e->run(&project));
    EXPECT_TRUE(filesOf(big).isEmpty());
    // Folders are made in the order big, small, tiny, and the first failure ends the loop, so the
    // folder after the blocked one does not exist.
    EXPECT_FALSE(QFileInfo::exists(folder(tiny)));
    EXPECT_TRUE(masks->calls.empty());
    EXPECT_EQ(messages.count(folder(small)), 1) << messages.messages().join('\n').toStdString();

    // A new place without the blocker. Neither "deep" nor "er" exists yet, and the same exporter
    // object must succeed after its failed run.
    const QString deep = QDir(exportDir).filePath("deep/er");
    e->setExportPath(deep);
    EXPECT_TRUE(e->run(&project));
    EXPECT_EQ(QDir(QDir(deep).filePath(QStringLiteral("IG_%1").arg(tiny))).entryList(QDir::Files).size(), 4);
}

// A refused mode stops before folders are made or masks computed. Its control widget is a plain
// label with the reason, not the settings form.
TEST_F(VIGraphSimTest, TwoDAndProjectionMappingAreRefused)
{
    const struct
    {
        int mode;
        const char* label;
    } cases[] = { { Exporter::Mode2D, "2D mode not supported." },
        { Exporter::ModeProjectionMapping, "PM mode not supported." } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto e = exporter(c.mode);
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_TRUE(masks->calls.empty());
        std::unique_ptr<QWidget> label(e->getControlWidget());
        ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
        EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(), c.label);
    }
}

// No projectors means there is nothing to do, which counts as success. The export folder itself
// must not be created either.
TEST_F(VIGraphSimTest, ProjectWithoutProjectorsMakesNothing)
{
    SorelProject empty;
    createProject(empty, QStringLiteral("empty"));
    VIGraphSimExporter e(37, nullptr, &empty, Exporter::Mode3D);
    const QString target = QDir(exportDir).filePath("unmade");
    e.setExportPath(target);
    EXPECT_TRUE(e.run(&empty));
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(masks->calls.empty());
}

// The CSV files are the same bytes under a German locale: numbers stay in the C locale.
TEST_F(VIGraphSimTest, CsvFilesIndependentOfTheLocale)
{
    measure(big);
    // Fractions that show up in the output, so that a decimal comma would be visible. 21.5, 33.25
    // and 12.5 are exact as float, and so is the overscan 1.125.
    ViewData view = project.getViewData(big);
    view.left = 21.5f;
    view.right = 33.25f;
    view.heading = 12.5f;
    project.setViewData(big, view);
    auto e = exporter();
    e->setShadingEnabled(false);
    e->setBlackLevelAdjust(false);
    e->setOverscan(1.125);
    EXPECT_FALSE(e->run(&project)); // two projectors without measured pairs
    const QByteArray shape = bytes(inFolder(big, "shape.csv")), target = bytes(inFolder(big, "target.csv"));
    EXPECT_TRUE(target.split('\n').value(1).contains('.'));
    EXPECT_FALSE(target.split('\n').value(1).contains(','));
    // The files of the first run are removed, so the comparison at the end can only see files
    // written under the German locale.
    clean();
    GermanLocale german;
    ASSERT_TRUE(german.ok()) << "de_DE.UTF-8 missing";
    EXPECT_FALSE(e->run(&project));
    EXPECT_EQ(bytes(inFolder(big, "shape.csv")), shape);
    EXPECT_EQ(bytes(inFolder(big, "target.csv")), target);
}

TEST_F(VIGraphSimTest, SettingsDefaultsAndRoundTrip)
{
    VIGraphSimExporter fresh(37, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.numericId, 37);
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_EQ(fresh.getDistance(), 0.0);
    EXPECT_EQ(fresh.getOverscan(), 1.05);
    EXPECT_TRUE(fresh.isShapeEnabled() && fresh.isShadingEnabled() && fresh.isBlendingEnabled()
        && fresh.isClippingEnabled() && fresh.isUniformityEnabled() && fresh.isBlackLevelAdjustEnabled()
        && fresh.isTargetRectEnabled());

    // Read defaults: every switch on, and no folder rather than the constructor's.
    for (const char* xml : { "<exporter/>", "<exporter><exportPath></exportPath></exporter>" }) {
        SCOPED_TRACE(xml);
        qtXmlSettings doc;
        setDocument(doc, QString::fromLatin1(xml));
        VIGraphSimExporter read(37, nullptr, &project, Exporter::Mode3D);
        // Every setting is moved away from its default first. The values checked after reading can
        // then come only from readFromXML(), not from the constructor.
        read.setShapeEnabled(false);
        read.setShadingEnabled(false);
        read.setBlendingEnabled(false);
        read.setClippingEnabled(false);
        read.setUniformityEnabled(false);
        read.setBlackLevelAdjust(false);
        read.setTargetRectEnabled(false);
        read.setDistance(5);
        read.setOverscan(2);
        read.readFromXML(doc);
        EXPECT_TRUE(read.getExportPath().isEmpty());
        EXPECT_TRUE(read.isShapeEnabled() && read.isShadingEnabled() && read.isBlendingEnabled()
            && read.isClippingEnabled() && read.isUniformityEnabled() && read.isBlackLevelAdjustEnabled()
            && read.isTargetRectEnabled());
        EXPECT_EQ(read.getDistance(), 0.0);
        EXPECT_EQ(read.getOverscan(), 1.05);
    }

    fresh.setExportPath("/ig/out");
    fresh.setClippingEnabled(false);
    fresh.setTargetRectEnabled(false);
    fresh.setDistance(1234.56789);
    fresh.setOverscan(0.5);
    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter/>"));
    fresh.writeToXML(doc);
    // The second write must replace the elements of the first. If it appended, the list below
    // would hold every name twice.
    fresh.writeToXML(doc);
    QStringList names;
    for (QDomElement c = doc.current.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName() + '=' + c.text();
    // The order of the elements is checked as well. Numbers are written with six significant
    // digits, so 1234.56789 becomes 1234.57, and that is also what is read back below.
    EXPECT_EQ(names,
        (QStringList { "exportShape=1", "exportBlending=1", "exportShading=1", "exportClipping=0",
            "exportUniformity=1", "blackLevelAdjust=1", "exportPath=/ig/out", "exportTargetRect=0",
            "distance=1234.57", "overscan=0.5" }));
    VIGraphSimExporter read(37, nullptr, &project, Exporter::Mode3D);
    read.readFromXML(doc);
    EXPECT_EQ(read.getExportPath(), "/ig/out");
    EXPECT_FALSE(read.isClippingEnabled());
    EXPECT_FALSE(read.isTargetRectEnabled());
    EXPECT_TRUE(read.isUniformityEnabled());
    EXPECT_EQ(read.getDistance(), 1234.57);
    // An overscan under the form's minimum of 1.0 survives writing and reading; only the form's
    // spin box raises it.
    EXPECT_EQ(read.getOverscan(), 0.5);
}

} // namespace
