#include "ui/screen/SurveyFiles.h"

#include "tests/common/TestUtil.h"
#include "tests/screen/SurveyFixtures.h"
#include "ui/screen/FittingPointFiles.h"
#include "ui/screen/widgets/MarkerImportWidget.h"

#include <QDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected
{
    std::string name;
    int code;
    double x, y, z;
};

using Reader = SurveyFiles::Result (*)(const QString&, double);

struct Case
{
    const char* file;
    double scale;
    std::vector<Expected> points;
};

void expectPoints(const SurveyFiles::Result& result, const std::vector<Expected>& expected, const char* file)
{
    SCOPED_TRACE(file);
    EXPECT_TRUE(result.problem.isEmpty()) << result.problem.toStdString();
    ASSERT_EQ(result.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const TcontrolPoint& point = result.points[i];
        EXPECT_EQ(point.name, expected[i].name);
        EXPECT_EQ(point.code, expected[i].code);
        EXPECT_DOUBLE_EQ(point.x, expected[i].x);
        EXPECT_DOUBLE_EQ(point.y, expected[i].y);
        EXPECT_DOUBLE_EQ(point.z, expected[i].z);
        EXPECT_FALSE(point.newPoint);
    }
}

void runCases(Reader read, const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        expectPoints(read(surveyFixture(QString::fromLatin1(c.file)), c.scale), c.points, c.file);
}

} // namespace

TEST(SurveyFiles, PlainTextLists)
{
    runCases(&SurveyFiles::readText,
        {
            { "text_mixed.txt", 1, { { "A", 1, 1, 2, 3 }, { "A", 2, 4, 5, 6 } } },
            // A comma and a blank are one separator here.
            { "text_comma_blank.txt", 1, { { "P", 1, 1, 2, 3 } } },
            { "text_header.txt", 1, { { "Name", 0, 0, 0, 0 } } },
            // Tabs, runs of semicolons and blank-comma mixtures; "12a" is no code; 3 or 5 fields skip.
            { "text_separators.txt", 1000, { { "K", 7, 1500, -2000, 250 }, { "", 0, 1000, 2000, 3000 } } },
            { "text_ids.txt", 1, { { "", 1034, 1, 2, 3 }, { "P", 0, 1, 2, 3 }, { "Saeule", 9, 1, 2, 3 } } },
            // Words and decimal commas are no numbers: 0 (a decimal comma also splits the field).
            { "text_not_numbers.txt", 1, { { "Q", 1, 0, 0, 0 } } },
        });
}

TEST(SurveyFiles, NovaPointLists)
{
    runCases(&SurveyFiles::readNova,
        {
            // The header is passed over and the points come last line first.
            { "nova_order.txt", 1000,
                { { "", 3, 12000, 22000, 32000 }, { "", 2, 11000, 21000, 31000 },
                    { "", 1, 10000, 20000, 30000 } } },
            // Comma and blank are two separators, a leading blank an empty field: only the
            // semicolon line and the one with an empty field keep four fields.
            { "nova_shapes.txt", 1, { { "P", 4, 0, 2, 3 }, { "P", 3, 1, 2, 3 } } },
        });
}

TEST(SurveyFiles, Disto3dExports)
{
    runCases(&SurveyFiles::readDisto3d,
        {
            // The origin line is a point at the origin; later points are relative to it.
            { "disto_origin.csv", 1000,
                { { "", 0, 0, 0, 0 }, { "", 1, 1000, 0, 0 }, { "", 2, 500, 500, 1000 } } },
            // 19 and 21 fields and "Lin" anywhere in field 2 are skipped; an id without "_" or with
            // no number after it gives code 0; the second piece is the code.
            { "disto_shapes.csv", 1000, { { "", 0, 1, 2, 3 }, { "", 0, 4, 5, 6 }, { "", 12, 7, 8, 9 } } },
        });
}

TEST(SurveyFiles, Dst360Files)
{
    runCases(&SurveyFiles::readDst360,
        {
            // "Index" holds an x, but the later "X" wins.
            { "dst_index.csv", 1, { { "P", 7, 1, 2, 3 }, { "", 8, 4.5, 5.5, 6.5 } } },
            // Semicolons too; z is the last field with a z and neither x nor y: "Zone".
            { "dst_columns.csv", 1000, { { "M", 1, 1000, 2000, 0 } } },
            // No z column: the first field, an id, which is no number.
            { "dst_noz.csv", 1, { { "A", 5, 1, 2, 0 } } },
        });
}

