// The export writers as other tools read them: text by numpy, PCD by the point library and a reader of
// its own, failed writes that leave the old file.
#include "tests/common/PcdReader.h"
#include "tests/common/TestUtil.h"
#include "tests/view3d/CloudPoints.h"
#include "ui/screen/ReferenceMeshTools.h"
#include "ui/view3d/CloudExport.h"
#include "ui/view3d/CloudImport.h"
#include "ui/view3d/PointNT.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <pcl/PCLPointCloud2.h>
#include <pcl/conversions.h>
#include <pcl/io/pcd_io.h>

#include <csignal>
#include <functional>
#include <random>
#include <sys/resource.h>

namespace {

// Fields left out default to zero, so a case names only what its format prints. The normal is
// taken as given, without normalising, and curvature is not set here.
PointNT scanPoint(float x, float y, float z, float intensity = 0, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
    Eigen::Vector3f normal = Eigen::Vector3f::Zero())
{
    PointNT p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.intensity = intensity;
    p.r = r;
    p.g = g;
    p.b = b;
    p.a = 255;
    p.normal_x = normal.x();
    p.normal_y = normal.y();
    p.normal_z = normal.z();
    return p;
}

// A seeded scan: metres of room in millimetres, unit normals, colours and intensities of every range.
PointCloudT randomCloud(int count, unsigned seed)
{
    // The same count and seed repeat the cloud within one build. C++ leaves the order in which
    // function arguments are evaluated open, so another compiler may hand the drawn numbers to
    // other fields. The tests compare with the cloud in memory, not with stored numbers, and so do
    // not depend on it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-25000, 25000), unit(-1, 1), intensity(0, 2);
    std::uniform_int_distribution<int> byte(0, 255);
    PointCloudT cloud;
    for (int i = 0; i < count; ++i) {
        const Eigen::Vector3f n = Eigen::Vector3f(unit(random), unit(random), unit(random)).normalized();
        cloud.push_back(scanPoint(position(random), position(random), position(random), intensity(random),
            uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), n));
        cloud.back().curvature = intensity(random);
    }
    // A viewpoint other than the default, so that a writer that drops it is noticed. Half a radian
    // about z gives the quaternion w = cos(0.25) = 0.968912 and z = sin(0.25) = 0.247404, the two
    // numbers the PCD header test expects.
    cloud.sensor_origin_ = Eigen::Vector4f(100, -200, 300, 0);
    cloud.sensor_orientation_ = Eigen::Quaternionf(Eigen::AngleAxisf(0.5f, Eigen::Vector3f(0, 0, 1)));
    return cloud;
}

// The first point whose fields are not all the same, bit for bit; -1 when none is.
int firstDifferent(const PointCloudT& read, const PointCloudT& written)
{
    // A different count is reported as index 0, which also stands for a difference in the first
    // point; callers therefore compare the result with -1 and nothing else. Two empty clouds count
    // as the same.
    if (read.size() != written.size())
        return 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        const PointNT &a = read[i], &b = written[i];
        // There is no tolerance here, so this suits only formats that keep the binary floats. A
        // NaN would differ even from itself.
        if (!(a.getVector3fMap() == b.getVector3fMap() && a.getNormalVector3fMap() == b.getNormalVector3fMap()
                && a.rgba == b.rgba && a.intensity == b.intensity && a.curvature == b.curvature))
            return int(i);
    }
    return -1;
}

// A file that cannot be opened gives the same empty array as a file without bytes. Tests that
// expect empty output must first check that the write succeeded, as the text test does.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

enum class Format { PCD, PCDBinary, PTS, PTSNormals, XYZ, XYZNormals, TXT };

bool write(Format format, const QString& path, const PointCloudT& cloud)
{
    switch (format) {
    case Format::PCD:
        return CloudExport::writePCD(path, cloud);
    case Format::PCDBinary:
        return CloudExport::writePCD(path, cloud, CloudExport::PcdData::Binary);
    case Format::PTS:
        return CloudExport::writePTS(path, cloud, false);
    case Format::PTSNormals:
        return CloudExport::writePTS(path, cloud, true);
    case Format::XYZ:
        return CloudExport::writeXYZ(path, cloud, false);
    case Format::XYZNormals:
        return CloudExport::writeXYZ(path, cloud, true);
    case Format::TXT:
        return CloudExport::writeTXT(path, cloud);
    }
    return false;
}

