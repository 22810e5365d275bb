/*
 * Tests the point table functions of meshpoints: three text readers, a table writer, the wall
 * built from points and the fitted preview grid. A Python script first writes byte-exact input
 * files into a temporary folder that the file-based tests share, while the others build their data
 * in memory. Points that were read are turned back into rows of five texts with rowOf, so many
 * expectations compare the displayed decimals as well as the numbers. The wall and preview tests
 * compare against values worked out by hand, by formula or by a second call path.
 */
#include "apps/plover/MeshPoints.h"

#include "core/geometry/MathConstants.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/ResampleMeshModifier.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cmath>
#include <future>

using amath::Avec2;
using amath::Avec3;
using meshpoints::CellRow;
using meshpoints::TablePoint;
using meshpoints::Wall;

namespace {

// The texts are compared as they stand, in the order x, y, z, u, v. Number of decimals matters:
// "0.0" and "0.000000" are different cells although both mean zero.
CellRow cells(const char* x, const char* y, const char* z, const char* u, const char* v)
{
    return { QString::fromUtf8(x), QString::fromUtf8(y), QString::fromUtf8(z), QString::fromUtf8(u),
        QString::fromUtf8(v) };
}

// Joins the cells with a bar so that an empty one stays visible in a failure message: "1.5",
// "abc", "", "0.0", "7" prints as 1.5|abc||0.0|7.
std::string shown(const CellRow& row)
{
    QStringList texts;
    for (const QString& t : row)
        texts << t;
    return texts.join(QLatin1Char('|')).toStdString();
}

// Writes the files of the import cases with exact bytes; one file per name given after the folder.
const char* const kFixtures = R"PY(
import os, sys
folder = sys.argv[1]
files = {
    'text.txt': b'1 2 3\nP7 1  2   3\n1 2\n1\t2\t3\n\n1 2 3 4 5\n',
    'header-numbers.csv': b'1;2;3;4;5\n10;20;30;0.5;0.25\n',
    'named.csv': b'x;y;z;u;v\nP1;1000;2000;3000;0.5;0.25\n1;2;;3;4;5\n1;2;3;4\n1;2;3;4;5;6;7\n',
    'advanced.csv': b'x;y;z;u;v;column;row\n1.5;2;-3.25;0.5;abc;0;0\n1;2;3;4;5;6\n1;2;3;4;5;6;7;8\n;;;;;;\n',
    'crlf.txt': b'1 2 3\r\n4 5 6 \r\nP 7 8 9 \r\n',
    'crlf.csv': b'x;y;z;u;v;\r\n1;2;3;0.5;0.25;\r\n',
    'crlf-advanced.csv': b'h\r\n1;2;3;4;5;6;7\r\n',
    'bom.txt': b'\xef\xbb\xbf1 2 3\n',
    'nul.txt': b'1 2\x00 3\n4 5 6\n\x00\x00\x00\n',
    'latin1.txt': b'P\xe9 1 2 3\n7 8 9\xb0\n',
    'latin1.csv': b'\xe9\n1;2;3;4;5\n',
    'notnumbers.txt': b'nan inf 1e999\n-inf 1e-999 -0\n',
    'notnumbers.csv': b'h\nnan;inf;-inf;1e999;NaN\n',
    'empty.txt': b'',
}
for name, data in files.items():
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)
# Fifty megabytes without a line end, then nothing else.
with open(os.path.join(folder, 'long.txt'), 'wb') as out:
    out.write(b'1 2 3 ' * (50 * 1024 * 1024 // 6))
# The same long line, then a usable one.
with open(os.path.join(folder, 'long-then-point.txt'), 'wb') as out:
    out.write(b'9' * (50 * 1024 * 1024) + b'\n1 2 3\n')
# A long header, then a point.
with open(os.path.join(folder, 'long-header.csv'), 'wb') as out:
    out.write(b'x;' * (25 * 1024 * 1024) + b'\n1;2;3;4;5\n')
)PY";

// The folder belongs to the suite and not to a single test, because the script writes three files
// of about 50 MB each. Tests that write into it use names the script does not use, so they leave
// the inputs of the other tests alone and the order of the tests does not matter.
class MeshPointFiles : public ::testing::Test
{
protected:
    // The pointer is set before the script runs, so TearDownTestSuite has a folder to remove even
    // when the exit code check below fails.
    static void SetUpTestSuite()
    {
        folder = new QString(makeTempDir());
        int exitCode = 0;
        QString errors;
        runPython(QString::fromUtf8(kFixtures), { *folder }, &exitCode, &errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
    }
    static void TearDownTestSuite()
    {
        // The files go before the string is deleted, since the path is read from it.
        QDir(*folder).removeRecursively();
        delete folder;
        folder = nullptr;
    }
    // Usable only while the suite runs, because it dereferences the shared pointer. It just joins
    // the path, so it can also name a file that does not exist.
    static QString file(const char* name) { return QDir(*folder).filePath(QString::fromLatin1(name)); }

    static QString* folder;
};

QString* MeshPointFiles::folder = nullptr;

// Reads a file and formats its points for comparison. A failed read is recorded with EXPECT, since
// the ASSERT macros return without a value and cannot stand in a function that returns one; the
// caller then gets an empty list.
std::vector<CellRow> textRows(const char* name, const QString& path)
{
    const auto points = meshpoints::readTextFile(path);
    EXPECT_TRUE(points.has_value()) << name;
    std::vector<CellRow> rows;
    // value_or gives a temporary vector, which the range-based loop keeps alive until it ends. A
    // failed read loops over nothing.
    for (const Avec3<double>& p : points.value_or(std::vector<Avec3<double>>()))
        rows.push_back(meshpoints::rowOf(p));
    return rows;
}

// Works like textRows, but through the TablePoint overload of rowOf. That one shows u and v with
// six decimals, where a bare position gets "0.0" for both.
std::vector<CellRow> csvRows(const char* name, const QString& path)
{
    const auto points = meshpoints::readCsvFile(path);
    EXPECT_TRUE(points.has_value()) << name;
    std::vector<CellRow> rows;
    for (const TablePoint& p : points.value_or(std::vector<TablePoint>()))
        rows.push_back(meshpoints::rowOf(p));
    return rows;
}

} // namespace

TEST(MeshPoints, EveryNonNumberCountsAsZero)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // The whole text has to be a number: "12,5" gives 0 and not 12. Values too large for a double
    // and ones too small for it both end as 0. The comparison does not tell -0.0 from 0.0.
    const Case cases[] = { { "12.5", 12.5 }, { "-3", -3.0 }, { "1e3", 1000.0 }, { "abc", 0.0 }, { "", 0.0 },
        { "12,5", 0.0 }, { "nan", 0.0 }, { "NaN", 0.0 }, { "inf", 0.0 }, { "-inf", 0.0 }, { "1e999", 0.0 },
        { "-1e999", 0.0 }, { "1e-999", 0.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const double value = meshpoints::cellNumber(QString::fromLatin1(c.text));
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_EQ(value, c.value);
    }
    // A row of non-numbers is the origin with texture coordinate 0.
    const TablePoint p = meshpoints::pointOf(cells("nan", "inf", "1e999", "x", "-inf"));
    EXPECT_EQ(p.position, Avec3<double>(0, 0, 0));
    EXPECT_EQ(p.uv, Avec2<double>(0, 0));
}

TEST(MeshPoints, RowsShowFixedDecimals)
{
    // The sign survives rounding, so -0.004 shows as "-0.00", and 1e7 is written out in full
    // instead of with an exponent.
    EXPECT_EQ(meshpoints::rowOf(Avec3<double>(1234.5, -0.004, 1e7)),
        cells("1234.50", "-0.00", "10000000.00", "0.0", "0.0"));
    TablePoint p;
    p.position = Avec3<double>(1, 2.345, -3);
    p.uv = Avec2<double>(0.5, 1.0 / 3);
    // The double nearest to 2.345 lies slightly above it, so two decimals give 2.35.
    EXPECT_EQ(meshpoints::rowOf(p), cells("1.00", "2.35", "-3.00", "0.500000", "0.333333"));
    // Going through the texts loses what the decimals cut off: 2.345 comes back as 2.35 and a
    // third as 0.333333. Code that needs full precision must keep the point itself.
    const TablePoint back = meshpoints::pointOf(cells("1.00", "2.35", "-3.00", "0.500000", "0.333333"));
    EXPECT_EQ(back.position, Avec3<double>(1, 2.35, -3));
    EXPECT_EQ(back.uv, Avec2<double>(0.5, 0.333333));
}

// Covers which lines count as points. In the text format a run of blanks is one separator, so "P7
// 1  2   3" has four fields and the first is the name. In the CSV format "1;2;;3;4;5" has five
// fields once the empty one is dropped, while "P1;1000;2000;3000;0.5;0.25" has six and loses its
// first.
TEST_F(MeshPointFiles, ImportsReadWhatTheirFormatsHold)
{
    const CellRow onetwothree = cells("1.00", "2.00", "3.00", "0.0", "0.0");
    // Blank-separated, with or without a name; two fields, tabs and five fields are no point.
    EXPECT_EQ(textRows("text", file("text.txt")), (std::vector<CellRow> { onetwothree, onetwothree }));

    // The header is skipped even when it holds numbers.
    EXPECT_EQ(csvRows("header", file("header-numbers.csv")),
        (std::vector<CellRow> { cells("10.00", "20.00", "30.00", "0.500000", "0.250000") }));
    // A name is skipped, an empty field does not count, four and seven fields are no point.
    EXPECT_EQ(csvRows("named", file("named.csv")),
        (std::vector<CellRow> { cells("1000.00", "2000.00", "3000.00", "0.500000", "0.250000"),
            cells("1.00", "2.00", "3.00", "4.000000", "5.000000") }));

    // Exactly seven fields, empty ones counted; the texts stay as written.
    const auto advanced = meshpoints::readAdvanced3dFile(file("advanced.csv"));
    // Must stop the test here, because the next check dereferences the optional.
    ASSERT_TRUE(advanced.has_value());
    // The line ";;;;;;" has seven empty fields and so becomes a row of five empty cells, while the
    // lines with six and eight fields are dropped. "abc" stays because this reader does not turn
    // cells into numbers. The last two fields, column and row, are left out of the result.
    EXPECT_EQ(*advanced,
        (std::vector<CellRow> { cells("1.5", "2", "-3.25", "0.5", "abc"), cells("", "", "", "", "") }));
}

TEST_F(MeshPointFiles, HostileFilesEndWithoutCrashOrNonNumbers)
{
    const CellRow onetwothree = cells("1.00", "2.00", "3.00", "0.0", "0.0");
    struct Case
    {
        const char* name;
        std::vector<CellRow> rows;
    };
    // Expected rows per file. In nul.txt the second field of "1 2\0 3" is a 2 with a NUL behind
    // it, which is not a number and becomes 0, while the line keeps its three fields. In
    // latin1.txt the 9 with a stray byte behind it becomes 0 for the same reason.
    const Case texts[] = {
        // A trailing blank before the line end: the "\r" is no field.
        { "crlf.txt",
            { onetwothree, cells("4.00", "5.00", "6.00", "0.0", "0.0"),
                cells("7.00", "8.00", "9.00", "0.0", "0.0") } },
        { "bom.txt", { onetwothree } },
        // A NUL is no part of a number; a line of them is one field.
        { "nul.txt",
            { cells("1.00", "0.00", "3.00", "0.0", "0.0"), cells("4.00", "5.00", "6.00", "0.0", "0.0") } },
        // Latin-1 bytes decode to replacement characters: a name still counts as one field.
        { "latin1.txt", { onetwothree, cells("7.00", "8.00", "0.00", "0.0", "0.0") } },
        { "notnumbers.txt",
            { cells("0.00", "0.00", "0.00", "0.0", "0.0"), cells("0.00", "0.00", "-0.00", "0.0", "0.0") } },
        { "empty.txt", {} },
        { "long.txt", {} },
        { "long-then-point.txt", { onetwothree } },
    };
    for (const Case& c : texts) {
        SCOPED_TRACE(c.name);
        const std::vector<CellRow> rows = textRows(c.name, file(c.name));
        // The sizes must agree before the loop indexes both lists with the same i.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], c.rows[i]) << shown(rows[i]);
    }

    // The data line ends in ";\r". Were the "\r" counted as a sixth field, the leading 1 would be
    // taken for a name and the point would start at 2.
    EXPECT_EQ(csvRows("crlf", file("crlf.csv")),
        (std::vector<CellRow> { cells("1.00", "2.00", "3.00", "0.500000", "0.250000") }));
    EXPECT_EQ(csvRows("latin1", file("latin1.csv")),
        (std::vector<CellRow> { cells("1.00", "2.00", "3.00", "4.000000", "5.000000") }));
    EXPECT_EQ(csvRows("notnumbers", file("notnumbers.csv")),
        (std::vector<CellRow> { cells("0.00", "0.00", "0.00", "0.000000", "0.000000") }));
    // The file is a single line without an end, so the CSV reader finds no data row after it. The
    // result is an empty list and not a failed read.
    EXPECT_TRUE(csvRows("long", file("long.txt")).empty());
    // Skipping a header of 50 MB must leave the reader at the start of the next line, or the point
    // behind it would be lost.
    EXPECT_EQ(csvRows("long header", file("long-header.csv")),
        (std::vector<CellRow> { cells("1.00", "2.00", "3.00", "4.000000", "5.000000") }));
    const auto crlf = meshpoints::readAdvanced3dFile(file("crlf-advanced.csv"));
    ASSERT_TRUE(crlf.has_value());
    // The "\r" sits behind the seventh field, so it changes neither the field count nor the five
    // cells that are kept.
    EXPECT_EQ(*crlf, (std::vector<CellRow> { cells("1", "2", "3", "4", "5") }));

    // A folder, or a file that is not there, cannot be read.
    for (const QString& path : { *folder, file("missing.txt") }) {
        SCOPED_TRACE(path.toStdString());
        // A failed read is an optional without a value. That differs from empty.txt, which reads
        // successfully and gives no points, so callers can tell the two apart.
        EXPECT_FALSE(meshpoints::readTextFile(path).has_value());
        EXPECT_FALSE(meshpoints::readCsvFile(path).has_value());
        EXPECT_FALSE(meshpoints::readAdvanced3dFile(path).has_value());
    }
}

TEST_F(MeshPointFiles, WrittenTableIsReadByCsvReadersAndComesBack)
{
    // The last row holds what would break the format. A ";" inside a cell would shift the cells
    // behind it and a line feed would split the row, so "2;3" and "4\n5" are written as 0, as are
    // empty cells. "6\r" is written as 6. "abc" does no harm to the layout and is written
    // unchanged, although it is no number.
    const std::vector<CellRow> rows { cells("1000.00", "-2000.50", "3000.00", "0.500000", "0.250000"),
        cells("1.5", "abc", "", "0.0", "7"), cells("0.00", "0.00", "0.00", "1.000000", "1.000000"),
        cells("", "2;3", "4\n5", "6\r", "") };
    const QString path = file("written.csv");
    ASSERT_TRUE(meshpoints::writeTable(path, rows));

    QFile written(path);
    // Opened without the Text flag, so that line ends reach the comparison unchanged on every
    // platform.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(),
        QByteArray("x;y;z;u;v;\n1000.00;-2000.50;3000.00;0.500000;0.250000\n1.5;abc;0;0.0;7\n"
                   "0.00;0.00;0.00;1.000000;1.000000\n0;0;0;6;0\n"));
    // The same QFile object is opened again further down, which needs it closed first.
    written.close();

    // Reads the table with Python's csv module as a second opinion on the layout. With newline=''
    // the module sees the line ends as they are in the file.
    const char* const script = R"PY(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';'))))
)PY";
    int exitCode = 0;
    QString errors;
    const QJsonArray read = QJsonDocument::fromJson(
        runPython(QString::fromLatin1(script), { path }, &exitCode, &errors).toUtf8())
                                .array();
    // The exit code is filled in by the call above, so it can be checked only now. A script error
    // is reported here with its text, before the missing rows would be.
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(read.size(), 5);
    // The header line ends in a separator and the data lines do not, hence a sixth, empty cell in
    // the header alone.
    EXPECT_EQ(read[0].toArray(), QJsonArray({ "x", "y", "z", "u", "v", "" }));
    EXPECT_EQ(read[1].toArray(), QJsonArray({ "1000.00", "-2000.50", "3000.00", "0.500000", "0.250000" }));
    EXPECT_EQ(read[2].toArray(), QJsonArray({ "1.5", "abc", "0", "0.0", "7" }));
    EXPECT_EQ(read[3].toArray(), QJsonArray({ "0.00", "0.00", "0.00", "1.000000", "1.000000" }));
    EXPECT_EQ(read[4].toArray(), QJsonArray({ "0", "0", "0", "6", "0" }));

    // Read back as points, every row: the texts' numbers at two and six decimals, the cells that are
    // no numbers (empty ones too) as 0.
    EXPECT_EQ(csvRows("written", path),
        (std::vector<CellRow> { cells("1000.00", "-2000.50", "3000.00", "0.500000", "0.250000"),
            cells("1.50", "0.00", "0.00", "0.000000", "7.000000"),
            cells("0.00", "0.00", "0.00", "1.000000", "1.000000"),
            cells("0.00", "0.00", "0.00", "6.000000", "0.000000") }));
    // Compares numbers instead of shown texts: writing and reading must give the same point as
    // converting the row directly. For the last row this means that pointOf already takes "6\r" as
    // 6 and "2;3" as 0.
    const std::optional<std::vector<meshpoints::TablePoint>> points = meshpoints::readCsvFile(path);
    ASSERT_TRUE(points.has_value());
    ASSERT_EQ(points->size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const meshpoints::TablePoint before = meshpoints::pointOf(rows[i]);
        EXPECT_EQ((*points)[i].position, before.position) << i;
        EXPECT_EQ((*points)[i].uv, before.uv) << i;
    }

    // An empty table is the header alone.
    ASSERT_TRUE(meshpoints::writeTable(path, {}));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The earlier five lines must be gone, which shows that writing replaces the file's content
    // and does not append to it.
    EXPECT_EQ(written.readAll(), QByteArray("x;y;z;u;v;\n"));
    written.close();
    EXPECT_TRUE(csvRows("empty", path).empty());

    // Into a folder that is not there nothing is written, and that is said.
    EXPECT_FALSE(meshpoints::writeTable(file("missing/table.csv"), rows));
    EXPECT_FALSE(QFile::exists(file("missing/table.csv")));
}

