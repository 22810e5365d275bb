/*
 * Checks the readers of CloudImport against points these readers had no part in making: rows
 * computed by an embedded Python script, values written out by hand, and clouds saved by PCL or
 * exported by Assimp. A test first puts a file into the fixture's temporary folder, then runs a
 * reader on it and hands the resulting cloud to expectPoints, or compares it directly. For most
 * text and PLY cases the script both writes the file and prints its points as JSON, which fromJson
 * turns into Expected rows. Damaged files take the opposite path through readByExtension and must
 * give false, a reason and an empty cloud.
 */
#include "ui/view3d/CloudImport.h"

#include "tests/common/PcdBytes.h"
#include "tests/common/TestUtil.h"
#include "ui/view3d/ScanCloud.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <pcl/io/pcd_io.h>
#include <pcl/io/ply_io.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using CloudImport::Axis;
using CloudImport::Convention;
using CloudImport::Unit;

// Writes the file of a case and prints the points expected from it as JSON rows
// [x, y, z, nx, ny, nz, r, g, b, a, intensity, curvature], computed from its own unit and axis tables.
const char* const kWriter = R"PY(
import json, struct, sys
case, path = sys.argv[1], sys.argv[2]
UNIT = {'millimeter': 1.0, 'centimeter': 10.0, 'meter': 1000.0, 'inches': 25.4}
AXIS = {'x-right, y-front, z-up': lambda x, y, z: (x, y, z),
        'x-right, y-up, z-back': lambda x, y, z: (x, -z, y),
        'x-left, y-up, z-front': lambda x, y, z: (-x, z, y)}
def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]
def row(p=(0, 0, 0), n=(0, 0, 0), rgba=(0, 0, 0, 0), i=0.0, c=0.0):
    return [f32(v) for v in p] + [f32(v) for v in n] + list(rgba) + [f32(i), f32(c)]
def editor(p, unit, axis, scale=True):
    q = AXIS[axis](*p)
    return tuple(v * UNIT[unit] for v in q) if scale else q
SAMPLE = [((1.0, 2.0, 3.0), (0.0, 1.0, 0.0), (255, 128, 0, 200)),
          ((-0.5, 0.25, 7.5), (1.0, 0.0, 0.0), (1, 2, 3, 4)),
          ((1e-3, -2e3, 0.0), (0.0, 0.0, -1.0), (10, 20, 30, 255))]
out = []
if case.startswith('ply'):
    _, form, number, unit, axis = case.split(':')
    code = {'float': ('f', 'float'), 'double': ('d', 'double')}[number]
    alpha = form.endswith('rgba')
    header = ['ply', 'format %s 1.0' % ('ascii' if form.startswith('ascii') else 'binary_little_endian'),
              'comment written by a test', 'element vertex %d' % len(SAMPLE)]
    header += ['property %s %s' % (code[1], n) for n in ('x', 'y', 'z', 'nx', 'ny', 'nz')]
    header += ['property uchar %s' % n for n in ('red', 'green', 'blue') + (('alpha',) if alpha else ())]
    header += ['element face 1', 'property list uchar int vertex_indices', 'end_header']
    body = b''
    for p, n, c in SAMPLE:
        colour = c if alpha else c[:3]
        if form.startswith('ascii'):
            body += (' '.join(repr(v) for v in p + n) + ' ' + ' '.join(str(v) for v in colour) + '\n').encode()
        else:
            body += struct.pack('<6' + code[0], *(p + n)) + bytes(colour)
        # Without alpha the stored alpha byte stays 0.
        out.append(row(editor(p, unit, axis), editor(n, unit, axis, False), c if alpha else c[:3] + (0,)))
    body += (b'3 0 1 2\n' if form.startswith('ascii') else struct.pack('<Biii', 3, 0, 1, 2))
    open(path, 'wb').write(('\n'.join(header) + '\n').encode() + body)
elif case == 'txt':
    lines = ['1 2 3', ' 4 5 6', '7 8 9 ', 'name 10 11 12', 'X Y Z', '1 2 3 4 5', '\t13\t14  15\r',
             'nan inf 1e999', '+16 -17 1.5e1', '18 19 2O']
    open(path, 'w', newline='').write('\n'.join(lines))
    for p in [(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (0, 0, 0), (13, 14, 15), (0, 0, 0),
              (16, -17, 15), (18, 19, 0)]:
        out.append(row(p))
elif case == 'xyz':
    lines = ['1 2 3', '1 2 3 9', '1 2 3 4 5', '1 2 3 0 0 1', '1 2 3 7 0 1 0', '1 2 3 4 5 6 7 8']
    open(path, 'w').write('\r\n'.join(lines) + '\r\n')
    out = [row((1, 2, 3)), row((1, 2, 3), i=9), row((1, 2, 3), (0, 0, 1)), row((1, 2, 3), (0, 1, 0), i=7)]
elif case == 'pts':
    lines = ['3', '1 2 3 0 255 128 0', '// 1 2 3 0 255 128 0', '0.5 0.25 1 -2048 1 2 3 0 0 1',
             '1 2 3 2047 300 x 4', '1 2 3 4']
    open(path, 'w').write('\n'.join(lines) + '\n')
    out = [row((1000, 2000, 3000), rgba=(255, 128, 0, 0), i=1.0),
           row((500, 250, 1000), (0, 0, 1), (1, 2, 3, 0), i=0.0),
           row((1000, 2000, 3000), rgba=(300 % 256, 0, 4, 0), i=2047 / 2048 + 1)]
elif case == 'disto':
    blank = ';' * 18
    def record(first, x, y, z):
        fields = [first, 'P', x, y, z] + ['e%d' % k for k in range(14)]
        return ';'.join(fields)
    lines = [record('Pt', '1', '2', '3'), record('Lin', '9', '9', '9'), record(' ', '1', '1', '1'),
             record('Pt', '1.5', '2', '3'), record('Pt', 'x', '2', '3'), record('Pt', '2.5m', '1', '1'),
             ';'.join(['Pt', 'P', '1', '2', '3'] + ['e'] * 13), record('Pt', '1', '1', '1') + ';a;b']
    open(path, 'w').write('\n'.join(lines) + '\n')
    out = [row((1000, 2000, 3000)), row((0, 0, 0)), row((500, 1000, 2000)), row((1500, 0, 0))]
elif case.startswith('obj'):
    _, unit, axis = case.split(':')
    lines = ['# vertices', 'v 1 2 3', 'v 1 2 3 0.5 0.5 0.5', 'v x 2 3', 'v 1.5abc -2 0.25', 'vn 0 0 1',
             'f 1 2 3', 'v nan 1 1']
    open(path, 'w').write('\n'.join(lines) + '\n')
    for p in [(1, 2, 3), (1.5, -2, 0.25), (0, 1, 1)]:
        out.append(row(editor(p, unit, axis)))
print(json.dumps(out))
)PY";

