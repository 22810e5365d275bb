/*
 * Checks the COLLADA mesh that ColladaExporter::writeWarpingDAE makes from two parallel point
 * lists, a grid size and a projector number. One test compares the whole text, others read the
 * file back with xmllint, Python's ElementTree and Assimp, and the rest cover refused input and a
 * write that fails midway. The grids come mostly from regularGrid(), and every file goes into a
 * temporary folder that lives for one test.
 */
#include "exporters/mediaservers/ColladaExporter.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using amath::Avec2;

namespace {

// The whole document of a 2 x 2 grid over the projector (texture corners equal to the positions),
// textured by projector 3, typed out line by line.
const char* const kGolden2x2
    = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.0\">\n"
      "\t<asset>\n"
      "\t\t<contributor>\n"
      "\t\t\t<author>Jonas Weber</author>\n"
      "\t\t\t<authoring_tool>Handmade by Ventuz</authoring_tool>\n"
      "\t\t\t<comments></comments>\n"
      "\t\t</contributor>\n"
      "\t\t<created>2010-09-29T14:58:41Z</created>\n"
      "\t\t<modified>2010-09-29T14:58:41Z</modified>\n"
      "\t\t<revision></revision>\n"
      "\t\t<title></title>\n"
      "\t\t<subject></subject>\n"
      "\t\t<keywords></keywords>\n"
      "\t\t<unit meter=\"0.010000\"/>\n"
      "\t\t<up_axis>Y_UP</up_axis>\n"
      "\t</asset>\n"
      "\t<library_images>\n"
      "\t\t<image id=\"file1\" name=\"file1\">\n"
      "\t\t\t<!-- Hier wuerde eure Blend-Textur stehen -->\n"
      "\t\t\t<init_from>Images/blending_3.png</init_from>\n"
      "\t\t\t<extra>\n"
      "\t\t\t\t<technique profile=\"VENTUZ\">\n"
      "\t\t\t\t<!-- Ueber die extra Tags kann man eigene Profile definieren und so rein Ventuz-Spezifische "
      "Daten uebertragen -->\n"
      "\t\t\t\t</technique>\n"
      "\t\t\t</extra>\n"
      "\t\t</image>\n"
      "\t</library_images>\n"
      "\t<library_materials>\n"
      "\t\t<material id=\"material1\" name=\"material1\">\n"
      "\t\t\t<instance_effect url=\"#material1-fx\"/>\n"
      "\t\t</material>\n"
      "\t</library_materials>\n"
      "\t<library_effects>\n"
      "\t\t<effect id=\"material1-fx\" name=\"material1\">\n"
      "\t\t\t<profile_COMMON>\n"
      "\t\t\t\t<newparam sid=\"file1-surface\">\n"
      "\t\t\t\t\t<surface type=\"2D\">\n"
      "\t\t\t\t\t\t<init_from>file1</init_from>\n"
      "\t\t\t\t\t\t<format>A8R8G8B8</format>\n"
      "\t\t\t\t\t</surface>\n"
      "\t\t\t\t</newparam>\n"
      "\t\t\t\t<newparam sid=\"file1-sampler\">\n"
      "\t\t\t\t\t<sampler2D>\n"
      "\t\t\t\t\t\t<source>file1-surface</source>\n"
      "\t\t\t\t\t</sampler2D>\n"
      "\t\t\t\t</newparam>\n"
      "\t\t\t\t<technique sid=\"standard\">\n"
      "\t\t\t\t\t<phong>\n"
      "\t\t\t\t\t\t<emission>\n"
      "\t\t\t\t\t\t\t<color sid=\"emission\">1.000000  1.000000 1.000000 1.000000</color>\n"
      "\t\t\t\t\t\t</emission>\n"
      "\t\t\t\t\t\t<ambient>\n"
      "\t\t\t\t\t\t\t<color sid=\"ambient\">0.000000  0.000000 0.000000 1.000000</color>\n"
      "\t\t\t\t\t\t</ambient>\n"
      "\t\t\t\t\t\t<diffuse>\n"
      "\t\t\t\t\t\t\t<!-- Das referenzieren der Texturen ist z.Zt. ein wenig umstaendlich. Wird aber in der "
      "finalen Version vereinfacht. -->\n"
      "\t\t\t\t\t\t\t<!-- So kannst Du aber in Ventuz schon Import Tests deiner Collada files machen. -->\n"
      "\t\t\t\t\t\t\t<texture texture=\"file1-sampler\" texcoord=\"TEX0\"></texture>\n"
      "\t\t\t\t\t\t\t<color sid=\"diffuse\">0.000000  0.000000 0.000000 1.000000</color>\n"
      "\t\t\t\t\t\t</diffuse>\n"
      "\t\t\t\t\t\t<specular>\n"
      "\t\t\t\t\t\t\t<color sid=\"specular\">0.000000  0.000000 0.000000 1.000000</color>\n"
      "\t\t\t\t\t\t</specular>\n"
      "\t\t\t\t\t</phong>\n"
      "\t\t\t\t</technique>\n"
      "\t\t\t</profile_COMMON>\n"
      "\t\t</effect>\n"
      "\t</library_effects>\n"
      "\t<library_geometries>\n"
      "\t\t<geometry id=\"pShape1-lib\" name=\"pShape1Mesh\">\n"
      "\t\t\t<mesh>\n"
      "\t\t\t\t<source id=\"pShape1-lib-Position\">\n"
      "\t\t\t\t\t<!-- Die Vertices -->\n"
      "\t\t\t\t\t<float_array id=\"pShape1-lib-Position-array\" count=\"12\">\n"
      "\t\t\t\t\t\t-0.50000 0.50000 0.0\n"
      "\t\t\t\t\t\t0.50000 0.50000 0.0\n"
      "\t\t\t\t\t\t-0.50000 -0.50000 0.0\n"
      "\t\t\t\t\t\t0.50000 -0.50000 0.0\n"
      "\t\t\t\t\t</float_array>\n"
      "\t\t\t\t\t<technique_common>\n"
      "\t\t\t\t\t\t<accessor source=\"#pShape1-lib-Position-array\" count=\"4\" stride=\"3\">\n"
      "\t\t\t\t\t\t\t<param name=\"X\" type=\"float\"/>\n"
      "\t\t\t\t\t\t\t<param name=\"Y\" type=\"float\"/>\n"
      "\t\t\t\t\t\t\t<param name=\"Z\" type=\"float\"/>\n"
      "\t\t\t\t\t\t</accessor>\n"
      "\t\t\t\t\t</technique_common>\n"
      "\t\t\t\t</source>\n"
      "\t\t\t\t<source id=\"pShape1-lib-Normal0\">\n"
      "\t\t\t\t\t<!-- Die Normal Vektoren.  Ventuz benutzt ein LeftHanded Koordinatensystem (leider). So "
      "ziemlich alle 3D Tools benutzen RightHanded. -->\n"
      "\t\t\t\t\t<!-- Deshalb invertieren wir beim Import die Z-Komponente. -->\n"
      "\t\t\t\t\t<float_array id=\"pShape1-lib-Normal0-array\" count=\"12\">\n"
      "\t\t\t\t\t\t0.000000 0.000000 1.000000\n"
      "\t\t\t\t\t\t0.000000 0.000000 1.000000\n"
      "\t\t\t\t\t\t0.000000 0.000000 1.000000\n"
      "\t\t\t\t\t\t0.000000 0.000000 1.000000\n"
      "\t\t\t\t\t </float_array>\n"
      "\t\t\t\t\t<technique_common>\n"
      "\t\t\t\t\t\t<accessor source=\"#pShape1-lib-Normal0-array\" count=\"4\" stride=\"3\">\n"
      "\t\t\t\t\t\t\t<param name=\"X\" type=\"float\"/>\n"
      "\t\t\t\t\t\t\t<param name=\"Y\" type=\"float\"/>\n"
      "\t\t\t\t\t\t\t<param name=\"Z\" type=\"float\"/>\n"
      "\t\t\t\t\t\t</accessor>\n"
      "\t\t\t\t\t</technique_common>\n"
      "\t\t\t\t</source>\n"
      "\t\t\t\t<source id=\"pShape1-lib-UV0\">\n"
      "\t\t\t\t\t<!-- Die UV Koordinaten -->\n"
      "\t\t\t\t\t<float_array id=\"pShape1-lib-UV0-array\" count=\"8\">\n"
      "\t\t\t\t\t\t0.000000 0.000000\n"
      "\t\t\t\t\t\t1.000000 0.000000\n"
      "\t\t\t\t\t\t0.000000 1.000000\n"
      "\t\t\t\t\t\t1.000000 1.000000\n"
      "\t\t\t\t\t</float_array>\n"
      "\t\t\t\t\t<technique_common>\n"
      "\t\t\t\t\t\t<accessor source=\"#pShape1-lib-UV0-array\" count=\"4\" stride=\"2\">\n"
      "\t\t\t\t\t\t\t<param name=\"S\" type=\"float\"/>\n"
      "\t\t\t\t\t\t\t<param name=\"T\" type=\"float\"/>\n"
      "\t\t\t\t\t\t</accessor>\n"
      "\t\t\t\t\t</technique_common>\n"
      "\t\t\t\t</source>\n"
      "\t\t\t\t<vertices id=\"pShape1-lib-Vertex\">\n"
      "\t\t\t\t\t<input semantic=\"POSITION\" source=\"#pShape1-lib-Position\"/>\n"
      "\t\t\t\t</vertices>\n"
      "\t\t\t\t<polygons material=\"material1\" count=\"2\">\n"
      "\t\t\t\t\t<!-- Die eigentliche Geometrie wird hier aus den Einzelbestandteilen zusammengesetzt. -->\n"
      "\t\t\t\t\t<!-- Die Faces werden Gegen-den-Uhrzeiger-Sinn zusammengesetzt. -->\n"
      "\t\t\t\t\t<input semantic=\"VERTEX\" offset=\"0\" source=\"#pShape1-lib-Vertex\"/>\n"
      "\t\t\t\t\t<input semantic=\"NORMAL\" offset=\"1\" source=\"#pShape1-lib-Normal0\"/>\n"
      "\t\t\t\t\t<input semantic=\"TEXCOORD\" offset=\"2\" set=\"0\" source=\"#pShape1-lib-UV0\"/>\n"
      "\t\t\t\t\t<p>0 0 0  2 2 2  1 1 1</p>\n"
      "\t\t\t\t\t<p>1 1 1  2 2 2  3 3 3</p>\n"
      "\t\t\t\t</polygons>\n"
      "\t\t\t</mesh>\n"
      "\t\t</geometry>\n"
      "\t</library_geometries>\n"
      "\t<library_visual_scenes>\n"
      "\t\t<!-- Die Szenen-Hierarchie; falls das Collada File mehrer Elemente beherbergt -->\n"
      "\t\t<visual_scene id=\"RootNode\" name=\"RootNode\">\n"
      "\t\t\t<node id=\"pShape1\" name=\"pShape1\">\n"
      "\t\t\t\t<!-- Die Matrix ist erstmal unwichtig aber stoert nicht da Identity -->\n"
      "\t\t\t\t<matrix sid=\"matrix\">1.000000 0.000000 0.000000 0.0 0.000000 1.000000 0.000000 0.0 0.000000 "
      "0.000000 1.000000 0.0 0.000000 0.000000 0.000000 1.000000</matrix>\n"
      "\t\t\t\t<instance_geometry url=\"#pShape1-lib\">\n"
      "\t\t\t\t\t<bind_material>\n"
      "\t\t\t\t\t\t<technique_common>\n"
      "\t\t\t\t\t\t\t<instance_material symbol=\"material1\" target=\"#material1\"/>\n"
      "\t\t\t\t\t\t</technique_common>\n"
      "\t\t\t\t\t</bind_material>\n"
      "\t\t\t\t</instance_geometry>\n"
      "\t\t\t</node>\n"
      "\t\t</visual_scene>\n"
      "\t</library_visual_scenes>\n"
      "\t<scene>\n"
      "\t\t<instance_visual_scene url=\"#RootNode\"/>\n"
      "\t</scene>\n"
      "</COLLADA>\n";

// The two lists run in parallel: entry r * nx + c of each belongs to the point in row r, column c.
struct Grid
{
    std::vector<Avec2<double>> positions, uvs;
};

// nx x ny points over the unit square, row-major; uvs equal the positions.
Grid regularGrid(int nx, int ny)
{
    Grid g;
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            // A single row or column would divide zero by zero here, so its coordinate is set to
            // 0. In a 3 x 2 grid, index 4 is row 1, column 1 and becomes (0.5, 1).
            const Avec2<double> p(nx > 1 ? double(c) / (nx - 1) : 0.0, ny > 1 ? double(r) / (ny - 1) : 0.0);
            g.positions.push_back(p);
            g.uvs.push_back(p);
        }
    return g;
}

