/*
 * Checks the posfinder functions that write result files, read marker files and merge new
 * detections into a map of markers keyed by code. The map cases build their input by hand, call
 * one function and compare the changed map or the returned codes. The file cases work in a
 * QTemporaryDir of their own, which is removed with its contents when the test ends. Result files
 * are judged by a Python script that parses them on its own terms, so the writer is not checked
 * against its own formatting.
 */
#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"
#include "tests/common/TestUtil.h"
#include "ui/recognition/PosFinderFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// NaN stands for a position that was not measured. It is unequal even to itself, so the checks use
// std::isnan, or the script's isnan, instead of EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the measured (mx, my) and the image position (ix, iy) but not x, y or the extent, which
// keep the defaults of Marker.
Marker marker(int code, bool marked, double mx, double my, double ix, double iy, int type = 1)
{
    Marker m;
    m.code = code;
    m.flag = marked;
    m.type = type;
    m.mx = mx;
    m.my = my;
    m.imageX = ix;
    m.imageY = iy;
    return m;
}

bool writeText(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates an existing file, so one path can serve many cases. The file is closed
    // when the function returns, before the code under test opens it.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Python reads both files line by line with the layout's exact separators and compares every number
// with its own %g of the value the test passes on, "nan" for a missing one.
const char* const kCheckResultFile = R"py(
import math, re, sys
path, expected = sys.argv[1], sys.argv[2:]
lines = open(path, encoding='ascii').read().split('\n')
assert lines[-1] == '', 'no line end at the end'
lines = lines[:-1]
assert len(lines) * 3 == len(expected), (lines, expected)
for i, line in enumerate(lines):
    m = re.fullmatch(r'(-?\d+)  (\S+)   (\S+)', line)
    assert m, line
    code, x, y = expected[3 * i:3 * i + 3]
    assert m.group(1) == code, (line, code)
    for text, value in ((m.group(2), x), (m.group(3), y)):
        v = float(value)
        if math.isnan(v):
            assert text == 'nan', (line, text)
        else:
            assert text == '%g' % v, (line, text, '%g' % v)
            assert float(text) == float('%g' % v)
print('ok')
)py";