// One point in the form both sides of a comparison are brought to. The member order is that of the
// JSON row printed by the script, and the tests fill it by position, so a reordered member would
// silently shift values in every initialiser list.
struct Expected
{
    // These hold float, the precision of the cloud, so a wanted value has gone through the same
    // narrowing as the value it is compared with.
    float x, y, z, nx, ny, nz;
    // Colour bytes widened to int: they compare exactly, and gtest prints them as numbers instead
    // of characters.
    int r, g, b, a;
    float intensity, curvature;
};

// Turns the script's output into rows, reading each inner array by position. Text that is not
// valid JSON gives an empty document and thus no rows, which the caller has to treat as a failure.
// Python prints a NaN as a bare word that JSON does not allow, so one such value would lose the
// whole list; the script's rows must stay finite.
std::vector<Expected> fromJson(const QString& json)
{
    std::vector<Expected> rows;
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array()) {
        const QJsonArray v = value.toArray();
        // An index past the end of a const QJsonArray yields an undefined value that converts to
        // 0, so a short row would be filled with zeros and not be reported here.
        rows.push_back({ float(v[0].toDouble()), float(v[1].toDouble()), float(v[2].toDouble()),
            float(v[3].toDouble()), float(v[4].toDouble()), float(v[5].toDouble()), v[6].toInt(),
            v[7].toInt(), v[8].toInt(), v[9].toInt(), float(v[10].toDouble()), float(v[11].toDouble()) });
    }
    return rows;
}

// Copies the named fields of a cloud point into the order of Expected, so that got and want can be
// compared member by member.
Expected expectedOf(const PointNT& p)
{
    return { p.x, p.y, p.z, p.normal_x, p.normal_y, p.normal_z, p.r, p.g, p.b, p.a, p.intensity,
        p.curvature };
}

// Relative to the size: the Python side rounds the input to float, the reader the product.
void expectPoints(const PointCloudT& cloud, const std::vector<Expected>& expected, const char* name)
{
    // The loop below indexes the cloud by the expected count, so unequal sizes must end the
    // function first. ASSERT_EQ returns from this helper alone: the calling test goes on with its
    // next case.
    ASSERT_EQ(cloud.size(), expected.size()) << name;
    // The allowance is 1e-6 up to a wanted size of 1 and grows with it beyond that: for 123456.5
    // it is about 0.12, for 0.001 still 1e-6. A NaN on either side makes the comparison false, so
    // a NaN that slips through a reader is reported and never counts as equal.
    const auto near
        = [](float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b)); };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected got = expectedOf(cloud[i]);
        const Expected& want = expected[i];
        EXPECT_TRUE(near(got.x, want.x) && near(got.y, want.y) && near(got.z, want.z))
            << name << " point " << i << ": (" << got.x << ", " << got.y << ", " << got.z << ") instead of ("
            << want.x << ", " << want.y << ", " << want.z << ")";
        EXPECT_TRUE(near(got.nx, want.nx) && near(got.ny, want.ny) && near(got.nz, want.nz))
            << name << " normal " << i << ": (" << got.nx << ", " << got.ny << ", " << got.nz << ")";
        // Colours are bytes that no unit or axis conversion touches, so they get no allowance.
        EXPECT_EQ(got.r, want.r) << name << " red " << i;
        EXPECT_EQ(got.g, want.g) << name << " green " << i;
        EXPECT_EQ(got.b, want.b) << name << " blue " << i;
        EXPECT_EQ(got.a, want.a) << name << " alpha " << i;
        EXPECT_TRUE(near(got.intensity, want.intensity))
            << name << " intensity " << i << ": " << got.intensity;
        EXPECT_TRUE(near(got.curvature, want.curvature)) << name << " curvature " << i;
    }
}

// Brings the readers that return bare double positions to the cloud type the comparison needs. The
// rows for these files want 0 in normal, colour, alpha, intensity and curvature, so the conversion
// has to leave those fields at 0.
PointCloudT positionsOnly(const std::vector<amath::Avec3<double>>& points)
{
    return CloudImport::toCloud(points);
}

