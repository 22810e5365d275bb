/*
 * Calls the static writers of GenericExporter and GenericAdvanced3dExporter directly, without a
 * project, and compares the bytes on disk with text written out by hand. goldens() is the shared
 * table: one test compares its bytes under two locales, another looks rows up by name and lets
 * Python parse them. The other tests cover the forms of OBJ faces, the PNG coding, resample() and
 * the failures, where a writer must return false and leave the disk as it was. WriterTest gives
 * each test a temporary folder and removes it afterwards.
 */
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>

#include <sys/stat.h>

namespace {

using amath::Avec2;
using amath::Avec3;

// A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
// instead of stopping the test program.
QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class WriterTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { QDir(dir).removeRecursively(); }
    QString path(const QString& name) const { return QDir(dir).filePath(name); }
    QString dir;
};

// Every writer's bytes, once in the C locale and once with German number formatting in force.
struct Golden
{
    // Also the key by which PythonCsvReadsEveryFile finds its row, so a rename has to be made in
    // both tables.
    const char* name;
    std::function<bool(const QString&)> write;
    QByteArray bytes;
};

std::vector<Golden> goldens()
{
    ViewData view;
    view.x = 1.5f;
    view.y = -2.0f;
    view.z = 3.25f;
    view.heading = 10.0f;
    view.pitch = -5.5f;
    view.roll = 2.0f;
    // Angles in degrees, given as positive sizes; left and bottom go out negated. tan 30 =
    // 0.5773503 on either side adds up to the width 1.1547005, tan 20 = 0.3639702 to the height
    // 0.7279405. For a view the bank column is filled from roll.
    view.left = view.right = 30.0f;
    view.bottom = view.top = 20.0f;
    PhysicalDeviceData device;
    device.pos_x = 1.0f;
    device.left = device.right = 30.0f;
    device.bottom = device.top = 20.0f;
    device.bank = 4.0f;
    return {
        { "warp 2x2",
            [](const QString& p) {
                // Points go row by row with the column running fastest, so the third is column 0
                // of row 1. With four decimals 0.33333 becomes 0.3333, and -0.00001 rounds to zero
                // but keeps its sign.
                return GenericExporter::writeWarpingCSV(p, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
                    { { 0.5, 0.25 }, { -0.125, 1 }, { 0.33333, 2 }, { 1e-5, -1e-5 } }, 2, 2);
            },
            "x;y;u;v;column;row\n0.0000;0.0000;0.5000;0.2500;0;0\n1.0000;0.0000;-0.1250;1.0000;1;0\n"
            "0.0000;1.0000;0.3333;2.0000;0;1\n1.0000;1.0000;0.0000;-0.0000;1;1\n" },
        { "warp empty grid",
            [](const QString& p) { return GenericExporter::writeWarpingCSV(p, {}, {}, 0, 3); },
            "x;y;u;v;column;row\n" },
        { "frustum view", [view](const QString& p) { return GenericExporter::writeFrustumCSV(p, view); },
            "x;y;z;heading;pitch;bank;left;right;bottom;top;tanLeft;tanRight;tanBottom;tanTop;width;height\n"
            "1.5000000;-2.0000000;3.2500000;10.00;-5.50;2.00;-30.0000000;30.0000000;-20.0000000;20.0000000;"
            "-0.5773503;0.5773503;-0.3639702;0.3639702;1.1547005;0.7279405" },
        { "frustum device",
            [device](const QString& p) { return GenericExporter::writeFrustumCSV(p, device); },
            "x;y;z;heading;pitch;bank;left;right;bottom;top;tanLeft;tanRight;tanBottom;tanTop;width;height\n"
            "1.0000000;0.0000000;0.0000000;0.00;0.00;4.00;-30.0000000;30.0000000;-20.0000000;20.0000000;"
            "-0.5773503;0.5773503;-0.3639702;0.3639702;1.1547005;0.7279405" },
        { "cutting",
            [](const QString& p) {
                // The pivot is half the extent, 0.25 and 0.125. The header names four corners, but
                // the ring closes with its first corner again, so the data line has 7 + 10 = 17
                // fields under 15 names.
                return GenericExporter::writeCuttingCSV(p, Avec2<double>(0.5, 0.25), 90.0,
                    Avec2<double>(0.5, 0.25), { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } });
            },
            "posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y\n"
            "0.5000;0.2500;90.0000;0.5000;0.2500;0.2500;0.1250;0.0000;0.0000;1.0000;0.0000;1.0000;1.0000;"
            "0.0000;1.0000;0.0000;0.0000" },
        { "cutting without corners",
            [](const QString& p) {
                return GenericExporter::writeCuttingCSV(
                    p, Avec2<double>(0, 0), 0.0, Avec2<double>(0.5, 0.25), {});
            },
            "posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y\n"
            "0.0000;0.0000;0.0000;0.5000;0.2500;0.2500;0.1250" },
        { "shape csv",
            [](const QString& p) {
                return GenericAdvanced3dExporter::writeShapeCSV(
                    p, { { 1, 2, 3 }, { -12, 0.5, 0 } }, { { 0, 0 }, { 1, 0.5 } }, 2, 1);
            },
            "x;y;z;u;v;column;row\n1.0000;2.0000;3.0000;0.0000;0.0000;0;0\n"
            "-12.0000;0.5000;0.0000;1.0000;0.5000;1;0\n" },
        { "shape csv with frame",
            [](const QString& p) {
                return GenericAdvanced3dExporter::writeShapeCSV(p, { { 1, 2, 3 } }, { { 0.25, 1 } },
                    { { 0, 0, 1 } }, { { 1, 0, 0 } }, { { 0, 1, 0 } }, 1, 1);
            },
            "x;y;z;u;v;nx;ny;nz;tx;ty;tz;bx;by;bz;column;row\n"
            "1.0000;2.0000;3.0000;0.2500;1.0000;0.0000;0.0000;1.0000;1.0000;0.0000;0.0000;0.0000;1.0000;0."
            "0000;0;0\n" },
        { "target",
            [](const QString& p) {
                // A rectangle of 2 by 1 round the origin, unrotated, lies in the plane y = 0 with
                // its normal along +y. Its edges are at half the size, -1 to 1 and -0.5 to 0.5;
                // the corners start at left top and go on to right top.
                return GenericAdvanced3dExporter::writeTargetRectangleCSV(
                    p, Avec3<double>(0, 0, 0), Avec3<double>(0, 0, 0), Avec2<double>(2, 1));
            },
            "x;y;z;heading;pitch;bank;left;right;bottom;top;width;height;normalx;normaly;normalz;"
            "c0x;c0y;c0z;c1x;c1y;c1z;c2x;c2y;c2z;c3x;c3y;c3z\n"
            "0.0000;0.0000;0.0000;0.0000;0.0000;0.0000;-1.0000;1.0000;-0.5000;0.5000;2.0000;1.0000;"
            "0.0000;1.0000;0.0000;-1.0000;0.0000;0.5000;1.0000;0.0000;0.5000;1.0000;0.0000;-0.5000;"
            "-1.0000;0.0000;-0.5000" },
        { "grid obj",
            [](const QString& p) {
                // The three triples are the rows of the axis mapping; here they exchange y and z.
                // With the scale 0.001 the vertex (1000, 2000, 3000) becomes 1 3 2. The last flag
                // turns v into 1 - v, so 0.2 is written as 0.8. The single cell becomes the
                // triangles 1 2 3 and 3 2 4, which share an edge.
                return GenericAdvanced3dExporter::writeShapeOBJ(p,
                    { { 1000, 2000, 3000 }, { 0, 0, 0 }, { 0, 0, 1 }, { 1, 1, 1 } },
                    { { 0.25, 0.2 }, { 0, 0 }, { 1, 0 }, { 1, 1 } }, 2, 2, { 1, 0, 0 }, { 0, 0, 1 },
                    { 0, 1, 0 }, 0.001, false, true);
            },
            "# OBJ File Generated by kestrelbay.example Advanced3d Exporter \nv 1 3 2\nv 0 0 0\nv 0 0.001 0\n"
            "v 0.001 0.001 0.001\nvt 0.25 0.8\nvt 0 1\nvt 1 1\nvt 1 0\nf 1/1 2/2 3/3\nf 3/3 2/2 4/4\n" },
        { "triangle obj",
            [](const QString& p) {
                // Indices come in from 0 and go out from 1, as OBJ counts. The first flag mirrors
                // u, so 0, 1, 0 is written as 1, 0, 1 while v stays.
                return GenericAdvanced3dExporter::writeShapeOBJ(p, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } },
                    { { 0, 0 }, { 1, 0 }, { 0, 1 } }, { 0, 1, 2 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0,
                    true, false);
            },
            "# OBJ File Generated by kestrelbay.example Advanced3d Exporter \nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
            "vt 1 0\nvt 0 0\nvt 1 1\nf 1/1 2/2 3/3\n" },
    };
}

