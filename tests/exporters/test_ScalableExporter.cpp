/*
 * Runs ScalableExporter on a small project of three projectors and judges it by what it leaves in
 * the export folder, the messages it emits and its return value. The fixture swaps the 2D blend
 * generator for a stub that records its calls, so mask requests can be checked without real
 * blending. A separate Python script recomputes mesh vertices and faces from the same layout and
 * homographies and compares them with the exported file, while Pillow reads the masks back. Later
 * tests cover the settings as XML, the editor form and the export dialog. restore() gives the
 * starting state, and has to run again wherever one test goes through several cases.
 */
#include "exporters/mediaservers/ScalableExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/widgets/ScalableEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Parses an OPENMESH file and compares it with the layout and warps given as JSON: per projector
// left in, its resolution, mesh size, desktop cell and row-major homography H (projector to image).
const char* const kMeshCheck = R"(
import json, sys
path, spec = sys.argv[1], json.loads(sys.argv[2])
lines = open(path, encoding='utf-8', newline='').read().split('\n')
assert lines[-1] == ''
lines = lines[:-1]
nv = int(lines[1].split(' ')[1]); nf = int(lines[2].split(' ')[1])
native = [int(lines[20].split(' ')[1]), int(lines[21].split(' ')[1])]
body = lines[22:]
verts = [l.split(' ') for l in body[:nv]]
faces = [l.split(' ') for l in body[nv:nv + nf]]
tail = body[nv + nf:]
err = 0.0
expected_v, expected_f = [], []
for p in spec:
    w, h = p['res']; mw, mh = p['dims']; col, row = p['cell']; H = p['H']
    b = len(expected_v)
    for r in range(mh):
        for c in range(mw):
            s, t = c / (mw - 1), r / (mh - 1)
            z = H[6] * s + H[7] * t + H[8]
            u, v = (H[0] * s + H[1] * t + H[2]) / z, (H[3] * s + H[4] * t + H[5]) / z
            expected_v.append(((s + col) * w, (t + row) * h, u, 1 - v))
    for r in range(mh - 1):
        for c in range(mw - 1):
            a = b + r * mw + c
            expected_f += [[a, a + mw, a + mw + 1], [a, a + mw + 1, a + 1]]
shape_ok = all(len(v) == 5 and v[2] == '255' for v in verts) and all(
    len(f) == 5 and f[0] == '[' and f[4] == ']' for f in faces)
for got, want in zip(verts, expected_v):
    g = [float(got[0]), float(got[1]), float(got[3]), float(got[4])]
    for a, b in zip(g, want):
        err = max(err, abs(a - b) / max(1.0, abs(b)))
indices = [int(i) for f in faces for i in f[1:4]]
print(json.dumps({'vertices': nv, 'faces': nf, 'vertexLines': len(verts), 'faceLines': len(faces),
    'expectedVertices': len(expected_v), 'shape': shape_ok, 'maxError': err,
    'indicesBelow': all(0 <= i < nv for i in indices),
    'facesAsExpected': [[int(i) for i in f[1:4]] for f in faces] == expected_f,
    'native': native, 'tail': len(tail)}))
)";

// Mode, size and the set of pixel values of each BMP.
const char* const kImageCheck = R"(import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    print(im.format, im.mode, im.size[0], im.size[1], sorted(set(im.getdata()))[0][0] in (127, 128))
)";

// Used to read the exported mesh and also to create a folder of the same name, which makes writing
// the mesh fail.
const char* const kMeshName = "ScalableDataOrthographic.ol";

// What the Python check needs to rebuild one projector's block of vertices. layout() fills it by
// position, so the order of the fields matters.
struct Layout
{
    // columns and rows count mesh points, while col and row give the desktop cell, both from 0.
    // The two pairs are easily confused: a 4 x 3 mesh can sit in cell 1, 0.
    int num, width, height, columns, rows, col, row;
    Eigen::Matrix3d h;
};