// Gives each test a temporary folder of its own, so equal file names in different tests cannot
// meet. gtest runs TearDown even when an ASSERT ended the test body early, so the folder is
// removed then too.
class CloudImportFiles : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString file(const QString& name) const { return QDir(folder).filePath(name); }
    // Writes the bytes unchanged, without line-end translation, and returns the full path. An
    // existing file of that name is truncated, which lets loops reuse one name. The local QFile is
    // closed on return, so the data is on disk before a reader opens the path.
    QString withBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile out(file(name));
        // ASSERT macros need a function returning void, so a failed open is recorded here with
        // EXPECT and the test continues.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    // The Python writer's file of the case and the points it expects.
    std::vector<Expected> written(const QString& pythonCase, const QString& path)
    {
        int exitCode = 0;
        QString errors;
        // The script receives the case as its first argument and the path as its second. It is
        // converted as Latin-1, so its text should stay plain ASCII.
        const QString json
            = runPython(QString::fromLatin1(kWriter), { pythonCase, path }, &exitCode, &errors);
        // A failed script shows its error output here; if it printed no JSON, the returned list is
        // empty and the caller's check for that ends the test.
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        return fromJson(json);
    }

    // Set anew by SetUp before each test body; file() and withBytes() build their paths on it.
    QString folder;
};

// One row of the table of readable files: how the file comes into being and which reader gets it.
// Exactly one source applies: if write is set it makes the file and pythonCase may be null,
// otherwise pythonCase is passed to the script.
struct TextCase
{
    const char* name;
    const char* pythonCase;
    // All readers are brought to this one signature, with unit, axis or scale already bound, so
    // that the loop can treat them alike.
    std::function<bool(const QString&, PointCloudT&, QString*)> read;
    // Writes the file instead of Python and gives its points.
    std::function<std::vector<Expected>(const QString&)> write = nullptr;
};

