/*
 * Tests the readers that turn text files, Disto exports and OBJ files into points. Most cases feed
 * bytes from memory, so that single lines can be tried without a file on disk. The file functions
 * are checked for the difference between an empty file, which gives an empty list, and a missing
 * one, which gives no value. A Disto fixture is also parsed by a short Python script and the two
 * results compared, and the last test feeds NUL bytes and one huge line to the three readers.
 */
#include "ui/screen/FittingPointFiles.h"

#include "tests/common/TestUtil.h"
#include "tests/screen/FittingFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

using amath::Avec3;
using Points = std::vector<Avec3<double>>;

namespace {

Points readTextBytes(const QByteArray& bytes)
{
    // QBuffer works on a byte array it doesn't own and takes it by non-const pointer. The copy
    // provides one, and being declared first it outlives the buffer.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    // Text mode turns CRLF into a plain line end while reading. The two helpers after this open
    // without it, so a carriage return reaches those readers.
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    return FittingPointFiles::readText(buffer);
}

std::vector<FittingPointFiles::DistoPoint> readDistoBytes(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return FittingPointFiles::readDisto(buffer);
}

Points readObjBytes(const QByteArray& bytes, double scale, bool flip)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return FittingPointFiles::readObj(buffer, scale, flip);
}

// A Disto row of 20 semicolon fields (the first one empty): type, id, x, y, z in metres, then the rest.
QByteArray distoRow(
    const char* type, const char* id, const char* x, const char* y, const char* z, int extra = 14)
{
    QByteArray row = QByteArray(";") + type + ";" + id + ";" + x + ";" + y + ";" + z;
    // The six fields before the loop and 14 more make the 20 of a full row. Every third extra
    // field is left empty, except when it would be the last: i = 13 meets the pattern but still
    // gets a 7, so the row doesn't end in an empty field.
    for (int i = 0; i < extra; ++i)
        row += i % 3 == 1 && i + 1 < extra ? ";" : ";7";
    return row;
}

// The Disto export read by the rule of its fields, independently of the reader: split at every ";",
// 20 fields, field 2 empty for the origin, "Lin" rows left out, metres to millimetres.
const char* const kDistoByFields = R"(
import json, sys
origin = (0.0, 0.0, 0.0)
points = []
for line in open(sys.argv[1], encoding='utf-8').read().split('\n'):
    fields = line.split(';')
    if len(fields) != 20 or fields[1].startswith('Lin'):
        continue
    xyz = tuple(float(f) * 1000 for f in fields[3:6])
    if fields[1] == '':
        origin = xyz
    number = int(fields[2].split('_')[1])
    points.append([number] + [a - b for a, b in zip(xyz, origin)])
print(json.dumps(points))
)";

} // namespace

TEST(FittingPointFilesText, LinesByTheirParts)
{
    struct Case
    {
        const char* line;
        std::optional<Avec3<double>> point;
    };
    // Three parts are a position, and with four the first is a name. A blank at the end adds no
    // part, so "1 2 3 " isn't read as a name and two numbers. Text that is no finite number counts
    // as 0 and the point stays, unlike in the other two formats, where such a row is dropped.
    const std::vector<Case> cases {
        { "1 2 3", Avec3<double>(1, 2, 3) },
        { "P1 1 2 3", Avec3<double>(1, 2, 3) },
        { "1\t2   3", Avec3<double>(1, 2, 3) },
        { " 1 2 3", Avec3<double>(1, 2, 3) }, // an empty first part stands for the name
        { "1 2 3 ", Avec3<double>(1, 2, 3) },
        { "P 1 2 3 ", Avec3<double>(1, 2, 3) },
        { "1 2 3\t", Avec3<double>(1, 2, 3) },
        { "-1.5 2.25e3 .5", Avec3<double>(-1.5, 2250, 0.5) },
        { "a b c", Avec3<double>(0, 0, 0) },
        { "1,5 2 3", Avec3<double>(0, 2, 3) }, // the user's decimal comma is no number
        { "nan inf 3", Avec3<double>(0, 0, 3) },
        { "1e999 -inf 3", Avec3<double>(0, 0, 3) },
        { "1 2", std::nullopt },
        { "N 1 2 3 4", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Points points = readTextBytes(QByteArray(c.line) + "\n");
        ASSERT_EQ(points.size(), c.point ? 1u : 0u);
        if (c.point) {
            EXPECT_EQ(points[0], *c.point);
        }
    }
}

TEST(FittingPointFilesText, FileOrderCrlfAndMissingFile)
{
    const QString folder = makeTempDir();
    // One file mixes CRLF, a name, a trailing blank, an empty line and a last line without an end.
    const QString path = writeTestFile(folder, QStringLiteral("p.txt"), "1 2 3\r\nA 4 5 6 \r\n\r\n7 8 9");
    const std::optional<Points> read = FittingPointFiles::readTextFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (Points { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } }));
    const std::optional<Points> empty
        = FittingPointFiles::readTextFile(writeTestFile(folder, QStringLiteral("e.txt"), QByteArray()));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(FittingPointFiles::readTextFile(QDir(folder).filePath(QStringLiteral("missing.txt"))));
    EXPECT_FALSE(FittingPointFiles::readTextFile(QString()));
    QDir(folder).removeRecursively();
}