TEST_F(MeshPointFiles, AdvancedShapeFileKeepsItsTexts)
{
    const std::vector<Avec3<double>> vertices { { 1.5, 2, -3.25 }, { 1000.125, 0, 7 }, { -0.5, 1e4, 0.0001 },
        { 3, 4, 5 } };
    const std::vector<Avec2<double>> uvs { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    const QString path = file("shape.csv");
    // The last two arguments describe the 2 by 2 grid that the four vertices form.
    ASSERT_TRUE(GenericAdvanced3dExporter::writeShapeCSV(path, vertices, uvs, 2, 2));
    const auto rows = meshpoints::readAdvanced3dFile(path);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4u);

    // The cells are the file's own first five fields of each line.
    QFile shape(path);
    ASSERT_TRUE(shape.open(QIODevice::ReadOnly));
    // The empty piece behind the final line feed is skipped, which leaves the header and four data
    // lines.
    const QStringList lines = QString::fromUtf8(shape.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QStringList fields = lines[int(i) + 1].split(QLatin1Char(';'));
        EXPECT_EQ((*rows)[i], (CellRow { fields[0], fields[1], fields[2], fields[3], fields[4] }));
        const TablePoint p = meshpoints::pointOf((*rows)[i]);
        // The file holds four decimals, so a coordinate is off by at most 0.00005 and the distance
        // by at most about 0.00009, just within the tolerance. The texture coordinates are 0 or 1
        // and survive exactly.
        EXPECT_NEAR((p.position - vertices[i]).length(), 0.0, 1e-4);
        EXPECT_EQ(p.uv, uvs[i]);
    }
    EXPECT_EQ((*rows)[0], cells("1.5000", "2.0000", "-3.2500", "0.0000", "0.0000"));
}