// Runs each reader on a file made for it and compares all twelve values of each point. For PLY the
// unit applies to positions but not to normals: with metres and y up, z back, point (1, 2, 3)
// becomes (1000, -3000, 2000), while its normal (0, 1, 0) becomes (0, 0, 1) and keeps its length.
TEST_F(CloudImportFiles, TextAndPlyFilesGiveThePointsTheirWritersExpect)
{
    // A reader of files in the unit and axes.
    const auto in = [](auto reader, Unit unit, Axis axis) {
        // Everything is captured by value, because the returned lambda is stored in the table and
        // outlives the call that made it.
        return [reader, unit, axis](const QString& f, PointCloudT& c, QString* p) {
            Convention convention;
            convention.unit = unit;
            convention.axis = axis;
            return reader(f, convention, c, p);
        };
    };
    // The unit and axes bound here must match those named in the case string, since the script
    // computes its points from that string: a row that changes one has to change the other.
    const auto ply = [in](Unit unit, Axis axis) { return in(CloudImport::readPLY, unit, axis); };
    const auto obj = [in](Unit unit, Axis axis) { return in(CloudImport::readOBJVertices, unit, axis); };
    // Wraps a reader that fills a vector of double positions. The vector is converted whether or
    // not the read succeeded, and the reader's own result is passed on.
    const auto positions = [](auto reader) {
        return [reader](const QString& f, PointCloudT& c, QString* p) {
            std::vector<amath::Avec3<double>> points;
            const bool ok = reader(f, points, p);
            c = positionsOnly(points);
            return ok;
        };
    };
    // The point library's writer leaves out the NaN point but keeps a grid of three points.
    const auto byThePointLibrary = [](const QString& path) {
        pcl::PointCloud<pcl::PointXYZ> cloud;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (const pcl::PointXYZ& p :
            { pcl::PointXYZ(1, 2, 3), pcl::PointXYZ(nan, nan, nan), pcl::PointXYZ(4, 5, 6) })
            cloud.push_back(p);
        // Tells PCL that the cloud may hold points that are not finite.
        cloud.is_dense = false;
        // The first false asks for ascii, the second for a range_grid element in place of a
        // camera. The grid then has three cells for two stored vertices, a mismatch the reader
        // must accept as valid.
        EXPECT_EQ(pcl::PLYWriter().write(path.toStdString(), cloud, false, false), 0);
        // Millimetres with z up leave coordinates as they are, so the two finite points are
        // expected unchanged, and in their order.
        return std::vector<Expected> { { 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            { 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0 } };
    };
    const TextCase cases[] = {
        { "PLY ascii float, meter, y up", "ply:ascii:float:meter:x-right, y-up, z-back",
            ply(Unit::Meter, Axis::RightUpBack) },
        { "PLY binary float, millimeter, z up", "ply:binary:float:millimeter:x-right, y-front, z-up",
            ply(Unit::Millimeter, Axis::RightFrontUp) },
        { "PLY binary double, centimeter", "ply:binary:double:centimeter:x-right, y-up, z-back",
            ply(Unit::Centimeter, Axis::RightUpBack) },
        { "PLY ascii double with alpha, inches", "ply:ascii-rgba:double:inches:x-right, y-front, z-up",
            ply(Unit::Inches, Axis::RightFrontUp) },
        { "PLY binary with alpha", "ply:binary-rgba:float:meter:x-right, y-up, z-back",
            ply(Unit::Meter, Axis::RightUpBack) },
        { "PLY by the point library with a NaN point", nullptr, ply(Unit::Millimeter, Axis::RightFrontUp),
            byThePointLibrary },
        { "TXT", "txt", positions(CloudImport::readTXT) },
        { "XYZ with CRLF", "xyz", CloudImport::readXYZ },
        { "PTS at 1000", "pts",
            [](const QString& f, PointCloudT& c, QString* p) {
                // The scale of 1000 applies to the position alone: 0.5 0.25 1 is expected as (500,
                // 250, 1000). The intensity column follows its own rule, value / 2048 + 1, so
                // -2048 gives 0 and 0 gives 1.
                return CloudImport::readPTS(f, 1000, c, p);
            } },
        { "Disto 3D", "disto", positions(CloudImport::readDistoCSV) },
        { "OBJ vertices, inches, z front", "obj:inches:x-left, y-up, z-front",
            obj(Unit::Inches, Axis::LeftUpFront) },
        { "OBJ vertices, meter, y up", "obj:meter:x-right, y-up, z-back",
            obj(Unit::Meter, Axis::RightUpBack) },
    };
    for (const TextCase& c : cases) {
        // Each case overwrites the same file. Its neutral extension plays no part, because every
        // row names its reader directly.
        const QString path = file(QStringLiteral("case.dat"));
        const std::vector<Expected> expected
            = c.write ? c.write(path) : written(QString::fromLatin1(c.pythonCase), path);
        // An empty list would match an empty cloud and let the case pass without testing anything,
        // for instance after the script failed. It ends the whole test, since the path may still
        // hold the previous case's file.
        ASSERT_FALSE(expected.empty()) << c.name;
        PointCloudT cloud;
        QString problem;
        EXPECT_TRUE(c.read(path, cloud, &problem)) << c.name << ": " << problem.toStdString();
        // A successful read must also leave the reason empty, so callers can take any text in it
        // as a failure.
        EXPECT_TRUE(problem.isEmpty()) << c.name;
        expectPoints(cloud, expected, c.name);
    }
}

// A name for failure messages and the PCD encoding that pcdBytes is asked for.
struct PcdCase
{
    const char* name;
    Pcd format;
};

// Saves three point types in each of the three PCD encodings and expects the same rows every time.
// The types differ in their fields: intensity without colour, colour as a float with normals and
// curvature, and colour as an unsigned number. Fields a file does not have are expected as 0.
TEST_F(CloudImportFiles, PcdFilesWrittenByThePointLibraryGiveTheirFields)
{
    // An organised cloud of 4 x 3, so the file has a HEIGHT other than 1. The reader still has to
    // return a plain list once a point has been dropped.
    pcl::PointCloud<pcl::PointXYZI> scan(4, 3);
    for (std::size_t i = 0; i < scan.size(); ++i) {
        scan[i].x = 100.5f * float(i) - 300.0f;
        scan[i].y = -2.25f * float(i);
        scan[i].z = 1e4f + float(i);
        scan[i].intensity = 0.125f * float(i);
    }
    // One invalid point inside the grid: 11 of the 12 remain, and the later ones must move up
    // without a gap.
    scan[5].x = std::numeric_limits<float>::quiet_NaN();
    pcl::PointCloud<pcl::PointXYZRGBNormal> coloured;
    for (int i = 0; i < 5; ++i) {
        pcl::PointXYZRGBNormal p;
        p.x = float(i);
        p.y = 2.0f * float(i);
        p.z = -3.5f;
        p.r = std::uint8_t(250 - i);
        p.g = std::uint8_t(10 * i);
        p.b = 7;
        // With alpha 255 and red at 246 to 250, the four colour bytes read as a float are a NaN. A
        // reader that tested each field for being finite would drop these valid points; the
        // coordinates alone may decide.
        p.a = 255;
        p.normal_x = 0.6f;
        p.normal_y = 0.0f;
        p.normal_z = -0.8f;
        p.curvature = 0.01f * float(i);
        coloured.push_back(p);
    }
    // The library writes this colour as an unsigned rgba, PointXYZRGBNormal's as a float rgb.
    pcl::PointCloud<pcl::PointXYZRGBA> opaque;
    for (int i = 0; i < 3; ++i) {
        pcl::PointXYZRGBA p;
        p.x = p.y = p.z = float(i);
        p.r = 1;
        p.g = std::uint8_t(100 + i);
        p.b = 200;
        // Alpha runs 255, 254, 253, so a reader that filled in a constant instead of the stored
        // byte would fail.
        p.a = std::uint8_t(255 - i);
        opaque.push_back(p);
    }
    std::vector<Expected> scanExpected, colouredExpected, opaqueExpected;
    for (const pcl::PointXYZRGBA& p : opaque)
        opaqueExpected.push_back({ p.x, p.y, p.z, 0, 0, 0, p.r, p.g, p.b, p.a, 0, 0 });
    // Leaves out point 5, so row 5 is wanted from point 6, with x = 100.5 * 6 - 300 = 303. A
    // reader that kept a placeholder would fail on the size.
    for (std::size_t i = 0; i < scan.size(); ++i)
        if (i != 5)
            scanExpected.push_back(
                { scan[i].x, scan[i].y, scan[i].z, 0, 0, 0, 0, 0, 0, 0, scan[i].intensity, 0 });
    for (const pcl::PointXYZRGBNormal& p : coloured)
        colouredExpected.push_back(
            { p.x, p.y, p.z, p.normal_x, p.normal_y, p.normal_z, p.r, p.g, p.b, p.a, 0.0f, p.curvature });

    const PcdCase cases[]
        = { { "ascii", Pcd::Ascii }, { "binary", Pcd::Binary }, { "binary compressed", Pcd::Compressed } };
    for (const PcdCase& c : cases) {
        // One cloud object receives all three reads of a pass, so readPCD must replace its
        // content: if it appended, the size check of the second read would fail.
        PointCloudT cloud;
        QString problem;
        const QString scanPath = withBytes(QStringLiteral("scan3d_0.pcd"), pcdBytes(scan, c.format));
        EXPECT_TRUE(CloudImport::readPCD(scanPath, cloud, &problem)) << c.name << problem.toStdString();
        expectPoints(cloud, scanExpected, c.name);
        // The scan clouds of the main window are the same reader's.
        ScanCloud scanCloud;
        EXPECT_TRUE(scanCloud.read(scanPath));
        // ScanCloud must drop the same NaN point and report 11, not the 12 points of the file.
        EXPECT_EQ(scanCloud.size(), scanExpected.size()) << c.name;

        const QString colouredPath = withBytes(QStringLiteral("coloured.pcd"), pcdBytes(coloured, c.format));
        EXPECT_TRUE(CloudImport::readPCD(colouredPath, cloud, &problem)) << c.name << problem.toStdString();
        expectPoints(cloud, colouredExpected, c.name);
        const QString opaquePath = withBytes(QStringLiteral("opaque.pcd"), pcdBytes(opaque, c.format));
        EXPECT_TRUE(CloudImport::readPCD(opaquePath, cloud, &problem)) << c.name << problem.toStdString();
        expectPoints(cloud, opaqueExpected, c.name);
    }
}

// Every field of every finite point as the library's own reader gives it into PointNT, in its order.
TEST_F(CloudImportFiles, PcdReadEqualsTheLibrarysLoadWithoutInvalidPoints)
{
    PointCloudT written;
    // The remainder test below makes y a NaN for i = 3, 10, 17 up to 2999, which is 429 points;
    // 2571 stay.
    for (int i = 0; i < 3000; ++i) {
        PointNT p;
        p.x = 0.5f * float(i);
        p.y = i % 7 == 3 ? std::numeric_limits<float>::quiet_NaN() : -0.25f * float(i);
        p.z = 1e4f - float(i);
        p.normal_x = float(i % 3);
        p.normal_z = -1.0f;
        // Unsigned multiplication wraps at 32 bits, and since the factor is odd, different i give
        // different values. All four colour bytes thus vary, including alpha.
        p.rgba = std::uint32_t(i) * 2654435761u;
        p.intensity = 0.001f * float(i);
        p.curvature = 0.5f;
        written.push_back(p);
    }
    const QString path = file(QStringLiteral("fields.pcd"));
    ASSERT_EQ(pcl::io::savePCDFileBinary(path.toStdString(), written), 0);
    // The library's own load is the reference, not the cloud in memory, so whatever the library
    // does to a field between saving and loading is part of what is expected.
    PointCloudT plain;
    ASSERT_EQ(pcl::io::loadPCDFile(path.toStdString(), plain), 0);
    std::vector<PointNT> finite;
    // Keeps file order and looks at the coordinates alone, the same rule the reader is held to.
    for (const PointNT& p : plain)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            finite.push_back(p);
    PointCloudT cloud;
    QString problem;
    ASSERT_TRUE(CloudImport::readPCD(path, cloud, &problem)) << problem.toStdString();
    ASSERT_EQ(cloud.size(), finite.size());
    // Compares raw bytes, which is stricter than expectPoints: there is no allowance, bytes
    // outside the named fields count as well, and -0 differs from 0. Point 0 has y = -0.25 * 0,
    // which is -0, so even that sign has to survive.
    for (std::size_t i = 0; i < finite.size(); ++i)
        ASSERT_EQ(std::memcmp(&cloud[i], &finite[i], sizeof(PointNT)), 0) << i;
}

// A PCD may store coordinates as 8-byte floats, while the cloud holds 4-byte ones. The same two
// points are given as text and as bytes, with a 4-byte intensity after the doubles, so field
// offsets must follow SIZE: intensity starts at byte 24 of a 28-byte record.
TEST_F(CloudImportFiles, PcdWithDoubleCoordinatesIsNarrowed)
{
    const QByteArray header = "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z intensity\nSIZE 8 8 8 4\nTYPE F F F F\n"
                              "COUNT 1 1 1 1\nWIDTH 2\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 2\n";
    // Each value fits a float exactly, 123456.5 included, so narrowing costs nothing and a
    // difference points to a wrongly read field.
    const double coordinates[2][3] = { { 1.5, 2.25, -3.0 }, { 1e3, 0.125, 123456.5 } };
    const float intensities[2] = { 0.5f, 2.0f };
    QByteArray binary = header + "DATA binary\n";
    for (int i = 0; i < 2; ++i) {
        // Fields are appended one after another, because a PCD record has no padding; a struct of
        // three doubles and a float would usually be written as 32 bytes, not 28. The bytes are in
        // the host's order.
        binary.append(reinterpret_cast<const char*>(coordinates[i]), sizeof(coordinates[i]));
        binary.append(reinterpret_cast<const char*>(&intensities[i]), sizeof(float));
    }
    const QByteArray ascii = header + "DATA ascii\n1.5 2.25 -3 0.5\n1000 0.125 123456.5 2\n";
    const std::vector<Expected> expected { { 1.5f, 2.25f, -3.0f, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0 },
        { 1e3f, 0.125f, 123456.5f, 0, 0, 0, 0, 0, 0, 0, 2.0f, 0 } };
    for (const auto& [name, bytes] : { std::make_pair("ascii", ascii), std::make_pair("binary", binary) }) {
        PointCloudT cloud;
        QString problem;
        EXPECT_TRUE(CloudImport::readPCD(withBytes(QStringLiteral("doubles.pcd"), bytes), cloud, &problem))
            << name << " " << problem.toStdString();
        expectPoints(cloud, expected, name);
    }
}

// Takes a file from a different PLY writer, in ascii and binary, to show that the reader does not
// depend on the header layout of PCL or of the script.
TEST_F(CloudImportFiles, PlyWrittenByAssimpGivesItsVertices)
{
    const QString obj = withBytes(QStringLiteral("quad.obj"),
        "v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 2 0.5\nvn 0 0 1\nf 1//1 2//1 3//1 4//1\n");
    Assimp::Importer importer;
    // Flags of 0 mean no post-processing, so the quad keeps its four corners and is neither split
    // nor merged. The importer owns the scene and must live until the last export.
    const aiScene* scene = importer.ReadFile(obj.toStdString(), 0);
    ASSERT_NE(scene, nullptr);
    // Assimp's format ids for ascii and binary PLY.
    const char* formats[] = { "ply", "plyb" };
    for (const char* format : formats) {
        const QString ply = file(QStringLiteral("quad_%1.ply").arg(QString::fromLatin1(format)));
        Assimp::Exporter exporter;
        ASSERT_EQ(exporter.Export(scene, format, ply.toStdString()), AI_SUCCESS) << format;
        Convention convention;
        convention.unit = Unit::Meter;
        convention.axis = Axis::RightUpBack;
        PointCloudT cloud;
        QString problem;
        ASSERT_TRUE(CloudImport::readPLY(ply, convention, cloud, &problem))
            << format << problem.toStdString();
        ASSERT_EQ(cloud.size(), 4u) << format;
        // Metres with y up and z back turn (x, y, z) into (x, -z, y) times 1000: corner (0, 2,
        // 0.5) becomes (0, -500, 2000). The normal (0, 0, 1) becomes (0, -1, 0) without the
        // factor.
        const Expected want[] = { { 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0 },
            { 1000, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0 }, { 1000, 0, 2000, 0, -1, 0, 0, 0, 0, 0, 0, 0 },
            { 0, -500, 2000, 0, -1, 0, 0, 0, 0, 0, 0, 0 } };
        expectPoints(cloud, std::vector<Expected>(std::begin(want), std::end(want)), format);
    }
}

// One damaged file. The extension in fileName selects the reader, and a name below a folder that
// does not exist stands for a file that cannot be opened.
struct HostileCase
{
    const char* name;
    const char* fileName;
    // Converting a string literal stops at the first NUL, so contents with a NUL inside must be
    // built with an explicit length, as in the case of 13 bytes below.
    QByteArray bytes;
};

// Each reader by the file's extension, so one table covers them all.
bool readByExtension(const QString& path, PointCloudT& cloud, QString* problem)
{
    // The comparison is case-sensitive, and an extension without a branch of its own ends at
    // readTXT.
    const QString suffix = QFileInfo(path).suffix();
    Convention convention;
    if (suffix == QLatin1String("pcd"))
        return CloudImport::readPCD(path, cloud, problem);
    if (suffix == QLatin1String("ply"))
        return CloudImport::readPLY(path, convention, cloud, problem);
    if (suffix == QLatin1String("xyz"))
        return CloudImport::readXYZ(path, cloud, problem);
    if (suffix == QLatin1String("pts"))
        return CloudImport::readPTS(path, 1000, cloud, problem);
    if (suffix == QLatin1String("obj"))
        return CloudImport::readOBJVertices(path, convention, cloud, problem);
    std::vector<amath::Avec3<double>> points;
    const bool ok = suffix == QLatin1String("csv") ? CloudImport::readDistoCSV(path, points, problem)
                                                   : CloudImport::readTXT(path, points, problem);
    // Converted after a failed read as well, so that points left behind in the vector show up in
    // the cloud and fail the caller's check for emptiness.
    cloud = CloudImport::toCloud(points);
    return ok;
}

// Every entry must be refused the same way: false, a reason, and a cloud without points. Most
// start from a valid file and change one thing, so the refusal can be traced to that change.
TEST_F(CloudImportFiles, DamagedFilesAreRefusedWithAReasonAndNoPoints)
{
    // The grid of 6 x 2 fixes the header text that the edits below search for: WIDTH 6, POINTS 12,
    // and SIZE 4 4 4 for three float fields. A change to the point type or size must be carried
    // over to those strings.
    pcl::PointCloud<pcl::PointXYZ> xyz(6, 2);
    for (std::size_t i = 0; i < xyz.size(); ++i)
        xyz[i] = pcl::PointXYZ(float(i), 1.0f, 2.0f);
    const QByteArray binary = pcdBytes(xyz, Pcd::Binary);
    const QByteArray compressed = pcdBytes(xyz, Pcd::Compressed);
    const QByteArray plyHeader = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
                                 "property float y\nproperty float z\nend_header\n";
    // Exactly three vertices of three 4-byte floats, as plyHeader announces, so cases that append
    // it in full differ from a valid file in their header alone.
    QByteArray plyBody(36, '\0');
    // Three ascii points of x, y, z and the properties after them.
    const auto asciiPly
        = [](const QByteArray& before, const QByteArray& properties, const QByteArray& values) {
              // Builds a small ascii PLY: before is placed ahead of the vertex element, properties
              // follow z, and values is added to each of the three lines and has to supply a
              // number for every added property.
              QByteArray bytes = "ply\nformat ascii 1.0\n" + before + "element vertex 3\nproperty float x\n"
                  + "property float y\nproperty float z\n" + properties;
              bytes += "end_header\n";
              for (int i = 1; i <= 3; ++i)
                  bytes += QByteArray::number(i) + " 2 3 " + values + "\n";
              return bytes;
          };
    // Many entries contradict their own counts: WIDTH 7 times HEIGHT 2 is 14 against 12 points, a
    // PLY grid of 1 x 2 cannot hold 3 vertices, and one of 3000 x 3000 asks for 9 million cells.
    // The truncated PLY keeps 20 of 36 bytes, one vertex and part of the next. Sizes far beyond
    // the file check that a count from the header is held against the data. In the entry without a
    // DATA line, sizeof minus 1 leaves out the literal's closing NUL, so exactly that line of 12
    // characters is cut.
    const HostileCase cases[] = {
        { "0-byte PCD", "a.pcd", QByteArray() },
        { "FIELDS and SIZE of different lengths", "a.pcd", withHeaderLine(binary, "SIZE 4 4 4", "SIZE 4 4") },
        { "COUNT 0", "a.pcd", withHeaderLine(binary, "COUNT 1 1 1", "COUNT 1 0 1") },
        { "WIDTH x HEIGHT not POINTS", "a.pcd", withHeaderLine(binary, "WIDTH 6", "WIDTH 7") },
        { "no field z", "a.pcd", withHeaderLine(binary, "FIELDS x y z", "FIELDS x y w") },
        { "binary data cut short", "a.pcd", binary.left(binary.size() - 4) },
        { "compressed size past the file", "a.pcd", withDataWord(compressed, 0, 0x7FFFFFFF) },
        { "uncompressed size beyond the points", "a.pcd", withDataWord(compressed, 4, 0x80000000) },
        { "no DATA line", "a.pcd", binary.left(dataStart(binary) - int(sizeof("DATA binary\n") - 1)) },
        { "VERSION misspelt", "a.pcd", withKeyword(binary, "VERSION", "VERRION") },
        { "FIELDS misspelt", "a.pcd", withKeyword(binary, "FIELDS", "FIELOS") },
        { "SIZE misspelt", "a.pcd", withKeyword(binary, "SIZE", "SIZA") },
        { "TYPE misspelt", "a.pcd", withKeyword(binary, "TYPE", "TYPO") },
        { "COUNT misspelt", "a.pcd", withKeyword(binary, "COUNT", "COUNY") },
        { "WIDTH misspelt", "a.pcd", withKeyword(binary, "WIDTH", "WIDTK") },
        { "HEIGHT misspelt", "a.pcd", withKeyword(binary, "HEIGHT", "HEIGHY") },
        { "VIEWPOINT misspelt", "a.pcd", withKeyword(binary, "VIEWPOINT", "VIEWPOINY") },
        { "POINTS misspelt", "a.pcd", withKeyword(binary, "POINTS", "POINTZ") },
        { "DATA misspelt", "a.pcd", withKeyword(binary, "DATA", "DATE") },
        { "compressed, VERSION misspelt", "a.pcd", withKeyword(compressed, "VERSION", "VERRION") },
        { "POINTS 0", "a.pcd", withHeaderLine(binary, "POINTS 12", "POINTS 0") },
        { "TYPE shorter than FIELDS", "a.pcd", withHeaderLine(binary, "TYPE F F F", "TYPE F F") },
        { "compressed with one SIZE missing", "a.pcd", withHeaderLine(compressed, "SIZE 4 4 4", "SIZE 4 4") },
        { "unknown DATA format", "a.pcd", withHeaderLine(binary, "DATA binary", "DATA packed") },
        { "x of SIZE 8 over 4-byte data", "a.pcd", withHeaderLine(binary, "SIZE 4 4 4", "SIZE 8 4 4") },
        { "x as an int", "a.pcd", withHeaderLine(binary, "TYPE F F F", "TYPE I F F") },
        { "an unknown line before FIELDS", "a.pcd",
            withHeaderLine(binary, "VERSION 0.7", "VERSION 0.7\nFOO 1") },
        { "PCD of 4e8 points in 173 bytes", "a.pcd",
            "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 400000000\n"
            "HEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 400000000\nDATA binary\n0123456789" },
        { "PCD ascii lines of 2 and 4 values", "a.pcd",
            "# .PCD v0.7\nVERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 3\nHEIGHT 1\n"
            "VIEWPOINT 0 0 0 1 0 0 0\nPOINTS 3\nDATA ascii\n1 2\n3 4 5 6\n7 8 9\n" },
        { "PLY header only", "a.ply", plyHeader },
        { "PLY truncated", "a.ply", plyHeader + plyBody.left(20) },
        { "PLY of 4e9 vertices in 148 bytes", "a.ply",
            "ply\nformat binary_little_endian 1.0\nelement vertex 4000000000\nproperty float x\n"
            "property float y\nproperty float z\nend_header\n01234567890123456789" },
        { "PLY junk", "a.ply", "ply\nthis is no header\n\x01\x02\x03" },
        { "PLY without x", "a.ply", QByteArray(plyHeader).replace("float x", "float w") + plyBody },
        { "PLY without end_header", "a.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n" },
        { "PLY with int coordinates", "a.ply", QByteArray(plyHeader).replace("float", "int") + plyBody },
        { "PLY grid smaller than its vertices", "a.ply",
            asciiPly("obj_info num_cols 1\nobj_info num_rows 2\n", "", "") },
        { "PLY grid of 3000 x 3000 for 3 vertices", "a.ply",
            asciiPly("obj_info num_cols 3000\nobj_info num_rows 3000\n", "", "") },
        { "PLY list in the vertex element", "a.ply",
            asciiPly("", "property list uint32 float extra\n", "1 7") },
        { "PLY colours blue, green, red", "a.ply",
            asciiPly("", "property uchar blue\nproperty uchar green\nproperty uchar red\n", "1 2 3") },
        { "PLY blue alone", "a.ply", asciiPly("", "property uchar blue\nproperty float w\n", "1 2") },
        { "PLY alpha before the colours", "a.ply",
            asciiPly("",
                "property uchar alpha\nproperty uchar red\nproperty uchar green\nproperty uchar blue\n",
                "4 1 2 3") },
        { "PLY camera viewport 1 x 1 after 3 vertices", "a.ply",
            asciiPly("", "", "")
                    .replace("end_header",
                        "element camera 1\nproperty int viewportx\nproperty int viewporty\nend_header")
                + "1 1\n" },
        // Records without properties cost no byte: the file's size bounds none of their counts.
        { "PLY face element of 1e12 records without properties", "a.ply",
            QByteArray(plyHeader).replace("end_header", "element face 1000000000000\nend_header") + plyBody },
        { "PLY range grid of 2e8 records without properties", "a.ply",
            QByteArray(plyHeader).replace("end_header", "element range_grid 200000000\nend_header")
                + plyBody },
        { "PLY empty element before the vertices", "a.ply", asciiPly("element camera 5\n", "", "") },
        { "PLY of points at 3e38 metres", "a.ply",
            "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
            "end_header\n3e38 0 0\n0 -3e38 0\n" },
        { "NUL bytes in a text file", "a.txt", QByteArray("1 2 3\n4 5 6\n\0\0\0\x7f", 16) },
        { "NUL bytes in an XYZ file", "a.xyz", QByteArray("1 2 3\0 4 5 6\n", 13) },
        { "text without a point", "a.txt", "one two\n1 2 3 4 5\n" },
        { "PTS without a point", "a.pts", "3\n1 2 3\n" },
        { "Disto without a record", "a.csv", "a;b;c\n" },
        { "OBJ junk", "a.obj", "\x89PNG\r\n\x1a\nthis is no model\n" },
        { "OBJ vertices without numbers", "a.obj", "v x y z\nv nan\n" },
        { "missing file", "missing/a.txt", QByteArray() },
    };
    for (const HostileCase& c : cases) {
        // The path below the folder that was never created is passed on as it is, since withBytes
        // could not open it for writing and would record a failure of its own.
        const QString path = QString::fromLatin1(c.fileName).startsWith(QLatin1String("missing"))
            ? file(QString::fromLatin1(c.fileName))
            : withBytes(QString::fromLatin1(c.fileName), c.bytes);
        PointCloudT cloud;
        // Starts with one point in the cloud, so the check for emptiness proves that a refusing
        // PCD, PLY, XYZ, PTS or OBJ reader cleared it.
        cloud.push_back(PointNT());
        QString problem;
        // EXPECT lets the loop go on, so one run lists every case that is wrongly accepted.
        EXPECT_FALSE(readByExtension(path, cloud, &problem)) << c.name;
        EXPECT_FALSE(problem.isEmpty()) << c.name;
        EXPECT_TRUE(cloud.empty()) << c.name;
        // Many cases share a name such as a.pcd; removing the file keeps the bytes of one case
        // from reaching the next.
        QFile::remove(path);
    }
}

// 3e38 m is a float, 3e41 mm is none: such points are dropped after the unit conversion, and said so.
TEST_F(CloudImportFiles, PlyPointsBeyondFloatInMillimetresAreDropped)
{
    // The first and third vertex overflow a float once multiplied by 1000; the second is ordinary
    // and has to survive between them.
    const QString path = withBytes(QStringLiteral("far.ply"),
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "end_header\n3e38 0 0\n1 2 3\n0 0 -3e38\n");
    // Created before the read, so that it is already listening when the reader reports the dropped
    // points.
    MessageCatcher messages;
    PointCloudT cloud;
    QString problem;
    // Losing some points is still a success as long as one remains; the loss is reported through
    // the message log instead of the return value.
    ASSERT_TRUE(CloudImport::readPLY(path, Convention { Unit::Meter, Axis::RightFrontUp }, cloud, &problem))
        << problem.toStdString();
    ASSERT_EQ(cloud.size(), 1u);
    // 1, 2 and 3 metres are exact in float and so are their thousandfolds, so plain equality is
    // enough.
    EXPECT_EQ(cloud[0].x, 1000.0f);
    EXPECT_EQ(cloud[0].y, 2000.0f);
    EXPECT_EQ(cloud[0].z, 3000.0f);
    // The message has to name the file and the count, here 2 of 3, so a user can tell which import
    // lost points.
    EXPECT_TRUE(messages.contains("sorel.ui", QStringLiteral("far.ply: 2 points")));
}

// Lines of a megabyte: a run of empty fields is skipped, a record with a long name is read, and a
// record of empty fields still counts its blanks.
TEST_F(CloudImportFiles, DistoLinesOfAMegabyteReadInOnePass)
{
    // 1 << 20 is 1048576 separators in a single line, and that line must not yield a point.
    const QByteArray empties(1 << 20, ';');
    // Has 19 fields: the marker, a name of a megabyte, three coordinates and 14 more. The
    // coordinates come after the long name, so the reader must cross it to reach them.
    const QByteArray longName = "Pt;" + QByteArray(1 << 20, 'P') + ";1;2;3" + QByteArray(";e").repeated(14);
    // Here the fields after the coordinates are all empty: 4 + 14 + 1 = 19 separators, against 18
    // in the record above. A splitter that skipped empty fields would find five fields and reject
    // the line.
    const QByteArray emptyFields = "Pt;P;4;5;6" + QByteArray(14, ';') + ";";
    const QString path
        = withBytes(QStringLiteral("long.csv"), empties + "\n" + longName + "\n" + emptyFields + "\n");
    std::vector<amath::Avec3<double>> points;
    QString problem;
    ASSERT_TRUE(CloudImport::readDistoCSV(path, points, &problem)) << problem.toStdString();
    ASSERT_EQ(points.size(), 2u);
    // Coordinates come out multiplied by 1000. Whole numbers of this size are exact in double, so
    // they are compared without an allowance.
    EXPECT_EQ(points[0], amath::Avec3<double>(1000, 2000, 3000));
    EXPECT_EQ(points[1], amath::Avec3<double>(4000, 5000, 6000));
}

} // namespace
