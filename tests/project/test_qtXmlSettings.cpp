/*
 * Exercises the XML settings store on in-memory documents and on real files. The fixture tests
 * start from a fresh document and move one cursor, held in current and level, through it: paths
 * are resolved from the cursor, pushes and scopes take it down, and pops bring it back, so the
 * calls have to be paired. The file tests save a document plain or compressed, compare bytes, load
 * it again, and check that a refused load or a failed save leaves the earlier document or file as
 * it was. Log output is part of what they check, so a MessageCatcher has to exist before the call
 * whose messages are counted. Two tests also hand saved files to Python, which judges the format
 * without using the store's own reader.
 */
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Returns an empty array both for an empty file and for one that cannot be opened, so a comparison
// with non-empty expected bytes fails in either case.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros leave a function with a plain return. A failure therefore
// ends this helper and marks the test as failed, but the calling test carries on with its next
// statement.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// googletest builds a new fixture object for each test, so s starts as an empty "project" document
// with the cursor on its root, and no element carries over from one test to the next.
class XmlStore : public ::testing::Test
{
protected:
    void SetUp() override { s.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0")); }
    QString text(const QString& tag, int which = 0)
    {
        return s.getValue(tag, QStringLiteral("<none>"), which);
    }
    qtXmlSettings s;
};

} // namespace

// An integer is read by parsing the text as a float and truncating towards zero. A float holds 24
// significant bits, so 16777217 (2^24 + 1) is the first positive integer it cannot represent, and
// it rounds to 16777216.
TEST_F(XmlStore, IntegersReadThroughSinglePrecisionAndTruncate)
{
    // Text that is not a number as a whole gives 0, even when it starts with digits as "12abc"
    // does. Magnitudes beyond the float range end at the int limits. The lowest int is spelled as
    // a subtraction because 2147483648 does not fit an int literal before the minus sign is
    // applied.
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {
        { "16777217", 16777216 },
        { "16777216", 16777216 },
        { "12.7", 12 },
        { "-3.9", -3 },
        { "2.9", 2 },
        { "-2.9", -2 },
        { "1e3", 1000 },
        { "-0.5", 0 },
        { "0", 0 },
        { "-17", -17 },
        { "word", 0 },
        { "12abc", 0 },
        { "1e39", 2147483647 },
        { "-1e39", -2147483647 - 1 },
        { "nan", 0 },
    };
    // The same element is overwritten on each pass. The default 7 is none of the expected results,
    // so a read that fell back to the default would show up as a mismatch.
    for (const auto& c : cases) {
        s.writeTag(QStringLiteral("v"), QString::fromLatin1(c.text));
        EXPECT_EQ(s.getValue(QStringLiteral("v"), 7), c.expected) << c.text;
    }
    // Writing keeps every digit of the integer; the precision is lost on the way back, when the
    // text passes through a float.
    s.setValue(QStringLiteral("big"), 16777217);
    EXPECT_EQ(text(QStringLiteral("big")), QStringLiteral("16777217"));
    EXPECT_EQ(s.getValue(QStringLiteral("big"), 0), 16777216);
}

// The default stands in for absent content, not for bad content: a missing or an empty element
// returns it, while text that cannot be parsed counts as a value and reads as 0.
TEST_F(XmlStore, DefaultOnlyForMissingOrEmptyElement)
{
    EXPECT_EQ(s.getValue(QStringLiteral("missing"), 7), 7);
    EXPECT_DOUBLE_EQ(s.getValue(QStringLiteral("missing"), 2.5), 2.5);
    EXPECT_EQ(s.getValue(QStringLiteral("missing"), "dflt"), QStringLiteral("dflt"));

    s.writeTag(QStringLiteral("empty"), QString());
    EXPECT_TRUE(s.tagExists(QStringLiteral("empty")));
    EXPECT_EQ(s.getValue(QStringLiteral("empty"), 7), 7);
    EXPECT_DOUBLE_EQ(s.getValue(QStringLiteral("empty"), 2.5), 2.5);
    EXPECT_EQ(s.getValue(QStringLiteral("empty"), "dflt"), QStringLiteral("dflt"));
    // readTag reports false for an empty element but still hands out the element, so a caller can
    // tell an empty element (e is set) from a missing one by looking at e.
    QDomElement e;
    EXPECT_FALSE(s.readTag(QStringLiteral("empty"), e));
    EXPECT_FALSE(e.isNull());

    s.writeTag(QStringLiteral("word"), QStringLiteral("abc"));
    EXPECT_EQ(s.getValue(QStringLiteral("word"), 7), 0);
    EXPECT_DOUBLE_EQ(s.getValue(QStringLiteral("word"), 2.5), 0.0);
    // The list form follows the same rule: "abc" is one piece that does not parse, so the result
    // is one zero and the default { 9 } is ignored.
    EXPECT_EQ(s.getValue(QStringLiteral("word"), std::vector<int> { 9 }), std::vector<int> { 0 });
}

// Doubles are written with six significant digits, as printf's %g does. Scientific notation starts
// when the decimal exponent is below -4 or at least 6: 0.0001 and 100000 stay fixed, 1e-05 and
// 1e+06 do not. Trailing zeros are dropped, so 2.0 becomes "2".
TEST_F(XmlStore, DoublesWrittenAsPercentG)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        { 0.1234567, "0.123457" },
        { 1234.567, "1234.57" },
        { 1234567.0, "1.23457e+06" },
        { 1e-05, "1e-05" },
        { 2.0, "2" },
        { -0.5, "-0.5" },
        { 100000.0, "100000" },
        { 1e6, "1e+06" },
        { 0.0001, "0.0001" },
        { -1.5e-300, "-1.5e-300" },
        { 0.0, "0" },
    };
    for (const auto& c : cases) {
        s.setValue(QStringLiteral("d"), c.value);
        EXPECT_EQ(text(QStringLiteral("d")), QString::fromLatin1(c.text)) << c.text;
        // The value read back is compared with the written text, not with the original number,
        // because digits after the sixth are gone: 1234.567 returns as 1234.57.
        EXPECT_DOUBLE_EQ(s.getValue(QStringLiteral("d"), 99.0), QString::fromLatin1(c.text).toDouble());
    }
    // Widened to double, 0.1f is about 0.10000000149; rounding to six digits hides the difference
    // and gives "0.1" again.
    s.setValue(QStringLiteral("f"), 0.1f);
    EXPECT_EQ(text(QStringLiteral("f")), QStringLiteral("0.1"));
    s.setValue(QStringLiteral("b"), true);
    EXPECT_EQ(text(QStringLiteral("b")), QStringLiteral("1"));
    EXPECT_EQ(s.getValue(QStringLiteral("b"), 0), 1);
    // A 64-bit integer is written with all its digits. Just the text is checked, since the integer
    // read shown above goes through a float and ends at the int limits.
    s.setValue(QStringLiteral("l"), -1234567890123LL);
    EXPECT_EQ(text(QStringLiteral("l")), QStringLiteral("-1234567890123"));
}

// Compares the store's own formatter with the C library's over 20000 values. The mantissa lies
// within ±10 and the exponent between -12 and 12, so the values fall on both sides of the two
// points where %g switches notation.
TEST(XmlNumberFormat, MatchesCPrintfOverRandomValues)
{
    std::setlocale(LC_NUMERIC, "C"); // the reference below is printf's C-locale output
    // The seed is fixed, so a run with the same standard library repeats the same values and a
    // failing number can be reproduced.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 12);
    for (int i = 0; i < 20000; ++i) {
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        char reference[64];
        std::snprintf(reference, sizeof(reference), "%g", v);
        ASSERT_EQ(qtXmlSettings::formatDouble(v), QString::fromLatin1(reference)) << v;
    }
}

namespace {

// A locale whose decimal point is a comma, for both the C library and Qt. When the C locale is not
// installed it is compiled once into the temporary folder.
bool setCLocale(const QString& name)
{
    // glibc remembers a failed lookup per locale path, so our folder is filled before it is searched.
    const QByteArray full = (name + QStringLiteral(".UTF-8")).toLatin1();
    // The name is fixed rather than unique, so a locale compiled by one run is found by the next
    // and localedef does not have to run again.
    const QString folder = QDir::tempPath() + QStringLiteral("/sorel-test-locales");
    // Once LOCPATH points at the folder, the direct attempt is skipped. For example, if de_DE had
    // to be compiled, the later call for fr_FR must not search the folder before fr_FR is in it,
    // or glibc would remember the failure and the final setlocale would fail too.
    if (qEnvironmentVariable("LOCPATH") != folder && std::setlocale(LC_ALL, full.constData()))
        return true;
    // Given an output path with a slash in it, localedef writes a directory of that name, so its
    // existence tells that the locale was compiled before.
    if (!QDir(folder + QLatin1Char('/') + QString::fromLatin1(full)).exists()) {
        if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty())
            return false;
        QDir().mkpath(folder);
        QProcess process;
        process.start(QStringLiteral("localedef"),
            { QStringLiteral("-i"), name, QStringLiteral("-f"), QStringLiteral("UTF-8"),
                folder + QLatin1Char('/') + QString::fromLatin1(full) });
        // Waits up to 30 seconds. The outcome is not looked at here, because the setlocale call at
        // the end decides whether the locale can be used.
        process.waitForFinished(30000);
    }
    // Has to precede the final setlocale, which reads the variable. It stays set for the rest of
    // the process, and the check at the top relies on that.
    qputenv("LOCPATH", folder.toLocal8Bit());
    return std::setlocale(LC_ALL, full.constData()) != nullptr;
}

