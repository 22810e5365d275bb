// Cutting files that are not what the exporter writes: other line ends, a byte-order mark, numbers a
// C reader takes for infinite or undefined, stray NUL bytes and huge lines.
#include "core/project/SorelProject.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

#include <clocale>
#include <cmath>
#include <string>

using amath::Avec2;

namespace {

// The checks look at the first seven columns; the corner columns after them may be missing from a
// row or hold nan without the file being refused.
const QByteArray kHeader("posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y");

// A frame unlike anything the files hold, so a refused file shows in every field.
CuttingData marked()
{
    // autoGenerate is left at its initial value, true, because a successful read turns it off and
    // a refused one must not.
    CuttingData frame;
    frame.transform.setPos(1, 2);
    frame.transform.setPivot(3, 4);
    frame.transform.setScale(2, 5);
    frame.transform.setRot(7);
    frame.width = 0.5f;
    frame.height = 0.25f;
    return frame;
}

void expectUnchanged(const CuttingData& frame, const char* name)
{
    // Exact comparison is right here because the values were set directly and no arithmetic has
    // touched them.
    EXPECT_EQ(frame.transform.getPos(), Avec2<double>(1, 2)) << name;
    EXPECT_EQ(frame.transform.getPivot(), Avec2<double>(3, 4)) << name;
    EXPECT_EQ(frame.transform.getScale(), Avec2<double>(2, 5)) << name;
    EXPECT_EQ(frame.transform.getRot(), 7.0) << name;
    EXPECT_EQ(frame.width, 0.5f) << name;
    EXPECT_EQ(frame.height, 0.25f) << name;
    EXPECT_TRUE(frame.autoGenerate) << name;
}

class CuttingCsv : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // Each call overwrites the same file, so a test can write only one case at a time and must
    // read it before writing the next.
    QString write(const QByteArray& bytes)
    {
        const QString path = QDir(folder).filePath(QStringLiteral("cutting_0.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    QString folder;
};

} // namespace

TEST_F(CuttingCsv, OtherLineEndsAndAByteOrderMarkRead)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The rotation is negative and the two extents differ, so a lost sign or swapped columns would
    // show.
    const QByteArray row("0.2500;0.7500;-90.0000;0.4000;0.3000;0.2000;0.1500;0;0;1;0;1;1;0;1;0;0");
    const Case cases[] = {
        { "line feeds", kHeader + "\n" + row },
        { "carriage return and line feed", kHeader + "\r\n" + row + "\r\n" },
        { "a byte-order mark", "\xEF\xBB\xBF" + kHeader + "\n" + row },
        { "both", "\xEF\xBB\xBF" + kHeader + "\r\n" + row + "\r\n" },
    };
    for (const Case& c : cases) {
        CuttingData frame = marked();
        ASSERT_TRUE(frame.readFromCSV(write(c.bytes))) << c.name;
        EXPECT_EQ(frame.transform.getPos(), Avec2<double>(0.25, 0.75)) << c.name;
        EXPECT_EQ(frame.transform.getRot(), -90.0) << c.name;
        EXPECT_EQ(frame.width, 0.4f) << c.name;
        EXPECT_EQ(frame.height, 0.3f) << c.name;
        // The expected pivot is half the extents in single precision. 0.4f / 2 widened to double
        // is not equal to the double 0.2, so an exact comparison has to use the same arithmetic.
        EXPECT_EQ(frame.transform.getPivot(), Avec2<double>(0.4f / 2.0f, 0.3f / 2.0f)) << c.name;
        EXPECT_FALSE(frame.autoGenerate) << c.name;
    }
}

// One bad number among the first seven fields refuses the whole file, and the frame must then keep
// all its earlier values, including fields that stood before the bad one in the row.
TEST_F(CuttingCsv, NumbersThatAreNotFiniteRefuseTheFile)
{
    struct Case
    {
        const char* name;
        QByteArray row;
        bool read;
    };
    // Overflow and underflow are treated differently: 1e999 is refused, while 1e-999 becomes zero
    // and is accepted. 1e39 fits a double but not the float that holds the width, whose largest
    // value is about 3.4e38, so it is refused as well.
    const Case cases[] = {
        { "nan position", "nan;0.5;0;0.4;0.3;0.2;0.15", false },
        { "NAN with a payload", "0.5;NAN(1);0;0.4;0.3;0.2;0.15", false },
        { "inf rotation", "0.5;0.5;inf;0.4;0.3;0.2;0.15", false },
        { "negative infinity width", "0.5;0.5;0;-Infinity;0.3;0.2;0.15", false },
        { "overflowing height", "0.5;0.5;0;0.4;1e999;0.2;0.15", false },
        { "overflowing position", "-1e999;0.5;0;0.4;0.3;0.2;0.15", false },
        { "a width beyond single precision", "0.5;0.5;0;1e39;0.3;0.2;0.15", false },
        { "nan pivot", "0.5;0.5;0;0.4;0.3;nan;0.15", false },
        { "a hexadecimal number", "0x1p-1;0.5;0;0.4;0.3;0.2;0.15", false },
        { "a tiny number is zero", "1e-999;0.5;0;0.4;0.3;0.2;0.15", true },
        { "words are zero", "name;0.5;0;0.4;0.3;0.2;0.15", true },
        { "nan among the corners is not read", "0.5;0.5;0;0.4;0.3;0.2;0.15;nan;inf", true },
    };
    for (const Case& c : cases) {
        CuttingData frame = marked();
        EXPECT_EQ(frame.readFromCSV(write(kHeader + "\n" + c.row)), c.read) << c.name;
        if (!c.read)
            expectUnchanged(frame, c.name);
        else {
            // The accepted rows differ in their first field, which reads as 0 for 1e-999 and for a
            // word and as 0.5 in the last case, so only finiteness is checked here.
            EXPECT_TRUE(std::isfinite(frame.transform.getPos().x)) << c.name;
            EXPECT_EQ(frame.transform.getPos().y, 0.5) << c.name;
            EXPECT_EQ(frame.width, 0.4f) << c.name;
        }
    }
}

TEST_F(CuttingCsv, TheUsersLocaleDoesNotChangeTheNumbers)
{
    // The text is copied because the pointer setlocale returns may be invalid after the next
    // setlocale call.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const QLocale defaultLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Where the system has a decimal-comma locale, C's readers would use it too.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    CuttingData frame = marked();
    const bool read = frame.readFromCSV(write(kHeader + "\n0.25;0,75;12.5;0.4;0.3;0.2;0.15"));
    // Both locales are restored before the ASSERT, which would leave the function on failure and
    // pass the German settings on to later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
    QLocale::setDefault(defaultLocale);
    ASSERT_TRUE(read) << "decimal-comma C locale available: " << commaLocale;
    // The field 0,75 reads as 0: the number stops at the comma and the rest of the field is
    // ignored, even under a German locale.
    EXPECT_EQ(frame.transform.getPos(), Avec2<double>(0.25, 0)) << "a comma ends the number";
    EXPECT_EQ(frame.transform.getRot(), 12.5);
}

TEST_F(CuttingCsv, NulBytesAndHugeLinesEndNormally)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool read;
    };
    // Built by count, since appending a literal with a NUL inside would stop at that NUL.
    const QByteArray nul(1, '\0');
    const QByteArray fiftyMegabytes(50 * 1024 * 1024, '7');
    // A NUL ends the number but not the field, so 0.25, NUL, 9 reads as 0.25. Where the NUL stands
    // in place of a separator, two fields merge, only six remain and the row is refused. The 50 MB
    // run of digits overflows as a number but does no harm as a header, whose text isn't checked.
    const Case cases[] = {
        { "NUL inside a number", kHeader + "\n0.25" + nul + "9;0.5;0;0.4;0.3;0.2;0.15", true },
        { "NUL for a separator", kHeader + "\n0.25" + nul + "0.5;0;0.4;0.3;0.2;0.15", false },
        { "only NUL bytes", QByteArray(4096, '\0'), false },
        { "a 50 MB number", kHeader + "\n" + fiftyMegabytes + ";0.5;0;0.4;0.3;0.2;0.15", false },
        { "a 50 MB line of fields",
            kHeader + "\n0.25;0.5;0;0.4;0.3;0.2;0.15" + QByteArray(50 * 1024 * 1024, ';'), true },
        { "a 50 MB header", fiftyMegabytes + "\n0.25;0.5;0;0.4;0.3;0.2;0.15", true },
        { "a 50 MB line without separators",
            fiftyMegabytes.left(10) + "\n" + QByteArray(50 * 1024 * 1024, 'x'), false },
    };
    for (const Case& c : cases) {
        CuttingData frame = marked();
        EXPECT_EQ(frame.readFromCSV(write(c.bytes)), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(frame.transform.getPos(), Avec2<double>(0.25, 0.5)) << c.name;
            EXPECT_EQ(frame.width, 0.4f) << c.name;
        } else {
            expectUnchanged(frame, c.name);
        }
    }
}