// Holds the stubbed blending and the helpers that alter the project. The helpers change the
// project in place, so their effects last until restore() or a later call overrides them.
class ScalableTest : public ExportTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because restore() below works on its project, warps and
        // export folder.
        ExportTest::SetUp();
        BlendGenerators masks;
        // The stub returns an even grey of 0.5 at the requested size, so the image check knows
        // which pixel value to expect. cv::Mat takes rows first, hence height before width.
        masks.projector2d = [this](SorelProject&, int projector, int width, int height, int flags) {
            maskCalls.push_back({ projector, width, height, flags });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
        };
        // The stub applies while this object lives. It is a member so that it outlasts SetUp() and
        // covers the test body.
        scope = std::make_unique<BlendGenerators::Scope>(masks);
        restore();
    }
    // Small meshes keep the files readable; every warp in place, the folder empty.
    void restore()
    {
        // Columns come before rows. The three meshes have 12, 6 and 4 points, 22 in all, and two
        // triangles per grid cell: 12, 4 and 2.
        setDims(big, 4, 3);
        setDims(small, 3, 2);
        setDims(tiny, 2, 2);
        installWarps();
        // QFile::remove() deletes files but no folders. A test that puts a folder in the way of an
        // export has to remove it itself.
        for (const QString& name : files())
            QFile::remove(file(name));
    }
    void TearDown() override
    {
        // The stub captures this fixture, so it is withdrawn before the base class takes its state
        // down.
        scope.reset();
        ExportTest::TearDown();
    }

    void setDims(int num, int columns, int rows)
    {
        // A number that matches no record changes nothing and raises no error.
        for (ProjectorData& record : project.projectors)
            if (record.num == num) {
                record.dim_x = columns;
                record.dim_y = rows;
            }
    }
    void setResolution(int num, int width, int height)
    {
        for (ProjectorData& record : project.projectors)
            if (record.num == num) {
                record.res_x = width;
                record.res_y = height;
            }
    }
    void setWarp(int num, const Eigen::Matrix3d& h)
    {
        // Both directions are replaced together so that they stay inverse to each other, and
        // installWarps() runs once both are in place. The matrix has to be invertible.
        forwards[num] = std::make_shared<MatrixWarp>(h);
        inverses[num] = std::make_shared<MatrixWarp>(h.inverse());
        installWarps();
    }
    void removeProjector(int num)
    {
        for (const ProjectorData& record : project.projectors)
            if (record.num == num) {
                // A copy is passed so that the argument does not point into the container that is
                // being changed. For the same reason the method returns at once: the loop must not
                // go on over a container that has just lost an element.
                ProjectorData copy = record;
                project.delProjector(&copy);
                return;
            }
    }

    std::unique_ptr<ScalableExporter> exporter(int mode = Exporter::Mode2D)
    {
        // Each call gives a fresh exporter with default settings apart from the folder: one
        // column, one row, warping and shading on. Tests switch off the part they don't want
        // written.
        auto e = std::make_unique<ScalableExporter>(6, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }

    // The layout the project now has, cells as the exporter lays them out.
    std::vector<Layout> layout(int columns, const QSet<int>& leftOut = {}) const
    {
        std::vector<Layout> out;
        // The cell comes from the index in the full project list, so a projector left out still
        // keeps its cell empty. With two columns and the first of three left out, the second stays
        // at column 1, row 0 and the third at column 0, row 1.
        for (int i = 0; i < int(project.projectors.size()); ++i) {
            const ProjectorData& r = project.projectors[size_t(i)];
            if (!leftOut.contains(r.num))
                out.push_back({ r.num, r.res_x, r.res_y, r.dim_x, r.dim_y, i % columns, i / columns,
                    forward(r.num).H });
        }
        return out;
    }

    // Hands the layout to the Python script as a JSON argument and returns the figures it prints.
    // The order of the projectors counts, since the script expects vertex blocks and face indices
    // to follow it.
    QJsonObject check(const std::vector<Layout>& projectors)
    {
        QJsonArray spec;
        for (const Layout& p : projectors) {
            QJsonArray h;
            // Written out row by row because the script reads H[0] to H[2] as the first row. Eigen
            // stores a matrix by columns unless told otherwise, so copying its raw data would
            // transpose it.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    h.append(p.h(r, c));
            spec.append(QJsonObject { { "res", QJsonArray { p.width, p.height } },
                { "dims", QJsonArray { p.columns, p.rows } }, { "cell", QJsonArray { p.col, p.row } },
                { "H", h } });
        }
        int code = 0;
        QString errors;
        const QString out = runPython(QString::fromLatin1(kMeshCheck),
            { file(QLatin1String(kMeshName)),
                QString::fromUtf8(QJsonDocument(spec).toJson(QJsonDocument::Compact)) },
            &code, &errors);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns one. A script that stops early prints no JSON, so the caller gets
        // an empty object whose figures read as 0 and false.
        EXPECT_EQ(code, 0) << errors.toStdString();
        return QJsonDocument::fromJson(out.toUtf8()).object();
    }

    // One request to the stubbed generator, kept in the order of the calls.
    struct MaskCall
    {
        int projector, width, height, flags;
    };
    // Grows through the whole test; restore() does not clear it.
    std::vector<MaskCall> maskCalls;
    std::unique_ptr<BlendGenerators::Scope> scope;
};