// Writes one value of each numeric kind under whatever locale is active, reloads the file through
// a second store, and returns the raw bytes for comparison. Calling it before and after a locale
// change covers formatting and parsing alike, since a comma in either would break a check here or
// change the bytes.
QByteArray buildAndSave(const QString& folder, const QString& name)
{
    qtXmlSettings s;
    s.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    s.setValue(QStringLiteral("d"), 1234.5678);
    s.setValue(QStringLiteral("small"), 1.5e-7);
    s.setValue(QStringLiteral("f"), 0.25f);
    s.setValue(QStringLiteral("i"), 1234567);
    s.setValue(QStringLiteral("list"), std::vector<double> { 0.5, -2.25, 1e10 });
    s.setAttribute(QStringLiteral("d"), QStringLiteral("a"), 3.75);
    const QString path = folder + QLatin1Char('/') + name;
    EXPECT_TRUE(s.saveFile(path, false));
    qtXmlSettings back;
    EXPECT_TRUE(back.loadFile(path, false));
    // 1234.5678 was cut to six digits when written, so 1234.57 is what must come back. A parser
    // that expected a decimal comma would not yield this number from the text.
    EXPECT_DOUBLE_EQ(back.getValue(QStringLiteral("d"), 0.0), 1234.57);
    EXPECT_DOUBLE_EQ(back.getValue(QStringLiteral("small"), 0.0), 1.5e-7);
    EXPECT_EQ(back.getValue(QStringLiteral("list"), std::vector<double>()),
        (std::vector<double> { 0.5, -2.25, 1e10 }));
    EXPECT_DOUBLE_EQ(back.getAttribute(QStringLiteral("d"), QStringLiteral("a"), 0.0), 3.75);
    // Attribute defaults are themselves formatted and parsed again, so this read would also go
    // wrong if the two steps disagreed about the decimal point.
    EXPECT_DOUBLE_EQ(back.getAttribute(QStringLiteral("d"), QStringLiteral("missing"), 0.5), 0.5);
    return readAll(path);
}

// Parameterised by locale name. The locale settings belong to the process, not to the fixture, so
// they have to be put back for the tests that run afterwards.
class XmlLocale : public ::testing::TestWithParam<const char*>
{
protected:
    // googletest calls TearDown after a failed assertion or a skip in the test body as well, so
    // the C locale comes back on those paths too.
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
    }
};

} // namespace

TEST_P(XmlLocale, CommaLocaleChangesNoByte)
{
    const QString folder = makeTempDir();
    // Built before either locale is changed. The check that follows proves the reference contains
    // a decimal point, so the later comparison cannot pass with two files that both contain
    // commas.
    const QByteArray reference = buildAndSave(folder, QStringLiteral("c.xml"));
    ASSERT_TRUE(reference.contains("1234.57"));

    const QString name = QString::fromLatin1(GetParam());
    QLocale::setDefault(QLocale(name));
    // Without this check, a locale name Qt does not know could leave the point in place, and the
    // comparison would pass without having tested anything.
    ASSERT_EQ(QLocale().decimalPoint(), QLatin1Char(','));
    const bool cLocale = setCLocale(name);
    if (cLocale) {
        char probe[16];
        std::snprintf(probe, sizeof(probe), "%g", 1.5);
        ASSERT_STREQ(probe, "1,5"); // the C library really formats with a comma now
    }
    // The same content goes to a second file name and only the bytes are compared. buildAndSave
    // also reloads the file, so reading under the comma locale is covered as well.
    EXPECT_EQ(buildAndSave(folder, QStringLiteral("l.xml")), reference);
    // The folder is removed before the skip because GTEST_SKIP returns from the test. By then the
    // Qt half has been checked; the skip reports that the C library half was not.
    QDir(folder).removeRecursively();
    if (!cLocale)
        GTEST_SKIP() << "C locale " << GetParam() << " not available; only Qt's default locale was changed";
}

// The names carry no encoding: QLocale takes them as they are, and setCLocale appends ".UTF-8" for
// the C library.
INSTANTIATE_TEST_SUITE_P(CommaLocales, XmlLocale, ::testing::Values("de_DE", "fr_FR"));

// A run of white space is one separator, but the three list types treat the edges differently. " 1
// 2 " splits into "", "1", "2" and "": integer and boolean lists keep the empty edge pieces as 0
// and false, while the double list drops them.
TEST_F(XmlStore, ListsSplitAtWhiteSpaceWithEdgePieces)
{
    s.writeTag(QStringLiteral("l"), QStringLiteral(" 1 2 "));
    EXPECT_EQ(s.getValue(QStringLiteral("l"), std::vector<int>()), (std::vector<int> { 0, 1, 2, 0 }));
    EXPECT_EQ(s.getValue(QStringLiteral("l"), std::vector<double>()), (std::vector<double> { 1, 2 }));
    EXPECT_EQ(s.getValue(QStringLiteral("l"), std::vector<bool>()),
        (std::vector<bool> { false, true, true, false }));

    // Booleans are not derived from the truncated integers: 0.5 reads as 0 in the integer list but
    // as true in the boolean one. The unparsable "x" keeps its place as a zero or false entry, so
    // later entries do not shift.
    s.writeTag(QStringLiteral("l"), QStringLiteral("1\t\n  2.9 x 0.5"));
    EXPECT_EQ(s.getValue(QStringLiteral("l"), std::vector<int>()), (std::vector<int> { 1, 2, 0, 0 }));
    EXPECT_EQ(s.getValue(QStringLiteral("l"), std::vector<bool>()),
        (std::vector<bool> { true, true, false, true }));
    EXPECT_EQ(
        s.getValue(QStringLiteral("l"), std::vector<double>()), (std::vector<double> { 1, 2.9, 0, 0.5 }));

    // The result has as many entries as the text, not as the default.
    const std::vector<int> longDefault { 5, 5, 5, 5, 5, 5 };
    s.writeTag(QStringLiteral("l"), QStringLiteral("3"));
    EXPECT_EQ(s.getValue(QStringLiteral("l"), longDefault), std::vector<int> { 3 });
    EXPECT_EQ(s.getValue(QStringLiteral("missing"), longDefault), longDefault);
    EXPECT_EQ(
        s.getValue(QStringLiteral("missing"), std::vector<double> { 1.5 }), std::vector<double> { 1.5 });
    EXPECT_EQ(s.getValue(QStringLiteral("missing"), std::vector<bool> { true }), std::vector<bool> { true });
}

// List entries use the same text forms as single values, joined by one blank, with none at the
// ends. That matters because a leading or trailing blank would come back as an additional zero in
// an integer list.
TEST_F(XmlStore, ListsWrittenWithSingleBlanks)
{
    EXPECT_EQ(s.setValue(QStringLiteral("i"), std::vector<int> { 1, -2, 3 }), 0);
    EXPECT_EQ(text(QStringLiteral("i")), QStringLiteral("1 -2 3"));
    s.setValue(QStringLiteral("d"), std::vector<double> { 0.1234567, 2, 1234567.0 });
    EXPECT_EQ(text(QStringLiteral("d")), QStringLiteral("0.123457 2 1.23457e+06"));
    s.setValue(QStringLiteral("b"), std::vector<bool> { true, false, true });
    EXPECT_EQ(text(QStringLiteral("b")), QStringLiteral("1 0 1"));
    EXPECT_EQ(
        s.getValue(QStringLiteral("b"), std::vector<bool>()), (std::vector<bool> { true, false, true }));

    // An empty list creates an empty element, and an empty element reads as the default. A stored
    // empty list can therefore be told from an absent one through tagExists but not through
    // getValue.
    s.setValue(QStringLiteral("e"), std::vector<int>());
    EXPECT_TRUE(s.tagExists(QStringLiteral("e")));
    EXPECT_EQ(s.getValue(QStringLiteral("e"), std::vector<int> { 4 }), std::vector<int> { 4 });

    // The list form of setValue returns one less than writeTag would: 0 after the write of the
    // first "i" above, and 1 here, where the second "item" is appended.
    s.writeTag(QStringLiteral("item"), QString(), -1);
    EXPECT_EQ(s.setValue(QStringLiteral("item"), std::vector<int> { 1 }, -1), 1); // two items now
}

