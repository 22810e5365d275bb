/*
 * Tests the marker panel from three sides: the text export read back by Python, the table with its
 * selection and edit fields, and the menu commands that change marker codes. Most tests show a
 * panel, load points with assignControlPoints, act by clicks, keys or direct calls, and then
 * compare the stored controlPoints with the table, counting markersChanged and selectionChanged.
 * Loading a list does not count as a change; edits and deletions do. Message boxes, number
 * questions and menus are answered by helper objects that have to exist before the action that
 * raises them.
 */
#include "ui/screen/widgets/MarkerImportWidget.h"

#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/screen/MarkerPanelFixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Reads the file twice, once as raw text and once as rows split at semicolons, and prints the
// result as JSON for the test to parse. Opening with newline='' turns off Python's newline
// translation; otherwise a carriage return before a line feed would disappear before the check for
// it.
const char* const kCsvReader = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    raw = f.read()
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, delimiter=';'))
print(json.dumps({'rows': rows, 'crlf': '\r' in raw, 'ends_with_lf': raw.endswith('\n')}))
)";

} // namespace

// Lets a separate CSV reader judge the exported file, so an error in the format cannot be hidden
// by reading it with the same code that wrote it. The points cover a plain name, no name and a
// name outside ASCII.
TEST(MarkerImportWidgetExport, PointsReadBackByPythonCsv)
{
    const QString folder = makeTempDir();
    const QString path = QDir(folder).filePath(QStringLiteral("points.txt"));
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); // an older file is replaced

    const QString accented = QStringLiteral("Säule");
    std::vector<TcontrolPoint> points(3);
    points[0].name = "P";
    points[0].code = 12;
    points[0].x = 1.5;
    points[0].y = -2;
    points[0].z = 0.25;
    points[1].code = 1034;
    points[1].x = 1234.56789;
    points[1].y = -0.00004;
    points[1].z = 1e6;
    // The flag has no column in the export: the row expected for this point still has four fields.
    points[1].newPoint = true;
    // The name is held as bytes in the local encoding while the script decodes the file as UTF-8,
    // so the export has to convert it. The expected text is decoded from the same bytes.
    points[2].name = accented.toLocal8Bit().toStdString();
    points[2].code = 7;
    ASSERT_TRUE(MarkerImportWidget::exportPasspointsTXT(path, points));

    int exitCode = 0;
    QString errors;
    const QString out = runPython(QString::fromUtf8(kCsvReader), { path }, &exitCode, &errors);
    // Stops here if Python failed, with its error text, as there would be no JSON to read.
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
    // Lines must end in a bare line feed on every platform, the last one included.
    EXPECT_FALSE(result["crlf"].toBool());
    EXPECT_TRUE(result["ends_with_lf"].toBool());
    const QJsonArray rows = result["rows"].toArray();
    // One row per point, so there is no header line.
    ASSERT_EQ(rows.size(), 3);
    const auto row = [&](int i) {
        QStringList fields;
        for (const QJsonValue& v : rows[i].toArray())
            fields << v.toString();
        return fields;
    };
    // Name and code are joined in the first field, P and 12 giving P12; without a name the code
    // stands alone. Coordinates have four decimals and no exponent: 1234.56789 becomes 1234.5679,
    // 1e6 is written out, and -0.00004 rounds to zero but keeps its sign.
    EXPECT_EQ(row(0), QStringList({ "P12", "1.5000", "-2.0000", "0.2500" }));
    EXPECT_EQ(row(1), QStringList({ "1034", "1234.5679", "-0.0000", "1000000.0000" }));
    EXPECT_EQ(row(2),
        QStringList({ QString::fromLocal8Bit(points[2].name.c_str()) + "7", "0.0000", "0.0000", "0.0000" }));
    QDir(folder).removeRecursively();
}