TEST(FittingPointFilesDisto, RowsFieldsAndOrigin)
{
    struct Case
    {
        const char* name;
        QByteArray row;
        std::optional<Avec3<double>> point;
        unsigned long number;
    };
    // The number is what follows the underscore of the id, or 0 if that can't be read, and a bad
    // id doesn't drop the point. The names with 18 and 20 pieces leave out the empty first field:
    // 13 extra fields make 19 in total and 15 make 21, both refused. The value 1e307 is finite in
    // metres but overflows when multiplied by 1000.
    const std::vector<Case> cases {
        { "point", distoRow("Point", "P_12", "1.5", "-2", "0.25"), Avec3<double>(1500, -2000, 250), 12 },
        { "empty fields between", distoRow("Point", "P_3", "1", "2", "3", 14),
            Avec3<double>(1000, 2000, 3000), 3 },
        { "18 pieces", distoRow("Point", "P_1", "1", "2", "3", 13), std::nullopt, 0 },
        { "20 pieces", distoRow("Point", "P_1", "1", "2", "3", 15), std::nullopt, 0 },
        { "line", distoRow("Line", "L_1", "1", "2", "3"), std::nullopt, 0 },
        { "Lin prefix", distoRow("Lin", "L_1", "1", "2", "3"), std::nullopt, 0 },
        { "id without underscore", distoRow("Point", "P12", "1", "2", "3"), Avec3<double>(1000, 2000, 3000),
            0 },
        { "id ending in underscore", distoRow("Point", "P_", "1", "2", "3"), Avec3<double>(1000, 2000, 3000),
            0 },
        { "id not a number", distoRow("Point", "P_x", "1", "2", "3"), Avec3<double>(1000, 2000, 3000), 0 },
        { "nan", distoRow("Point", "P_1", "nan", "2", "3"), std::nullopt, 0 },
        { "inf", distoRow("Point", "P_1", "1", "inf", "3"), std::nullopt, 0 },
        { "too large for mm", distoRow("Point", "P_1", "1", "2", "1e307"), std::nullopt, 0 },
        { "not a number", distoRow("Point", "P_1", "1", "2", "abc"), std::nullopt, 0 },
        { "carriage return", distoRow("Point", "P_5", "1", "2", "3") + "\r", Avec3<double>(1000, 2000, 3000),
            5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FittingPointFiles::DistoPoint> points = readDistoBytes(c.row + "\n");
        ASSERT_EQ(points.size(), c.point ? 1u : 0u);
        if (c.point) {
            EXPECT_EQ(points[0].position, *c.point);
            EXPECT_EQ(points[0].number, c.number);
        }
    }
}

TEST(FittingPointFilesDisto, OriginRowHoldsForTheRowsAfterIt)
{
    // A row without a type sets the origin and is itself a point at zero. P_3 is (1500, 2000,
    // 3000) less the origin (1000, 2000, 3000), so (500, 0, 0). The second origin is taken from
    // the file's coordinates and not relative to the first, which puts P_5 at z -1000. The row
    // before the first origin stays as it is.
    const QByteArray file = distoRow("Point", "P_1", "1", "1", "1") + "\n"
        + distoRow("", "P_2", "1.0", "2.0", "3.0") + "\n" + distoRow("Point", "P_3", "1.5", "2.0", "3.0")
        + "\n" + distoRow("", "P_4", "0", "0", "1") + "\n" + distoRow("Point", "P_5", "0", "0", "0");
    const std::vector<FittingPointFiles::DistoPoint> points = readDistoBytes(file);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0].position, Avec3<double>(1000, 1000, 1000));
    EXPECT_EQ(points[1].position, Avec3<double>(0, 0, 0));
    EXPECT_EQ(points[2].position, Avec3<double>(500, 0, 0));
    EXPECT_EQ(points[3].position, Avec3<double>(0, 0, 0));
    EXPECT_EQ(points[4].position, Avec3<double>(0, 0, -1000));
}

