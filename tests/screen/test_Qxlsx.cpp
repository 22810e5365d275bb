/*
 * Loads fixture workbooks through QXlsx::Document and checks what a caller reads back: the used
 * range, cell values, the current sheet, and the state left by a refused file. Loading happens in
 * the constructor, so a test just builds a document and queries it. Rows and columns count from 1.
 * The larger tests walk a table of cases and put the file or cell in the failure text.
 */
#include "platform/qxlsx/Document.h"

#include "tests/screen/SurveyFixtures.h"

#include <gtest/gtest.h>

namespace {

struct Range
{
    int firstRow, firstColumn, lastRow, lastColumn;
};

// Uses non-fatal expectations only, so one bad file reports each wrong edge and the caller's loop
// still reaches the remaining files.
void expectRange(const QXlsx::CellRange& range, const Range& expected, const char* file)
{
    EXPECT_TRUE(range.isValid()) << file;
    EXPECT_EQ(range.firstRow(), expected.firstRow) << file;
    EXPECT_EQ(range.firstColumn(), expected.firstColumn) << file;
    EXPECT_EQ(range.lastRow(), expected.lastRow) << file;
    EXPECT_EQ(range.lastColumn(), expected.lastColumn) << file;
}

} // namespace

// The used range is the bounds of the cells present, whatever the writer put in its own
// <dimension> element.
TEST(Qxlsx, DimensionIsTheBoundsOfThePresentCells)
{
    // Bounds are inclusive, row before column. A lone cell at row 1048576, column 16384, the last
    // the format allows, therefore gives equal first and last corners.
    const struct
    {
        const char* file;
        Range range;
    } cases[] = {
        { "openpyxl_header.xlsx", { 3, 3, 7, 6 } },
        { "xlsxwriter_a1.xlsx", { 1, 1, 3, 4 } },
        { "range_B3_E12.xlsx", { 3, 2, 12, 5 } },
        { "crafted_kinds.xlsx", { 2, 1, 5, 5 } },
        { "crafted_active.xlsx", { 1, 1, 2, 4 } }, // the active second sheet
        { "crafted_corner.xlsx", { 1048576, 16384, 1048576, 16384 } },
        { "crafted_utf16.xlsx", { 1, 1, 1, 2 } },
    };
    for (const auto& c : cases) {
        const QXlsx::Document workbook(surveyFixture(c.file));
        EXPECT_TRUE(workbook.isLoadPackage()) << c.file << ": " << workbook.errorString().toStdString();
        expectRange(workbook.dimension(), c.range, c.file);
    }
    // A sheet without cells loads successfully but has no bounds, so a caller has to check isValid
    // before using the corners.
    const QXlsx::Document empty(surveyFixture("crafted_empty.xlsx"));
    EXPECT_TRUE(empty.isLoadPackage());
    EXPECT_FALSE(empty.dimension().isValid());
    EXPECT_EQ(empty.dimension().rowCount(), 0);
}

TEST(Qxlsx, CellValuesOfEveryKind)
{
    const QXlsx::Document workbook(surveyFixture("crafted_kinds.xlsx"));
    ASSERT_TRUE(workbook.isLoadPackage()) << workbook.errorString().toStdString();
    // Each expected QVariant fixes the type as well as the value: numbers come back as double, and
    // a number stored as text stays text. A default QVariant means the cell exists but holds
    // nothing.
    const struct
    {
        int row, column;
        QVariant value;
    } cases[] = {
        { 2, 2, QStringLiteral("Code") }, // shared
        { 2, 3, QStringLiteral("X") }, // shared rich text, phonetic hint left out
        { 2, 4, QStringLiteral("Y") }, // inline
        { 2, 5, QStringLiteral("z") }, // formula text result
        { 3, 2, 41.0 },
        { 3, 3, QStringLiteral("2.75") }, // a number kept as shared text
        { 3, 4, true },
        { 3, 5, 0.25 }, // the cached formula result
        { 4, 3, QVariant() }, // present without a value
        { 4, 4, QStringLiteral("1.5") }, // inline runs joined
        { 4, 5, QStringLiteral("#DIV/0!") },
        { 5, 1, 43.0 }, // row and cells without references follow their predecessors
        { 5, 4, 3.0 },
    };
    for (const auto& c : cases) {
        const auto cell = workbook.cellAt(c.row, c.column);
        ASSERT_TRUE(cell) << c.row << "," << c.column;
        EXPECT_EQ(cell->value(), c.value) << c.row << "," << c.column;
        // QVariant equality can convert between types, so a number and its text could compare
        // equal; the type needs a check of its own.
        EXPECT_EQ(cell->value().type(), c.value.type()) << c.row << "," << c.column;
    }
    // The first two are corners of the used range, 2,1 to 5,5, yet hold no cell. Row 0 and column
    // 16385 lie just outside the sheet and must give an empty result too.
    for (const auto& missing : { std::pair(2, 1), std::pair(5, 5), std::pair(0, 1), std::pair(1, 16385) })
        EXPECT_FALSE(workbook.cellAt(missing.first, missing.second))
            << missing.first << "," << missing.second;
}