TEST(PosFinderFiles, ResultFilesHoldTheMarkedMarkersAsPythonReadsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::map<int, Marker> markers;
    markers[12] = marker(12, true, 1234.56789, 0.000123456, -1.25, 1e-7);
    markers[3] = marker(3, true, 1e6, 250.5, 3.14159265, -2718281.8, 5);
    markers[7] = marker(7, false, 10, 20, 30, 40);
    // The negated NaN is there because printf-style output may show its sign as "-nan", while the
    // script accepts only "nan".
    markers[20] = marker(20, true, kNaN, 5, kNaN, -kNaN, 0);
    posfinder::writeResultFiles(dir.path(), 4, markers);

    // The .txt file holds mx and my, the .imi file holds imageX and imageY. The 4 passed to
    // writeResultFiles is the number in both names.
    const struct
    {
        const char* file;
        QStringList expected;
    } cases[] = {
        { "pos_4.txt", { "3", "1e6", "250.5", "12", "1234.56789", "0.000123456", "20", "nan", "5" } },
        { "pos_4.imi", { "3", "3.14159265", "-2718281.8", "12", "-1.25", "1e-7", "20", "nan", "nan" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int code = 0;
        QString errors;
        // The path becomes argv[1] and the values follow in groups of code, x, y. A failed assert
        // ends Python with a non-zero code and puts the offending line into errors.
        const QString out = runPython(QString::fromLatin1(kCheckResultFile),
            QStringList { QDir(dir.path()).filePath(QLatin1String(c.file)) } + c.expected, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_EQ(out.trimmed(), QStringLiteral("ok"));
    }
}

TEST(PosFinderFiles, NothingMarkedWritesTwoEmptyFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Only the .txt file exists beforehand, with old content. So the test covers both emptying an
    // existing file and creating a missing one when there is no row to write.
    const QString txt = QDir(dir.path()).filePath(QStringLiteral("pos_0.txt"));
    ASSERT_TRUE(writeText(txt, "old content\n"));
    std::map<int, Marker> markers { { 1, marker(1, false, 1, 2, 3, 4) } };
    posfinder::writeResultFiles(dir.path(), 0, markers);
    for (const char* name : { "pos_0.txt", "pos_0.imi" }) {
        QFile file(QDir(dir.path()).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.exists()) << name;
        EXPECT_EQ(file.size(), 0) << name;
    }
}

// All cases overwrite the same markers.xml. They show that a missing code reads as -1 and a
// missing centre as 0, 0, whereas a centre with a single number drops the whole object. Root names
// are compared with case, and a document with entity declarations is refused as a whole.
TEST(PosFinderFiles, MarkerFileCases)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        // The expected return value tells a readable file from an unreadable one, not whether
        // objects were found: an empty alg_data root gives true with an empty list.
        bool read;
        std::vector<posfinder::MarkerFileObject> objects;
    };
    const Case cases[] = {
        { "two objects, other elements ignored",
            "<?xml version=\"1.0\"?><alg_data><version>3</version><Objects-2d>"
            "<object-2d><center>10.5 20.25</center><code>12</code><extra>1</extra></object-2d>"
            "<object-2d><code>7</code><center>\n 1e3\t-4 </center></object-2d>"
            "</Objects-2d></alg_data>",
            true, { { 12, 10.5, 20.25 }, { 7, 1000, -4 } } },
        { "missing code and centre", "<alg_data><Objects-2d><object-2d/></Objects-2d></alg_data>", true,
            { { -1, 0, 0 } } },
        { "a centre with one number is skipped",
            "<alg_data><Objects-2d><object-2d><center>5</center><code>3</code></object-2d>"
            "<object-2d><center>1 2</center><code>4</code></object-2d></Objects-2d></alg_data>",
            true, { { 4, 1, 2 } } },
        { "no objects", "<alg_data/>", true, {} },
        { "root of another case",
            "<ALG_DATA><Objects-2d><object-2d><center>1 2</center><code>4</code></object-2d></Objects-2d>"
            "</ALG_DATA>",
            false, {} },
        { "another root", "<pos_param><Objects-2d/></pos_param>", false, {} },
        { "not XML", "center 1 2", false, {} },
        { "empty", "", false, {} },
        { "entity declarations",
            "<!DOCTYPE alg_data [<!ENTITY a \"1 2\">]><alg_data><Objects-2d><object-2d><center>&a;</center>"
            "<code>4</code></object-2d></Objects-2d></alg_data>",
            false, {} },
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("markers.xml"));
        ASSERT_TRUE(writeText(path, c.content));
        // The stale object 99 must be gone after each call, also after a failed one, where the
        // expected list is empty.
        std::vector<posfinder::MarkerFileObject> objects { { 99, 9, 9 } };
        EXPECT_EQ(posfinder::readMarkerFile(path, objects), c.read);
        // Has to stop the test on a mismatch, since the loop indexes c.objects by the size of the
        // list that was read.
        ASSERT_EQ(objects.size(), c.objects.size());
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i].code, c.objects[i].code);
            EXPECT_DOUBLE_EQ(objects[i].x, c.objects[i].x);
            EXPECT_DOUBLE_EQ(objects[i].y, c.objects[i].y);
        }
    }
    std::vector<posfinder::MarkerFileObject> objects;
    EXPECT_FALSE(
        posfinder::readMarkerFile(QDir(dir.path()).filePath(QStringLiteral("missing.xml")), objects));
}

// A coded LED whose measured position equals its placed one. The image position 0.5 differs from
// the values found() uses, so a check can tell which of the two a marker ended up with.
Marker led(int code, bool marked, int x, int y, int extent)
{
    Marker m;
    m.code = code;
    m.type = 5;
    m.flag = marked;
    m.x = x;
    m.y = y;
    m.sx = m.sy = extent;
    m.mx = x;
    m.my = y;
    m.imageX = 0.5;
    m.imageY = 0.5;
    return m;
}

// A detection as a search returns it: x and y are the measured position truncated to whole pixels,
// so 400.5 gives 400, and the extent is 50. The flag is not set here, so marking is left to the
// function that takes the detection over.
Marker found(int code, double mx, double my)
{
    Marker m;
    m.code = code;
    m.type = 5;
    m.x = int(mx);
    m.y = int(my);
    m.sx = m.sy = 50;
    m.mx = mx;
    m.my = my;
    m.imageX = 0.25;
    m.imageY = -0.25;
    return m;
}

TEST(PosFinderFiles, FoundLedsMarkOnlyUnmarkedKnownMarkers)
{
    std::map<int, Marker> markers { { 1, led(1, false, -1, -1, 0) }, { 2, led(2, true, 100, 100, 20) } };
    // Only the code is set, so the detection has to supply the type as well as the position.
    markers[3] = Marker();
    markers[3].code = 3;
    const std::map<int, Marker> detections { { 1, found(1, 400.5, 300.25) }, { 2, found(2, 10, 10) },
        { 3, found(3, 50.5, 60.5) }, { 9, found(9, 1, 1) } };
    EXPECT_EQ(posfinder::takeFoundLeds(markers, detections), (std::vector<int> { 1, 3 }));
    EXPECT_TRUE(markers[1].flag);
    EXPECT_EQ(markers[1].x, 400);
    EXPECT_EQ(markers[1].sx, 50);
    EXPECT_EQ(markers[1].mx, 400.5);
    EXPECT_EQ(markers[1].my, 300.25);
    EXPECT_EQ(markers[3].type, 5);
    // A marked one keeps where it was; an id without marker does not join.
    EXPECT_EQ(markers[2].mx, 100);
    EXPECT_EQ(markers.count(9), 0u);
}