namespace {

// One input of generateWall with its expected result. For status Ok, polyline and u have two
// entries more than points, one for the extension at each end; for other states they are empty and
// are not looked at.
struct WallCase
{
    const char* what;
    std::vector<Avec3<double>> points;
    double overscan, heightMin, heightMax;
    Wall::Status status;
    std::vector<Avec2<double>> polyline; // x, y of every wall column
    // Length along the points up to this column, divided by the total length. The extensions lie
    // below 0 and above 1.
    std::vector<double> u;
    // Total length divided by heightMax - heightMin. It is negative when the heights are swapped:
    // length 500 over height -1000 gives -0.5.
    double aspect;
};

} // namespace

TEST(MeshPoints, WallAlongThePoints)
{
    // Path lengths of the "rise in z" case: the slanted segment is about 1118.03 long, and with
    // the vertical 500 before it the whole path is about 1618.03.
    const double diagonal = std::sqrt(1000.0 * 1000.0 + 500.0 * 500.0);
    const double bent = 500 + diagonal;
    // In the cases below e is overscan times the total length and d is the first or last segment.
    // For "straight", e = 100 and |d| = 1000 give 100² / 1000 = 10. For "equal first points", e =
    // 200 gives 200² / 1000 = 40 at the far end, while the zero-length first segment has no
    // direction and gets no extension. In "extension overflows" e is 2e154, whose square of 4e308
    // exceeds the range of a double.
    const WallCase cases[] = {
        // The end segments are e²/|d| long: 10, not 100.
        { "straight", { { 0, 0, 0 }, { 1000, 0, 0 } }, 0.1, 0, 1000, Wall::Status::Ok,
            { { -10, 0 }, { 0, 0 }, { 1000, 0 }, { 1010, 0 } }, { -0.01, 0, 1, 1.01 }, 1 },
        { "first segment e long", { { 0, 0, 0 }, { 100, 0, 0 }, { 1000, 0, 0 } }, 0.1, 0, 500,
            Wall::Status::Ok,
            { { -100, 0 }, { 0, 0 }, { 100, 0 }, { 1000, 0 }, { 1000 + 100.0 * 100 / 900, 0 } },
            { -0.1, 0, 0.1, 1, 1 + 100.0 * 100 / 900 / 1000 }, 2 },
        { "equal first points", { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 1000, 0 } }, 0.2, -500, 500,
            Wall::Status::Ok, { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 0, 1000 }, { 0, 1040 } },
            { 0, 0, 0, 1, 1.04 }, 1 },
        // Z adds length but no wall position.
        { "rise in z", { { 0, 0, 0 }, { 0, 0, 500 }, { 1000, 0, 0 } }, 0, 0, 1000, Wall::Status::Ok,
            { { 0, 0 }, { 0, 0 }, { 0, 0 }, { 1000, 0 }, { 1000, 0 } }, { 0, 0, 500 / bent, 1, 1 },
            bent / 1000 },
        { "heights turned", { { 0, 0, 0 }, { 300, 400, 0 } }, 0, 1000, 0, Wall::Status::Ok,
            { { 0, 0 }, { 0, 0 }, { 300, 400 }, { 300, 400 } }, { 0, 0, 1, 1 }, -0.5 },
        { "one point", { { 1, 2, 3 } }, 0.1, 0, 1000, Wall::Status::TooFewPoints, {}, {}, 0 },
        { "no point", {}, 0.1, 0, 1000, Wall::Status::TooFewPoints, {}, {}, 0 },
        { "all points equal", { { 5, 5, 5 }, { 5, 5, 5 }, { 5, 5, 5 } }, 0.1, 0, 1000, Wall::Status::NoLength,
            {}, {}, 0 },
        { "length overflows", { { -1e308, 0, 0 }, { 1e308, 0, 0 } }, 0.1, 0, 1000, Wall::Status::NoLength, {},
            {}, 0 },
        // A finite length whose e² overflows: the extension would be infinite, its u no number.
        { "extension overflows", { { 0, 0, 0 }, { 1e154, 0, 0 }, { 2e154, 0, 0 } }, 1.0, 0, 1000,
            Wall::Status::NoLength, {}, {}, 0 },
        { "equal heights", { { 0, 0, 0 }, { 1000, 0, 0 } }, 0.1, 700, 700, Wall::Status::NoHeight, {}, {},
            0 },
        { "height overflows", { { 0, 0, 0 }, { 1000, 0, 0 } }, 0.1, -1e308, 1e308, Wall::Status::NoHeight, {},
            {}, 0 },
        { "height not a number", { { 0, 0, 0 }, { 1000, 0, 0 } }, 0.1, 0, std::nan(""),
            Wall::Status::NoHeight, {}, {}, 0 },
    };
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Wall wall = meshpoints::generateWall(c.points, c.overscan, c.heightMin, c.heightMax);
        EXPECT_EQ(wall.status, c.status);
        if (c.status != Wall::Status::Ok) {
            EXPECT_TRUE(wall.mesh.coords.empty());
            EXPECT_TRUE(wall.mesh.uvs.empty());
            EXPECT_TRUE(wall.mesh.indices.empty());
            // The checks below index polyline and u, which are empty for a failed case.
            continue;
        }
        const size_t m = c.points.size() + 2;
        ASSERT_EQ(c.polyline.size(), m);
        ASSERT_EQ(wall.mesh.coords.size(), 4 * m);
        ASSERT_EQ(wall.mesh.uvs.size(), 4 * m);
        EXPECT_TRUE(wall.mesh.normals.empty());
        EXPECT_NEAR(wall.aspectRatio, c.aspect, 1e-12);
        // Keeps its sign, so with swapped heights the overscan rows still lie beyond the two given
        // heights.
        const double h = c.heightMax - c.heightMin;
        // The four vertex rows from the heightMax side to the heightMin side, with the overscan
        // rows outermost. Heights 0 and 1000 with overscan 0.1 give 1100, 1000, 0 and -100.
        const double z[4]
            = { c.heightMax + c.overscan * h, c.heightMax, c.heightMin, c.heightMin - c.overscan * h };
        // v runs against z: it is 0 at heightMax and 1 at heightMin, so the picture's first line
        // is at heightMax.
        const double v[4] = { -c.overscan, 0, 1, 1 + c.overscan };
        for (size_t r = 0; r < 4; ++r)
            for (size_t k = 0; k < m; ++k) {
                // Puts row and column into one number: 203 is row 2, column 3. It stays
                // unambiguous because no case has a hundred columns.
                SCOPED_TRACE(r * 100 + k);
                // Vertices are stored row by row, so column k of row r is at r * m + k. The index
                // checks below rely on the same order.
                const Avec3<double>& p = wall.mesh.coords[r * m + k];
                EXPECT_NEAR(p.x, c.polyline[k].x, 1e-9);
                EXPECT_NEAR(p.y, c.polyline[k].y, 1e-9);
                EXPECT_EQ(p.z, z[r]);
                EXPECT_NEAR(wall.mesh.uvs[r * m + k].x, c.u[k], 1e-12);
                EXPECT_EQ(wall.mesh.uvs[r * m + k].y, v[r]);
            }
        // Three strips between the four rows, m - 1 cells in each, two triangles per cell: with m
        // = 4 that is 3 * 3 * 6 = 54 indices.
        ASSERT_EQ(wall.mesh.indices.size(), 18 * (m - 1));
        EXPECT_TRUE(wall.mesh.isConsistent(true));
        const long n = long(m);
        EXPECT_EQ(std::vector<long>(wall.mesh.indices.begin(), wall.mesh.indices.begin() + 6),
            (std::vector<long> { 0, 1, n, 1, n + 1, n }));
        // The last triangle touches the last vertex. With n = 4 it is 11, 15, 14.
        EXPECT_EQ(std::vector<long>(wall.mesh.indices.end() - 3, wall.mesh.indices.end()),
            (std::vector<long> { 2 * n + n - 1, 3 * n + n - 1, 3 * n + n - 2 }));
        // The same input gives the same wall again.
        const Wall again = meshpoints::generateWall(c.points, c.overscan, c.heightMin, c.heightMax);
        EXPECT_EQ(again.mesh.coords, wall.mesh.coords);
        EXPECT_EQ(again.mesh.indices, wall.mesh.indices);
    }

    // The first case exactly: both ends 10 out, 16 vertices, 54 indices.
    const Wall wall = meshpoints::generateWall({ { 0, 0, 0 }, { 1000, 0, 0 } }, 0.1, 0, 1000);
    EXPECT_EQ(wall.mesh.coords.front(), Avec3<double>(-10, 0, 1100));
    EXPECT_EQ(wall.mesh.coords.back(), Avec3<double>(1010, 0, -100));
    EXPECT_EQ(wall.mesh.coords.size(), 16u);
    EXPECT_EQ(wall.mesh.indices.size(), 54u);
    EXPECT_EQ(QString::number(wall.aspectRatio), QStringLiteral("1"));
}

