/*
 * Checks the small helper functions for number text, splitting, paths, text replacement and marker
 * codes, mostly with tables of inputs and exact results. The marker tests pair the decoder with a
 * local encoder that builds codes from projector, row and column, so that decoding can be checked
 * over many combinations as well as on fixed examples.
 */
#include "core/project/Helpers.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

#include <limits>
#include <random>
#include <regex>
#include <stdexcept>

using Pieces = std::vector<std::string>;

// Values exactly halfway between two results go to the even digit: 0.125 gives 0.12, 2.5 gives 2
// and 3.5 gives 4. A negative number of decimals falls back to six, and 20 decimals show the
// binary value actually stored for 0.1.
TEST(Helpers, ToStringFixedAndDecimal)
{
    const struct
    {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        { 1234.5678, 7, "1234.5678000" },
        { 0.125, 2, "0.12" },
        { -0.0, 2, "-0.00" },
        { 2.5, 0, "2" },
        { 3.5, 0, "4" },
        { 1e21, 2, "1000000000000000000000.00" },
        { 1.0 / 3.0, -1, "0.333333" },
        { -7.25, 1, "-7.2" },
        { 0.1, 20, "0.10000000000000000555" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(toString(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    EXPECT_EQ(toString(-5), "-5");
    EXPECT_EQ(toString(std::numeric_limits<int>::min()), "-2147483648");
    EXPECT_EQ(toString(std::numeric_limits<unsigned long>::max()), "18446744073709551615");
    EXPECT_EQ(toString(0ul), "0");
}

// The second argument is a set of single characters, not one separator string, and empty pieces
// are dropped. Without delimiters the text comes back whole, while an empty text gives no pieces
// at all.
TEST(Helpers, SplitStringTable)
{
    const struct
    {
        const char* text;
        const char* delimiters;
        Pieces pieces;
    } cases[] = {
        { ",a,,b,", ",", { "a", "b" } },
        { "a b\tc", " \t", { "a", "b", "c" } },
        { ",,,", ",", {} },
        { "abc", "", { "abc" } },
        { "", ",", {} },
        { "abc", ",", { "abc" } },
        { "  x  y", " ", { "x", "y" } },
        { "a;b,c", ",;", { "a", "b", "c" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitString(c.text, c.delimiters), c.pieces) << c.text;
}

// Unlike splitString, this keeps empty pieces at the start and in the middle and drops only the
// one after a final match: ",a," gives an empty piece and "a". An empty text gives one empty
// piece, not none.
TEST(Helpers, RegexSplitTable)
{
    const struct
    {
        const char* text;
        const char* pattern;
        Pieces pieces;
    } cases[] = {
        { "a,b,,c", ",", { "a", "b", "", "c" } },
        { ",a,", ",", { "", "a" } },
        { "", ",", { "" } },
        { "abc", ",", { "abc" } },
        { "k1: v1\r\nk2: v2\r\n", "\r\n", { "k1: v1", "k2: v2" } },
        { "1  2 3", "\\s+", { "1", "2", "3" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(regexSplit(c.text, c.pattern), c.pieces) << c.text;
    // An unclosed group is a malformed pattern, and the regex error reaches the caller.
    EXPECT_THROW(regexSplit("abc", "("), std::regex_error);
}

// An absolute name replaces the folder, an empty folder becomes the current one, and an empty name
// returns the folder without a slash added. Both the std::string and the QString form must agree
// on each row.
TEST(Helpers, JoinPathTable)
{
    const struct
    {
        const char* folder;
        const char* name;
        const char* path;
    } cases[] = {
        { "dir", "file", "dir/file" },
        { "dir/", "file", "dir/file" },
        { "", "file", "./file" },
        { "dir", "/abs/file", "/abs/file" },
        { "dir", "", "dir" },
        { "/a/b", "c/d.png", "/a/b/c/d.png" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(std::string(c.folder), std::string(c.name)), c.path)
            << c.folder << " + " << c.name;
        EXPECT_EQ(
            joinPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.path));
    }
    // The std::string form stops at a first zero byte, as C text does.
    EXPECT_EQ(joinPath(std::string("dir\0junk", 8), std::string("file")), "dir/file");
}

TEST(Helpers, CheckCreatePathReportsWhetherFolderExisted)
{
    const QString base = makeTempDir();
    const QString nested = base + QStringLiteral("/one/two/three");
    // False means the folder was not there before, not that the call failed; all three missing
    // levels have been created by then.
    EXPECT_FALSE(checkCreatePath(nested));
    EXPECT_TRUE(QDir(nested).exists());
    EXPECT_TRUE(checkCreatePath(nested));
    QDir(base).removeRecursively();
}

TEST(Helpers, SleepAndLocalAddress)
{
    _sleep(0);
    _sleep(5);
    const std::string ip = getLocalIP();
    if (ip.empty())
        GTEST_SKIP() << "localhost does not resolve on this host";
    // A search from the end that starts at position 0 can match only at the beginning, so this
    // tests the prefix.
    EXPECT_EQ(ip.rfind("127.", 0), 0u) << ip;
}

// The search goes on behind the inserted text, so replacing "a" by "aa" ends and turns "aa" into
// "aaaa". An empty search text leaves the input unchanged.
TEST(Helpers, ReplaceAllNeverRescansInsertedText)
{
    const struct
    {
        const char* text;
        const char* from;
        const char* to;
        const char* result;
    } cases[] = {
        { "aa", "a", "aa", "aaaa" },
        { "aaaa", "aa", "b", "bb" },
        { "a;;b;;", ";;", "; ;", "a; ;b; ;" },
        { "abc", "x", "y", "abc" },
        { "abc", "abc", "", "" },
        { "abc", "", "y", "abc" },
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        replace_all(text, c.from, c.to);
        EXPECT_EQ(text, c.result) << c.text << " " << c.from;
    }
}

namespace {
unsigned long encode(int projector, int row, int column)
{
    // Joins the digits of projector + 1, 00, row, 00 and column: projector 0, row 3, column 12
    // gives 1 00 3 00 12, or 10030012. The addition is done in long long because the largest int
    // plus one would overflow.
    return std::stoul(std::to_string(static_cast<long long>(projector) + 1) + "00" + std::to_string(row)
        + "00" + std::to_string(column));
}
} // namespace

// Zeros in the row or column can touch the separator. In 100100005 the digits after the prefix 100
// are 100005, which must give row 100 and column 5, not row 1. In 10012000 they are 12000, which
// must give row 12 and column 0, not row 120 with no column.
TEST(Helpers, DecodeMarkerExamples)
{
    const struct
    {
        int projector;
        unsigned long code;
        int x;
        int y;
    } cases[] = {
        { 0, 10030012, 12, 3 },
        { 0, 1000007, 7, 0 },
        { 0, 10012000, 0, 12 },
        { 0, 100100005, 5, 100 },
        { 1, 2001002, 2, 1 },
        { 10, 11002003, 3, 2 },
        { 9, 10000007, 7, 0 },
        { 0, 1001000, 0, 1 },
        // The largest projector number: its prefix 2147483648 must not overflow.
        { 2147483647, 21474836480030012ul, 12, 3 },
    };
    for (const auto& c : cases) {
        // No case expects -1, so an output that was never written fails the check.
        int x = -1;
        int y = -1;
        decodeMarker(c.projector, c.code, x, y);
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
    }
    EXPECT_EQ(encode(0, 3, 12), 10030012ul);
    EXPECT_EQ(encode(9, 0, 7), 10000007ul);

    int x = 0;
    int y = 0;
    // For projector 10 the prefix is 1100, four digits, while the code has three.
    EXPECT_THROW(decodeMarker(10, 110, x, y), std::out_of_range); // shorter than the prefix
    EXPECT_THROW(decodeMarker(0, 100, x, y), std::invalid_argument); // nothing after the prefix
    EXPECT_THROW(decodeMarker(0, 1000, x, y), std::invalid_argument); // a zero row without a column
    EXPECT_THROW(decodeMarker(0, 1000099999999999ul, x, y), std::out_of_range);
    // The prefix for this projector has twelve digits, more than the whole code.
    EXPECT_THROW(decodeMarker(2147483647, 10030012, x, y), std::out_of_range);
}

// Row and column below 1000 never contain a "00" that could be mistaken for the separator.
TEST(Helpers, DecodeMarkerRoundTrip)
{
    // The numbers lie around the points where projector + 1 gains a digit, such as 8, 9 and 10.
    // For 99 the prefix number is 100, which itself contains a pair of zeros.
    for (int projector : { 0, 1, 8, 9, 10, 42, 98, 99, 100, 998 })
        for (int row = 0; row < 130; ++row)
            for (int column = 0; column < 130; ++column) {
                int x = -1;
                int y = -1;
                decodeMarker(projector, encode(projector, row, column), x, y);
                ASSERT_EQ(x, column) << projector << " " << row << " " << column;
                ASSERT_EQ(y, row) << projector << " " << row << " " << column;
            }
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> projectorOf(0, 200);
    std::uniform_int_distribution<int> cell(0, 999);
    for (int i = 0; i < 200000; ++i) {
        const int projector = projectorOf(rng);
        const int row = cell(rng);
        const int column = cell(rng);
        int x = -1;
        int y = -1;
        decodeMarker(projector, encode(projector, row, column), x, y);
        ASSERT_EQ(x, column) << projector << " " << row << " " << column;
        ASSERT_EQ(y, row) << projector << " " << row << " " << column;
    }
}

TEST(Helpers, FilterCodesGivesAscendingIndices)
{
    // The results are positions in the list, not codes: 5 stands at 0 and 2.
    EXPECT_EQ(filterCodes({ 5, 7, 5 }, 5), (std::vector<unsigned long> { 0, 2 }));
    EXPECT_TRUE(filterCodes({}, 5).empty());
    EXPECT_TRUE(filterCodes({ 1, 2 }, 5).empty());
}