TEST(FittingPointFilesDisto, FixtureMatchesTheFieldRule)
{
    const QString path = fixturePath("disto_points.csv");
    const std::optional<std::vector<FittingPointFiles::DistoPoint>> read
        = FittingPointFiles::readDistoFile(path);
    ASSERT_TRUE(read);
    int exitCode = 0;
    QString errors;
    const QString out = runPython(QString::fromUtf8(kDistoByFields), { path }, &exitCode, &errors);
    // A failed script leaves no usable JSON, so its error text is shown here instead of a
    // misleading size mismatch.
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(read->size(), size_t(expected.size()));
    // The fixed count keeps the comparison from passing when both sides read nothing.
    ASSERT_EQ(read->size(), 5u);
    for (size_t i = 0; i < read->size(); ++i) {
        const QJsonArray e = expected[int(i)].toArray();
        EXPECT_EQ((*read)[i].number, unsigned(e[0].toInt()));
        // The tolerance leaves room for rounding in the conversion to millimetres and the
        // subtraction of the origin.
        EXPECT_NEAR((*read)[i].position.x, e[1].toDouble(), 1e-9);
        EXPECT_NEAR((*read)[i].position.y, e[2].toDouble(), 1e-9);
        EXPECT_NEAR((*read)[i].position.z, e[3].toDouble(), 1e-9);
    }
    EXPECT_FALSE(FittingPointFiles::readDistoFile(fixturePath("missing.csv")));
}

TEST(FittingPointFilesObj, VertexLinesOnly)
{
    const QByteArray file
        = "# comment\nv 1 2 3\nvt 0.5 0.5\nvn 0 0 1\nv 1 2 3 4\nv\t4\t5\t6\nv 1 2 3 255 0 0\n"
          "v  7   8 9\nf 1 2 3\nv nan 2 3\nv 1 inf 3\nv 1 2 abc\nv 3 2 1\r\n";
    // Three lines remain: the first vertex, the one with several blanks and the one ending in
    // CRLF. Lines with four or six values, with tabs or with a value that isn't finite are left
    // out. Flipping swaps y and z without changing a sign, so 1 2 3 at scale 10 becomes (10, 30,
    // 20).
    EXPECT_EQ(readObjBytes(file, 10, true), (Points { { 10, 30, 20 }, { 70, 90, 80 }, { 30, 10, 20 } }));
    EXPECT_EQ(readObjBytes(file, 10, false), (Points { { 10, 20, 30 }, { 70, 80, 90 }, { 30, 20, 10 } }));
    // Finite in the file, not after scaling.
    EXPECT_TRUE(readObjBytes("v 1e300 0 0\n", 1e10, false).empty());

    const QString folder = makeTempDir();
    const std::optional<Points> empty = FittingPointFiles::readObjFile(
        writeTestFile(folder, QStringLiteral("e.obj"), QByteArray()), 1, false);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(
        FittingPointFiles::readObjFile(QDir(folder).filePath(QStringLiteral("missing.obj")), 1, false));
    QDir(folder).removeRecursively();
}

TEST(FittingPointFilesHostile, NulBytesAndOneHugeLine)
{
    // The lengths are given because a byte array built from a plain C string would end at the
    // first NUL.
    const QByteArray withNul = QByteArray("1 2 3\n", 6) + QByteArray("\0\0 4 5\0 6\n", 10)
        + distoRow("Point", "P_\0", "1", "2", "3") + QByteArray("\nv 1 \0 3\n", 9);
    EXPECT_EQ(readTextBytes(withNul).front(), Avec3<double>(1, 2, 3));
    // These two calls need only return; their results aren't compared.
    readDistoBytes(withNul);
    readObjBytes(withNul, 1, false);

    // 50 MB without a line end, of digits, blanks and semicolons.
    QByteArray huge;
    // Reserving the full size avoids repeated copying while the 20-byte pieces are appended.
    huge.reserve(50 * 1024 * 1024);
    while (huge.size() < 50 * 1024 * 1024)
        huge += "12345.678 ;; 9 ;v 1;";
    // Nothing may come out: the single line has far more than four parts and 20 fields, and it
    // starts with a digit and not with a vertex keyword.
    EXPECT_TRUE(readTextBytes(huge).empty());
    EXPECT_TRUE(readDistoBytes(huge).empty());
    EXPECT_TRUE(readObjBytes(huge, 1, false).empty());
}