// A cell with first vertex i gives the triangles (i, i + 1, i + columns) and (i + 1, i + columns +
// 1, i + columns), both with the same winding. The 3 by 2 grid shows that the first argument is
// the number of columns, since the row below starts at index 3. 10 by 10 vertices make 81 cells
// and so 486 indices.
TEST(MeshPoints, GridIndicesTwoTrianglesPerCell)
{
    EXPECT_EQ(meshpoints::gridIndices(2, 2), (std::vector<unsigned> { 0, 1, 2, 1, 3, 2 }));
    const std::vector<unsigned> ten = meshpoints::gridIndices(10, 10);
    ASSERT_EQ(ten.size(), 486u);
    EXPECT_EQ(
        std::vector<unsigned>(ten.end() - 6, ten.end()), (std::vector<unsigned> { 88, 89, 98, 89, 99, 98 }));
    const std::vector<unsigned> wide = meshpoints::gridIndices(3, 2);
    EXPECT_EQ(wide, (std::vector<unsigned> { 0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4 }));
    // A single row or column encloses no cell, so the result is empty instead of an error.
    EXPECT_TRUE(meshpoints::gridIndices(1, 10).empty());
    EXPECT_TRUE(meshpoints::gridIndices(10, 1).empty());
    EXPECT_TRUE(meshpoints::gridIndices(0, 0).empty());
}