// With an extent of 20 the limit is 10 pixels in x and in y, and the new position is truncated
// before it is compared. So 109.9 becomes 109, which is 9 away and kept, while 110 is 10 away and
// refused. A refused LED stays marked but its measured and image positions become NaN.
TEST(PosFinderFiles, MarkedLedsDetectedAgainWithinHalfTheirExtent)
{
    struct Case
    {
        const char* name;
        double mx, my; // the new detection of a marker at (100, 200) with extent 20
        bool kept;
    };
    const Case cases[] = {
        { "inside", 105.5, 195.5, true },
        { "truncated to 9", 109.9, 200, true },
        { "10 is not below 10", 110, 200, false },
        { "outside in y", 100, 211, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, Marker> markers { { 4, led(4, true, 100, 200, 20) }, { 5, led(5, false, 0, 0, 20) } };
        // Marker 6 is marked and its detection at 51, 51 is well within the limit. Its type 1 is
        // the only thing that keeps it from being updated.
        markers[6] = led(6, true, 50, 50, 20);
        markers[6].type = 1;
        const std::map<int, Marker> detections { { 4, found(4, c.mx, c.my) }, { 5, found(5, 1, 1) },
            { 6, found(6, 51, 51) } };
        const std::vector<int> moved = posfinder::redetectMarkedLeds(markers, detections);
        EXPECT_EQ(moved, c.kept ? std::vector<int> { 4 } : std::vector<int> {});
        if (c.kept) {
            EXPECT_EQ(markers[4].mx, c.mx);
            EXPECT_EQ(markers[4].my, c.my);
        } else {
            EXPECT_TRUE(std::isnan(markers[4].mx));
            EXPECT_TRUE(std::isnan(markers[4].imageY));
        }
        EXPECT_TRUE(markers[4].flag);
        // Unmarked LEDs and other kinds are left alone.
        EXPECT_EQ(markers[5].mx, 0);
        EXPECT_EQ(markers[6].mx, 50);
    }
}

// The control points decide which codes may join. Code 4 has a point but no marker yet and is
// added, while 8 has no point and is dropped. With 1 replaced and the unmarked 3 filled in, three
// are taken, which is the count returned.
TEST(PosFinderFiles, LaserMarkersJoinByControlPoint)
{
    std::map<int, TcontrolPoint> points;
    for (int code : { 1, 2, 3, 4 })
        points[code].code = code;
    std::map<int, Marker> markers;
    markers[1] = led(1, true, 10, 10, 20);
    markers[1].type = 1; // a hotspot is always replaced
    markers[2] = led(2, true, 10, 10, 20);
    markers[2].type = 2; // a marked ellipse stays
    markers[3] = led(3, false, 10, 10, 20);
    std::map<int, Marker> detections { { 1, found(1, 1, 1) }, { 2, found(2, 2, 2) }, { 3, found(3, 3, 3) },
        { 4, found(4, 4, 4) }, { 8, found(8, 8, 8) } };
    EXPECT_EQ(posfinder::takeLaserMarkers(markers, detections, points, "7031"), 3);
    for (int code : { 1, 3, 4 }) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(markers[code].flag);
        EXPECT_EQ(markers[code].mx, code);
        EXPECT_EQ(markers[code].imageX, 0.25);
        EXPECT_EQ(markers[code].camera_id, "7031");
    }
    EXPECT_EQ(markers[2].mx, 10);
    EXPECT_EQ(markers.count(8), 0u);
}

// The unmarked 2 is left out. What remains is a copy: clearing the measured position of the
// hotspot 3 there must not touch the 30 in the source map.
TEST(PosFinderFiles, SearchSetClearsWhatTheSearchMeasuresAgain)
{
    std::map<int, Marker> markers { { 1, led(1, true, 10, 10, 20) }, { 2, led(2, false, 10, 10, 20) } };
    markers[3] = led(3, true, 30, 30, 20);
    markers[3].type = 1;
    const std::map<int, Marker> search = posfinder::searchSet(markers);
    ASSERT_EQ(search.size(), 2u);
    EXPECT_EQ(search.at(1).mx, 10); // LEDs keep what their own search measured
    EXPECT_TRUE(std::isnan(search.at(1).imageX));
    EXPECT_TRUE(std::isnan(search.at(3).mx));
    EXPECT_EQ(markers.at(3).mx, 30);
}