// The result keeps the order of the numbers given, and list comparison depends on order, so
// callers give them in the order in which files() lists the masks.
QStringList masksOf(std::initializer_list<int> numbers)
{
    QStringList names;
    for (int n : numbers)
        names << QStringLiteral("ProjectorAlphaMask-blend%1.bmp").arg(n);
    return names;
}

} // namespace

// Two 1920 x 1080 projectors side by side with 2 x 2 meshes and no warp: the whole file.
TEST_F(ScalableTest, TwoProjectorsSideBySideByteForByte)
{
    // Leaves two projectors, which the loop below makes identical so that the expected text can be
    // worked out by hand.
    removeProjector(tiny);
    for (int num : { big, small }) {
        setResolution(num, 1920, 1080);
        setDims(num, 2, 2);
        setWarp(num, Eigen::Matrix3d::Identity());
    }
    auto e = exporter();
    // Rows stay at their default of 1, so the native size is 2 * 1920 by 1 * 1080.
    e->setColumns(2);
    // Without shading no masks are written, which is why the mesh is the one file expected.
    e->setShading(false);
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(files(), QStringList { kMeshName });
    // With the identity warp a grid point's texture coordinate is its own position with the
    // vertical axis flipped: the top left point at 0, 0 gets 0 and 1 - 0 = 1. The second
    // projector's points are shifted by its column, 1 * 1920. Each grid cell with points 0 1 over
    // 2 3 gives the triangles 0 2 3 and 0 3 1, and the second mesh repeats them with 4 added for
    // the vertices before it.
    const QByteArray expected = "OPENMESH Version 1.1\n"
                                "VERTICES 8\n"
                                "FACES 4\n"
                                "MAPPING NORMALIZED\n"
                                "SAMPLING LINEAR\n"
                                "PROJECTION ORTHOGRAPHIC\n"
                                "ORTHO_LEFT 0\n"
                                "ORTHO_RIGHT 1\n"
                                "ORTHO_TOP 1\n"
                                "ORTHO_BOTTOM 0\n"
                                "PERSPECTIVE_XOFFSET -7777\n"
                                "PERSPECTIVE_YOFFSET -7777\n"
                                "PERSPECTIVE_ZOFFSET -7777\n"
                                "PERSPECTIVE_ROLL -63745.6\n"
                                "PERSPECTIVE_PITCH -63655.6\n"
                                "PERSPECTIVE_YAW -63655.6\n"
                                "PERSPECTIVE_LEFT -63655.6\n"
                                "PERSPECTIVE_RIGHT -63655.6\n"
                                "PERSPECTIVE_TOP -63655.6\n"
                                "PERSPECTIVE_BOTTOM -63655.6\n"
                                "NATIVEXRES 3840\n"
                                "NATIVEYRES 1080\n"
                                "0 0 255 0 1\n"
                                "1920 0 255 1 1\n"
                                "0 1080 255 0 0\n"
                                "1920 1080 255 1 0\n"
                                "1920 0 255 0 1\n"
                                "3840 0 255 1 1\n"
                                "1920 1080 255 0 0\n"
                                "3840 1080 255 1 0\n"
                                "[ 0 2 3 ]\n"
                                "[ 0 3 1 ]\n"
                                "[ 4 6 7 ]\n"
                                "[ 4 7 5 ]\n"
                                "SUBVERSION 3\n"
                                "GAMMA -1000\n"
                                "DO_NO_WARP 0\n"
                                "USE_SPHERE_SAMPLE_COORDINATE_SYSTEM 1\n"
                                "FRUSTUM_EULER_ANGLES 0\n"
                                "FRUSTUM_EULER_YAW 0\n"
                                "FRUSTUM_EULER_PITCH 0\n"
                                "FRUSTUM_EULER_ROLL 0\n";
    EXPECT_EQ(read(QLatin1String(kMeshName)), expected);
}