// Gives each test a temporary folder of its own and removes it afterwards, also when an assertion
// has ended the test early. file() only joins names and creates nothing, so a test may ask for a
// path in a folder that does not exist.
class CloudExportTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }
    QString file(const QString& name) const { return QDir(folder).filePath(name); }

    QString folder;
};

} // namespace

TEST_F(CloudExportTest, TextLinesAreTheFieldsOfEachFormat)
{
    // PTS stores intensity * 2048 - 2048: the 1 here becomes 0, and the 1.5 of the second case
    // becomes 3072 - 2048 = 1024.
    const PointNT red = scanPoint(1, 2, 3, 1, 255, 128, 0, { 0, 0, 1 });
    const struct
    {
        // The expected bytes fix the number formats too. TXT starts with the point's index and
        // keeps four decimals, so 1.23456 becomes 1.2346; XYZ keeps six significant digits, so
        // -1234567 becomes -1.23457e+06. The colours 9, 9, 9 of that XYZ point must not appear. An
        // empty cloud still gives the PTS heading line, but no byte in TXT and XYZ.
        const char* name;
        Format format;
        std::vector<PointNT> points;
        QByteArray expected;
    } cases[] = {
        { "PTS with normals", Format::PTSNormals, { red },
            "// X Y Z Scalar_field R G B Nx Ny Nz\n1 2 3 0 255 128 0 0 0 1\n" },
        { "PTS intensity 1.5", Format::PTSNormals, { scanPoint(1, 2, 3, 1.5f, 255, 128, 0, { 0, 0, 1 }) },
            "// X Y Z Scalar_field R G B Nx Ny Nz\n1 2 3 1024 255 128 0 0 0 1\n" },
        { "PTS without normals", Format::PTS, { red }, "// X Y Z Scalar_field R G B\n1 2 3 0 255 128 0\n" },
        { "PTS empty", Format::PTSNormals, {}, "// X Y Z Scalar_field R G B Nx Ny Nz\n" },
        { "TXT third point", Format::TXT,
            { scanPoint(0, 0, 0), scanPoint(5, 6, 7), scanPoint(1.23456f, 2, -3) },
            "0;0.0000;0.0000;0.0000\n1;5.0000;6.0000;7.0000\n2;1.2346;2.0000;-3.0000\n" },
        { "TXT empty", Format::TXT, {}, "" },
        { "XYZ without normals", Format::XYZ, { scanPoint(1000, 0.5f, 1e-7f, 0) }, "1000 0.5 1e-07 0\n" },
        { "XYZ with normals", Format::XYZNormals,
            { scanPoint(-1234567, 0.25f, 2, 0.75f, 9, 9, 9, { 0, 1, 0 }) },
            "-1.23457e+06 0.25 2 0.75 0 1 0\n" },
        { "XYZ empty", Format::XYZNormals, {}, "" },
    };
    for (const auto& c : cases) {
        // Each case writes over the file of the one before, so the empty cases also show that no
        // old lines stay behind.
        const QString path = file(QStringLiteral("out.txt"));
        ASSERT_TRUE(write(c.format, path, cloudOf(c.points))) << c.name;
        EXPECT_EQ(readAll(path), c.expected) << c.name;
    }
}

