/*
 * Runs the panel's marker imports on survey fixture files and checks what is asked, which boxes
 * appear, whether markersChanged fires and what controlPoints holds afterwards. A test builds the
 * panel, puts points in where it needs them, then creates an Answers object whose scoped handlers
 * reply in place of the user, and only then starts the import. The order matters, because the
 * import asks its questions while the slot is running. The slots are called through member
 * pointers, so one loop covers several formats with a table of expected values.
 */
#include "ui/screen/widgets/MarkerImportWidget.h"

#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/screen/SurveyFixtures.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Slot = void (MarkerImportWidget::*)();

struct SurveySlot
{
    const char* name;
    Slot slot;
    const char* caption;
    const char* filter;
    // The value the scale question proposes, not the one the tests answer with.
    double scale;
};

// The first two tests loop over this table, so an import added here gets both its questions and
// its cancel paths checked.
const SurveySlot kSlots[] = {
    { "Disto 3D", &MarkerImportWidget::importMarker3DDisto, "Open Markers File", "CSV Files (*.csv)", 1000 },
    { "Nova", &MarkerImportWidget::importMarkerNova, "Open Markers File",
        "Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)", 1000 },
    { "Text", &MarkerImportWidget::importMarkerTXT, "Open Markers File",
        "Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)", 1 },
    { "Excel", &MarkerImportWidget::importMarkerXLSX, "Open Excel File",
        "Excel Files (*.xlsx);;All Files (*.*)", 1 },
    { "DST360", &MarkerImportWidget::importMarkerDST360, "Open Markers File", "CSV Files (*.csv)", 1000 },
};

// Answers the file chooser, the scale question and every box of one import, and records them.
class Answers
{
public:
    // The handlers capture this, so the object has to stay where it was built for as long as they
    // are installed. File and scale are captured by value and given again for every question.
    Answers(QString file, std::optional<double> scale)
        : files([this, file](const UserPrompt::FileRequest& request) {
            fileRequests.push_back(request);
            return file;
        })
        , numbers([this, scale](const UserPrompt::NumberRequest& request) {
            numberRequests.push_back(request);
            return scale;
        })
        , boxes([this](const UserPrompt::Request& request) {
            boxRequests.push_back(request);
            return UserPrompt::Ok;
        })
    {
    }

    // Declared before the handlers: the lists exist when the first handler is installed and
    // outlive the last one, since members are destroyed in reverse order.
    std::vector<UserPrompt::FileRequest> fileRequests;
    std::vector<UserPrompt::NumberRequest> numberRequests;
    std::vector<UserPrompt::Request> boxRequests;

private:
    UserPrompt::ScopedFileHandler files;
    UserPrompt::ScopedNumberHandler numbers;
    UserPrompt::ScopedHandler boxes;
};

// The name "Old" marks a point that was there before an import, so that it can be told from one
// read out of a file.
TcontrolPoint point(int code, double x)
{
    TcontrolPoint p;
    p.code = code;
    p.x = x;
    p.name = "Old";
    return p;
}

// A missing view or model gives -1, so it cannot pass for an empty table with 0 rows.
int tableRows(MarkerImportWidget& panel)
{
    auto* view = panel.findChild<QTableView*>(QStringLiteral("pointsTableView"));
    return view && view->model() ? view->model()->rowCount() : -1;
}

// A box without parent that offers only Ok.
void expectOkBox(const UserPrompt::Request& box, UserPrompt::Icon icon, const char* title, const char* text)
{
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.title, QString::fromUtf8(title));
    EXPECT_EQ(box.text, QString::fromUtf8(text));
    EXPECT_EQ(box.buttons, int(UserPrompt::Ok));
    // The boxes about unreadable files differ here: their parent is the panel.
    EXPECT_EQ(box.parent, nullptr);
}

} // namespace

// The same text file goes to every slot, Excel included, because only the questions matter here.
// Whatever box the reading leads to is answered by Answers and not looked at.
TEST(MarkerImportWidgetSurvey, EachImportAsksForFileAndScale)
{
    for (const SurveySlot& s : kSlots) {
        SCOPED_TRACE(s.name);
        MarkerImportWidget panel;
        Answers answers(surveyFixture("text_lf.txt"), 1.0);
        (panel.*s.slot)();
        ASSERT_EQ(answers.fileRequests.size(), 1u);
        EXPECT_EQ(answers.fileRequests[0].mode, UserPrompt::FileMode::Open);
        EXPECT_EQ(answers.fileRequests[0].caption, QString::fromLatin1(s.caption));
        EXPECT_EQ(answers.fileRequests[0].filter, QString::fromLatin1(s.filter));
        EXPECT_TRUE(answers.fileRequests[0].folder.isEmpty());
        ASSERT_EQ(answers.numberRequests.size(), 1u);
        const UserPrompt::NumberRequest& scale = answers.numberRequests[0];
        EXPECT_EQ(scale.kind, UserPrompt::NumberRequest::Kind::Decimal);
        EXPECT_EQ(scale.title, QStringLiteral("Scale"));
        EXPECT_EQ(scale.label, QStringLiteral("Scale: "));
        EXPECT_EQ(scale.value, s.scale);
        EXPECT_EQ(scale.minimum, 0.0);
        EXPECT_EQ(scale.maximum, 2147583647.0);
        EXPECT_EQ(scale.decimals, 3);
        EXPECT_EQ(scale.parent, &panel);
    }
}