// Covers how the index picks an element to write and what the return value counts. An index that
// names an existing element overwrites it; -1, or an index past the end, appends.
TEST_F(XmlStore, WriteTagPathsAndIndexes)
{
    // One call creates both levels of the path, the outer "a" and the "b" inside it.
    EXPECT_EQ(s.writeTag(QStringLiteral("a:b"), QStringLiteral("x"), 0), 1);
    EXPECT_EQ(text(QStringLiteral("a:b")), QStringLiteral("x"));
    EXPECT_EQ(s.getNumTags(QStringLiteral("a")), 1);

    // -1 appends a new first component and ignores the rest of the path.
    s.writeTag(QStringLiteral("a:b"), QStringLiteral("y"), -1);
    EXPECT_EQ(s.getNumTags(QStringLiteral("a")), 2);
    EXPECT_EQ(text(QStringLiteral("a"), 1), QStringLiteral("y"));
    EXPECT_FALSE(s.tagExists(QStringLiteral("a:b"), 1));
    EXPECT_EQ(text(QStringLiteral("a:b")), QStringLiteral("x"));

    // Single names: the result counts same-named siblings; a missing index appends, never pads.
    EXPECT_EQ(s.writeTag(QStringLiteral("item"), QStringLiteral("0"), -1), 1);
    EXPECT_EQ(s.writeTag(QStringLiteral("item"), QStringLiteral("1"), -1), 2);
    // With two items present, index 5 adds one item at index 2 and does not fill the places
    // between, which is why index 3 is still absent afterwards.
    EXPECT_EQ(s.writeTag(QStringLiteral("item"), QStringLiteral("2"), 5), 3);
    EXPECT_EQ(text(QStringLiteral("item"), 2), QStringLiteral("2"));
    EXPECT_FALSE(s.tagExists(QStringLiteral("item"), 3));
    EXPECT_EQ(s.writeTag(QStringLiteral("item"), QStringLiteral("first"), 0), 3);
    // Negative indexes other than -1 act as index 0 when writing, so this overwrites the first
    // item and the count stays at 3. The read with -3 below resolves to the first item in the same
    // way.
    EXPECT_EQ(s.writeTag(QStringLiteral("item"), QStringLiteral("first2"), -7), 3);
    EXPECT_EQ(text(QStringLiteral("item"), 0), QStringLiteral("first2"));
    EXPECT_EQ(text(QStringLiteral("item"), 1), QStringLiteral("1"));
    EXPECT_EQ(text(QStringLiteral("item"), -3), QStringLiteral("first2"));

    // The index applies to the first component only.
    ASSERT_TRUE(s.pushTag(QStringLiteral("a"), 1));
    s.writeTag(QStringLiteral("b"), QStringLiteral("second-b"));
    s.popTag();
    EXPECT_EQ(text(QStringLiteral("a:b"), 1), QStringLiteral("second-b"));
    // Index 1 selects the second "a", and the "b" inside it is replaced. The result is 1 because
    // there is one "b" under that parent, however many exist elsewhere.
    EXPECT_EQ(s.writeTag(QStringLiteral("a:b"), QStringLiteral("z"), 1), 1);
    EXPECT_EQ(text(QStringLiteral("a:b"), 1), QStringLiteral("z"));
    EXPECT_EQ(text(QStringLiteral("a:b"), 0), QStringLiteral("x"));

    // Writing a value replaces child elements.
    s.writeTag(QStringLiteral("a"), QStringLiteral("flat"), 0);
    EXPECT_FALSE(s.tagExists(QStringLiteral("a:b")));
    EXPECT_EQ(text(QStringLiteral("a")), QStringLiteral("flat"));
    // Looks at the DOM directly, so the child is shown to be gone from the tree and not merely
    // unreachable through the store's path lookup.
    EXPECT_TRUE(s.current.firstChildElement(QStringLiteral("a")).firstChildElement().isNull());
}

// Covers lookup along a path and the cursor's moves. An empty component matches the first child
// whatever its name, so "a::c" finds "c" through "q".
TEST_F(XmlStore, PathWalkCursorAndEmptyComponents)
{
    ASSERT_TRUE(s.writeTag(QStringLiteral("a:q:c"), QStringLiteral("v")));
    EXPECT_EQ(text(QStringLiteral("a::c")), QStringLiteral("v"));
    EXPECT_EQ(text(QStringLiteral("a:")), QStringLiteral("v")); // first child of any name, then its text
    EXPECT_FALSE(s.tagExists(QStringLiteral("A:q"))); // names are case-sensitive
    EXPECT_FALSE(s.tagExists(QStringLiteral("a:x:c")));

    // pushTag uses the first component of the path and moves down one level, so this succeeds and
    // stops at "a" even though no "zzz" exists.
    EXPECT_TRUE(s.pushTag(QStringLiteral("a:zzz")));
    EXPECT_EQ(s.current.tagName(), QStringLiteral("a"));
    EXPECT_EQ(s.level, 1);
    EXPECT_TRUE(s.pushTag(QStringLiteral("q")));
    EXPECT_EQ(s.level, 2);
    // A failed push moves neither the cursor nor the level. It must not be followed by a popTag,
    // which would leave the enclosing element instead.
    EXPECT_FALSE(s.pushTag(QStringLiteral("nothing")));
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(s.current.tagName(), QStringLiteral("q"));
    EXPECT_EQ(s.popTag(), 1);
    EXPECT_EQ(s.popTag(), 0);
    EXPECT_EQ(s.current, s.root);
    // Popping at the root changes nothing and returns 0, so surplus pops do not take the cursor
    // out of the document.
    EXPECT_EQ(s.popTag(), 0);
    EXPECT_EQ(s.current, s.root);

    // Adds a second, empty "a". The count for "a:q" below is 2 because getNumTags counts elements
    // matching the first component and does not check that they contain "q".
    s.writeTag(QStringLiteral("a"), QString(), -1);
    EXPECT_EQ(s.getNumTags(QStringLiteral("a:q")), 2);
    EXPECT_EQ(s.getNumTags(QStringLiteral("none")), 0);

    // clear empties the element under the cursor, not the whole document, so the caller has to
    // enter the right element first.
    ASSERT_TRUE(s.pushTag(QStringLiteral("a")));
    s.clear();
    EXPECT_TRUE(s.current.firstChild().isNull());
    s.popTag();
    EXPECT_FALSE(s.tagExists(QStringLiteral("a:q")));
}