// Layouts against the known warps, parsed apart: counts, every index below VERTICES, each vertex at
// its cell and its texture coordinate the warp of its grid point.
TEST_F(ScalableTest, LayoutsAgainstTheKnownWarps)
{
    // One project state, the grid set on the exporter and what has to come out of it.
    struct Case
    {
        const char* name;
        int columns, rows;
        // Runs after restore() and before the exporter is created, so it starts from the standard
        // project.
        std::function<void()> prepare;
        // Numbers of the projectors that prepare makes unusable. They set the expected warnings as
        // well as the expected geometry.
        QSet<int> leftOut;
        bool ok;
        int nativeX, nativeY; // multiples of the first projector's resolution
    };
    // The native size follows from the grid that was set and not from the cells in use. It also
    // keeps the first projector's resolution when that projector is itself left out: the one-row
    // case drops the 1920 x 1200 projector and still expects 3840 x 2400.
    const std::vector<Case> cases {
        // Three projectors in two columns: the third lies in desktop row 1, NATIVEYRES stays 1 x.
        { "third in row 1", 2, 1, [] {}, {}, true, 2 * 1920, 1200 },
        // Own resolutions per projector, the NATIVE lines the first one's.
        { "one column, three rows", 1, 3, [] {}, {}, true, 1920, 3 * 1200 },
        { "three columns", 3, 1, [] {}, {}, true, 3 * 1920, 1200 },
        // No warp function: no vertices, the later indices without a gap; false.
        { "without warp", 3, 1, [this] { dropWarps(small); }, { small }, false, 3 * 1920, 1200 },
        // A one-row mesh has no grid spacing: left out the same way.
        { "mesh of one row", 2, 2, [this] { setDims(big, 4, 1); }, { big }, false, 2 * 1920, 2 * 1200 },
        { "mesh of one column", 2, 1, [this] { setDims(tiny, 1, 5); }, { tiny }, false, 2 * 1920, 1200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the mesh sizes and warps of the case before and deletes its files, so the checks
        // below can't read an old mesh.
        restore();
        c.prepare();
        auto e = exporter();
        e->setColumns(c.columns);
        e->setRows(c.rows);
        e->setShading(false);
        // Created before run() so that it receives the messages of the export.
        MessageCatcher catcher;
        EXPECT_EQ(e->run(&project), c.ok);
        EXPECT_EQ(
            catcher.count(QStringLiteral("is left out of ScalableDataOrthographic.ol")), c.leftOut.size());
        // A mesh of one row or one column is reported with the same words as a missing warp, so
        // one check serves both causes.
        for (int num : c.leftOut)
            EXPECT_TRUE(catcher.contains(QStringLiteral("projector %1 has no warp function").arg(num)));
        const std::vector<Layout> expected = layout(c.columns, c.leftOut);
        // Counted from the projectors that stay. Without the 3 x 2 mesh, for example, 12 + 4 = 16
        // points are left of the 22.
        int vertices = 0;
        for (const Layout& p : expected)
            vertices += p.columns * p.rows;
        const QJsonObject r = check(expected);
        // The script compares vertices pairwise and stops at the shorter list, so a missing or
        // surplus vertex would not show in maxError. These three counts close that gap: the
        // header, the lines present and the layout have to agree.
        EXPECT_EQ(r["vertices"].toInt(), vertices);
        EXPECT_EQ(r["vertexLines"].toInt(), vertices);
        EXPECT_EQ(r["expectedVertices"].toInt(), vertices);
        // Compares the header's count with the face lines found. Whether they are the right faces
        // is left to facesAsExpected, which compares the full index list.
        EXPECT_EQ(r["faces"].toInt(), r["faceLines"].toInt());
        EXPECT_TRUE(r["shape"].toBool());
        EXPECT_TRUE(r["indicesBelow"].toBool());
        EXPECT_TRUE(r["facesAsExpected"].toBool());
        // The error is relative for values above 1 and absolute below. A desktop coordinate of
        // 3840 may thus be off by about 0.04 pixels, a texture coordinate by 0.00001.
        EXPECT_LT(r["maxError"].toDouble(), 1e-5);
        EXPECT_EQ(r["native"].toArray(), (QJsonArray { c.nativeX, c.nativeY }));
        // The closing settings, from SUBVERSION to FRUSTUM_EULER_ROLL. Another count would mean
        // that the vertex and face counts in the header don't match the body.
        EXPECT_EQ(r["tail"].toInt(), 8);
    }
}

TEST_F(ScalableTest, NoProjectorsGiveAnEmptyMesh)
{
    for (int num : { big, small, tiny })
        removeProjector(num);
    ASSERT_TRUE(project.projectors.empty());
    // An empty project counts as success, because no projector had to be left out.
    EXPECT_TRUE(exporter()->run(&project));
    const QList<QByteArray> lines = read(QLatin1String(kMeshName)).split('\n');
    // 22 header lines, 8 closing lines and the empty piece that split() yields after the last
    // newline.
    ASSERT_EQ(lines.size(), 22 + 8 + 1);
    EXPECT_EQ(lines[1], "VERTICES 0");
    EXPECT_EQ(lines[2], "FACES 0");
    // With no vertices or faces the closing lines follow the header directly, at index 22.
    EXPECT_EQ(lines[22], "SUBVERSION 3");
}

// Masks through the 2D projector generator with every contribution, as 24-bit BMPs Pillow reads.
TEST_F(ScalableTest, MasksAreBitmapsOfEveryProjector)
{
    auto e = exporter();
    // Without warping no mesh is written, so the folder holds masks alone.
    e->setWarping(false);
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(files(), masksOf({ big, small, tiny }));
    // ASSERT, because the loop below indexes the recorded calls.
    ASSERT_EQ(maskCalls.size(), 3u);
    // Each mask has its own projector's resolution, unlike the native size of the mesh, which
    // follows the first projector.
    const int sizes[][2] = { { 1920, 1200 }, { 64, 40 }, { 48, 30 } };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(maskCalls[i].projector, project.projectors[i].num);
        EXPECT_EQ(maskCalls[i].width, sizes[i][0]);
        EXPECT_EQ(maskCalls[i].height, sizes[i][1]);
        EXPECT_EQ(maskCalls[i].flags, 0xFFFF);
    }
    QStringList paths;
    for (const QString& name : files())
        paths << file(name);
    int code = 0;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kImageCheck), paths, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    // One line per file in the order of the paths. The final True stands for the grey value: 0.5 *
    // 255 is 127.5, so the script accepts 127 or 128, whichever way it was rounded.
    EXPECT_EQ(out, QStringLiteral("BMP RGB 1920 1200 True\nBMP RGB 64 40 True\nBMP RGB 48 30 True\n"));
}