// The export must report a file it cannot open by returning false and logging one message, without
// an exception or a partial result.
TEST(MarkerImportWidgetExport, UnwritableFileIsLoggedAndFalse)
{
    const QString folder = makeTempDir();
    MessageCatcher messages;
    // A missing folder and a folder in place of the file.
    for (const QString& path : { QDir(folder).filePath(QStringLiteral("missing/points.txt")), folder }) {
        // Makes the count below apply to this path alone.
        messages.clear();
        EXPECT_FALSE(MarkerImportWidget::exportPasspointsTXT(path, std::vector<TcontrolPoint>(1)));
        EXPECT_EQ(messages.count(QStringLiteral("Failed to open file for writing.")), 1)
            << path.toStdString();
    }
    // The second path was the folder itself, which the failed export must leave in place.
    EXPECT_TRUE(QDir(folder).exists());
    QDir(folder).removeRecursively();
}

namespace {

// Reads the column titles from the model, so it also works for a panel that is not shown.
QStringList headers(QTableView* view)
{
    QStringList texts;
    for (int column = 0; column < view->model()->columnCount(); ++column)
        texts << view->model()->headerData(column, Qt::Horizontal).toString();
    return texts;
}

// Lists a menu as the user would see it: hidden actions are left out, disabled ones stay in, and a
// separator becomes a dash.
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        if (action->isVisible())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// A panel shown large enough for a dozen rows, with every box it raises recorded and answered Ok.
struct ShownPanel
{
    // The size is set before showing because the tests click on rows by position, and a row
    // outside the visible area could not be hit.
    ShownPanel()
    {
        panel.resize(600, 700);
        panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    }
    MarkerImportWidget panel;
    // Built after the panel but before the constructor body runs, so it is already listening when
    // the panel is shown.
    RecordedBoxes boxes;
};

} // namespace

// Looks at a panel that has had no points yet and is not shown. Several settings are expected to
// change with the first list: the last column is titled NewPoint and 100 wide here, but New and 40
// wide after assignControlPoints.
TEST(MarkerImportWidgetTable, FreshPanelAndItsMenus)
{
    MarkerImportWidget panel;
    EXPECT_EQ(panel.objectName(), QStringLiteral("MarkerImportWidget"));
    EXPECT_EQ(panel.accessibleName(), QStringLiteral("Reference Points"));
    EXPECT_TRUE(panel.controlPoints.empty());
    EXPECT_EQ(panel.project, nullptr);
    EXPECT_TRUE(panel.newPointsEnabled);
    // The edit fields stay disabled as long as no row is selected.
    EXPECT_FALSE(formChild<QTabWidget>(panel, "tabWidget")->isEnabled());
    QTableView* view = formChild<QTableView>(panel, "pointsTableView");
    EXPECT_EQ(headers(view), QStringList({ "Name", "Code", "X", "Y", "Z", "NewPoint" }));
    EXPECT_EQ(view->columnWidth(0), 180);
    EXPECT_EQ(view->columnWidth(5), 100);
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(view->verticalHeader()->isVisible());
    EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(formChild<QToolButton>(panel, "tb_passpoints_add")->toolTip(),
        QStringLiteral("Add marker. Hold pressed to import or generate markers."));
    EXPECT_EQ(formChild<QToolButton>(panel, "tb_passpoints_add")->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(formChild<QToolButton>(panel, "tb_passpoints_delete")->toolTip(),
        QStringLiteral("Delete selected Marker"));
    EXPECT_EQ(formChild<QToolButton>(panel, "tb_passpoints_deleteAll")->toolTip(),
        QStringLiteral("Clear Marker List"));
    EXPECT_EQ(formChild<QSpinBox>(panel, "sb_code")->maximum(), 1000000);

    // The menu belongs to the button, so it can be read without opening it.
    QMenu* add = formChild<QToolButton>(panel, "tb_passpoints_add")->menu();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->title(), QStringLiteral("Add"));
    // The add button promises imports: the survey files follow the generation entries.
    EXPECT_EQ(menuTexts(add),
        QStringList({ "Add Single Marker...", "-", "Generate Markers...", "Add New Markers...", "-",
            "Import Disto 3D...", "Import Nova...", "Import Text/CSV...", "Import Excel...",
            "Import DST360..." }));
    EXPECT_EQ(panel.addNewMarkersAction->text(), QStringLiteral("Add New Markers..."));
}