// Lists are written by appending and entering each new element, and read by entering each in turn:
// other names in between are passed over, and the cursor is back where it was after each element.
TEST_F(XmlStore, ListsAppendedAndEnteredInOnePass)
{
    // The group does not exist yet: pushGroup creates it and moves into it, where pushTag would
    // return false.
    ASSERT_TRUE(s.pushGroup(QStringLiteral("list")));
    // Creates item 0 by plain writing, with neither an "n" attribute nor a "v" child. The
    // pushNewTag calls below must append after it instead of reusing it.
    s.writeTag(QStringLiteral("item"), QStringLiteral("kept"));
    for (int i = 1; i < 4; ++i) {
        const QDomElement item = s.pushNewTag(QStringLiteral("item"));
        EXPECT_EQ(s.current, item);
        EXPECT_EQ(s.level, 2);
        // QDomElement is a handle to a shared node. toElement gives a non-const handle to the same
        // node, so the attribute lands in the document although item is const.
        item.toElement().setAttribute(QStringLiteral("n"), QString::number(i));
        s.setValue(QStringLiteral("v"), 10 * i);
        // Just the second new item gets a list of its own, so the reading pass meets items with a
        // nested list and items without one.
        if (i == 2)
            for (int k = 0; k < 2; ++k) {
                s.pushNewTag(QStringLiteral("sub"));
                s.setValue(QStringLiteral("w"), k);
                s.popTag();
            }
        EXPECT_EQ(s.popTag(), 1);
        // Written after the pop, so "other" becomes a sibling of the items. These elements
        // separate the items and show that reading goes by name, not by position among all
        // children.
        s.writeTag(QStringLiteral("other"), QString::number(i), -1);
    }
    QStringList names;
    for (QDomElement e = s.current.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    EXPECT_EQ(names.join(QLatin1Char(' ')), QStringLiteral("item item other item other item other"));
    EXPECT_EQ(s.getNumTags(QStringLiteral("item")), 4);
    // Index 3 is the fourth item, counting "kept" as item 0, so it is the one written with i == 3
    // and v == 30.
    EXPECT_EQ(text(QStringLiteral("item:v"), 3), QStringLiteral("30"));

    const QDomElement list = s.current;
    std::vector<QString> seen;
    // The index passed to the visitor counts matching elements only. During the call the cursor
    // stands in the element, so relative reads such as text("v") apply to that item.
    const int count = s.forEachTag(QStringLiteral("item"), [&](int index, const QDomElement& item) {
        EXPECT_EQ(s.current, item);
        EXPECT_EQ(s.level, 2);
        QString entry
            = QStringLiteral("%1:%2:%3")
                  .arg(index)
                  .arg(item.attribute(QStringLiteral("n"), QStringLiteral("-")), text(QStringLiteral("v")));
        // The nested pass uses the same store and cursor, so it has to put the cursor back in the
        // item before the outer visitor continues.
        s.forEachTag(QStringLiteral("sub"), [&](int k, const QDomElement&) {
            entry += QStringLiteral(" sub%1=%2").arg(k).arg(text(QStringLiteral("w")));
        });
        EXPECT_EQ(s.current, item) << "back in the item after its own list";
        s.pushTag(QStringLiteral("v")); // a visitor that leaves the cursor elsewhere
        seen.push_back(entry);
    });
    EXPECT_EQ(count, 4);
    EXPECT_EQ(seen,
        (std::vector<QString> { QStringLiteral("0:-:<none>"), QStringLiteral("1:1:10"),
            QStringLiteral("2:2:20 sub0=0 sub1=1"), QStringLiteral("3:3:30") }));
    EXPECT_EQ(s.current, list);
    EXPECT_EQ(s.level, 1);
    // For a name without matches the visitor is not called, and the result is 0.
    EXPECT_EQ(s.forEachTag(QStringLiteral("none"), [&](int, const QDomElement&) { ADD_FAILURE(); }), 0);
    EXPECT_EQ(s.forEachTag(QStringLiteral("other"), [](int, const QDomElement&) {}), 3);
}

// Without CreateDocument or a load there is no root to attach to. Reads return their defaults, and
// writes and pushes report failure through 0 or false without creating anything.
TEST(XmlEmptyStore, ReadsDefaultsAndWritesNothing)
{
    qtXmlSettings s;
    EXPECT_EQ(s.separator, QStringLiteral(":"));
    EXPECT_EQ(s.level, 0);
    EXPECT_FALSE(s.tagExists(QStringLiteral("a")));
    EXPECT_EQ(s.getValue(QStringLiteral("a"), 3), 3);
    EXPECT_EQ(s.writeTag(QStringLiteral("a"), QStringLiteral("x")), 0);
    EXPECT_FALSE(s.tagExists(QStringLiteral("a")));
    EXPECT_FALSE(s.pushTag(QStringLiteral("a")));
    EXPECT_EQ(s.popTag(), 0);
    EXPECT_FALSE(s.setAttribute(QStringLiteral("a"), QStringLiteral("n"), 1));
}

TEST_F(XmlStore, AttributesAndFormattedDefaults)
{
    // Unlike writeTag, setAttribute does not create the element it addresses: it returns false and
    // leaves the document unchanged.
    EXPECT_FALSE(s.setAttribute(QStringLiteral("e"), QStringLiteral("n"), 5));
    EXPECT_FALSE(s.tagExists(QStringLiteral("e")));

    // Sets up three "e" elements, of which the first contains "f". The index in the calls below
    // chooses among them, and a path goes on from the chosen one.
    s.writeTag(QStringLiteral("e:f"), QString());
    s.writeTag(QStringLiteral("e"), QString(), -1);
    s.writeTag(QStringLiteral("e"), QString(), -1);
    EXPECT_TRUE(s.setAttribute(QStringLiteral("e"), QStringLiteral("n"), 5, 1));
    EXPECT_TRUE(s.setAttribute(QStringLiteral("e"), QStringLiteral("x"), 3.14159265, 2));
    EXPECT_TRUE(s.setAttribute(QStringLiteral("e:f"), QStringLiteral("n"), -8));
    EXPECT_EQ(
        s.getElementForAttribute(QStringLiteral("e"), 1).attribute(QStringLiteral("n")), QStringLiteral("5"));
    EXPECT_EQ(s.getElementForAttribute(QStringLiteral("e"), 2).attribute(QStringLiteral("x")),
        QStringLiteral("3.14159"));

    EXPECT_EQ(s.getAttribute(QStringLiteral("e"), QStringLiteral("n"), 0, 1), 5);
    EXPECT_EQ(s.getAttribute(QStringLiteral("e:f"), QStringLiteral("n"), 0), -8);
    EXPECT_DOUBLE_EQ(s.getAttribute(QStringLiteral("e"), QStringLiteral("x"), 0.0, 2), 3.14159);
    // Defaults take the write format's round trip.
    EXPECT_DOUBLE_EQ(s.getAttribute(QStringLiteral("e"), QStringLiteral("x"), 3.14159265, 0), 3.14159);
    EXPECT_DOUBLE_EQ(s.getAttribute(QStringLiteral("nowhere"), QStringLiteral("x"), 3.14159265), 3.14159);
    // The integer default passes through text and a float just as a stored value would, so
    // 16777217 comes back as 16777216 although no attribute exists.
    EXPECT_EQ(s.getAttribute(QStringLiteral("nowhere"), QStringLiteral("n"), 16777217), 16777216);

    // Set through the DOM to get text that the store's numeric writers would not produce. As with
    // element values, unparsable text gives 0 and not the default 9.
    s.getElementForAttribute(QStringLiteral("e")).setAttribute(QStringLiteral("w"), QStringLiteral("abc"));
    EXPECT_EQ(s.getAttribute(QStringLiteral("e"), QStringLiteral("w"), 9), 0);
    EXPECT_DOUBLE_EQ(s.getAttribute(QStringLiteral("e"), QStringLiteral("w"), 9.0), 0.0);
    s.getElementForAttribute(QStringLiteral("e")).setAttribute(QStringLiteral("t"), QStringLiteral("12.7"));
    EXPECT_EQ(s.getAttribute(QStringLiteral("e"), QStringLiteral("t"), 0), 12);
}

// The settings objects' write/read pattern: groups made once, lists rewritten as a whole.
TEST_F(XmlStore, CallingConventionsRoundTrip)
{
    auto writeList = [&](const std::vector<int>& records) {
        // The group is appended with -1, which would add another "records" on each call, so its
        // existence is checked first. The test ends by confirming that there is still one.
        if (!s.tagExists(QStringLiteral("records")))
            s.writeTag(QStringLiteral("records"), QString(), -1);
        ASSERT_TRUE(s.pushTag(QStringLiteral("records")));
        // Drops the old records, so a shorter list leaves none of the longer one behind. It also
        // makes the appended record's index equal i, which the push inside the loop relies on.
        s.clear();
        for (size_t i = 0; i < records.size(); ++i) {
            s.writeTag(QStringLiteral("record"), QString(), -1);
            ASSERT_TRUE(s.pushTag(QStringLiteral("record"), int(i)));
            s.setValue(QStringLiteral("value"), records[i]);
            s.popTag();
        }
        s.popTag();
    };
    auto readList = [&]() {
        std::vector<int> records;
        // Returns before any pop, because a failed push has not moved the cursor.
        if (!s.pushTag(QStringLiteral("records")))
            return records;
        const int n = s.getNumTags(QStringLiteral("record"));
        for (int i = 0; i < n; ++i) {
            s.pushTag(QStringLiteral("record"), i);
            records.push_back(s.getValue(QStringLiteral("value"), -1));
            s.popTag();
        }
        s.popTag();
        return records;
    };
    EXPECT_TRUE(readList().empty());
    // Three records and then two: the second write has to leave exactly 7 and 8, with no 6
    // remaining from the first. Both writers and readers must also end at level 0.
    writeList({ 4, 5, 6 });
    writeList({ 7, 8 });
    EXPECT_EQ(readList(), (std::vector<int> { 7, 8 }));
    EXPECT_EQ(s.getNumTags(QStringLiteral("records")), 1);
    EXPECT_EQ(s.level, 0);
}

namespace {

// The exact bytes expected from fillSample's document: the declaration in single quotes,
// attributes in double quotes, one blank of indentation per level and a line feed at the end. A
// change to fillSample needs the matching change here.
const QByteArray kPlain = "<?xml version='1.0' encoding='UTF-8'?>\n"
                          "<project version=\"4.0\">\n"
                          " <a>1</a>\n"
                          " <g>\n"
                          "  <b>x y</b>\n"
                          "  <d>0.123457</d>\n"
                          " </g>\n"
                          " <l>1 2 3</l>\n"
                          "</project>\n";

// Builds the document whose serialised form is kPlain. The push and pop around the inner writes
// place "b" and "d" inside "g" and bring the cursor back before "l" is written at the top level.
void fillSample(qtXmlSettings& s)
{
    s.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    s.setValue(QStringLiteral("a"), 1);
    s.writeTag(QStringLiteral("g"), QString(), -1);
    s.pushTag(QStringLiteral("g"));
    s.setValue(QStringLiteral("b"), "x y");
    s.setValue(QStringLiteral("d"), 0.1234567);
    s.popTag();
    s.setValue(QStringLiteral("l"), std::vector<int> { 1, 2, 3 });
}

// The four-byte length that qCompress puts before the zlib data, most significant byte first: 300
// gives 00 00 01 2c.
QByteArray bigEndianLength(int n)
{
    QByteArray b(4, 0);
    b[0] = char((n >> 24) & 0xff);
    b[1] = char((n >> 16) & 0xff);
    b[2] = char((n >> 8) & 0xff);
    b[3] = char(n & 0xff);
    return b;
}

} // namespace

TEST(XmlFiles, PlainBytesAndCompressedFraming)
{
    const QString folder = makeTempDir();
    qtXmlSettings s;
    fillSample(s);
    ASSERT_TRUE(s.saveFile(folder + QStringLiteral("/p.xml"), false));
    EXPECT_EQ(readAll(folder + QStringLiteral("/p.xml")), kPlain);

    ASSERT_TRUE(s.saveFile(folder + QStringLiteral("/c.hvlconfig"), true));
    const QByteArray compressed = readAll(folder + QStringLiteral("/c.hvlconfig"));
    // Guards the two index accesses below: bytes 0 to 3 hold the length, and 4 and 5 the zlib
    // header.
    ASSERT_GT(compressed.size(), 6);
    EXPECT_EQ(compressed.left(4), bigEndianLength(kPlain.size()));
    EXPECT_EQ(quint8(compressed[4]), 0x78); // zlib header, default level
    EXPECT_EQ(quint8(compressed[5]), 0x9c);
    EXPECT_EQ(qUncompress(compressed), kPlain);

    qtXmlSettings back;
    ASSERT_TRUE(back.loadFile(folder + QStringLiteral("/c.hvlconfig"), true));
    // Loading must leave the store ready for use from the top: root refers to the new document,
    // and the cursor is on it at level 0.
    EXPECT_EQ(back.level, 0);
    EXPECT_EQ(back.root, back.document.documentElement());
    EXPECT_EQ(back.current, back.root);
    EXPECT_EQ(back.root.attribute(QStringLiteral("version")), QStringLiteral("4.0"));
    EXPECT_EQ(back.getValue(QStringLiteral("g:b"), ""), QStringLiteral("x y"));
    EXPECT_EQ(back.document.toByteArray(1), kPlain);
    QDir(folder).removeRecursively();
}

// Checks the compressed form with Python's zlib and XML parser. The script asserts that the length
// prefix equals the inflated size, so a wrong prefix ends it with a non-zero exit code and its
// error text goes into the failure message.
TEST(XmlFiles, CompressedFileReadByIndependentReader)
{
    const QString python = pythonProgram();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    const QString folder = makeTempDir();
    qtXmlSettings s;
    fillSample(s);
    s.setAttribute(QStringLiteral("g"), QStringLiteral("scale"), 1234567.0);
    // Letters outside ASCII together with markup characters, so both the encoding and the escaping
    // have to be right for the text to arrive unchanged.
    s.setValue(QStringLiteral("text"), QString::fromUtf8("Grüße <&>"));
    const QString path = folder + QStringLiteral("/config.hvlconfig");
    ASSERT_TRUE(s.saveFile(path, true));

    const QString script = QStringLiteral(
        "import sys, zlib, struct, xml.etree.ElementTree as ET\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "n = struct.unpack('>I', data[:4])[0]\n"
        "xml = zlib.decompress(data[4:])\n"
        "assert len(xml) == n, (len(xml), n)\n"
        "r = ET.fromstring(xml)\n"
        "g = r.find('g')\n"
        "out = [r.tag, r.get('version'), r.findtext('a'), g.findtext('b'), g.findtext('d'), g.get('scale'),\n"
        "       r.findtext('l'), r.findtext('text')]\n"
        "sys.stdout.buffer.write('|'.join(out).encode('utf-8'))\n");
    QProcess process;
    process.start(python, { QStringLiteral("-c"), script, path });
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    // The script writes UTF-8 bytes straight to the output buffer, so the result does not depend
    // on the encoding Python picks for its standard output.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8("project|4.0|1|x y|0.123457|1.23457e+06|1 2 3|Grüße <&>"));
    QDir(folder).removeRecursively();
}

namespace {

// What a load is expected to log: nothing, one message ending in " at line:column", or one message
// without a position.
enum class Log { None, WithPosition, ErrorOnly };

// One row of the matrix: the file, the two flags passed to loadFile, whether the load succeeds,
// and which message it leaves.
struct LoadCase
{
    const char* file;
    bool compressed;
    bool tryOtherForm;
    bool loads;
    Log log;
};

} // namespace

TEST(XmlFiles, LoadFormsMatrix)
{
    const QString folder = makeTempDir();
    qtXmlSettings writer;
    fillSample(writer);
    ASSERT_TRUE(writer.saveFile(folder + QStringLiteral("/plain"), false));
    ASSERT_TRUE(writer.saveFile(folder + QStringLiteral("/compressed"), true));
    // Every third byte from index 8 on is changed. The length and the zlib header before it stay
    // intact, so the file still looks compressed and the fault appears while inflating.
    QByteArray damaged = readAll(folder + QStringLiteral("/compressed"));
    for (int i = 8; i < damaged.size(); i += 3)
        damaged[i] = char(damaged[i] ^ 0x5a);
    writeAll(folder + QStringLiteral("/damaged"), damaged);
    writeAll(folder + QStringLiteral("/syntax"), "<root>\n <a>1</a>\n <b <\n</root>\n");
    writeAll(folder + QStringLiteral("/empty"), QByteArray());
    // A valid compressed frame around text that is not XML: inflating works and parsing fails,
    // which separates the two kinds of failure.
    writeAll(folder + QStringLiteral("/compressedJunk"), qCompress(QByteArray("this is < not xml")));
    // Two bytes, fewer than the four of the length prefix. The size is given explicitly because
    // the constructor would otherwise stop at the first zero byte.
    writeAll(folder + QStringLiteral("/shortFrame"), QByteArray("\0\0", 2));

    // Messages depend on the flags as well as on the file. A failed plain parse without the other
    // form reports a position. With both flags set, the damaged, malformed and empty files give
    // one message without a position. A file that does not exist fails silently.
    const LoadCase cases[] = {
        { "plain", false, false, true, Log::None },
        { "plain", false, true, true, Log::None },
        { "plain", true, false, false, Log::None },
        { "plain", true, true, true, Log::None },
        { "compressed", false, false, false, Log::WithPosition },
        { "compressed", false, true, true, Log::None },
        { "compressed", true, false, true, Log::None },
        { "compressed", true, true, true, Log::None },
        { "damaged", false, false, false, Log::WithPosition },
        { "damaged", false, true, false, Log::None },
        { "damaged", true, false, false, Log::None },
        { "damaged", true, true, false, Log::ErrorOnly },
        { "syntax", false, false, false, Log::WithPosition },
        { "syntax", false, true, false, Log::None },
        { "syntax", true, false, false, Log::None },
        { "syntax", true, true, false, Log::ErrorOnly },
        { "empty", false, false, false, Log::WithPosition },
        { "empty", true, false, false, Log::None },
        { "empty", true, true, false, Log::ErrorOnly },
        { "compressedJunk", true, false, false, Log::ErrorOnly },
        { "compressedJunk", false, true, false, Log::ErrorOnly },
        { "shortFrame", true, false, false, Log::None },
        { "missing", false, false, false, Log::None },
        { "missing", true, true, false, Log::None },
    };
    const QRegularExpression withPosition(QStringLiteral("^.+ at \\d+:\\d+$"));
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.file << " compressed=" << c.compressed << " try=" << c.tryOtherForm);
        qtXmlSettings s;
        // Gives the store an older document, so a refused load can be shown to leave it untouched
        // and a successful one to replace it.
        s.CreateDocument(QStringLiteral("old"), QStringLiteral("1"));
        s.setValue(QStringLiteral("keep"), 5);
        // Created after the set-up, so the messages counted belong to the load alone.
        MessageCatcher catcher;
        const bool loaded = s.loadFile(
            folder + QLatin1Char('/') + QString::fromLatin1(c.file), c.compressed, c.tryOtherForm);
        EXPECT_EQ(loaded, c.loads);
        const QStringList messages = catcher.messages();
        switch (c.log) {
        case Log::None:
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
            break;
        case Log::WithPosition:
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(withPosition.match(messages.first()).hasMatch()) << messages.first().toStdString();
            break;
        case Log::ErrorOnly:
            ASSERT_EQ(messages.size(), 1);
            EXPECT_FALSE(messages.first().isEmpty());
            EXPECT_FALSE(withPosition.match(messages.first()).hasMatch()) << messages.first().toStdString();
            break;
        }
        for (const CaughtMessage& m : catcher.caught()) {
            EXPECT_EQ(m.type, QtDebugMsg);
            EXPECT_EQ(m.category, QStringLiteral("sorel.project"));
        }
        // The root's name tells which document the store now holds. On failure the old value must
        // still be readable, which shows that the cursor was left usable too.
        if (loaded) {
            EXPECT_EQ(s.root.tagName(), QStringLiteral("project"));
            EXPECT_EQ(s.getValue(QStringLiteral("g:d"), 0.0), 0.123457);
        } else {
            EXPECT_EQ(s.root.tagName(), QStringLiteral("old"));
            EXPECT_EQ(s.getValue(QStringLiteral("keep"), 0), 5);
        }
    }
    QDir(folder).removeRecursively();
}