// A file that cannot be written is warned about and fails the run; the others are still written.
TEST_F(ScalableTest, UnwrittenMeshOrMaskFailsTheRun)
{
    {
        // A folder with the mesh's name stands where the file should go, so opening it for writing
        // fails.
        ASSERT_TRUE(QDir(exportDir).mkpath(QLatin1String(kMeshName)));
        MessageCatcher catcher;
        EXPECT_FALSE(exporter()->run(&project));
        EXPECT_EQ(catcher.count(QStringLiteral("could not write")), 1);
        // The list shows that the masks are still written after the mesh has failed, and that
        // files() leaves out the blocking folder.
        EXPECT_EQ(files(), masksOf({ big, small, tiny }));
        // Clears the way for the mesh, which the second half expects to be written.
        ASSERT_TRUE(QDir(file(QLatin1String(kMeshName))).removeRecursively());
    }
    {
        // The masks of the first half have to go. They would otherwise pass for new ones, and the
        // small projector's old mask would occupy the name needed for the blocking folder.
        for (const QString& name : files())
            QFile::remove(file(name));
        const QString blocked = QStringLiteral("ProjectorAlphaMask-blend%1.bmp").arg(small);
        ASSERT_TRUE(QDir(exportDir).mkpath(blocked));
        MessageCatcher catcher;
        EXPECT_FALSE(exporter()->run(&project));
        EXPECT_TRUE(catcher.contains(QStringLiteral("not every alpha mask was written")));
        // The failure of the middle mask stops neither the mask after it nor the mesh.
        EXPECT_EQ(files(), (QStringList { masksOf({ big, tiny }) << kMeshName }));
    }
}