// A list with repeated codes is still loaded and shown in full; the user gets a single warning,
// however many codes are repeated.
TEST(MarkerImportWidgetTable, RefillShowsTheListAndWarnsOnceAboutDuplicates)
{
    const QString warning
        = QStringLiteral("Reference Points|Found code duplicates in reference Points. \r"
                         "Please assign a unique code to each reference point before using "
                         "them for calibration.\rYou can do so by manually editing single "
                         "markers in the reference points editor or by shifting the codes of "
                         "multiple selected markers at once using the context menu.");
    struct Case
    {
        const char* name;
        std::vector<int> codes;
        int warnings;
    };
    // The last row has its equal codes at opposite ends, which a comparison of neighbours alone
    // would miss. The two pairs row must still give one box, not two.
    const Case cases[] = {
        { "empty", {}, 0 },
        { "unique", { 1, 2, 3 }, 0 },
        { "two pairs", { 5, 5, 7, 7 }, 1 },
        { "late duplicate", { 1, 2, 3, 1 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each row, so warnings recorded earlier do not add up.
        ShownPanel shown;
        QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
        std::vector<TcontrolPoint> points = finePoints(static_cast<int>(c.codes.size()));
        for (size_t i = 0; i < c.codes.size(); ++i)
            points[i].code = c.codes[i];
        shown.panel.assignControlPoints(points);
        EXPECT_EQ(shown.boxes.texts, QStringList(c.warnings ? QStringList { warning } : QStringList()));
        // Filling the table must not look like an edit to those listening for markersChanged.
        EXPECT_EQ(changed.count(), 0);
        QTableView* view = formChild<QTableView>(shown.panel, "pointsTableView");
        EXPECT_EQ(headers(view), QStringList({ "Name", "Code", "X", "Y", "Z", "New" }));
        EXPECT_EQ(view->columnWidth(5), 40);
        EXPECT_FALSE(view->isColumnHidden(5));
        // Fatal, because the loop below uses the row number as an index into points.
        ASSERT_EQ(view->model()->rowCount(), static_cast<int>(points.size()));
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const auto cell = [&](int column) { return view->model()->index(row, column).data().toString(); };
            EXPECT_EQ(cell(0), QString::fromStdString(points[static_cast<size_t>(row)].name));
            EXPECT_EQ(cell(1), QString::number(c.codes[static_cast<size_t>(row)]));
            // The cells show two decimals of the stored number.
            EXPECT_EQ(cell(2), QString::number(points[static_cast<size_t>(row)].x, 'f', 2));
            EXPECT_EQ(cell(4), QString::number(points[static_cast<size_t>(row)].z, 'f', 2));
        }
    }
}

// Cells show the C library's fixed form of the stored value: exact ties go to the even digit and a
// negative zero keeps its sign.
TEST(MarkerImportWidgetTable, CellsRoundTheStoredValue)
{
    struct Case
    {
        double value;
        const char* shown;
    };
    // 0.125 and 0.375 are exact in binary and so are real ties, which go to the even digits 0.12
    // and 0.38. 2.675 is no tie: the nearest double lies slightly below it, so it gives 2.67. The
    // same holds for the size of -1.005, which gives -1.00. 1e20 must be written out without an
    // exponent.
    const Case cases[] = {
        { 0.125, "0.12" },
        { 1234567.125, "1234567.12" },
        { 0.375, "0.38" },
        { 2.675, "2.67" },
        { -0.0, "-0.00" },
        { -1.005, "-1.00" },
        { 1e20, "100000000000000000000.00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MarkerImportWidget panel;
        std::vector<TcontrolPoint> points(1);
        points[0].x = c.value;
        points[0].y = c.value;
        points[0].z = c.value;
        panel.assignControlPoints(points);
        const QAbstractItemModel* model = formChild<QTableView>(panel, "pointsTableView")->model();
        // Columns 2 to 4 are X, Y and Z; all three were given the same value, so they must show
        // the same text.
        for (int column = 2; column <= 4; ++column)
            EXPECT_EQ(model->index(0, column).data().toString().toStdString(), c.shown);
    }
}

// The table shows rounded numbers, so the list must not be rebuilt from its cells when rows are
// removed.
TEST(MarkerImportWidgetTable, DeleteKeepsTheStoredCoordinatesOfTheOtherRows)
{
    ShownPanel shown;
    const std::vector<TcontrolPoint> points = finePoints(4);
    shown.panel.assignControlPoints(points);
    QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
    clickRow(shown.panel, 1);
    // Control adds row 3 to the selection. Both rows then go with one click, and listeners hear of
    // it once.
    clickRow(shown.panel, 3, Qt::ControlModifier);
    QTest::mouseClick(formChild<QToolButton>(shown.panel, "tb_passpoints_delete"), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pointTexts(shown.panel.controlPoints), pointTexts({ points[0], points[2] }));
    // Has more decimals than a cell shows; a trip through the table would have turned it into
    // 1.23.
    EXPECT_EQ(shown.panel.controlPoints[0].x, 1.23456);
    EXPECT_EQ(formChild<QTableView>(shown.panel, "pointsTableView")->model()->rowCount(), 2);

    QTest::mouseClick(formChild<QToolButton>(shown.panel, "tb_passpoints_deleteAll"), Qt::LeftButton);
    // The spy counts on from the first deletion, so clearing the list adds one signal.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(shown.panel.controlPoints.empty());
    EXPECT_EQ(formChild<QTableView>(shown.panel, "pointsTableView")->model()->rowCount(), 0);
}

// Once the selected row is gone, no neighbour may take over the selection: the edit fields have to
// be disabled, or they would still offer the deleted point.
TEST(MarkerImportWidgetTable, DeletingTheSelectedRowLeavesNoStaleEditPanel)
{
    ShownPanel shown;
    shown.panel.assignControlPoints(finePoints(3));
    clickRow(shown.panel, 1);
    ASSERT_TRUE(formChild<QTabWidget>(shown.panel, "tabWidget")->isEnabled());
    // Created after the click on the row, so the one signal expected comes from the deletion.
    QSignalSpy selected(&shown.panel, &MarkerImportWidget::selectionChanged);
    QTest::mouseClick(formChild<QToolButton>(shown.panel, "tb_passpoints_delete"), Qt::LeftButton);
    EXPECT_EQ(shown.panel.controlPoints.size(), 2u);
    EXPECT_FALSE(formChild<QTabWidget>(shown.panel, "tabWidget")->isEnabled());
    EXPECT_EQ(selected.count(), 1);
    // Nothing selected, nothing deleted: the selection did not change.
    QTest::mouseClick(formChild<QToolButton>(shown.panel, "tb_passpoints_delete"), Qt::LeftButton);
    EXPECT_EQ(shown.panel.controlPoints.size(), 2u);
    EXPECT_EQ(selected.count(), 1);
}

// The selection is returned in the order of the clicks, rows 5, 2 and 9, and not in the order of
// the table. The points come from the stored list, so they carry their full coordinates.
TEST(MarkerImportWidgetTable, SelectedPointsComeInClickOrderAsStored)
{
    ShownPanel shown;
    const std::vector<TcontrolPoint> points = finePoints(12);
    shown.panel.assignControlPoints(points);
    QSignalSpy selected(&shown.panel, &MarkerImportWidget::selectionChanged);
    // The twelve points have codes from 100, one per row, so the loop also asks for codes below
    // and above those in the list.
    for (int code = 90; code < 115; ++code)
        EXPECT_FALSE(shown.panel.isMarkerSelected(code));
    EXPECT_TRUE(shown.panel.getSelectedPoints().empty());

    clickRow(shown.panel, 5);
    EXPECT_TRUE(formChild<QTabWidget>(shown.panel, "tabWidget")->isEnabled());
    EXPECT_EQ(formChild<QLineEdit>(shown.panel, "le_name")->text(), QStringLiteral("P5"));
    EXPECT_EQ(formChild<QSpinBox>(shown.panel, "sb_code")->value(), 105);
    clickRow(shown.panel, 2, Qt::ControlModifier);
    // A second selected row disables the edit fields, which can show only one point.
    EXPECT_FALSE(formChild<QTabWidget>(shown.panel, "tabWidget")->isEnabled());
    clickRow(shown.panel, 9, Qt::ControlModifier);
    // One signal for each of the three clicks.
    EXPECT_EQ(selected.count(), 3);
    EXPECT_EQ(pointTexts(shown.panel.getSelectedPoints()), pointTexts({ points[5], points[2], points[9] }));
    EXPECT_TRUE(shown.panel.isMarkerSelected(102));
    EXPECT_FALSE(shown.panel.isMarkerSelected(103));
}

// An edit is written back only if a single row is selected; with two rows it would be unclear
// which point is meant, so nothing may change.
TEST(MarkerImportWidgetTable, EditingNeedsExactlyOneSelectedRow)
{
    ShownPanel shown;
    shown.panel.assignControlPoints(finePoints(3));
    QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
    clickRow(shown.panel, 0);
    clickRow(shown.panel, 2, Qt::ControlModifier);
    formChild<QLineEdit>(shown.panel, "le_name")->setText(QStringLiteral("Pillar"));
    // With two rows selected the fields are disabled and would not accept keys, so the signal is
    // emitted by hand to reach the handler anyway.
    emit formChild<QLineEdit>(shown.panel, "le_name")->editingFinished();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(shown.panel.controlPoints[0].name, "P0");

    // A click without a modifier replaces the selection, leaving row 1 alone.
    clickRow(shown.panel, 1);
    // Setting the value does not finish an edit. The new code is stored together with the name
    // when Return is pressed there, hence the single markersChanged for both fields.
    formChild<QSpinBox>(shown.panel, "sb_code")->setValue(77);
    formChild<QLineEdit>(shown.panel, "le_name")->setFocus();
    formChild<QLineEdit>(shown.panel, "le_name")->selectAll();
    QTest::keyClicks(formChild<QLineEdit>(shown.panel, "le_name"), QStringLiteral("Pillar"));
    QTest::keyClick(formChild<QLineEdit>(shown.panel, "le_name"), Qt::Key_Return);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(shown.panel.controlPoints[1].name, "Pillar");
    EXPECT_EQ(shown.panel.controlPoints[1].code, 77);
    // Changing name and code must leave the coordinates exactly as they were, not rounded to what
    // the table shows.
    EXPECT_EQ(shown.panel.controlPoints[1].x, finePoints(3)[1].x);
    EXPECT_EQ(formChild<QTableView>(shown.panel, "pointsTableView")->model()->index(1, 0).data().toString(),
        QStringLiteral("Pillar"));
    // The edited row must still be selected after the table has been updated.
    EXPECT_EQ(pointTexts(shown.panel.getSelectedPoints()), pointTexts({ shown.panel.controlPoints[1] }));
}

// Ticks and clears the box in the last column through the model, using the check state role that a
// click on the box would use. Each change is stored in the point of that row and reported once.
TEST(MarkerImportWidgetTable, NewBoxSetsItsOwnPoint)
{
    ShownPanel shown;
    shown.panel.assignControlPoints(finePoints(3));
    QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
    auto* model
        = qobject_cast<QAbstractItemModel*>(formChild<QTableView>(shown.panel, "pointsTableView")->model());
    ASSERT_TRUE(model->setData(model->index(0, 5), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(shown.panel.controlPoints[0].newPoint);
    EXPECT_FALSE(shown.panel.controlPoints[1].newPoint);
    ASSERT_TRUE(model->setData(model->index(0, 5), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(shown.panel.controlPoints[0].newPoint);
    EXPECT_EQ(changed.count(), 2);
}

// Switching new points off hides their column as well as the menu entry that selects them.
TEST(MarkerImportWidgetTable, ContextMenuFollowsTheNewPointSwitch)
{
    for (const bool newPoints : { true, false }) {
        SCOPED_TRACE(newPoints);
        ShownPanel shown;
        // Set before the list is assigned, so that the switch is in force when the table is
        // filled.
        shown.panel.newPointsEnabled = newPoints;
        std::vector<TcontrolPoint> points = finePoints(3);
        // A marked point is in the list in both rounds, so the entry disappears because of the
        // switch and not for want of new points.
        points[1].newPoint = true;
        shown.panel.assignControlPoints(points);
        EXPECT_EQ(formChild<QTableView>(shown.panel, "pointsTableView")->isColumnHidden(5), !newPoints);
        QStringList shownEntries;
        // Must be in place before the event is sent: the menu is answered while sendEvent is still
        // running, and closing it lets that call return.
        NextModal menu([&](QWidget* popup) {
            auto* m = qobject_cast<QMenu*>(popup);
            ASSERT_NE(m, nullptr);
            shownEntries = menuTexts(m);
            m->close();
        });
        // A right click on the table opens the panel's menu.
        QTableView* view = formChild<QTableView>(shown.panel, "pointsTableView");
        // The rectangle is in viewport coordinates, so the event goes to the viewport and not to
        // the view itself.
        const QPoint at = view->visualRect(view->model()->index(0, 0)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &click);
        EXPECT_TRUE(menu.answered());
        EXPECT_EQ(shownEntries,
            newPoints ? QStringList({ "Index to Codemarker ID", "Shift codes", "Select new Markers" })
                      : QStringList({ "Index to Codemarker ID", "Shift codes" }));
    }
}

// Picks an entry in the context menu, answers its number question and checks the codes. Only the
// selected rows may change, and each run reports one change, even the last row of the table, where
// nothing is selected.
TEST(MarkerImportWidgetCodes, ContextMenuEntriesRenumberTheSelectedRows)
{
    struct Case
    {
        const char* entry;
        std::vector<int> codes;
        std::vector<int> clicked;
        double shift;
        std::vector<int> expected;
        // Left empty where the wording of the question is not checked again.
        QString question;
    };
    // Code plus shift is looked up as an index: 0 gives 32 and 1 gives 48. Indexes out of range
    // are limited, not refused: 300 ends on 969 as 216 does, and 0 - 1 gives 32 as index 0 does.
    // Shift codes adds the number and stops at zero: 12 - 5 = 7, but 3 - 5 becomes 0.
    const Case cases[] = {
        { "Index to Codemarker ID", { 0, 1, 216, 300, 7 }, { 0, 1, 2, 3 }, 0, { 32, 48, 969, 969, 7 },
            "Index to Codemarker ID|Index Shift|0|-1e+06..1e+06" },
        { "Index to Codemarker ID", { 0, 5 }, { 0 }, -1, { 32, 5 }, "" },
        { "Shift codes", { 3, 12, 40 }, { 1, 0 }, -5, { 0, 7, 40 },
            "Shif Codes|Index Shift|0|-1e+06..1e+06" },
        { "Shift codes", { 3, 12 }, {}, 4, { 3, 12 }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ShownPanel shown;
        shown.panel.assignControlPoints(withCodes(c.codes));
        // The first click starts a selection, the later ones extend it.
        for (size_t i = 0; i < c.clicked.size(); ++i)
            clickRow(shown.panel, c.clicked[i], i ? Qt::ControlModifier : Qt::NoModifier);
        QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
        NumberAnswers numbers({ c.shift });
        // Finds the entry by its text, makes it the active one and triggers it with Return, so the
        // test does not depend on its position.
        NextModal menu([&](QWidget* popup) {
            auto* m = qobject_cast<QMenu*>(popup);
            for (QAction* action : m->actions())
                if (action->text() == QLatin1String(c.entry))
                    m->setActiveAction(action);
            QTest::keyClick(m, Qt::Key_Return);
        });
        shown.panel.onMarkersContextMenuRequest(QPoint(5, 5));
        EXPECT_EQ(codesOf(shown.panel.controlPoints), c.expected);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(numbers.asked.size(), 1);
        if (!c.question.isEmpty()) {
            EXPECT_EQ(numbers.asked.front(), c.question);
        }
        // The first row of the table has to show the new code too.
        EXPECT_EQ(
            formChild<QTableView>(shown.panel, "pointsTableView")->model()->index(0, 1).data().toString(),
            QString::number(c.expected.front()));
    }
}

// Calls the three commands that ask for a number and refuses each answer. Every one must ask once
// and then leave the codes alone without a signal.
TEST(MarkerImportWidgetCodes, CancelledQuestionsChangeNothing)
{
    ShownPanel shown;
    shown.panel.assignControlPoints(withCodes({ 4, 9 }));
    clickRow(shown.panel, 0);
    QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
    // An empty list of answers means that each question is cancelled.
    NumberAnswers cancelled({});
    shown.panel.addNewControlPoints();
    shown.panel.convertIdxToCodemarker();
    shown.panel.shiftCodes();
    EXPECT_EQ(cancelled.asked.size(), 3);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(codesOf(shown.panel.controlPoints), std::vector<int>({ 4, 9 }));
}

// Placeholders are points added by count alone. They get the codes after the highest one in use
// and coordinates of zero, and are marked as new, which is how selectNewMarkers finds them later.
TEST(MarkerImportWidgetCodes, PlaceholdersAreAddedAndSelectedByTheirBox)
{
    ShownPanel shown;
    shown.panel.assignControlPoints(withCodes({ 4, 9 }));
    clickRow(shown.panel, 0);
    QSignalSpy changed(&shown.panel, &MarkerImportWidget::markersChanged);
    QSignalSpy selected(&shown.panel, &MarkerImportWidget::selectionChanged);
    // With no ticked box the selection empties.
    shown.panel.selectNewMarkers();
    EXPECT_TRUE(shown.panel.getSelectedPoints().empty());
    EXPECT_FALSE(formChild<QTabWidget>(shown.panel, "tabWidget")->isEnabled());

    NumberAnswers three({ 3 });
    shown.panel.addNewControlPoints();
    EXPECT_EQ(three.asked, QStringList({ "New Control Points|Count|1|1..100" }));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(shown.panel.controlPoints.size(), 5u);
    // Skips the two points that were there already. Their highest code is 9, so three new ones get
    // 10, 11 and 12.
    EXPECT_EQ(pointTexts({ shown.panel.controlPoints.begin() + 2, shown.panel.controlPoints.end() }),
        std::vector<std::string>({ "#10(0, 0, 0) new", "#11(0, 0, 0) new", "#12(0, 0, 0) new" }));
    // Row 3 is the second placeholder; its box in the last column must be ticked.
    EXPECT_EQ(formChild<QTableView>(shown.panel, "pointsTableView")
                  ->model()
                  ->index(3, 5)
                  .data(Qt::CheckStateRole)
                  .toInt(),
        int(Qt::Checked));

    selected.clear();
    shown.panel.selectNewMarkers();
    EXPECT_EQ(codesOf(shown.panel.getSelectedPoints()), std::vector<int>({ 10, 11, 12 }));
    // The number of signals is left open, as several rows are selected at once; at least one is
    // needed.
    EXPECT_GE(selected.count(), 1);
    // Still the one from adding the points: selecting rows is not a change of the markers.
    EXPECT_EQ(changed.count(), 1);
}