// The four reference forms of the triangle writer with normals, as golden face lines.
TEST_F(WriterTest, NormalObjFaceFormsFollowTheMatchingLists)
{
    const std::vector<Avec3<double>> v { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    const std::vector<Avec3<double>> n3 { { 0, 0, 2 }, { 0, 0, 2 }, { 0, 0, 2 } }, n1 { { 0, 0, 1 } };
    const std::vector<Avec2<double>> uv3 { { 0, 0 }, { 1, 0 }, { 0, 1 } }, uv0;
    struct Case
    {
        // These refer to the lists above, which must outlive the table. A list appears in the
        // faces only when it is as long as the vertex list: the single normal of n1 cannot be
        // matched to three vertices, so its vn line is written but no face names it.
        const std::vector<Avec3<double>>& normals;
        const std::vector<Avec2<double>>& uvs;
        const char* face;
    } cases[] = { { n3, uv3, "f 1/1/1 2/2/2 3/3/3\n" }, { n1, uv3, "f 1/1 2/2 3/3\n" },
        { n3, uv0, "f 1//1 2//2 3//3\n" }, { n1, uv0, "f 1 2 3\n" } };
    for (const Case& c : cases) {
        ASSERT_TRUE(GenericAdvanced3dExporter::writeShapeOBJ(path("n.obj"), v, c.normals, c.uvs, { 0, 1, 2 },
            { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 }, 10.0, false, false));
        const QByteArray text = slurp(path("n.obj"));
        EXPECT_TRUE(text.endsWith(c.face)) << text.toStdString();
        // Normals take the rows, not the scale; every normal is written whether it matches or not.
        EXPECT_EQ(text.count("vn "), int(c.normals.size()));
        // The rows send z to y and y to -z, so (0, 0, 2) becomes (0, 2, -0) and keeps its length.
        // The zero may be printed with or without its sign.
        EXPECT_TRUE(text.contains("vn 0 2 -0\n") || text.contains("vn 0 1 -0\n")
            || text.contains("vn 0 2 0\n") || text.contains("vn 0 1 0\n"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("v 10 0 -0\n") || text.contains("v 10 0 0\n")) << text.toStdString();
    }
}

TEST_F(WriterTest, GoldenBytesInAnyLocale)
{
    const QLocale before;
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass would show a decimal comma from either source, Qt's default locale or
        // the C library's. setlocale() returns null and changes nothing where the locale is not
        // installed. Both settings are process-wide and are put back after the loop.
        if (pass == 1) {
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // when the machine has it
        }
        for (const Golden& g : goldens()) {
            // One name serves all rows, so each write must also cut the file to its new length:
            // the empty grid's lone header follows the longer 2 x 2 map.
            const QString file = path(QStringLiteral("golden.txt"));
            ASSERT_TRUE(g.write(file)) << g.name;
            EXPECT_EQ(slurp(file), g.bytes) << g.name << " pass " << pass;
        }
    }
    QLocale::setDefault(before);
    std::setlocale(LC_NUMERIC, "C");
}

// Python's csv module with ";" reads every CSV: the names and the field count of each line, and a
// final line feed exactly where the format puts one.
TEST_F(WriterTest, PythonCsvReadsEveryFile)
{
    struct Expect
    {
        const char* name;
        int headerFields;
        int dataFields;
        int dataLines;
        bool finalLineFeed;
    };
    // Data lines are counted without the header. The empty grid is not listed: the script reads
    // rows[1], which that file does not have.
    const Expect expects[] = { { "warp 2x2", 6, 6, 4, true }, { "frustum view", 16, 16, 1, false },
        { "frustum device", 16, 16, 1, false }, { "cutting", 15, 17, 1, false },
        { "shape csv", 7, 7, 2, true }, { "shape csv with frame", 16, 16, 1, true },
        { "target", 27, 27, 1, false } };
    const std::vector<Golden> all = goldens();
    // The last loop prints nothing: float() raises on a field that is not a plain number, such as
    // 0,5, and Python then ends with an exit code other than 0.
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "rows = list(csv.reader(data.decode('utf-8').splitlines(), delimiter=';'))\n"
        "print(len(rows[0]), len(rows[1]), len(rows) - 1, int(data.endswith(b'\\n')), rows[0][0])\n"
        "for r in rows[1:]: [float(x) for x in r]\n");
    for (const Expect& e : expects) {
        const auto it = std::find_if(
            all.begin(), all.end(), [&](const Golden& g) { return std::strcmp(g.name, e.name) == 0; });
        ASSERT_NE(it, all.end());
        const QString file = path(QStringLiteral("%1.csv").arg(e.name).replace(' ', '_'));
        ASSERT_TRUE(it->write(file));
        int exitCode = -1;
        QString errors;
        const QString out = runPython(script, { file }, &exitCode, &errors).trimmed();
        ASSERT_EQ(exitCode, 0) << e.name << ": " << errors.toStdString();
        const QStringList parts = out.split(' ');
        ASSERT_EQ(parts.size(), 5) << out.toStdString();
        EXPECT_EQ(parts[0].toInt(), e.headerFields) << e.name;
        EXPECT_EQ(parts[1].toInt(), e.dataFields) << e.name;
        EXPECT_EQ(parts[2].toInt(), e.dataLines) << e.name;
        EXPECT_EQ(parts[3].toInt(), e.finalLineFeed ? 1 : 0) << e.name;
    }
}