TEST(SurveyFiles, Dst360MismatchKeepsEarlierPoints)
{
    MessageCatcher messages;
    const SurveyFiles::Result result = SurveyFiles::readDst360(surveyFixture("dst_mismatch.csv"), 1);
    EXPECT_TRUE(result.mismatch);
    expectPoints(result, { { "A", 1, 1, 2, 3 } }, "dst_mismatch.csv");
    EXPECT_EQ(messages.count("Data mismatch between header and point data. Use . as decimal separator."), 1);
}

TEST(SurveyFiles, PointIds)
{
    const struct
    {
        const char* id;
        std::string name;
        int code;
    } cases[] = {
        { "P12", "P", 12 }, { "1034", "", 1034 }, { "12a", "", 0 }, { "Mark", "Mark", 0 }, { "", "", 0 },
        { "A-7", "A-", 7 }, { "X99999999999", "X", 0 }, // beyond a code
    };
    for (const auto& c : cases) {
        std::string name = "old";
        int code = -1;
        SurveyFiles::splitPointId(QString::fromLatin1(c.id), name, code);
        EXPECT_EQ(name, c.name) << c.id;
        EXPECT_EQ(code, c.code) << c.id;
    }
}

// Line ends, a byte-order mark or a missing last line end change nothing; what is no text is refused.
TEST(SurveyFiles, HostileTextFiles)
{
    const Reader readers[] = { &SurveyFiles::readText, &SurveyFiles::readNova, &SurveyFiles::readDisto3d,
        &SurveyFiles::readDst360 };
    for (Reader read : readers) {
        const SurveyFiles::Result plain = read(surveyFixture("text_lf.txt"), 1);
        for (const char* file : { "text_crlf.txt", "text_bom.txt", "text_no_final_newline.txt" }) {
            const SurveyFiles::Result same = read(surveyFixture(file), 1);
            EXPECT_TRUE(same.problem.isEmpty()) << file;
            ASSERT_EQ(same.points.size(), plain.points.size()) << file;
            for (size_t i = 0; i < plain.points.size(); ++i) {
                EXPECT_EQ(same.points[i].name, plain.points[i].name) << file;
                EXPECT_EQ(same.points[i].code, plain.points[i].code) << file;
                EXPECT_EQ(same.points[i].z, plain.points[i].z) << file;
            }
        }
        for (const char* file : { "text_nul.txt", "text_long_line.txt", "missing.txt" }) {
            MessageCatcher messages;
            const SurveyFiles::Result refused = read(surveyFixture(file), 1);
            EXPECT_FALSE(refused.problem.isEmpty()) << file;
            EXPECT_TRUE(refused.points.empty()) << file; // the line before the fault counts neither
            EXPECT_EQ(messages.count("Failed to open file for reading."), file == std::string("missing.txt"))
                << file;
        }
    }
    EXPECT_EQ(SurveyFiles::readText(surveyFixture("text_lf.txt"), 1).points.size(), 2u);
    EXPECT_TRUE(SurveyFiles::readText(surveyFixture("text_nul.txt"), 1).problem.contains("line 2"));
    EXPECT_TRUE(SurveyFiles::readText(surveyFixture("text_long_line.txt"), 1).problem.contains("line 2"));
}

TEST(SurveyFiles, ExcelWorkbooks)
{
    const double easting = 5432109.876;
    runCases(&SurveyFiles::readXlsx,
        {
            // Headers in any case off A1 (C3:F7); a row without z is skipped, a text gives 0; the
            // easting keeps its millimetres.
            { "openpyxl_header.xlsx", 1000,
                { { "", 5, 1500, 2500, 3500 }, { "", 6, easting * 1000, 100, -7250 },
                    { "", 8, 1000, 2000, 0 } } },
            // Numbers from A1 on: columns 1 to 4 from row 1.
            { "xlsxwriter_a1.xlsx", 1,
                { { "", 1, 10.5, -1.25, easting }, { "", 2, 21, -1.25, easting },
                    { "", 3, 31.5, -1.25, easting } } },
            // Shared (rich, phonetic hint left out), inline and formula texts as headers; shared
            // number text, bool, cached formula result, valueless cell and error as values.
            { "crafted_kinds.xlsx", 1, { { "", 41, 2.75, 1, 0.25 }, { "", 42, 0, 1.5, 0 } } },
            { "crafted_active.xlsx", 1, { { "", 9, 1, 2, 3 }, { "", 10, 4, 5, 6 } } },
            { "crafted_active_out_of_range.xlsx", 1, { { "", 1, 1, 1, 1 }, { "", 2, 2, 2, 2 } } },
            { "crafted_empty.xlsx", 1, {} },
        });
}