TEST_F(CloudExportTest, NumpyReadsTheTextFormatsBack)
{
    const QString python = pythonProgram();
    if (python.isEmpty())
        GTEST_SKIP() << "no python3";
    const PointCloudT cloud = randomCloud(500, 48);
    // Each row as numpy parsed it, every value in full precision.
    const char* const script = R"(
import sys, numpy
kind, path = sys.argv[1], sys.argv[2]
if kind == 'txt':
    rows = numpy.loadtxt(path, delimiter=';', ndmin=2)
else:
    rows = numpy.loadtxt(path, comments='//', ndmin=2)
for row in rows:
    print(' '.join(repr(float(v)) for v in row))
)";
    const struct
    {
        const char* kind;
        Format format;
        // The expected values of one point and how far g6 or 4 decimals may move them.
        std::function<std::vector<double>(const PointNT&)> fields;
        // Six significant digits move a value by at most half a unit of the sixth digit, worst for
        // a leading 1: 1.000005 against 1.00001 is 5e-6 of the value. Four decimals move it by up
        // to 0.00005 whatever its size, so TXT has an absolute bound, a little wider for the
        // arithmetic.
        double relative, absolute;
    } cases[] = {
        { "pts", Format::PTSNormals,
            [](const PointNT& p) {
                return std::vector<double> { p.x, p.y, p.z, p.intensity * 2048.0 - 2048.0, double(p.r),
                    double(p.g), double(p.b), p.normal_x, p.normal_y, p.normal_z };
            },
            5e-6, 1e-9 },
        { "pts", Format::PTS,
            [](const PointNT& p) {
                return std::vector<double> { p.x, p.y, p.z, p.intensity * 2048.0 - 2048.0, double(p.r),
                    double(p.g), double(p.b) };
            },
            5e-6, 1e-9 },
        { "xyz", Format::XYZNormals,
            [](const PointNT& p) {
                return std::vector<double> { p.x, p.y, p.z, p.intensity, p.normal_x, p.normal_y, p.normal_z };
            },
            5e-6, 1e-9 },
        { "xyz", Format::XYZ,
            [](const PointNT& p) {
                return std::vector<double> { p.x, p.y, p.z, p.intensity };
            },
            5e-6, 1e-9 },
        { "txt", Format::TXT,
            [](const PointNT& p) {
                return std::vector<double> { 0, p.x, p.y, p.z };
            },
            0, 5.01e-5 },
    };
    for (const auto& c : cases) {
        const QString path = file(QStringLiteral("cloud.") + QLatin1String(c.kind));
        ASSERT_TRUE(write(c.format, path, cloud));
        int exitCode = 0;
        QString errors;
        const QStringList lines
            = runPython(QString::fromLatin1(script), { QLatin1String(c.kind), path }, &exitCode, &errors)
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(exitCode, 0) << c.kind << errors.toStdString();
        ASSERT_EQ(lines.size(), int(cloud.size())) << c.kind;
        for (int i = 0; i < lines.size(); ++i) {
            std::vector<double> expected = c.fields(cloud[i]);
            // The field function sees only the point, so the row index is filled in here over its
            // 0.
            if (c.format == Format::TXT)
                expected[0] = i;
            const QStringList values = lines[i].split(QLatin1Char(' '));
            // The two PTS cases share one path, and so do the two XYZ cases; the number of values
            // in a row tells whether the normals were written or left out.
            ASSERT_EQ(values.size(), int(expected.size())) << c.kind << " row " << i;
            for (int k = 0; k < values.size(); ++k)
                ASSERT_NEAR(
                    values[k].toDouble(), expected[k], c.absolute + c.relative * std::abs(expected[k]))
                    << c.kind << " row " << i << " field " << k;
        }
    }
}