TEST(Qxlsx, CurrentSheetIsTheActiveTabElseTheFirst)
{
    const QXlsx::Document active(surveyFixture("crafted_active.xlsx"));
    ASSERT_TRUE(active.cellAt(1, 1));
    EXPECT_EQ(active.cellAt(1, 1)->value().toInt(), 9);
    const QXlsx::Document outOfRange(surveyFixture("crafted_active_out_of_range.xlsx"));
    ASSERT_TRUE(outOfRange.cellAt(2, 1));
    EXPECT_EQ(outOfRange.cellAt(2, 1)->value().toInt(), 2);
}

// Files that are no workbook, or whose parts are hostile, leave an empty document with the reason.
TEST(Qxlsx, HostilePackagesAreRefused)
{
    // The range cases sit one step past the edge: XFD is column 16384, so XFE is the first invalid
    // column, and row 1048577 follows the last valid row.
    const struct
    {
        const char* file;
        const char* reason;
    } cases[] = {
        { "truncated.xlsx", "not a zip file" },
        { "not_a_zip.xlsx", "not a zip file" },
        { "missing.xlsx", "not a zip file" },
        { "no_workbook.xlsx", "xl/workbook.xml is missing" },
        { "damaged_part.xlsx", "" },
        { "inflating.xlsx", "inflates beyond 67108864 bytes" },
        { "entity_bomb.xlsx", "document type declarations are not accepted" },
        { "external_entity.xlsx", "document type declarations are not accepted" },
        { "bad_reference.xlsx", "cell reference XFD1048577 out of range" },
        { "bad_column.xlsx", "cell reference XFE1 out of range" },
        { "bad_row.xlsx", "row 1048577 out of range" },
        { "bad_shared_index.xlsx", "shared string 2 out of range" },
        { "bad_shared_negative.xlsx", "shared string -1 out of range" },
        { "many_cells.xlsx", "the sheet holds more than 1048576 cells" },
        { "deep_sheet.xlsx", "elements nest deeper than 64" },
        { "deep_cell.xlsx", "elements nest deeper than 64" },
        { "deep_string.xlsx", "elements nest deeper than 64" },
        { "deep_shared.xlsx", "elements nest deeper than 64" },
        { "many_attributes.xlsx", "xl/worksheets/sheet1.xml: a tag holds more than 64 attributes" },
        { "many_attributes_utf16.xlsx", "xl/worksheets/sheet1.xml: a tag holds more than 64 attributes" },
    };
    for (const auto& c : cases) {
        const QXlsx::Document workbook(surveyFixture(c.file));
        EXPECT_FALSE(workbook.isLoadPackage()) << c.file;
        EXPECT_FALSE(workbook.dimension().isValid()) << c.file;
        EXPECT_FALSE(workbook.cellAt(1, 1)) << c.file;
        EXPECT_FALSE(workbook.errorString().isEmpty()) << c.file;
        // The reason is matched as part of the message, which leaves room for context such as the
        // name of the part.
        EXPECT_TRUE(workbook.errorString().contains(QLatin1String(c.reason)))
            << c.file << ": " << workbook.errorString().toStdString();
    }
}