// Without a header the range's own rows and first four columns are read, wherever the range begins.
TEST(SurveyFiles, ExcelRangesOffA1)
{
    std::vector<Expected> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({ "", 100 + i, i + 0.5, 2.0 * i, -1.0 * i });
    runCases(&SurveyFiles::readXlsx, { { "range_B3_E12.xlsx", 1, ten }, { "range_A3_D12.xlsx", 1, ten } });
}

TEST(SurveyFiles, HostileWorkbooks)
{
    for (const char* file :
        { "truncated.xlsx", "not_a_zip.xlsx", "no_workbook.xlsx", "damaged_part.xlsx", "inflating.xlsx",
            "entity_bomb.xlsx", "external_entity.xlsx", "bad_reference.xlsx", "bad_column.xlsx",
            "bad_row.xlsx", "bad_shared_index.xlsx", "bad_shared_negative.xlsx", "missing.xlsx" }) {
        MessageCatcher messages;
        const SurveyFiles::Result refused = SurveyFiles::readXlsx(surveyFixture(file), 1);
        EXPECT_FALSE(refused.problem.isEmpty()) << file;
        EXPECT_TRUE(refused.points.empty()) << file;
        EXPECT_EQ(messages.count("Failed to open file for reading."), file == std::string("missing.xlsx"))
            << file;
    }
}

// The fitting dialog reads the same instrument's exports: both readers agree on every point.
TEST(SurveyFiles, DistoFixtureAgreesWithFittingReader)
{
    const QString fixture = QStringLiteral(SOREL_TESTS_DIR "/screen/fixtures/disto_points.csv");
    const SurveyFiles::Result survey = SurveyFiles::readDisto3d(fixture, 1000);
    const auto fitting = FittingPointFiles::readDistoFile(fixture);
    ASSERT_TRUE(survey.problem.isEmpty()) << survey.problem.toStdString();
    ASSERT_TRUE(fitting.has_value());
    ASSERT_GE(survey.points.size(), 5u);
    ASSERT_EQ(survey.points.size(), fitting->size());
    for (size_t i = 0; i < fitting->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(survey.points[i].code, int((*fitting)[i].number));
        EXPECT_DOUBLE_EQ(survey.points[i].x, (*fitting)[i].position.x);
        EXPECT_DOUBLE_EQ(survey.points[i].y, (*fitting)[i].position.y);
        EXPECT_DOUBLE_EQ(survey.points[i].z, (*fitting)[i].position.z);
    }
}

// The panel's export reads back through the plain text reader, coordinates to four decimals.
TEST(SurveyFiles, ExportReadsBackAsPlainText)
{
    std::vector<TcontrolPoint> points(3);
    points[0] = { 12, 1.5, -2, 0.25, "P", false };
    points[1] = { 1034, 1234.56789, -0.00004, 5432109876.12345, "", true };
    points[2] = { 7, -0.99995, 3.14159, 0, QStringLiteral("Säule").toLocal8Bit().toStdString(), false };
    const QString folder = makeTempDir();
    const QString file = QDir(folder).filePath(QStringLiteral("points.txt"));
    ASSERT_TRUE(MarkerImportWidget::exportPasspointsTXT(file, points));
    const SurveyFiles::Result read = SurveyFiles::readText(file, 1);
    expectPoints(read,
        { { "P", 12, 1.5, -2, 0.25 }, { "", 1034, 1234.5679, -0.0, 5432109876.1235 },
            { points[2].name, 7, -1.0, 3.1416, 0 } },
        "points.txt");
    QDir(folder).removeRecursively();
}