// Gives an empty array when the file cannot be opened, so a missing file shows up as a failed
// comparison in the calling test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts and index lists as xml.etree reads them.
const char* const kDescribe = R"(
import sys
import xml.etree.ElementTree as ET
ns = {'c': 'http://www.collada.org/2005/11/COLLADASchema'}
root = ET.parse(sys.argv[1]).getroot()
for a in root.iterfind('.//c:float_array', ns):
    print(a.get('id'), a.get('count'), len(a.text.split()))
for a in root.iterfind('.//c:accessor', ns):
    print('accessor', a.get('count'))
polygons = root.find('.//c:polygons', ns)
ps = polygons.findall('c:p', ns)
print('polygons', polygons.get('count'), len(ps))
for p in ps:
    print('p', ' '.join(p.text.split()))
print('texture', root.find('.//c:image/c:init_from', ns).text)
)";

// Googletest builds a new fixture for each test and runs TearDown even after a fatal assertion in
// the test body, so no test sees another's files.
class ColladaTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { QDir(dir).removeRecursively(); }
    QString path(const QString& name) const { return QDir(dir).filePath(name); }
    // Runs kDescribe on the file and returns what it prints. ElementTree raises on malformed XML,
    // which ends Python with a nonzero code. EXPECT is used because ASSERT needs a function
    // returning void.
    QString describe(const QString& file)
    {
        int code = 0;
        QString errors;
        const QString out = runPython(kDescribe, { file }, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        return out;
    }

    QString dir;
};