namespace {

// Samples of a quarter cylinder about z (metres): u runs along the arc, v up the height.
struct Patch
{
    // Runs parallel to uvs: the entries at the same index belong together.
    std::vector<Avec3<double>> points;
    std::vector<Avec2<double>> uvs;
};

constexpr double kRadius = 5.0;

// Fills the patch row by row with u changing fastest, the order in which the preview grid is
// returned. Needs at least two columns and two rows, as it divides by one less than each. For 7 by
// 5, u steps by 1/6 and v by 1/4, and index 6 is (0, 5, 0), the end of the arc at the bottom.
Patch cylinderPatch(int columns, int rows)
{
    Patch patch;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const double u = double(j) / (columns - 1), v = double(i) / (rows - 1);
            const double angle = u * math::kPi / 2;
            patch.uvs.emplace_back(u, v);
            patch.points.emplace_back(kRadius * std::cos(angle), kRadius * std::sin(angle), 3.0 * v);
        }
    return patch;
}

} // namespace

TEST(MeshPoints, PreviewFollowsACylinderPatch)
{
    const Patch patch = cylinderPatch(7, 5);
    const meshpoints::PreviewSettings settings; // 10 x 10, polynomial of degree 5, (0, 0) to (1, 1)
    const std::vector<Avec3<double>> grid = meshpoints::previewGrid(patch.points, patch.uvs, settings);
    ASSERT_EQ(grid.size(), 100u);
    // Measures the distance from the z axis, which shows that a vertex lies on the cylinder but
    // not where. The position is covered by the two corner checks at the end.
    for (size_t i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(std::hypot(grid[i].x, grid[i].y), kRadius, 1e-4) << i;

    // The same sampling as the plain full mesh, whose uvs step by a ninth.
    std::vector<Avec3<double>> points = patch.points, vertices;
    std::vector<Avec2<double>> uvs = patch.uvs, sampled;
    math::PolynomInterpolationBuilder builder(5);
    ResampleMeshModifier::generateFullMesh(
        10, 10, points, uvs, vertices, sampled, &builder, Avec2<double>(0, 0), Avec2<double>(1, 1));
    // Compared without a tolerance, so previewGrid has to do the same arithmetic as this direct
    // call. A different order of the sums could already fail here.
    EXPECT_EQ(vertices, grid);
    ASSERT_EQ(sampled.size(), 100u);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
            EXPECT_NEAR(sampled[size_t(r * 10 + c)].x, c / 9.0, 1e-15);
            EXPECT_NEAR(sampled[size_t(r * 10 + c)].y, r / 9.0, 1e-15);
        }
    // Grid vertex 9 is the end of the arc at the bottom.
    EXPECT_NEAR((grid[9] - Avec3<double>(0, kRadius, 0)).length(), 0.0, 1e-4);
    EXPECT_NEAR((grid[99] - Avec3<double>(0, kRadius, 3)).length(), 0.0, 1e-4);
}