TEST(XmlFiles, SyntaxErrorLogsMessageLineAndColumn)
{
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/bad.xml");
    writeAll(path, "<root>\n <a>1</a>\n <b <\n</root>\n");
    qtXmlSettings s;
    MessageCatcher catcher;
    EXPECT_FALSE(s.loadFile(path, false, false));
    ASSERT_EQ(catcher.messages().size(), 1);
    const QString message = catcher.messages().first();
    // The third line is " <b <". Its fifth character is the second "<", which is where the parser
    // gives up, so both numbers count from 1.
    EXPECT_TRUE(message.endsWith(QStringLiteral(" at 3:5"))) << message.toStdString();
    EXPECT_EQ(catcher.caught().at(0).category, QStringLiteral("sorel.project"));
    // The message has to contain the parser's reason and not just the position suffix.
    EXPECT_GT(message.size(), QStringLiteral(" at 3:5").size());
    QDir(folder).removeRecursively();
}

TEST(XmlFiles, WhiteSpaceTextDroppedAndNamespacesIgnored)
{
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/ws.xml");
    writeAll(path, "<r>\n  <a>  </a>\n  <x:y>7</x:y>\n  <b>  2  </b>\n</r>\n");
    qtXmlSettings s;
    ASSERT_TRUE(s.loadFile(path, false));
    EXPECT_TRUE(s.tagExists(QStringLiteral("a")));
    EXPECT_EQ(s.getValue(QStringLiteral("a"), 9), 9); // blank-only text was dropped: empty
    // The line break and indentation before the first tag are not kept as a text node, so the
    // root's first child is the element itself.
    EXPECT_EQ(s.current.firstChild().nodeName(), QStringLiteral("a"));
    // An empty path is a single empty component and so picks the first child of whatever name.
    EXPECT_EQ(s.getElementForAttribute(QString()).nodeName(), QStringLiteral("a"));
    // Blanks around real text are kept, unlike blank-only text. They produce the empty edge
    // pieces, hence a zero on either side of the 2.
    EXPECT_EQ(s.getValue(QStringLiteral("b"), std::vector<int>()), (std::vector<int> { 0, 2, 0 }));
    // "x:y" is one element name to the parser but two path components to the store.
    EXPECT_EQ(s.root.firstChildElement(QStringLiteral("x:y")).text(), QStringLiteral("7"));
    EXPECT_FALSE(s.tagExists(QStringLiteral("x:y")));
    QDir(folder).removeRecursively();
}