// No file or no scale: the list stays and nothing is reported.
TEST(MarkerImportWidgetSurvey, CancelledQuestionsChangeNothing)
{
    for (const SurveySlot& s : kSlots) {
        for (const bool cancelFile : { true, false }) {
            SCOPED_TRACE(std::string(s.name) + (cancelFile ? " file" : " scale"));
            MarkerImportWidget panel;
            // Set before the spy is attached, so a signal from the assignment itself would not be
            // counted.
            panel.assignControlPoints({ point(5, 1) });
            QSignalSpy changed(&panel, &MarkerImportWidget::markersChanged);
            // An empty file name is the cancelled chooser, nullopt the cancelled scale question.
            Answers answers(cancelFile ? QString() : surveyFixture("text_lf.txt"),
                cancelFile ? std::optional<double>(1.0) : std::nullopt);
            (panel.*s.slot)();
            // The file is asked for first: cancelling there means that the scale question never
            // comes, 0 requests instead of 1.
            EXPECT_EQ(answers.numberRequests.size(), cancelFile ? 0u : 1u);
            EXPECT_TRUE(answers.boxRequests.empty());
            EXPECT_EQ(changed.count(), 0);
            ASSERT_EQ(panel.controlPoints.size(), 1u);
            EXPECT_EQ(panel.controlPoints[0].code, 5);
        }
    }
}