// With 7 columns and 5 rows the grid's texture coordinates fall on those of the samples. The
// spline passes through its samples, so grid[i] can be compared with points[i] at a much tighter
// tolerance than the polynomial gets.
TEST(MeshPoints, SplinePreviewOverTheTablesLatticeHitsEveryPoint)
{
    const Patch patch = cylinderPatch(7, 5);
    meshpoints::PreviewSettings settings;
    settings.type = 1;
    settings.columns = 7;
    settings.rows = 5;
    const std::vector<Avec3<double>> grid = meshpoints::previewGrid(patch.points, patch.uvs, settings);
    ASSERT_EQ(grid.size(), patch.points.size());
    for (size_t i = 0; i < grid.size(); ++i)
        EXPECT_NEAR((grid[i] - patch.points[i]).length(), 0.0, 1e-6) << i;
}

TEST(MeshPoints, NoPreviewWithoutAGrid)
{
    const Patch patch = cylinderPatch(7, 5);
    Patch two = patch;
    two.points.resize(2);
    two.uvs.resize(2);
    // 35 different texture coordinates on one line, u from 0 to 0.68 at v = 0.5. They span no
    // area, so no surface can be fitted over them.
    Patch collinear = patch;
    for (size_t i = 0; i < collinear.uvs.size(); ++i)
        collinear.uvs[i] = Avec2<double>(0.02 * double(i), 0.5);
    // The polynomial's sums overflow although its fit counts as valid: the grid would be no numbers.
    Patch huge = patch;
    // The coordinates reach 5e307 and are still finite; it takes sums over several of them to
    // leave the range of a double.
    for (Avec3<double>& p : huge.points)
        p = p * 1e307;
    struct Case
    {
        const char* what;
        // Points at one of the patches above, which outlive the loop.
        const Patch* patch;
        int type, columns;
    };
    const Case cases[] = {
        { "two points, polynomial", &two, 0, 10 },
        { "two points, spline", &two, 1, 10 },
        { "collinear uvs, spline", &collinear, 1, 10 },
        { "combined type", &patch, 2, 10 },
        { "unknown type", &patch, 7, 10 },
        { "one column", &patch, 0, 1 },
        { "overflowing fit", &huge, 0, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        meshpoints::PreviewSettings settings;
        settings.type = c.type;
        settings.columns = c.columns;
        MessageCatcher catcher;
        EXPECT_TRUE(meshpoints::previewGrid(c.patch->points, c.patch->uvs, settings).empty());
    }
}

TEST(MeshPoints, PreviewOnAWorkerThreadIsThePreviewHere)
{
    // The dialog fits on a worker: the function must own everything it uses.
    const Patch patch = cylinderPatch(7, 5);
    for (int type : { 0, 1 }) {
        SCOPED_TRACE(type);
        meshpoints::PreviewSettings settings;
        settings.type = type;
        MessageCatcher catcher;
        const std::vector<Avec3<double>> here = meshpoints::previewGrid(patch.points, patch.uvs, settings);
        // The async policy forces another thread; the default policy may run the call in get() on
        // this one and test nothing. The patch can be captured by reference because the future's
        // destructor waits for the worker, even if the size check below returns early.
        std::future<std::vector<Avec3<double>>> there = std::async(std::launch::async,
            [&patch, settings] { return meshpoints::previewGrid(patch.points, patch.uvs, settings); });
        ASSERT_EQ(here.size(), 100u);
        EXPECT_EQ(there.get(), here);
        // Neither run may emit a message. A fit that warns would do so from the worker thread as
        // well.
        EXPECT_TRUE(catcher.messages().isEmpty()) << catcher.messages().join('\n').toStdString();
    }
}

// A hundred thousand rows of each reader, with a header, "\r\n" ends on some lines and one line
// beyond the line limit: every row read as written, the long line skipped.
TEST(MeshPoints, ManyLinesAreReadRowByRow)
{
    constexpr int kRows = 100000;
    QByteArray text("x;y;z;u;v\n"), blanks, advanced("x;y;z;u;v;column;row\n");
    std::vector<TablePoint> expected;
    std::vector<Avec3<double>> expectedText;
    // Row 3, for example, becomes "3;-3;3.25;0.5;0.75" with "\r\n", "P3 3  -3 1" and
    // "3;3;3;0;1;3;0". The fractions are exact in binary, which allows comparison without a
    // tolerance later.
    for (int i = 0; i < kRows; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray end = i % 3 == 0 ? "\r\n" : "\n";
        text += n + ";-" + n + ";" + n + ".25;0.5;0.75" + end;
        blanks += "P" + n + " " + n + "  -" + n + " 1" + end;
        advanced += n + ";" + n + ";" + n + ";0;1;" + n + ";0" + end;
        expected.push_back({ Avec3<double>(i, -i, i + 0.25), Avec2<double>(0.5, 0.75) });
        expectedText.emplace_back(i, -i, 1);
        // A line of 3 MiB with no separator follows row 50000. The reader has to find its end and
        // carry on with row 50001, so rows on both sides are checked.
        if (i == kRows / 2) {
            const QByteArray longLine = QByteArray(3 << 20, '7') + "\n";
            text += longLine;
            blanks += longLine;
            advanced += longLine;
        }
    }
    QBuffer device;
    device.setData(text);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    const std::vector<TablePoint> points = meshpoints::readCsv(device);
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // ASSERT stops at the first wrong row; EXPECT could print a message for each of the
        // hundred thousand.
        ASSERT_EQ(points[i].position, expected[i].position) << i;
        ASSERT_EQ(points[i].uv, expected[i].uv) << i;
    }
    // QBuffer ignores setData while it is open, so it is closed before the next content is set.
    // Opening it again also starts reading at the beginning.
    device.close();
    device.setData(blanks);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(meshpoints::readText(device), expectedText);
    device.close();
    device.setData(advanced);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    const std::vector<CellRow> rows = meshpoints::readAdvanced3d(device);
    ASSERT_EQ(rows.size(), size_t(kRows));
    for (int i = 0; i < kRows; ++i) {
        const QString n = QString::number(i);
        ASSERT_EQ(rows[size_t(i)], (CellRow { n, n, n, QStringLiteral("0"), QStringLiteral("1") })) << i;
    }
}

// Cancel in the dialog sets what the fit asks: a spline preview then stops without a grid.
TEST(MeshPoints, ACancelledPreviewGivesNoGrid)
{
    const Patch patch = cylinderPatch(30, 20);
    meshpoints::PreviewSettings settings;
    settings.type = 1;
    // Both values are atomic, so the callback can be called from any thread without a data race.
    std::atomic<bool> cancelled { true };
    std::atomic<int> asked { 0 };
    EXPECT_TRUE(meshpoints::previewGrid(patch.points, patch.uvs, settings, [&] {
        ++asked;
        return cancelled.load();
    }).empty());
    // An empty grid alone could also come from a failed fit. That the callback was asked, and that
    // the same input gives all 100 vertices once it returns false, ties the empty result to the
    // cancelling.
    EXPECT_GT(asked.load(), 0);
    cancelled = false;
    EXPECT_EQ(meshpoints::previewGrid(patch.points, patch.uvs, settings, [&] { return cancelled.load(); }).size(),
        100u);
}