// The writer centres the unit square and turns y upwards: (x, y) becomes (x - 0.5, 0.5 - y), so
// the first point (0, 0) is written as -0.5 0.5 and the last, (1, 1), as 0.5 -0.5. Texture
// coordinates pass through unchanged. Projector number 3 shows only in the image name.
TEST_F(ColladaTest, TwoByTwoGridIsTheTemplateDocument)
{
    const Grid g = regularGrid(2, 2);
    const QString file = path("grid.dae");
    ASSERT_TRUE(ColladaExporter::writeWarpingDAE(file, g.positions, g.uvs, 2, 2, 3));
    // Spaces, tabs and line ends count too, so a change to the writer's layout has to be made in
    // kGolden2x2 as well.
    EXPECT_EQ(QString::fromUtf8(readAll(file)).toStdString(), std::string(kGolden2x2));

    // With --noout xmllint prints no document and reports only through its exit code whether the
    // XML is well formed.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), file });
    // False after 30 seconds, and also when xmllint could not be started, so a machine without the
    // tool fails here.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

// A grid of nx x ny points has nx * ny vertices with 3 position, 3 normal and 2 texture numbers
// each, and 2 * (nx - 1) * (ny - 1) triangles. For 3 x 2 that is 6 vertices, 18, 18 and 12
// numbers, and 2 * 2 * 1 = 4 triangles.
TEST_F(ColladaTest, CountsAndTrianglesFollowTheGrid)
{
    const struct
    {
        int nx, ny;
        // The text describe() should return: each array's declared count beside the count of
        // numbers really in it, then accessors, faces and texture. The cell whose upper left
        // vertex is i gives the faces i, i + nx, i + 1 and i + 1, i + nx, i + nx + 1. With nx = 3,
        // cell 0 gives 0 3 1 and 1 3 4. Each index appears three times, for position, normal and
        // texture coordinate.
        const char* expected;
    } cases[] = {
        { 3, 2,
            "pShape1-lib-Position-array 18 18\npShape1-lib-Normal0-array 18 18\npShape1-lib-UV0-array 12 12\n"
            "accessor 6\naccessor 6\naccessor 6\npolygons 4 4\n"
            "p 0 0 0 3 3 3 1 1 1\np 1 1 1 3 3 3 4 4 4\np 1 1 1 4 4 4 2 2 2\np 2 2 2 4 4 4 5 5 5\n"
            "texture Images/blending_7.png\n" },
        // A single row or column: every point, no face.
        { 4, 1,
            "pShape1-lib-Position-array 12 12\npShape1-lib-Normal0-array 12 12\npShape1-lib-UV0-array 8 8\n"
            "accessor 4\naccessor 4\naccessor 4\npolygons 0 0\ntexture Images/blending_7.png\n" },
        { 1, 3,
            "pShape1-lib-Position-array 9 9\npShape1-lib-Normal0-array 9 9\npShape1-lib-UV0-array 6 6\n"
            "accessor 3\naccessor 3\naccessor 3\npolygons 0 0\ntexture Images/blending_7.png\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny);
        const Grid g = regularGrid(c.nx, c.ny);
        const QString file = path(QStringLiteral("grid_%1_%2.dae").arg(c.nx).arg(c.ny));
        ASSERT_TRUE(ColladaExporter::writeWarpingDAE(file, g.positions, g.uvs, c.nx, c.ny, 7));
        EXPECT_EQ(describe(file).toStdString(), c.expected);
    }
}

TEST_F(ColladaTest, CornersBecomeCentredYUpVertices)
{
    // Three arbitrary points fit a 3 x 1 grid, which needs no faces. The last one checks both axes
    // apart: 0.25 - 0.5 = -0.25 and 0.5 - 0.125 = 0.375.
    const std::vector<Avec2<double>> positions = { { 0, 0 }, { 1, 1 }, { 0.25, 0.125 } };
    // Texture coordinates get six decimals, so 0.1234564 is cut to 0.123456, and values outside 0
    // to 1 such as -0.25 and 2 must come through unclamped.
    const std::vector<Avec2<double>> uvs = { { 0.1234564, 1 }, { 0, 0.5 }, { -0.25, 2 } };
    const QString file = path("corners.dae");
    ASSERT_TRUE(ColladaExporter::writeWarpingDAE(file, positions, uvs, 3, 1, 0));
    const QByteArray text = readAll(file);
    // The line breaks and tabs around each pattern make it match a whole line. Without them
    // "0.50000 -0.50000 0.0" could also be found behind a minus sign.
    for (const char* line : { "\n\t\t\t\t\t\t-0.50000 0.50000 0.0\n", "\n\t\t\t\t\t\t0.50000 -0.50000 0.0\n",
             "\n\t\t\t\t\t\t-0.25000 0.37500 0.0\n", "\n\t\t\t\t\t\t0.123456 1.000000\n",
             "\n\t\t\t\t\t\t0.000000 0.500000\n", "\n\t\t\t\t\t\t-0.250000 2.000000\n" })
        EXPECT_TRUE(text.contains(line)) << line;
}

TEST_F(ColladaTest, GridsWithoutPointsAndShortListsAreRefused)
{
    const Grid g = regularGrid(3, 3);
    // The first four rows have a size without points, the last two a list one entry short of 3 x 3
    // = 9. In the row -1, -2 the product is a positive 2, so testing only nx * ny would let it
    // through.
    const struct
    {
        int nx, ny;
        size_t positions, uvs;
    } cases[] = { { 0, 0, 9, 9 }, { 0, 3, 9, 9 }, { 3, 0, 9, 9 }, { -1, -2, 9, 9 }, { 3, 3, 8, 9 },
        { 3, 3, 9, 8 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << ", " << c.positions << "/" << c.uvs);
        const std::vector<Avec2<double>> positions(
            g.positions.begin(), g.positions.begin() + long(c.positions));
        const std::vector<Avec2<double>> uvs(g.uvs.begin(), g.uvs.begin() + long(c.uvs));
        const QString file = path("refused.dae");
        // A new catcher for each case keeps the count below to the messages of that one call.
        MessageCatcher messages;
        EXPECT_FALSE(ColladaExporter::writeWarpingDAE(file, positions, uvs, c.nx, c.ny, 0));
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(messages.count(file), 1);
        EXPECT_TRUE(messages.contains("sorel.exporters", file));
    }
}

TEST_F(ColladaTest, FailedWriteKeepsThePreviousFile)
{
    const QString file = path("kept.dae");
    const Grid small = regularGrid(2, 2);
    ASSERT_TRUE(ColladaExporter::writeWarpingDAE(file, small.positions, small.uvs, 2, 2, 1));
    const QByteArray before = readAll(file);

    // The larger grid does not fit below the file size limit.
    const Grid large = regularGrid(40, 40);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error instead, and that is the path under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Copying the old limits keeps the hard limit as it was. Only the soft one is lowered, which
    // an ordinary process may raise again afterwards.
    rlimit limit = previous;
    // The small document plus 1024 bytes. The large grid has 1600 vertices and 3042 triangles
    // against 4 and 2, so its write breaks off partway.
    limit.rlim_cur = rlim_t(before.size() + 1024);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    MessageCatcher messages;
    // The result is kept and checked later, so that no assertion can leave the test while the
    // limit, which holds for the whole process, is still low.
    const bool written = ColladaExporter::writeWarpingDAE(file, large.positions, large.uvs, 40, 40, 1);
    // The limit goes back before the signal handler. In the other order a long write in between
    // could end the process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(file), before);
    EXPECT_EQ(messages.count(file), 1);
    // The failed write must leave no partial or temporary file beside the old one.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList { "kept.dae" });

    // No folder is made for the file.
    EXPECT_FALSE(
        ColladaExporter::writeWarpingDAE(path("absent/mesh.dae"), small.positions, small.uvs, 2, 2, 1));
    EXPECT_FALSE(QDir(path("absent")).exists());
}

TEST_F(ColladaTest, AssimpReadsTheMeshCounterClockwise)
{
    // A warped 30 x 20 grid: positions bent away from the regular grid, uvs regular.
    Grid g = regularGrid(30, 20);
    // Bends the grid slightly while keeping it inside the unit square: x runs from 0.1 to 0.95 and
    // y from 0.05 to 0.97. Neighbours keep their order, so no triangle turns over.
    for (Avec2<double>& p : g.positions)
        p = Avec2<double>(0.1 + 0.8 * p.x + 0.05 * p.y * p.y, 0.05 + 0.9 * p.y + 0.02 * p.x);
    const QString file = path("ShapingData_3.dae");
    ASSERT_TRUE(ColladaExporter::writeWarpingDAE(file, g.positions, g.uvs, 30, 20, 3));

    Assimp::Importer importer;
    // Assimp's COLLADA reader gives every face corner its own vertex, here 1102 * 3 = 3306.
    // Joining equal ones brings back the 30 * 20 = 600 grid points, whose texture coordinates all
    // differ. The scene belongs to the importer and must not outlive it.
    const aiScene* scene = importer.ReadFile(file.toStdString(), aiProcess_JoinIdenticalVertices);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    EXPECT_EQ(mesh->mNumVertices, 600u);
    // Two triangles for each of the 29 * 19 = 551 cells.
    ASSERT_EQ(mesh->mNumFaces, 1102u);
    ASSERT_GE(scene->mNumMaterials, 1u);
    aiString texture;
    ASSERT_EQ(
        scene->mMaterials[mesh->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &texture), AI_SUCCESS);
    EXPECT_STREQ(texture.C_Str(), "Images/blending_3.png");

    // Every vertex is one of the grid's, centred and y up; five decimals, then single precision.
    const double tolerance = 5e-6 + 1e-7;
    // The search does not rely on the importer keeping the grid's vertex order. Each vertex is
    // measured against every grid point by the larger of its x and y errors, and the nearest one
    // counts.
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const aiVector3D& v = mesh->mVertices[i];
        double best = 1e9;
        for (const Avec2<double>& p : g.positions)
            best = std::min(best, std::max(std::abs(v.x - (p.x - 0.5)), std::abs(v.y - (0.5 - p.y))));
        EXPECT_LT(best, tolerance) << i;
        EXPECT_EQ(v.z, 0.0f);
    }
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // Stops before the third index is read if a face is not a triangle.
        ASSERT_EQ(face.mNumIndices, 3u);
        const aiVector3D a = mesh->mVertices[face.mIndices[0]];
        const aiVector3D b = mesh->mVertices[face.mIndices[1]];
        const aiVector3D c = mesh->mVertices[face.mIndices[2]];
        // Twice the signed area, positive for a counterclockwise triangle when y points up. The
        // first face of the unbent 2 x 2 grid, (-0.5, 0.5), (-0.5, -0.5), (0.5, 0.5), gives 0 * 0
        // - (-1) * 1 = 1. Which corner comes first does not change the sign.
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f) << f;
    }
}

} // namespace