// Imported points go after the ones there; an equal code stays a second point.
TEST(MarkerImportWidgetSurvey, ImportAppendsScaledPoints)
{
    const struct
    {
        const char* name;
        Slot slot;
        const char* file;
        double scale;
        // The whole list expected after the import, led by the 5 put there beforehand. Nova
        // expects 5, 3, 2, 1, so sorting the points would fail; Excel expects eleven entries, one
        // old and ten read.
        std::vector<int> codes;
        double lastX;
    } cases[] = {
        { "Disto 3D", &MarkerImportWidget::importMarker3DDisto, "disto_origin.csv", 1000, { 5, 0, 1, 2 },
            500 },
        { "Nova", &MarkerImportWidget::importMarkerNova, "nova_order.txt", 1, { 5, 3, 2, 1 }, 10 },
        { "Text", &MarkerImportWidget::importMarkerTXT, "text_mixed.txt", 2, { 5, 1, 2 }, 8 },
        { "Excel", &MarkerImportWidget::importMarkerXLSX, "range_A3_D12.xlsx", 1,
            { 5, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109 }, 9.5 },
        { "DST360", &MarkerImportWidget::importMarkerDST360, "dst_index.csv", 1000, { 5, 7, 8 }, 4500 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkerImportWidget panel;
        panel.assignControlPoints({ point(5, 1) });
        QSignalSpy changed(&panel, &MarkerImportWidget::markersChanged);
        Answers answers(surveyFixture(c.file), c.scale);
        (panel.*c.slot)();
        // One signal for the whole import, however many points it adds.
        EXPECT_EQ(changed.count(), 1);
        std::vector<int> codes;
        for (const TcontrolPoint& p : panel.controlPoints)
            codes.push_back(p.code);
        EXPECT_EQ(codes, c.codes);
        // The old point itself must still be in front, not a read one that happens to carry code
        // 5.
        EXPECT_EQ(panel.controlPoints.front().name, "Old");
        EXPECT_DOUBLE_EQ(panel.controlPoints.back().x, c.lastX);
        EXPECT_EQ(tableRows(panel), int(c.codes.size()));
    }
}

TEST(MarkerImportWidgetSurvey, DuplicateCodeWarnsOnce)
{
    MarkerImportWidget panel;
    // The 1 here meets codes 1 and 2 from the file: three points remain, so the duplicate is
    // reported but not dropped.
    panel.assignControlPoints({ point(1, 0) });
    Answers answers(surveyFixture("text_mixed.txt"), 1.0); // codes 1 and 2
    panel.importMarkerTXT();
    ASSERT_EQ(panel.controlPoints.size(), 3u);
    ASSERT_EQ(answers.boxRequests.size(), 1u);
    EXPECT_EQ(answers.boxRequests[0].title, QStringLiteral("Reference Points"));
    EXPECT_TRUE(answers.boxRequests[0].text.startsWith(QStringLiteral("Found code duplicates")));
}

// What cannot be read is named in a warning; the list stays, and the change is still reported.
TEST(MarkerImportWidgetSurvey, UnreadableFilesWarnNamingThem)
{
    const struct
    {
        Slot slot;
        const char* file;
    } cases[] = {
        { &MarkerImportWidget::importMarkerTXT, "missing.txt" },
        { &MarkerImportWidget::importMarkerTXT, "text_nul.txt" },
        { &MarkerImportWidget::importMarkerNova, "text_long_line.txt" },
        { &MarkerImportWidget::importMarker3DDisto, "text_nul.txt" },
        { &MarkerImportWidget::importMarkerDST360, "text_nul.txt" },
        { &MarkerImportWidget::importMarkerXLSX, "not_a_zip.xlsx" },
        { &MarkerImportWidget::importMarkerXLSX, "inflating.xlsx" },
        { &MarkerImportWidget::importMarkerXLSX, "entity_bomb.xlsx" },
        { &MarkerImportWidget::importMarkerXLSX, "bad_reference.xlsx" },
        { &MarkerImportWidget::importMarkerXLSX, "bad_shared_index.xlsx" },
        { &MarkerImportWidget::importMarkerXLSX, "truncated.xlsx" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MarkerImportWidget panel;
        panel.assignControlPoints({ point(5, 1) });
        QSignalSpy changed(&panel, &MarkerImportWidget::markersChanged);
        const QString file = surveyFixture(c.file);
        // The scale is answered as well, so the import gets past its questions and fails at the
        // file.
        Answers answers(file, 1.0);
        (panel.*c.slot)();
        ASSERT_EQ(answers.boxRequests.size(), 1u);
        EXPECT_EQ(answers.boxRequests[0].icon, UserPrompt::Icon::Warning);
        // The box shows the path in the platform's form, with backslashes on Windows, so the
        // expected path is converted before it is searched for.
        EXPECT_TRUE(answers.boxRequests[0].text.contains(QDir::toNativeSeparators(file)))
            << answers.boxRequests[0].text.toStdString();
        EXPECT_EQ(answers.boxRequests[0].parent, &panel);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(panel.controlPoints.size(), 1u);
        EXPECT_EQ(panel.controlPoints[0].code, 5);
    }
}

TEST(MarkerImportWidgetSurvey, Dst360MismatchShowsItsBoxAndKeepsEarlierPoints)
{
    // The panel starts empty, so the one point found at the end was read from the file before the
    // mismatch ended the import.
    MarkerImportWidget panel;
    QSignalSpy changed(&panel, &MarkerImportWidget::markersChanged);
    Answers answers(surveyFixture("dst_mismatch.csv"), 1.0);
    panel.importMarkerDST360();
    ASSERT_EQ(answers.boxRequests.size(), 1u);
    expectOkBox(answers.boxRequests[0], UserPrompt::Icon::Warning, "Data Mismatch",
        "Header must match data point entries. \n Use '.' as decimal separator.");
    ASSERT_EQ(panel.controlPoints.size(), 1u);
    EXPECT_EQ(panel.controlPoints[0].code, 1);
    EXPECT_EQ(changed.count(), 1);
}

TEST(MarkerImportWidgetSurvey, DistoMeasurementIsNotAvailable)
{
    MarkerImportWidget panel;
    panel.assignControlPoints({ point(5, 1) });
    QSignalSpy changed(&panel, &MarkerImportWidget::markersChanged);
    Answers answers(surveyFixture("disto_origin.csv"), 1.0);
    panel.measureMarker3DDisto();
    ASSERT_EQ(answers.boxRequests.size(), 1u);
    expectOkBox(
        answers.boxRequests[0], UserPrompt::Icon::Information, "Disto3d", "Not implemented in this build.");
    EXPECT_TRUE(answers.fileRequests.empty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(panel.controlPoints.size(), 1u);
}

// As the operator does it: the add button's menu entry, then the rows in the table.
TEST(MarkerImportWidgetSurvey, AddMenuImportFillsTheTable)
{
    MarkerImportWidget panel;
    panel.resize(420, 388);
    panel.show();
    auto* add = panel.findChild<QToolButton*>(QStringLiteral("tb_passpoints_add"));
    ASSERT_TRUE(add && add->menu());
    QAction* excel = nullptr;
    for (QAction* action : add->menu()->actions())
        if (action->text() == QStringLiteral("Import Excel..."))
            excel = action;
    ASSERT_TRUE(excel);
    Answers answers(surveyFixture("openpyxl_header.xlsx"), 1000.0);
    // No event loop runs between this call and the checks, so the import must be complete when
    // trigger() returns.
    excel->trigger();
    auto* view = panel.findChild<QTableView*>(QStringLiteral("pointsTableView"));
    ASSERT_TRUE(view);
    const QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 3);
    // Column 0 has no text, column 1 the code, the rest coordinates with two decimals. 5432109876
    // is beyond a 32-bit integer and a float would round it, so neither type may hold a coordinate
    // on its way to the table.
    const QStringList expected[] = {
        { "", "5", "1500.00", "2500.00", "3500.00" },
        { "", "6", "5432109876.00", "100.00", "-7250.00" },
        { "", "8", "1000.00", "2000.00", "0.00" },
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(model->index(row, column).data().toString(), expected[row][column])
                << row << "," << column;
}
