/*
 * Checks the code marker table in two ways. The first test lets a short Python script derive the
 * whole table from the combinatorial rule and compares the text byte for byte. The second takes
 * the drawing list and checks the layout that a split at single spaces relies on.
 */
#include "core/structuredlight/CodeMarkerTable.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstring>

namespace {

// The rule rebuilt independently: rotation classes of 14-bit words with eight ones, the qualifying
// rotation with the smallest label, rows by label.
const char* const kRule = R"(
import itertools, sys
classes = {}
for ones in itertools.combinations(range(14), 8):
    word = tuple(1 if i in ones else 0 for i in range(14))
    classes.setdefault(min(word[k:] + word[:k] for k in range(14)), word)
def label(b):
    rest = [b[1], b[2], b[3], b[5], b[6], b[7], b[8], b[10], b[11], b[12]]
    return 1 + sum(v << i for i, v in enumerate(rest))
rows = []
for cls in classes:
    rotations = {cls[k:] + cls[:k] for k in range(14)}
    best = min((r for r in rotations if r[4] == 1 and r[9] == 1 and r[13] == 0), key=label)
    rows.append((label(best), best))
rows.sort()
sys.stdout.write("".join("%6d  " % l + "".join("%d " % v for v in b) + "\n" for l, b in rows))
)";

} // namespace

TEST(CodeMarkerTable, EqualsTheRuleRebuiltInPython)
{
    QProcess python;
    python.start(pythonProgram(), { QStringLiteral("-c"), QString::fromLatin1(kRule) });
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray rebuilt = python.readAllStandardOutput();
    // 217 rows of 37 characters: eight for the label and its two spaces, 28 for fourteen digits
    // each followed by a space, one for the newline.
    EXPECT_EQ(std::strlen(codeMarkerTableText), 8029u);
    EXPECT_EQ(rebuilt, QByteArray(codeMarkerTableText));
}

TEST(CodeMarkerTable, DrawingListAsDrawCodeSplitsIt)
{
    const QStringList list = codeMarkerDrawingList();
    ASSERT_EQ(list.size(), 217);
    // Label 32 is 1 + 1 + 2 + 4 + 8 + 16, because b2, b3, b4, b6 and b7 are set; the fixed bits b5
    // and b10 do not count.
    EXPECT_EQ(list.front(), QStringLiteral("32  1 1 1 1 1 1 1 0 0 1 0 0 0 0"));
    EXPECT_EQ(list.back(), QStringLiteral("969  1 0 0 0 1 1 0 0 1 1 1 1 1 0"));
    EXPECT_EQ(list.at(108), QStringLiteral("363  1 0 1 0 1 1 0 1 1 1 0 1 0 0"));
    for (const QString& row : list) {
        const QStringList pieces = row.split(QLatin1Char(' '));
        ASSERT_EQ(pieces.size(), 16) << row.toStdString();
        // The two spaces after the label leave an empty piece here, so bit bn sits at piece n + 1.
        EXPECT_TRUE(pieces.at(1).isEmpty());
        EXPECT_EQ(row.size(), pieces.at(0).size() == 2 ? 31 : 32);
        int ones = 0;
        for (int b = 2; b < 16; ++b)
            ones += pieces.at(b).toInt();
        EXPECT_EQ(ones, 8);
        EXPECT_EQ(pieces.at(6), QStringLiteral("1")); // b5
        EXPECT_EQ(pieces.at(11), QStringLiteral("1")); // b10
        EXPECT_EQ(pieces.at(15), QStringLiteral("0")); // b14
    }
}