// The PNG map decoded by OpenCV, not by the writer's own image library.
TEST_F(WriterTest, PngMapCodingReadByOpenCV)
{
    struct Case
    {
        // u goes into red and green, v into blue and alpha, high byte first, as value * 32767 +
        // 16384 with the fraction cut off and the result held to 0..65535. u = 0.25 gives
        // 24575.75, stored as 24575 = 0x5FFF; v = 2 gives 81918 and is held to 0xFFFF.
        double u, v;
        int r, g, b, a;
    } cases[] = {
        { 0.0, 1.0, 0x40, 0x00, 0xBF, 0xFF }, // v = 1 as 0xBFFF
        { 0.5, 0.5, 0x7F, 0xFF, 0x7F, 0xFF }, // 0x7FFF
        { 1.0, 0.0, 0xBF, 0xFF, 0x40, 0x00 }, // v = 0: alpha 0 must keep red, green and blue
        { -0.7, 2.0, 0x00, 0x00, 0xFF, 0xFF }, // both clamps
        { 0.25, -0.5, 0x5F, 0xFF, 0x00, 0x00 }, // v = -0.5 codes as 0: transparent, red and green kept
    };
    const int n = int(std::size(cases));
    std::vector<Avec2<double>> values;
    for (const Case& c : cases)
        values.emplace_back(c.u, c.v);
    ASSERT_TRUE(GenericExporter::writeWarpingPNG(path("map.png"), values, n, 1));
    // IMREAD_UNCHANGED keeps the alpha channel, which is the low byte of v here; the default mode
    // would drop it.
    const cv::Mat image = cv::imread(path("map.png").toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(image.type(), CV_8UC4);
    ASSERT_EQ(image.cols, n);
    for (int i = 0; i < n; ++i) {
        const cv::Vec4b p = image.at<cv::Vec4b>(0, i); // blue, green, red, alpha
        EXPECT_EQ(p[2], cases[i].r) << i;
        EXPECT_EQ(p[1], cases[i].g) << i;
        EXPECT_EQ(p[0], cases[i].b) << i;
        EXPECT_EQ(p[3], cases[i].a) << i;
    }
    // A width of 0 is refused, and so are n values for n x 2 pixels; neither call may leave a file
    // behind.
    EXPECT_FALSE(GenericExporter::writeWarpingPNG(path("none.png"), values, 0, 1));
    EXPECT_FALSE(GenericExporter::writeWarpingPNG(path("short.png"), values, n, 2));
    EXPECT_FALSE(QFile::exists(path("none.png")) || QFile::exists(path("short.png")));
}

TEST(Resample, IdentityCornersAndSingleRows)
{
    const std::vector<Avec2<double>> grid { { 0, 0 }, { 2, 10 }, { 4, 20 }, { 6, 30 } }; // 2 x 2
    std::vector<Avec2<double>> out;
    GenericExporter::resample(grid, 2, 2, out, 2, 2);
    EXPECT_EQ(out, grid);
    // Corners map onto corners, so target point 4 of 3 x 3 falls in the middle of the source cell:
    // (0 + 2 + 4 + 6) / 4 = 3 and (0 + 10 + 20 + 30) / 4 = 15.
    GenericExporter::resample(grid, 2, 2, out, 3, 3);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[4], Avec2<double>(3, 15)); // the mean of the corners
    EXPECT_EQ(out[0], grid[0]);
    EXPECT_EQ(out[8], grid[3]);
    // A single target column or row takes source column or row 0 instead of dividing by zero.
    GenericExporter::resample(grid, 2, 2, out, 1, 3);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], grid[0]);
    EXPECT_EQ(out[1], Avec2<double>(2, 10));
    EXPECT_EQ(out[2], grid[2]);
    GenericExporter::resample(grid, 2, 2, out, 3, 1);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], Avec2<double>(1, 5));
    // A source shorter than its size gives nothing rather than reading past its end.
    GenericExporter::resample(grid, 3, 2, out, 4, 4);
    EXPECT_TRUE(out.empty());
    GenericExporter::resample(grid, 2, 2, out, 0, 4);
    EXPECT_TRUE(out.empty());
}