namespace {

// Saves in a forked child whose files may not grow beyond limit bytes, the way a full disk or a quota
// stops a write; the limit holds for a whole process, hence the child. SIGXFSZ is ignored so the
// write fails with EFBIG instead of killing the child.
bool saveUnderFileSizeLimit(qtXmlSettings& s, const QString& path, bool compressed, rlim_t limit)
{
    // Flushed before the fork because the child gets a copy of the stdio buffers, and pending text
    // could otherwise be printed by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited {};
        // Reads the present limits first, so that just the soft limit changes and the hard one is
        // passed back as it was.
        getrlimit(RLIMIT_FSIZE, &limited);
        limited.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &limited);
        MessageCatcher catcher;
        const bool saved = s.saveFile(path, compressed);
        // One failure, one message, in the store's category.
        const bool toldOnce = catcher.caught().size() == 1 && catcher.caught()[0].category == "sorel.project"
            && catcher.caught()[0].text.startsWith(QStringLiteral("Failed to write file %1: ").arg(path));
        // Leaves without running exit handlers or the test framework's clean-up, which belong to
        // the parent. The code carries the result: 0 for saved, 1 for a failure with its one
        // message, 2 for a failure logged in another way.
        _exit(saved ? 0 : (toldOnce ? 1 : 2));
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the saving child died";
    EXPECT_NE(WEXITSTATUS(status), 2) << "the failed save did not log its one message";
    // A child that was killed counts as not saved; the check above reports that case separately,
    // so it is not mistaken for an orderly failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Each failing save must leave the target's bytes unchanged and no additional file in its folder,
// whether the failure comes while writing or while opening.
TEST(XmlFiles, FailedSaveKeepsPreviousFile)
{
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/config.hvlconfig");
    qtXmlSettings small;
    fillSample(small);
    ASSERT_TRUE(small.saveFile(path, true));
    const QByteArray before = readAll(path);

    qtXmlSettings big;
    big.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    // Index -1 appends a new "n" on each pass. Random values keep the compressed form large as
    // well, so both forms go well beyond the limit.
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i)
        big.setValue(QStringLiteral("n"), double(rng()) / 3.0, -1);

    // A small document fits the file's write buffer, so its write fails only when the buffer is
    // flushed; a big one fails in the write itself.
    const rlim_t limit = 48;
    const struct
    {
        qtXmlSettings* store;
        const char* name;
        bool compressed;
    } cases[] = {
        { &small, "small", false },
        { &small, "small", true },
        { &big, "big", false },
        { &big, "big", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " compressed=" << c.compressed);
        const QByteArray bytes = c.store->document.toByteArray(1);
        // Confirms that the bytes to be written exceed the limit; otherwise the save could succeed
        // and the case would prove nothing.
        ASSERT_GT((c.compressed ? qCompress(bytes) : bytes).size(), int(limit));
        // Puts the known content back before each case, so the comparison does not depend on what
        // the previous one did.
        writeAll(path, before);
        EXPECT_FALSE(saveUnderFileSizeLimit(*c.store, path, c.compressed, limit));
        EXPECT_EQ(readAll(path), before);
        // Hidden files are listed too, so a temporary left behind would be noticed whatever its
        // name.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("config.hvlconfig") });
    }
    // The same child without a limit saves: the failures above are the limit's.
    ASSERT_TRUE(saveUnderFileSizeLimit(small, path, false, RLIM_INFINITY));
    EXPECT_EQ(readAll(path), kPlain);
    ASSERT_TRUE(small.saveFile(path, true));

    // A folder as target, a target below a vanished folder or below a file, a read-only folder:
    // nothing to open, and the one message gives the system's reason.
    const QString locked = folder + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    writeAll(locked + QStringLiteral("/config.hvlconfig"), before);
    // Owner read and search permission without write: the file inside can be reached but no new
    // entry can be created beside it. The file's own permissions are not changed, so the refusal
    // comes from the folder.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const struct
    {
        QString target;
        const char* reason;
        bool asRoot; // root ignores folder permissions
    } refusals[] = {
        { folder, "Filename refers to a directory", true },
        { folder + QStringLiteral("/missing/config.xml"), "No such file or directory", true },
        { path + QStringLiteral("/config.xml"), "Not a directory", true },
        { locked + QStringLiteral("/config.hvlconfig"), "Permission denied", false },
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.target.toStdString());
        if (!c.asRoot && geteuid() == 0)
            continue;
        MessageCatcher catcher;
        QString reason;
        EXPECT_FALSE(small.saveFile(c.target, false, &reason));
        EXPECT_EQ(reason, QString::fromLatin1(c.reason));
        // Filters by the fixed beginning of the message and requires one such line, whose
        // remainder must be the same reason that was returned through the out parameter.
        const QStringList lines
            = catcher.messages().filter(QStringLiteral("Failed to open file for writing."));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(
            lines.front(), QStringLiteral("Failed to open file for writing. ") + QLatin1String(c.reason));
        EXPECT_TRUE(catcher.contains("sorel.project", QStringLiteral("Failed to open file for writing.")));
    }
    // Write permission has to come back before the clean-up at the end, which could not delete the
    // file inside the folder otherwise.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(locked + QStringLiteral("/config.hvlconfig")), before);
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A successful save of smaller content leaves no tail of the old file.
    ASSERT_TRUE(big.saveFile(path, false));
    ASSERT_TRUE(small.saveFile(path, false));
    EXPECT_EQ(readAll(path), kPlain);
    QDir(folder).removeRecursively();
}