// Phi stays within -90 to 90 degrees: the point -1000, 1000 gives -45, not 135. Theta is the angle
// above the x-y plane, so a z of 1000 over a horizontal distance of 1414.2 gives 35.264. With x at
// 0 the sign of y picks 90 or -90.
TEST(PosFinderFiles, PolarValuesOfControlPoints)
{
    struct Case
    {
        double x, y, z;
        double phi, theta, r;
    };
    const Case cases[] = {
        { 1000, 1000, 0, 45, 0, std::sqrt(2.0) * 1000 },
        { -1000, 1000, 1000, -45, 35.26438968, std::sqrt(3.0) * 1000 },
        { 0, 500, 0, 90, 0, 500 },
        { 0, -500, 500, -90, 45, std::sqrt(2.0) * 500 },
    };
    for (const Case& c : cases) {
        TcontrolPoint p;
        p.x = c.x;
        p.y = c.y;
        p.z = c.z;
        const posfinder::Spherical s = posfinder::spherical(p);
        EXPECT_NEAR(s.phi, c.phi, 1e-6) << c.x << " " << c.y;
        EXPECT_NEAR(s.theta, c.theta, 1e-6) << c.x << " " << c.y;
        EXPECT_NEAR(s.r, c.r, 1e-6) << c.x << " " << c.y;
    }
    TcontrolPoint origin;
    // Only z is set here. Phi has no defined value for such a point, and code that shows it must
    // be ready for NaN.
    origin.z = 10;
    EXPECT_TRUE(std::isnan(posfinder::spherical(origin).phi));
}

TEST(PosFinderFiles, ListTextsShowNamesAsUtf8)
{
    std::map<int, Marker> markers;
    markers[12].name = "P12";
    markers[12].flag = true;
    markers[13].flag = false;
    markers[14].name = "S\xc3\xa4ule";
    markers[14].flag = true;
    // Marker 13 has no name and 15 has no entry in the map at all; both read as the code followed
    // by a tab. A name is put in front with one space, and the mark takes the place of the tab.
    EXPECT_EQ(posfinder::listTexts({ "12", "13", "14", "15" }, markers),
        (QStringList { QStringLiteral("P12 12 (marked)"), QStringLiteral("13\t"),
            QString::fromUtf8("S\xc3\xa4ule 14 (marked)"), QStringLiteral("15\t") }));
    EXPECT_EQ(posfinder::nameBytes(QString::fromUtf8("S\xc3\xa4ule")), "S\xc3\xa4ule");
}

} // namespace

// Many objects, some of them skipped and others between them, all read in file order.
TEST(PosFinderFiles, MarkerFileWithManyObjects)
{
    // The single-number centres at i = 7, 1007 and so on up to 15007 make 16 skipped objects,
    // which leaves 15984 to be read.
    constexpr int kObjects = 16000;
    QByteArray content("<alg_data><Objects-2d>");
    std::vector<posfinder::MarkerFileObject> expected;
    for (int i = 0; i < kObjects; ++i) {
        if (i % 100 == 0)
            content += "<note>between</note>";
        if (i % 1000 == 7) {
            content += "<object-2d><center>" + QByteArray::number(i) + "</center></object-2d>";
            continue;
        }
        // Object 12, for example, gets the centre "12.5 -12". Halves and whole numbers of this
        // size are exact in a double, so the loop below can compare without a tolerance.
        content += "<object-2d><code>" + QByteArray::number(i) + "</code><center>" + QByteArray::number(i)
            + ".5 " + QByteArray::number(-i) + "</center></object-2d>";
        expected.push_back({ i, i + 0.5, double(-i) });
    }
    content += "</Objects-2d></alg_data>";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("markers.xml"));
    ASSERT_TRUE(writeText(path, content));
    std::vector<posfinder::MarkerFileObject> objects;
    ASSERT_TRUE(posfinder::readMarkerFile(path, objects));
    ASSERT_EQ(objects.size(), expected.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        // ASSERT ends the test at the first difference, as one lost object would shift and fail
        // all that follow.
        ASSERT_EQ(objects[i].code, expected[i].code) << i;
        ASSERT_EQ(objects[i].x, expected[i].x) << i;
        ASSERT_EQ(objects[i].y, expected[i].y) << i;
    }
}