TEST_F(CloudExportTest, PcdHoldsEveryFieldAndTheViewpoint)
{
    const PointCloudT cloud = randomCloud(2000, 7);
    const QString path = file(QStringLiteral("cloud.pcd"));
    // Starts as the opposite of what is expected, so the check shows that writePCD sets it.
    bool uncompressed = true;
    ASSERT_TRUE(CloudExport::writePCD(path, cloud, CloudExport::PcdData::Compressed, &uncompressed));
    EXPECT_FALSE(uncompressed);

    // The standard library's reader: the header as written and the positions after decompression.
    const QString python = pythonProgram();
    if (!python.isEmpty()) {
        int exitCode = 0;
        QString errors;
        const QStringList lines = runPython(QString::fromLatin1(kPcdReader), { path }, &exitCode, &errors)
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        // The reader prints eleven lines ahead of the points. The first is left out of the
        // comparison by mid(1, 10), the other ten are the header entries listed here, and then
        // comes one line of x and y for each point.
        const int headerLines = 11;
        ASSERT_EQ(lines.size(), headerLines + int(cloud.size()));
        const QStringList header = lines.mid(1, headerLines - 1);
        EXPECT_EQ(header,
            QStringList({ "VERSION 0.7", "FIELDS x y z normal_x normal_y normal_z rgb intensity curvature",
                "SIZE 4 4 4 4 4 4 4 4 4", "TYPE F F F F F F U F F", "COUNT 1 1 1 1 1 1 1 1 1", "WIDTH 2000",
                "HEIGHT 1", "VIEWPOINT 100 -200 300 0.968912 0 0 0.247404", "POINTS 2000",
                "DATA binary_compressed" }));
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            const QStringList xy = lines[headerLines + int(i)].split(QLatin1Char(' '));
            ASSERT_EQ(xy.size(), 2);
            ASSERT_EQ(xy[0].toFloat(), cloud[i].x) << i;
            ASSERT_EQ(xy[1].toFloat(), cloud[i].y) << i;
        }
    }

    // The point library's reader: every field's bytes as they were, in both forms.
    const struct
    {
        CloudExport::PcdData data;
        const char* dataLine;
    } forms[] = { { CloudExport::PcdData::Compressed, "\nDATA binary_compressed\n" },
        { CloudExport::PcdData::Binary, "\nDATA binary\n" } };
    for (const auto& form : forms) {
        ASSERT_TRUE(CloudExport::writePCD(path, cloud, form.data, &uncompressed));
        EXPECT_EQ(uncompressed, form.data == CloudExport::PcdData::Binary);
        // The line breaks on both sides matter: "DATA binary" alone would also be found in "DATA
        // binary_compressed".
        EXPECT_TRUE(readAll(path).contains(form.dataLine)) << form.dataLine;
        pcl::PCLPointCloud2 blob;
        Eigen::Vector4f origin;
        Eigen::Quaternionf orientation;
        ASSERT_EQ(pcl::io::loadPCDFile(path.toStdString(), blob, origin, orientation), 0);
        EXPECT_TRUE(origin.isApprox(cloud.sensor_origin_));
        EXPECT_TRUE(orientation.isApprox(cloud.sensor_orientation_));
        // PCL's conversion matches fields by name and type and takes one named rgb as FLOAT32,
        // while the file declares it unsigned. Only the label in the blob is changed; the four
        // colour bytes stay as they were read, so the exact comparison still tests them.
        for (pcl::PCLPointField& field : blob.fields)
            if (field.name == "rgb") {
                EXPECT_EQ(field.datatype, pcl::PCLPointField::UINT32);
                field.datatype = pcl::PCLPointField::FLOAT32;
            }
        PointCloudT read;
        pcl::fromPCLPointCloud2(blob, read);
        EXPECT_EQ(firstDifferent(read, cloud), -1) << form.dataLine;

        // No points: a file of zero points.
        ASSERT_TRUE(CloudExport::writePCD(path, PointCloudT(), form.data));
        ASSERT_EQ(pcl::io::loadPCDFile(path.toStdString(), blob), 0);
        EXPECT_EQ(blob.width * blob.height, 0u);
    }
}

TEST_F(CloudExportTest, FailedWritesReportAndKeepTheOldFile)
{
    const Format formats[]
        = { Format::PCD, Format::PCDBinary, Format::PTSNormals, Format::XYZNormals, Format::TXT };
    // Large enough to pass the limit in each format: the PCD fields alone are 9 * 4 * 3000 =
    // 108000 bytes before compression, and a TXT line has more than 20 bytes.
    const PointCloudT cloud = randomCloud(3000, 3);
    const QByteArray old = "the previous export\n";
    for (Format format : formats) {
        SCOPED_TRACE(int(format));
        // A disk that fills up part way: writes beyond 4 KiB fail.
        const QString kept = file(QStringLiteral("kept"));
        ASSERT_TRUE(writeFile(kept, old));
        {
            // By default SIGXFSZ ends the process when a write passes the limit; ignored, it lets
            // the write fail with an error that the writer can report.
            const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit previous {};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
            rlimit small = previous;
            // Only the soft limit is lowered. An unprivileged process may raise it again up to the
            // hard limit, so the restore below can work.
            small.rlim_cur = 4096;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            // The limit holds for the whole process, so the result is kept and checked only after
            // limit and signal handling are back; otherwise the test's own output to a file could
            // fail as well.
            const bool written = write(format, kept, cloud);
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousSignal);
            EXPECT_FALSE(written);
        }
        EXPECT_EQ(readAll(kept), old);
        // A writer that works through a temporary file must have removed it too. Folders are not
        // listed by QDir::Files.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("kept") });

        // A device that takes nothing, a folder in the file's place, a folder that does not exist.
        EXPECT_FALSE(write(format, QStringLiteral("/dev/full"), cloud));
        ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sub")));
        EXPECT_FALSE(write(format, file(QStringLiteral("sub")), cloud));
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("sub"))).isDir());
        // Catching starts only now, so the two failures above are not counted and the one message
        // belongs to the missing folder.
        MessageCatcher messages;
        EXPECT_FALSE(write(format, file(QStringLiteral("missing/out")), cloud));
        EXPECT_EQ(messages.count(QStringLiteral("Failed to open file for writing.")), 1);
        QDir(folder).rmdir(QStringLiteral("sub"));
    }
}