namespace {

QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// nested(2) gives "<a><a></a></a>". A different opening tag may carry attributes, but it has to
// open an "a" element because the closing tag is fixed.
QByteArray nested(int depth, const QByteArray& open = "<a>")
{
    return repeated(open, depth) + repeated("</a>", depth);
}

// Encodes as UTF-16, low byte first, behind the matching byte order mark, so "A" becomes 41 00.
// Characters beyond 16 bits work too, since a QString already holds them as surrogate pairs.
QByteArray utf16WithMark(const QString& text)
{
    QByteArray bytes("\xff\xfe", 2);
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// One document with its expected fate. For those that load, the reason is left empty and is not
// looked at.
struct HostileCase
{
    const char* name;
    QByteArray xml;
    bool loads;
    const char* reason; // fragment of the one message a refused document logs
};

} // namespace

TEST(XmlHostileFiles, DeepNestingRefusedBeforeParsing)
{
    const int bound = qtXmlSettings::kMaxNestingDepth;
    const QString tooDeep = QStringLiteral("elements nested deeper than 256");
    // The rows aim at ways of miscounting depth. 256 open elements plus an empty one make 257 and
    // are refused, while 800 empty siblings stay at level two. Tags inside comments, CDATA or
    // processing instructions do not count. A "/>" inside an attribute value must not pass for the
    // end of an empty element, or 400 levels would look like none.
    const HostileCase cases[] = {
        { "at the bound", "<?xml version='1.0' encoding='UTF-8'?>\n" + nested(bound), true, "" },
        { "one beyond", nested(bound + 1), false, "nested deeper than 256" },
        { "50,000 levels", nested(50000), false, "nested deeper than 256" },
        { "an empty element beyond", repeated("<a>", bound) + "<b/>" + repeated("</a>", bound), false,
            "nested deeper than 256" },
        { "empty siblings are one level", "<r>" + repeated("<a/><b x='1' />", 400) + "</r>", true, "" },
        { "markup in a comment", "<r><!--" + repeated("<a>", 400) + "--></r>", true, "" },
        { "markup in CDATA", "<r><![CDATA[" + repeated("<a>", 400) + "]]></r>", true, "" },
        { "markup in a processing instruction", "<r><?pi " + repeated("<a>", 400) + "?></r>", true, "" },
        { "'/>' inside attribute values", nested(400, "<a x=\"/>\" y='/>'>"), false,
            "nested deeper than 256" },
        { "'>' inside attribute values", nested(400, "<a x='>'>"), false, "nested deeper than 256" },
        { "nesting hidden in an entity",
            "<!DOCTYPE a [<!ENTITY e '" + repeated("<a>", 400) + repeated("</a>", 400) + "'>]><a>&e;</a>",
            false, "entity declarations are not accepted" },
        { "document type without entities",
            "<!DOCTYPE r [<!ELEMENT r ANY><!-- <!ENTITY --> ]><r><a>1</a></r>", true, "" },
        { "UTF-16 at the bound", utf16WithMark(QString::fromLatin1(nested(bound))), true, "" },
        { "UTF-16 beyond", utf16WithMark(QString::fromLatin1(nested(bound + 1))), false,
            "nested deeper than 256" },
    };
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/hostile");
    for (const HostileCase& c : cases) {
        // The same XML is loaded plain and as a compressed frame, so the depth check has to apply
        // after inflating as well.
        for (const bool compressed : { false, true }) {
            SCOPED_TRACE(testing::Message() << c.name << " compressed=" << compressed);
            writeAll(path, compressed ? qCompress(c.xml) : c.xml);
            qtXmlSettings s;
            s.CreateDocument(QStringLiteral("old"), QStringLiteral("1"));
            s.setValue(QStringLiteral("keep"), 5);
            MessageCatcher catcher;
            EXPECT_EQ(s.loadFile(path, compressed), c.loads);
            if (c.loads) {
                EXPECT_TRUE(catcher.messages().isEmpty());
                continue;
            }
            const std::vector<CaughtMessage> caught = catcher.caught();
            ASSERT_EQ(caught.size(), 1u);
            // A refusal uses the store's usual log category and leaves the earlier document in
            // place, like other failed loads.
            EXPECT_EQ(caught[0].category, QStringLiteral("sorel.project"));
            EXPECT_TRUE(caught[0].text.contains(QString::fromLatin1(c.reason)))
                << caught[0].text.toStdString();
            // Plain files name the place, as for any parser error.
            EXPECT_EQ(
                caught[0].text.contains(QRegularExpression(QStringLiteral(" at \\d+:\\d+$"))), !compressed);
            EXPECT_EQ(s.root.tagName(), QStringLiteral("old"));
            EXPECT_EQ(s.getValue(QStringLiteral("keep"), 0), 5);
        }
    }
    EXPECT_LT(qCompress(nested(50000)).size(), 1000); // a small file that used to crash the loader
    QDir(folder).removeRecursively();
}

namespace {

// A compressed file in qCompress's framing whose XML is head, then `blanks` blanks, then tail;
// deflated piecewise, so even a bomb never needs its inflated size in memory here.
QByteArray framedBlanks(const QByteArray& head, qint64 blanks, const QByteArray& tail)
{
    // The prefix states the full inflated size, computed up front because the content is not held
    // in memory as a whole. The loop writes its bytes by shifting 24, 16, 8 and 0 bits.
    const qint64 total = head.size() + blanks + tail.size();
    QByteArray out(4, 0);
    for (int i = 0; i < 4; ++i)
        out[i] = char((quint64(total) >> (24 - 8 * i)) & 0xff);
    z_stream stream {};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
    QByteArray chunk(1 << 16, 0);
    // Runs deflate until it leaves room in the output chunk. A chunk filled to the end means more
    // output may be waiting, so the loop goes round again; with Z_FINISH this also drains the end
    // of the stream. zlib's input pointer is not const by default, hence the cast, but the input
    // is not modified.
    auto feed = [&](const QByteArray& in, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        stream.avail_in = uInt(in.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream.avail_out = uInt(chunk.size());
            deflate(&stream, flush);
            out.append(chunk.constData(), chunk.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    // Blanks are fed from one shared block of 1 MiB, with a shorter piece for the remainder: 8 <<
    // 20 blanks take eight full passes.
    const QByteArray spaces(1 << 20, ' ');
    for (qint64 left = blanks; left > 0; left -= spaces.size())
        feed(left >= spaces.size() ? spaces : spaces.left(int(left)), Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&stream);
    return out;
}

} // namespace

TEST(XmlHostileFiles, DecompressionBombRefused)
{
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/bomb.hvlconfig");
    // Far beyond the growth step of the inflater, but within the bound: loads.
    writeAll(path, framedBlanks("<r>", 8 << 20, "<v>7</v></r>"));
    qtXmlSettings s;
    ASSERT_TRUE(s.loadFile(path, true));
    EXPECT_EQ(s.getValue(QStringLiteral("v"), 0), 7);

    // One byte beyond the bound, from about a megabyte.
    const QByteArray head = "<r>";
    const QByteArray tail = "</r>";
    // The blanks are chosen so that the total is the bound plus one. With three bytes of head and
    // four of tail, 268435457 - 7 = 268435450 blanks are needed.
    const QByteArray bomb
        = framedBlanks(head, qtXmlSettings::kMaxInflatedBytes + 1 - head.size() - tail.size(), tail);
    // Shows that the file stays under 2 MiB although it inflates to more than 256 MiB, so its size
    // on disk gives no hint of the problem.
    ASSERT_LT(bomb.size(), 2 << 20);
    writeAll(path, bomb);
    // The three flag combinations that inflate the content. With both flags off, the bytes would
    // be parsed as plain XML and fail with a different message.
    const struct
    {
        bool compressed;
        bool tryOtherForm;
    } forms[] = { { true, false }, { true, true }, { false, true } };
    for (const auto& f : forms) {
        SCOPED_TRACE(testing::Message() << "compressed=" << f.compressed << " try=" << f.tryOtherForm);
        MessageCatcher catcher;
        EXPECT_FALSE(s.loadFile(path, f.compressed, f.tryOtherForm));
        const std::vector<CaughtMessage> caught = catcher.caught();
        ASSERT_EQ(caught.size(), 1u);
        // Logged as a warning, whereas the load failures in the forms matrix are debug messages.
        EXPECT_EQ(caught[0].type, QtWarningMsg);
        EXPECT_EQ(caught[0].category, QStringLiteral("sorel.project"));
        EXPECT_EQ(caught[0].text,
            path + QStringLiteral(": the compressed content inflates beyond 268435456 bytes"));
        EXPECT_EQ(s.getValue(QStringLiteral("v"), 0), 7); // the loaded document stays
    }
    // Refusing a file must not change it on disk.
    EXPECT_EQ(readAll(path), bomb);
    QDir(folder).removeRecursively();
}

// The declared encoding governs reading alone: whatever the source used, a save writes UTF-8 and
// declares it. A declaration kept from the source would no longer match the bytes.
TEST(XmlFiles, DeclaredEncodingsLoadAndSaveAsUtf8)
{
    const QString umlauts = QString::fromUtf8("Grüße");
    // An unknown or empty encoding name is read as UTF-8. The literals are split before the "e"
    // because a hex escape takes in every hex digit that follows, and "\xdfe" would be read as one
    // character that is too large.
    const struct
    {
        const char* name;
        QByteArray xml;
    } cases[] = {
        { "latin1",
            "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r><t>Gr\xfc\xdf"
            "e</t></r>\n" },
        { "cp1252",
            "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?><r><t>Gr\xfc\xdf"
            "e</t></r>" },
        { "unknown",
            "<?xml version='1.0' encoding='x-no-such-codec'?>\n<r><t>Gr\xc3\xbc\xc3\x9f"
            "e</t></r>\n" },
        { "empty",
            "<?xml version='1.0' encoding=''?>\n<r><t>Gr\xc3\xbc\xc3\x9f"
            "e</t></r>\n" },
        { "utf16",
            utf16WithMark(
                QString::fromUtf8("<?xml version='1.0' encoding='UTF-16'?>\n<r><t>Grüße</t></r>\n")) },
        { "undeclared",
            "<r><t>Gr\xc3\xbc\xc3\x9f"
            "e</t></r>\n" },
    };
    const QString folder = makeTempDir();
    QStringList saved;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source
            = folder + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".in");
        writeAll(source, c.xml);
        qtXmlSettings s;
        ASSERT_TRUE(s.loadFile(source, false));
        EXPECT_EQ(s.getValue(QStringLiteral("t"), ""), umlauts);
        for (const bool compressed : { false, true }) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name)
                + (compressed ? QStringLiteral(".hvlconfig") : QStringLiteral(".xml"));
            ASSERT_TRUE(s.saveFile(path, compressed));
            // The compressed form is unpacked first, so the same two checks on the declaration and
            // the text bytes apply to both forms.
            const QByteArray bytes = compressed ? qUncompress(readAll(path)) : readAll(path);
            EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='UTF-8'?>\n<r>"))
                << bytes.left(60).constData();
            EXPECT_TRUE(bytes.contains("Gr\xc3\xbc\xc3\x9f"
                                       "e"));
            qtXmlSettings back;
            ASSERT_TRUE(back.loadFile(path, compressed));
            EXPECT_EQ(back.getValue(QStringLiteral("t"), ""), umlauts);
            saved << path;
        }
    }