// Columns below 1 have no cell for a projector: read as the default, refused when set.
TEST_F(ScalableTest, ColumnsOutsideTheirRange)
{
    // Zero, a negative number and one past the upper limit of 100. The last also shows that a
    // value too high falls back to 1 and is not cut to 100.
    for (const char* text : { "0", "-3", "101" }) {
        SCOPED_TRACE(text);
        qtXmlSettings settings;
        setDocument(settings,
            QStringLiteral("<root><exporter><columns>%1</columns><rows>4</rows></exporter></root>")
                .arg(QLatin1String(text))
                .toUtf8(),
            "exporter");
        ScalableExporter e(6, nullptr, &project, Exporter::Mode2D);
        MessageCatcher catcher;
        e.readFromXML(settings);
        EXPECT_EQ(e.getColumns(), 1);
        // The valid row count next to the bad value is still read, so one rejected setting does
        // not stop the rest.
        EXPECT_EQ(e.getRows(), 4);
        EXPECT_EQ(catcher.count(QStringLiteral("columns")), 1);
    }
    for (int columns : { 0, -1, 101 }) {
        auto e = exporter();
        e->setColumns(columns);
        // Created after setColumns(), so the message it finds comes from run().
        MessageCatcher catcher;
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(catcher.contains(QStringLiteral("columns lie outside 1 to 100")));
        // The run is refused before any output: no mesh, no mask and no request to the blend
        // generator, although warping and shading are both on.
        EXPECT_TRUE(files().isEmpty());
        EXPECT_TRUE(maskCalls.empty());
    }
}

TEST_F(ScalableTest, SettingsDefaultsAndRoundTrip)
{
    // Checked for its defaults first and later used to read the other exporter's settings, so
    // nothing may change it in between.
    ScalableExporter fresh(6, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 6);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_EQ(fresh.getColumns(), 1);
    EXPECT_EQ(fresh.getRows(), 1);
    EXPECT_TRUE(fresh.isWarpingEnabled());
    EXPECT_TRUE(fresh.isShadingEnabled());

    ScalableExporter written(6, nullptr, &project, Exporter::Mode2D);
    // The ampersand has to be escaped in XML and come back unchanged.
    written.setExportPath(QStringLiteral("/desk & top"));
    written.setColumns(3);
    written.setRows(2);
    // Shading stays on, so the tags below show both forms of a switch, 0 and 1.
    written.setWarping(false);
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    written.writeToXML(xml);
    QStringList tags;
    // Collects the direct children in document order, which fixes the order of the tags as well as
    // their text.
    for (QDomElement el = xml.current.firstChildElement(); !el.isNull(); el = el.nextSiblingElement())
        tags << el.tagName() + '=' + el.text();
    EXPECT_EQ(
        tags, (QStringList { "exportPath=/desk & top", "columns=3", "rows=2", "warping=0", "shading=1" }));
    QSignalSpy spy(&fresh, &Exporter::settingsChanged);
    // Reads from the same position that writeToXML() left, so writing has to end on the exporter
    // element. Loading does not count as an edit and emits no settingsChanged.
    fresh.readFromXML(xml);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(fresh.getExportPath(), QStringLiteral("/desk & top"));
    EXPECT_EQ(fresh.getColumns(), 3);
    EXPECT_EQ(fresh.getRows(), 2);
    EXPECT_FALSE(fresh.isWarpingEnabled());
    EXPECT_TRUE(fresh.isShadingEnabled());
}

TEST_F(ScalableTest, OnlyTheTwoDimensionalModeIsExported)
{
    for (int mode : { Exporter::ModeNone, Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        SCOPED_TRACE(mode);
        auto e = exporter(mode);
        // The test owns the returned widget and deletes it at the end of each pass.
        std::unique_ptr<QWidget> widget(e->getControlWidget());
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("3D mode not supported."));
        // Warping and shading are on by default, so the empty folder below results from the mode
        // alone.
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(files().isEmpty());
    }
}