// Too few values, a folder in the file's place: nothing written, false, and what was there stays.
TEST_F(WriterTest, WritersFailWithoutTouchingTheDisk)
{
    const std::vector<Avec2<double>> three { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    EXPECT_FALSE(GenericExporter::writeWarpingCSV(path("w.csv"), three, three, 2, 2));

    // A 2 x 2 grid whose vertex or uv list is short: faces would name entries the file lacks.
    const std::vector<Avec3<double>> one { { 0, 0, 0 } };
    const std::vector<Avec3<double>> four { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    const std::vector<Avec2<double>> uvs4 { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    struct ShortGrid
    {
        const char* name;
        bool obj;
        const std::vector<Avec3<double>>& vertices;
        const std::vector<Avec2<double>>& uvs;
        int given;
    };
    const ShortGrid grids[] = {
        { "CSV, one vertex", false, one, uvs4, 1 },
        { "CSV, three uvs", false, four, three, 3 },
        { "OBJ, one vertex", true, one, uvs4, 1 },
        { "OBJ, three uvs", true, four, three, 3 },
    };
    for (const ShortGrid& g : grids) {
        SCOPED_TRACE(g.name);
        const QString file = path(g.obj ? QStringLiteral("s.obj") : QStringLiteral("s.csv"));
        // Made anew for each case, so the count of 1 belongs to this writer call alone.
        MessageCatcher catcher;
        EXPECT_FALSE(g.obj ? GenericAdvanced3dExporter::writeShapeOBJ(file, g.vertices, g.uvs, 2, 2,
                         { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, false, false)
                           : GenericAdvanced3dExporter::writeShapeCSV(file, g.vertices, g.uvs, 2, 2));
        EXPECT_EQ(catcher.count(QStringLiteral("%1: 2 x 2 grid entries expected, %2 given; nothing written")
                                    .arg(file)
                                    .arg(g.given)),
            1);
    }
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty());

    // The folder inside keeps taken.csv from being empty, so a plain removal of it would fail too.
    // Three points for 3 x 1 are the right number, so the failures come from the place and not
    // from the data.
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("taken.csv/inside")));
    MessageCatcher catcher;
    EXPECT_FALSE(GenericExporter::writeWarpingCSV(path("taken.csv"), three, three, 3, 1));
    EXPECT_FALSE(GenericExporter::writeCuttingCSV(path("taken.csv"), { 0, 0 }, 0, { 1, 1 }, {}));
    EXPECT_FALSE(GenericExporter::writeWarpingPNG(path("taken.csv"), three, 3, 1));
    EXPECT_TRUE(QDir(path("taken.csv/inside")).exists());
    EXPECT_EQ(catcher.count(QStringLiteral("Failed to open file for writing.")), 2);
    EXPECT_FALSE(GenericExporter::writeWarpingCSV(path("missing/w.csv"), three, three, 3, 1));
}

// A link to a device stands for a full disk: the write fails and the device is still a device
// afterwards (a rename over the link's target would have replaced it with a regular file).
TEST_F(WriterTest, LinkToAFullDeviceFailsAndKeepsTheDevice)
{
    struct stat device
    {
    };
    // /dev/full is a character device that answers every write with the error of a full disk.
    // Systems that lack it skip the test.
    if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path("full.csv")));
    const std::vector<Avec2<double>> one { { 0, 0 } };
    // One row is short enough to stay in a buffer until the flush, so a writer that judged only
    // its write calls could report success here.
    EXPECT_FALSE(GenericExporter::writeWarpingCSV(path("full.csv"), one, one, 1, 1));
    EXPECT_FALSE(GenericExporter::writeWarpingPNG(path("full.csv"), one, 1, 1));
    ASSERT_EQ(::stat("/dev/full", &device), 0);
    EXPECT_TRUE(S_ISCHR(device.st_mode));
}

} // namespace
