/*
 * Checks the table that turns a marker index into its number and its pattern of dots. One test
 * compares each row with the list used for drawing, the other asks for indices and lines that hold
 * nothing to read.
 */
#include "ui/screen/CodeMarker.h"

#include "core/structuredlight/CodeMarkerTable.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>

TEST(CodeMarker, ReadsEveryRowOfTheTableTheOutputsDraw)
{
    const CodeMarker table;
    const QStringList drawn = codeMarkerDrawingList();
    ASSERT_EQ(table.count(), 217);
    ASSERT_EQ(drawn.size(), 217);
    EXPECT_EQ(table.lines.front(), "    32  1 1 1 1 1 1 1 0 0 1 0 0 0 0 ");
    for (int i = 0; i < table.count(); ++i) {
        SCOPED_TRACE(i);
        // A row holds the code and then 14 places, hence 15 tokens, with bit b at token b + 1.
        const QStringList row = drawn[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(row.size(), 15);
        EXPECT_EQ(table.getCode(i), row[0].toInt());
        const std::vector<bool> bits = table.bits(i);
        ASSERT_EQ(bits.size(), 14u);
        for (int b = 0; b < 14; ++b)
            EXPECT_EQ(bits[size_t(b)], row[b + 1] == QLatin1String("1")) << "bit " << b;
        // Every marker has eight dots and an empty last place, so no row is all dark or all lit.
        EXPECT_EQ(std::count(bits.begin(), bits.end(), true), 8);
        EXPECT_FALSE(bits[13]);
    }
    EXPECT_EQ(table.getCode(0), 32);
    EXPECT_EQ(table.getCode(216), 969);
}

TEST(CodeMarker, IndicesWithoutALineGiveNoCode)
{
    const CodeMarker table;
    // The lowest int is written as a subtraction because 2147483648 doesn't fit an int. Both
    // extremes show that the range check holds without overflow.
    for (int index : { -1, 217, 300, -2147483647 - 1, 2147483647 }) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(table.contains(index));
        EXPECT_EQ(table.getCode(index), -1);
        EXPECT_TRUE(table.bits(index).empty());
    }

    CodeMarker blank;
    blank.lines = { "", "   ", "  7  1 0" };
    EXPECT_EQ(blank.getCode(0), -1) << "a line without tokens";
    EXPECT_EQ(blank.getCode(1), -1);
    EXPECT_EQ(blank.getCode(2), 7) << "runs of blanks separate once";
}