// The form as a user works it; the pipeline's exporter, so edits mark the project and are saved.
TEST_F(ScalableTest, EditorStoresWhatTheUserFinishes)
{
    auto* e = pipelineExporter<ScalableExporter>(QStringLiteral("ScalableDesktop"), Exporter::Mode2D);
    ASSERT_NE(e, nullptr);
    e->setExportPath(exportDir);
    std::unique_ptr<QWidget> widget(e->getControlWidget());
    auto* editor = qobject_cast<ScalableEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("ScalableEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(editor->size(), QSize(293, 96));
    auto* path = editor->findChild<QLineEdit*>(QStringLiteral("le_export"));
    auto* choose = editor->findChild<QPushButton*>(QStringLiteral("pb_export"));
    auto* columns = editor->findChild<QSpinBox*>(QStringLiteral("sb_columns"));
    auto* rows = editor->findChild<QSpinBox*>(QStringLiteral("sb_rows"));
    auto* warping = editor->findChild<QCheckBox*>(QStringLiteral("cb_warping"));
    auto* shading = editor->findChild<QCheckBox*>(QStringLiteral("cb_shading"));
    // findChild() returns null for a name that doesn't exist, so all the pointers are checked
    // before the first is used.
    ASSERT_TRUE(path && choose && columns && rows && warping && shading);
    EXPECT_EQ(columns->minimum(), 1);
    EXPECT_EQ(columns->maximum(), 100);
    EXPECT_EQ(rows->maximum(), 100);
    EXPECT_EQ(path->text(), exportDir);
    EXPECT_TRUE(warping->isChecked());
    // The form is shown and made active so that the focus and the key strokes below reach its
    // fields.
    editor->show();
    QApplication::setActiveWindow(editor);
    // Clears the mark that the preparation may have left, so that isModified() below answers for
    // the typed edit.
    project.setModified(false);
    QSignalSpy changed(e, &Exporter::settingsChanged);

    // Typed without Return: nothing yet; Return stores it.
    columns->setFocus();
    // Selects the current 1 so that the typed 4 replaces it; otherwise the digits would join into
    // 14 or 41.
    columns->selectAll();
    QTest::keyClicks(columns, QStringLiteral("4"));
    EXPECT_EQ(e->getColumns(), 1);
    EXPECT_EQ(changed.count(), 0);
    QTest::keyClick(columns, Qt::Key_Return);
    EXPECT_EQ(e->getColumns(), 4);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    // A waiting row count goes with the click that stores a switch, and survives the refill.
    rows->setValue(3);
    editorclicks::tick(shading);
    EXPECT_FALSE(e->isShadingEnabled());
    EXPECT_EQ(e->getRows(), 3);
    EXPECT_EQ(rows->value(), 3);
    editorclicks::tick(warping);
    EXPECT_FALSE(e->isWarpingEnabled());

    // The chooser: cancelled changes and emits nothing; a chosen folder is stored.
    changed.clear();
    ChooserAnswers chooser;
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(chooser.asked[0].caption, QStringLiteral("Select Export Folder"));
    EXPECT_EQ(chooser.asked[0].folder, exportDir);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(path->text(), exportDir);
    chooser.answer = QStringLiteral("/chosen");
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/chosen"));
    EXPECT_EQ(changed.count(), 1);

    // Changes made elsewhere show.
    e->setColumns(7);
    EXPECT_EQ(columns->value(), 7);

    // Saved with the project and read back.
    widget.reset();
    auto* reloaded = reloadPipeline<ScalableExporter>();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getExportPath(), QStringLiteral("/chosen"));
    EXPECT_EQ(reloaded->getColumns(), 7);
    EXPECT_EQ(reloaded->getRows(), 3);
    EXPECT_FALSE(reloaded->isWarpingEnabled());
    EXPECT_FALSE(reloaded->isShadingEnabled());
}

TEST_F(ScalableTest, DialogOkExportsAndCancelWritesNothing)
{
    // Cancel comes first, so its check for an empty folder can't be upset by files from the OK
    // pass.
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        auto e = exporter();
        // Opens the dialog, finds the warping switch by its object name, clears it and then
        // presses the chosen button.
        editorclicks::answerExportDialog<QCheckBox>(*e, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "cb_warping",
            [&](QCheckBox* warping) { editorclicks::tick(warping); });
        // Holds for both buttons: Cancel prevents the export but does not take back the edit.
        EXPECT_FALSE(e->isWarpingEnabled());
        // OK writes masks without a mesh, which shows that the export used the switch as changed
        // in the dialog.
        EXPECT_EQ(files(), ok ? masksOf({ big, small, tiny }) : QStringList());
    }
}