    // Skipping at this point drops just the Python comparison; the store's own round trips above
    // have already been checked.
    const QString python = pythonProgram();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    // An independent reader honours the declaration, so a wrong one would garble the text.
    const QString script = QStringLiteral(
        "import sys, zlib, xml.etree.ElementTree as ET\n"
        "for p in sys.argv[1:]:\n"
        "    data = open(p, 'rb').read()\n"
        "    if p.endswith('.hvlconfig'):\n"
        "        data = zlib.decompress(data[4:])\n"
        "    sys.stdout.buffer.write((ET.fromstring(data).findtext('t') + '\\n').encode('utf-8'))\n");
    QProcess process;
    // The saved paths go to one Python run as arguments. It prints one line per path, so six
    // sources in two forms must give twelve equal texts.
    process.start(python, QStringList { QStringLiteral("-c"), script } + saved);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    const QStringList texts
        = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(texts, QStringList(QVector<QString>(saved.size(), umlauts).toList()));
    QDir(folder).removeRecursively();
}

// A save killed before its rename leaves its temporary beside the file; the next save of that file
// removes those of its own naming that no save still running could own, and nothing else.
TEST(XmlFiles, ASaveRemovesTheTemporariesAnInterruptedSaveLeft)
{
    const QString folder = makeTempDir();
    const QString path = folder + QStringLiteral("/config.hvlconfig");
    const QString outside = makeTempDir() + QStringLiteral("/kept");
    writeAll(outside, "kept");
    // An hour in the past, to mark files as leftovers. The one kept at its present time stands for
    // a save that is still running.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Only the first two rows may disappear. A temporary is the target's full name, a dot and
    // exactly six letters; the others differ by a digit, by five or seven letters, by another
    // separator or by another base name. The row with "X" would match if the dot were treated as a
    // pattern character.
    const struct
    {
        const char* name;
        bool old;
        bool link; // a link named like a temporary, to a file elsewhere
        bool stays;
    } files[] = {
        { "config.hvlconfig.AbCdEf", true, false, false },
        { "config.hvlconfig.zzzzzz", true, false, false },
        { "config.hvlconfig.QwErTy", false, false, true }, // young: a save may still be writing it
        { "config.hvlconfig.AbCdE1", true, false, true },
        { "config.hvlconfig.AbCdEfG", true, false, true },
        { "config.hvlconfig.AbCdE", true, false, true },
        { "config.hvlconfig.bak", true, false, true },
        { "config.hvlconfigXAbCdEf", true, false, true },
        { "other.hvlconfig.AbCdEf", true, false, true },
        { "xconfig.hvlconfig.AbCdEf", true, false, true },
        { "config.hvlconfig.LnKaBc", true, true, true },
    };
    for (const auto& f : files) {
        const QString file = folder + QLatin1Char('/') + QLatin1String(f.name);
        // Links skip the steps below because writing through one would change the file it points
        // to.
        if (f.link) {
            ASSERT_TRUE(QFile::link(outside, file));
            continue;
        }
        writeAll(file, "left over");
        if (f.old) {
            QFile touched(file);
            // Opened for reading and writing because setFileTime needs an open file, and this mode
            // does not truncate the content.
            ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
            ASSERT_TRUE(touched.setFileTime(old.toLocalTime(), QFileDevice::FileModificationTime));
        }
    }

    qtXmlSettings store;
    fillSample(store);
    MessageCatcher messages;
    ASSERT_TRUE(store.saveFile(path, true));
    for (const auto& f : files) {
        const QFileInfo left(folder + QLatin1Char('/') + QLatin1String(f.name));
        // exists follows a link to its target, so isSymLink is asked as well to see the link
        // itself.
        EXPECT_EQ(left.exists() || left.isSymLink(), f.stays) << f.name;
    }
    // One message for each removed file, matching the two rows that do not stay.
    EXPECT_EQ(messages.count(QStringLiteral("removed the temporary file an interrupted save left")), 2);
    EXPECT_EQ(readAll(outside), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo(path).isFile());
    QDir(folder).removeRecursively();
    // The link's target lives in a temporary folder of its own, so that folder has to be removed
    // separately.
    QDir(QFileInfo(outside).absolutePath()).removeRecursively();
}

// A scope returned by enter, enterGroup or enterNew puts cursor and level back when it is
// destroyed. The cases leave it through a normal block end, an early return and an exception.
TEST_F(XmlStore, ScopesReturnToWhereTheyStartedHoweverLeft)
{
    s.setValue(QStringLiteral("a:b:c"), 7);
    const QDomElement top = s.current;
    {
        // A scope for an absent element tests false, holds a null element and has not moved the
        // cursor, so its destruction has nothing to undo.
        const auto missing = s.enter(QStringLiteral("none"));
        EXPECT_FALSE(missing);
        EXPECT_TRUE(missing.element().isNull());
        EXPECT_EQ(s.current, top);
        EXPECT_EQ(s.level, 0);
    }
    const auto readC = [&]() -> int {
        if (auto a = s.enter(QStringLiteral("a"))) {
            EXPECT_EQ(s.level, 1);
            auto b = s.enter(QStringLiteral("b"));
            s.pushTag(QStringLiteral("c")); // an unpaired push inside is undone too
            // The result is computed while both scopes are alive: "nothing" is absent, so 3 + 4
            // gives 7, independent of the 7 stored in "c". After that b is destroyed before a, and
            // the cursor climbs back in order.
            return s.getValue(QStringLiteral("nothing"), 3) + 4;
        }
        return -1;
    };
    EXPECT_EQ(readC(), 7);
    EXPECT_EQ(s.current, top);
    EXPECT_EQ(s.level, 0);

    try {
        // enterGroup creates "made" when it is absent, and enterNew appends an "item" inside it,
        // so two scopes are open when the exception is thrown.
        const auto group = s.enterGroup(QStringLiteral("made"));
        ASSERT_TRUE(group);
        const auto item = s.enterNew(QStringLiteral("item"));
        EXPECT_EQ(item.element(), s.current);
        EXPECT_EQ(s.level, 2);
        s.setValue(QStringLiteral("v"), 1);
        // Unwinding destroys item and then group before the handler runs. The cursor is restored,
        // but what was written stays in the document, as the read of "made:item:v" shows.
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(s.current, top);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(text(QStringLiteral("made:item:v")), QStringLiteral("1"));

    s.pushTag(QStringLiteral("a"));
    s.pushTag(QStringLiteral("b"));
    // Goes back to the root from whatever depth in one call, without a popTag for each push.
    s.toRoot();
    EXPECT_EQ(s.current, s.root);
    EXPECT_EQ(s.level, 0);
}