TEST_F(CloudExportTest, ImportGivesTheExportedPointsBack)
{
    const PointCloudT cloud = randomCloud(400, 11);
    // Here a is the value read and b the one written; the relative part covers six significant
    // digits, the 1e-9 values at or near zero.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 + 5e-6 * std::abs(b); };

    const QString pcd = file(QStringLiteral("cloud.pcd"));
    PointCloudT read;
    QString problem;
    for (const auto data : { CloudExport::PcdData::Compressed, CloudExport::PcdData::Binary }) {
        ASSERT_TRUE(CloudExport::writePCD(pcd, cloud, data));
        read.clear();
        ASSERT_TRUE(CloudImport::readPCD(pcd, read, &problem)) << problem.toStdString();
        EXPECT_EQ(firstDifferent(read, cloud), -1) << int(data);
    }

    const QString pts = file(QStringLiteral("cloud.pts"));
    ASSERT_TRUE(CloudExport::writePTS(pts, cloud, true));
    read.clear();
    ASSERT_TRUE(CloudImport::readPTS(pts, 1.0, read, &problem)) << problem.toStdString();
    ASSERT_EQ(read.size(), cloud.size());
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        // Intensity needs an absolute bound. An intensity near 0 is stored as about -2048, where
        // six digits leave two decimals: an error of 0.005, divided by 2048, is about 2.4e-6
        // however small the intensity is, which near() would reject.
        const PointNT &a = read[i], &b = cloud[i];
        ASSERT_TRUE(near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.normal_x, b.normal_x)
            && near(a.normal_y, b.normal_y) && near(a.normal_z, b.normal_z) && a.r == b.r && a.g == b.g
            && a.b == b.b && std::abs(a.intensity - b.intensity) < 1e-5)
            << "PTS " << i;
    }

    const QString xyz = file(QStringLiteral("cloud.xyz"));
    ASSERT_TRUE(CloudExport::writeXYZ(xyz, cloud, true));
    read.clear();
    ASSERT_TRUE(CloudImport::readXYZ(xyz, read, &problem)) << problem.toStdString();
    ASSERT_EQ(read.size(), cloud.size());
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const PointNT &a = read[i], &b = cloud[i];
        ASSERT_TRUE(near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.intensity, b.intensity)
            && near(a.normal_x, b.normal_x) && near(a.normal_y, b.normal_y) && near(a.normal_z, b.normal_z))
            << "XYZ " << i;
    }

    // The mesh export's units and axes undo the OBJ import's with the same settings.
    math::CMesh mesh;
    for (const PointNT& p : cloud)
        mesh.coords.emplace_back(p.x, p.y, p.z);
    const QString obj = file(QStringLiteral("mesh.obj"));
    for (int unit = 0; unit < 4; ++unit)
        for (int axis = 0; axis < 3; ++axis) {
            ASSERT_TRUE(ReferenceMeshTools::exportObj(obj, mesh, unit, axis, false, true));
            read.clear();
            // The exporter takes plain indices and the importer enums, so the enumerators must
            // keep the exporter's order; a reordered enum fails here.
            const CloudImport::Convention convention { CloudImport::Unit(unit), CloudImport::Axis(axis) };
            ASSERT_TRUE(CloudImport::readOBJVertices(obj, convention, read, &problem))
                << problem.toStdString();
            ASSERT_EQ(read.size(), mesh.coords.size());
            // Inches are written with the rounded 0.0393701 and read back with 25.4.
            const double relative = unit == 3 ? 2e-6 : 5e-6;
            // The bound is taken at 30000, beyond the largest coordinate of 25000: 0.15 mm, or
            // 0.06 mm for inches. The rounded inch factor alone gives 0.0393701 * 25.4 =
            // 1.00000054, about 0.0135 mm at 25000.
            for (std::size_t i = 0; i < read.size(); ++i) {
                const amath::Avec3<double>& b = mesh.coords[i];
                ASSERT_TRUE(std::abs(read[i].x - b.x) <= 1e-6 + relative * 30000
                    && std::abs(read[i].y - b.y) <= 1e-6 + relative * 30000
                    && std::abs(read[i].z - b.z) <= 1e-6 + relative * 30000)
                    << "OBJ unit " << unit << " axis " << axis << " point " << i;
            }
        }
}
