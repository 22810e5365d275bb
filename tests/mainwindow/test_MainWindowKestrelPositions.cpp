/*
 * Tests the positions panel of the main window against what the database, the mask folders and the
 * state files hold. Small tests first fix the colours of a table cell and the quoting of a command
 * path. The fixture then writes a hall and its camera database, loads them in a window and keeps
 * pointers to the project and the table. The panel tests act through widgets or window methods and
 * read the outcome back through a separate database connection, from files on disk or from the
 * recorded projector outputs.
 */
#include "HallCopy.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/ImagingTools.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/AutomaticRunSetup.h"
#include "ui/mainwindow/MaskFiles.h"
#include "ui/mainwindow/PositionTable.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/screen/widgets/MarkerMoverDialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QXmlStreamReader>

#include <opencv2/core.hpp>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <tuple>

namespace {

// The text of onentry, onexit and the invoke "command" parameter of a state file, read as XML.
struct StateFile
{
    // True just when the file could be opened and was parsed without an error; when it is false
    // the texts may be empty or partly filled.
    bool read = false;
    QString onEntry, onExit, command;
};

// Walks the start elements in file order, so a later element of the same name replaces the text of
// an earlier one.
StateFile readStateFile(const QString& path)
{
    StateFile state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // IncludeChildElements joins the text of nested elements, where the default would raise an
        // error. The call also moves the reader to the closing tag, so a param nested in onentry
        // or onexit is not taken for the command.
        if (xml.name() == QLatin1String("onentry"))
            state.onEntry = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.name() == QLatin1String("onexit"))
            state.onExit = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (xml.name() == QLatin1String("param")
            && xml.attributes().value(QLatin1String("name")) == QLatin1String("command"))
            state.command = xml.attributes().value(QLatin1String("expr")).toString();
    }
    state.read = !xml.hasError();
    return state;
}

// The hue runs from 0 for red to 60 for yellow with the share of detected dots: 37 of 100 gives
// 0.37 * 60 = 22.2, read back as 22. A full count leaves the ramp for green. More dots than the
// total, as in 101 of 100, gives the same half-transparent red as 0 of 100.
TEST(PositionCellTest, ResultsAreColouredByTheShareOfDetectedDots)
{
    struct Case
    {
        int detected, total;
        int hue; // -1: not a hue of the red-to-yellow ramp
        QColor colour;
    };
    const Case cases[] = {
        { 37, 100, 22, QColor() },
        { 0, 100, 0, QColor() },
        { 100, 100, -1, QColor(0, 255, 0, 128) },
        { 101, 100, -1, QColor(255, 0, 0, 128) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detected);
        PositionCell cell;
        cell.result = true;
        cell.detected = c.detected;
        cell.total = c.total;
        const QBrush brush = cell.background();
        EXPECT_EQ(brush.style(), Qt::SolidPattern);
        // Hue, saturation, value and alpha are compared one by one, because the ramp cases name a
        // hue and no complete colour.
        if (c.hue >= 0) {
            EXPECT_EQ(brush.color().hsvHue(), c.hue);
            EXPECT_EQ(brush.color().hsvSaturation(), 255);
            EXPECT_EQ(brush.color().value(), 255);
            EXPECT_EQ(brush.color().alpha(), 128);
        } else {
            EXPECT_EQ(brush.color(), c.colour);
        }
        EXPECT_EQ(cell.toolTip(), QStringLiteral("Result: %1 of %2 detected").arg(c.detected).arg(c.total));
    }
}

// The dot mask changes the pattern, and the result sets the colour. Without a result the pattern
// is a faint black and the tooltip stays empty; with 5 of 5 detected it is another pattern in the
// green of a full result.
TEST(PositionCellTest, APerPositionDotMaskPatternsTheCell)
{
    PositionCell cell;
    cell.dotMask = true;
    EXPECT_EQ(cell.background().style(), Qt::Dense6Pattern);
    EXPECT_EQ(cell.background().color(), QColor(0, 0, 0, 64));
    EXPECT_TRUE(cell.toolTip().isEmpty());
    cell.result = true;
    cell.detected = cell.total = 5;
    EXPECT_EQ(cell.background().style(), Qt::Dense5Pattern);
    EXPECT_EQ(cell.background().color(), QColor(0, 255, 0, 128));
    // A cell with neither result nor dot mask has a fully transparent background, so the view's
    // own background shows through.
    cell = PositionCell();
    EXPECT_EQ(cell.background().color().alpha(), 0);
}

// QProcess::splitCommand() cuts at blanks outside quotes and needs three quotes for a literal one.
// The three paths try blanks, a plain name and quotes within the name; each has to come back as a
// single argument equal to the path.
TEST(BatchCommandTest, AChosenPathStaysOneProgramForTheRun)
{
    for (const QString& path : { QStringLiteral("/tmp/with blanks/run it.bat"),
             QStringLiteral("/tmp/plain.bat"), QStringLiteral("/tmp/a \"quoted\" name.bat") }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QProcess::splitCommand(quotedCommandPath(path)), QStringList { path });
    }
}

// A hall as the workflow tests write it, with projectors 0, 2 and 5 and positions 0, 1 and 7 (all
// projectors active at 0, projector 0 at 1, projectors 2 and 5 at 7), two calibrated cameras "7031"
// and "7032", loaded in a window.
class PositionsPanelTest : public WindowFixture
{
protected:
    // The order matters: the hall and the camera database are complete on disk before the window
    // loads them. Rows 0, 1 and 2 of the table then stand for positions 0, 1 and 7.
    void SetUp() override
    {
        WindowFixture::SetUp();
        const QString target
            = writeHallCopy(parent, QStringLiteral("hall"), { 0, 2, 5 }, [](WorkerProject& hall) {
                  const std::shared_ptr<calCV> lens = pinholeLens(1000, 960, 540);
                  hall.addFileCamera("7031", lens);
                  hall.addFileCamera("7032", lens);
                  hall.project.setSelectedCamera(QStringLiteral("7031"));
                  hall.project.setCameraSystemSimulationMode(true);
                  // The last argument asks for a position number and the return value is the
                  // number given, so the gap between 1 and 7 is made on purpose. Tests for new
                  // numbers build on it.
                  ASSERT_EQ(hall.project.addPosition(QStringLiteral("7031"), { 0, 2, 5 }, 0), 0);
                  ASSERT_EQ(hall.project.addPosition(QStringLiteral("7031"), { 0 }, 1), 1);
                  ASSERT_EQ(hall.project.addPosition(QStringLiteral("7031"), { 2, 5 }, 7), 7);
              });
        // An ASSERT that fails in the lambda above ends the lambda and not SetUp, so the failure
        // is looked up here before going on.
        ASSERT_FALSE(HasFailure());
        {
            // The block closes this handle on the camera database before the window loads the
            // project.
            DbCamera cameras;
            ASSERT_TRUE(QDir(target).mkpath(QStringLiteral("camera")));
            ASSERT_TRUE(
                openCameraDatabase(cameras, QDir(target).filePath(QStringLiteral("camera/camera.dbz"))));
            // The stored parameters are those of the lens the hall's cameras were given, so both
            // sources describe the same camera.
            for (const char* serial : { "7031", "7032" })
                ASSERT_TRUE(cameras.addCameraCalibrationOcv(serial, std::string("L") + serial, "cam2k",
                    pinholeParams(1000, 960, 540), "2024_1_1", "calibrated", "t"));
        }
        folder = target;
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        project = window->currentProject();
        table = child<QTableWidget>("tw_positions");
    }

    template <typename T> T* child(const char* name) { return window->findChild<T*>(QLatin1String(name)); }
    // Searches below camTransform, so a box of the same name elsewhere in the window is not picked
    // up by mistake.
    QDoubleSpinBox* poseBox(const char* name)
    {
        return child<QWidget>("camTransform")->findChild<QDoubleSpinBox*>(QLatin1String(name));
    }

    // Opens a new connection on each call, so a test sees what has reached the database file and
    // not what the project holds in memory.
    RawDb raw()
    {
        return RawDb(QDir(folder).filePath(QStringLiteral("db/hall.db")), kTestDatabaseKey, false);
    }
    // Values come back as text, in the order position, projector, database, active. The fixed
    // sorting lets two snapshots be compared index by index.
    std::vector<std::vector<std::string>> activity()
    {
        return RawDb(QDir(folder).filePath(QStringLiteral("db/hall.db")), kTestDatabaseKey, false)
            .rows("select position, projector, database, active from positions order by position, projector");
    }
    QString fsm(const QString& file) const { return QDir(folder).filePath(QStringLiteral("fsm/") + file); }
    // A one-channel 8-bit image of w × h at path, `on` dots switched on (0) from the start.
    static void writeMask(const QString& path, int w, int h, int on)
    {
        // 255 stands for off and 0 for on. Dots are switched on row by row: with w = 25, dot 30 is
        // at row 1, column 5. The count must not exceed w * h, or the index leaves the image.
        cv::Mat mask(h, w, CV_8UC1, cv::Scalar(255));
        for (int i = 0; i < on; ++i)
            mask.at<uchar>(i / w, i % w) = 0;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(ImagingTools::imWrite(path, mask));
    }
    // Writes one byte, for tests that need a file to exist but not to hold a readable image.
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    void clickCell(int row, int column)
    {
        const QRect rect = table->visualItemRect(table->item(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    QString folder;
    // Built together with the fixture, so it exists before SetUp loads the project.
    RecordingOutputs outputs;
    // Both pointers are taken from the window in SetUp and must not be used once the window is
    // gone.
    SorelProjectKestrel* project = nullptr;
    QTableWidget* table = nullptr;
};

// Files and points are written behind the window's back after loading, so the table is refreshed
// by hand before it is compared.
TEST_F(PositionsPanelTest, TheTableShowsEveryPositionAndProjectorRecordAsOnDisk)
{
    const Tpath path = project->getPath();
    const MaskFiles files(path, false);
    // Projector 2 at position 7: 37 of the 100 dots its global mask switches on.
    writeMask(QDir(path.mask).filePath(QStringLiteral("prjMask_2.png")), 25, 15, 100);
    // The image in the capture folder is what makes the cell a result; the points in the database
    // supply the number shown with it.
    touch(QDir(files.resultFolder(2, 7)).filePath(QStringLiteral("ImageMarker.jpg")));
    std::vector<unsigned long> codes;
    std::vector<cv::Vec2d> points;
    for (int i = 0; i < 37; ++i) {
        codes.push_back(dotCode(2, 0, i));
        points.emplace_back(i, 0);
    }
    project->database->setPoints(2, 7, codes, points);
    // Projector 5 at position 1: a per-position dot mask, no result; an image mask at position 0.
    writeMask(files.positionDotMask(5, 1), 25, 15, 10);
    touch(files.imageMaskImage(0, 0));
    window->updatePositionListView();

    // Position and camera fill columns 0 and 1, so projectors 0, 2 and 5 stand in columns 2, 3 and
    // 4. The cell (2, 3) is therefore projector 2 at position 7, and (1, 4) is projector 5 at
    // position 1.
    ASSERT_EQ(table->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c)
        headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList { "Pos.", "Camera", "Prj. 0", "Prj. 2", "Prj. 5" }));
    ASSERT_EQ(table->rowCount(), 3);
    const bool active[3][3] = { { true, true, true }, { true, false, false }, { false, true, true } };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(table->item(r, 0)->text(), QString::number(QList<int> { 0, 1, 7 }[r]));
        EXPECT_EQ(table->item(r, 1)->text(), QStringLiteral("7031"));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(table->item(r, 2 + k)->checkState(), active[r][k] ? Qt::Checked : Qt::Unchecked)
                << r << k;
    }
    const QTableWidgetItem* result = table->item(2, 3);
    EXPECT_EQ(result->background().color().hsvHue(), 22);
    EXPECT_EQ(result->background().color().alpha(), 128);
    EXPECT_EQ(result->toolTip(), QStringLiteral("Result: 37 of 100 detected"));
    EXPECT_EQ(table->item(1, 4)->background().style(), Qt::Dense6Pattern);
    EXPECT_FALSE(table->item(0, 2)->icon().isNull());
    EXPECT_TRUE(table->item(0, 3)->icon().isNull());

    // A click on the check box of projector 2 at position 7 clears only that row.
    const auto before = activity();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QTableWidgetItem* cell = table->item(2, 3);
    // The place of the check box is asked from the style, since it differs between styles. The
    // option needs the check indicator feature, or the style would reserve no room for a box.
    QStyleOptionViewItem option;
    option.rect = table->visualItemRect(cell);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    // Just the row of position 7 and projector 2 may change to "0". The size check before the loop
    // keeps before[i] in range.
    auto after = activity();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const bool toggled = after[i][0] == "7" && after[i][1] == "2";
        EXPECT_EQ(after[i][3], toggled ? "0" : before[i][3]) << i;
    }
    EXPECT_EQ(table->item(2, 3)->checkState(), Qt::Unchecked);
}

// Every cell's check state and dot count as the database holds them, read position by position,
// after dots are written and deleted and with positions rows a plain read must skip or override.
TEST_F(PositionsPanelTest, EveryCellShowsItsActivityAndDotCountAsTheDatabaseHoldsThem)
{
    const Tpath path = project->getPath();
    const MaskFiles files(path, false);
    const auto dots = [](int n) {
        std::pair<std::vector<unsigned long>, std::vector<cv::Vec2d>> made;
        for (int i = 0; i < n; ++i) {
            made.first.push_back(dotCode(0, 0, i));
            made.second.emplace_back(i, 0);
        }
        return made;
    };
    // Each mask switches on 100 dots, which is the total in the tooltips below.
    for (const ProjectorData& record : project->projectors) {
        writeMask(QDir(path.mask).filePath(QStringLiteral("prjMask_%1.png").arg(record.num)), 25, 15, 100);
        for (int position : { 0, 1, 7 }) {
            touch(QDir(files.resultFolder(record.num, position))
                      .filePath(QStringLiteral("ImageAllPoints.tif")));
            // The counts differ between all nine cells, so a mixed-up cell shows: projector 2 at
            // position 7 gets 10 + 14 + 7 = 31 dots, projector 5 at position 0 gets 10 + 35 + 0 =
            // 45.
            const auto written = dots(10 + record.num * 7 + position);
            project->database->setPoints(record.num, position, written.first, written.second);
        }
    }
    // A second row of projector 2 at position 1 overrides the first; projector 40 is beyond the lists.
    ASSERT_EQ(
        raw().exec("insert into positions(position,projector,database,active) values (1,2,0,1),(1,40,0,1)"),
        SQLITE_OK);
    // Refreshes the table, then takes the expected values from the database itself: activity from
    // getPosition() and dot counts from a query per cell. It can be called again after any change
    // without new numbers.
    const auto expectTableAsDatabase = [&](const char* when) {
        window->updatePositionListView();
        ASSERT_EQ(table->rowCount(), 3) << when;
        for (int r = 0; r < table->rowCount(); ++r) {
            const int position = table->item(r, 0)->text().toInt();
            std::vector<bool> active;
            std::vector<int> values;
            project->database->getPosition(position, active, values, false);
            for (size_t c = 0; c < project->projectors.size(); ++c) {
                const int k = project->projectors[c].num;
                const QTableWidgetItem* cell = table->item(r, int(2 + c));
                // The list is indexed by projector number and not by column: projector 5 in column
                // 4 reads active[5]. A number beyond the end of the list counts as inactive.
                const bool on = size_t(k) < active.size() && active[size_t(k)];
                EXPECT_EQ(cell->checkState(), on ? Qt::Checked : Qt::Unchecked) << when << position << k;
                const long long stored = raw().integer("select count(*) from points where projector="
                    + std::to_string(k) + " and pos=" + std::to_string(position));
                EXPECT_EQ(cell->toolTip(), QStringLiteral("Result: %1 of 100 detected").arg(stored))
                    << when << position << k;
            }
        }
    };
    expectTableAsDatabase("written");
    // Projector 2 was not active at position 1 in the hall, so this check mark comes from the
    // inserted second row.
    EXPECT_EQ(table->item(1, 3)->checkState(), Qt::Checked);

    // Projector 2 at position 7 loses its dots but keeps its capture file, so the cell remains a
    // result and reads 0 of 100 instead of an empty tooltip.
    project->database->deletePoints(2, 7);
    project->database->deletePoints(0, false);
    const auto more = dots(3);
    project->database->setPoints(5, 1, more.first, more.second);
    expectTableAsDatabase("after deletes and more dots");
    EXPECT_EQ(table->item(2, 3)->toolTip(), QStringLiteral("Result: 0 of 100 detected"));
}

// Some cells with files, some without, some with a folder where a file would be, one without its
// capture folder: each file the table shows is found as the disk holds it, as a one-cell read finds it.
TEST_F(PositionsPanelTest, EveryFileTheTableShowsIsFoundAsOnDisk)
{
    // The expected values are taken from the disk with QFileInfo, so the table read and the
    // one-cell read are compared with the same source as well as with each other.
    const MaskFiles files(project->getPath(), false);
    struct Case
    {
        int position, projector;
        const char* result; // the result file written in the capture folder, "" for none
        bool imageMask, recognitionOverride, dotMask, folderAsMask;
    };
    const Case cases[] = {
        { 0, 0, "ImageAllPoints.tif", true, false, true, false },
        { 0, 2, "ImageMarker.jpg", false, true, false, false }, { 0, 5, "", true, true, true, false },
        { 1, 0, "ImageAllPoints.tif", false, false, false, true }, { 7, 2, "", false, false, false, true },
        // 1/2, 1/5, 7/0 and 7/5 have no capture folder at all.
    };
    for (const Case& c : cases) {
        const QDir capture(files.resultFolder(c.projector, c.position));
        // The capture folder is made even for a case without a result file, so an empty folder is
        // covered beside a missing one.
        ASSERT_TRUE(QDir().mkpath(capture.path()));
        if (*c.result)
            touch(capture.filePath(QLatin1String(c.result)));
        if (c.imageMask)
            touch(files.imageMaskImage(c.projector, c.position));
        if (c.recognitionOverride)
            touch(files.recognitionOverride(c.projector, c.position));
        if (c.dotMask)
            writeMask(files.positionDotMask(c.projector, c.position), 25, 15, 10);
        if (c.folderAsMask) { // folders by the names of the files, which are no files
            for (const QString& path : { files.imageMaskImage(c.projector, c.position),
                     files.positionMaskImage(c.position), files.positionDotMask(c.projector, c.position),
                     capture.filePath(QStringLiteral("ImageMarker.jpg")) })
                ASSERT_TRUE(QDir().mkpath(path));
        }
    }
    // Position 0 gets a real position mask file, while positions 1 and 7 got a folder of that name
    // above; a test for mere existence would take all three.
    touch(files.positionMaskImage(0));

    const std::vector<PositionRow> rows = readPositionTable(*project, false);
    ASSERT_EQ(rows.size(), 3u);
    for (const PositionRow& row : rows) {
        // The position mask belongs to the whole row, the other files to one projector at one
        // position.
        EXPECT_EQ(row.positionMask, QFileInfo(files.positionMaskImage(row.position)).isFile())
            << row.position;
        ASSERT_EQ(row.cells.size(), project->projectors.size());
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const int k = project->projectors[c].num;
            const PositionCell& cell = row.cells[c];
            const QDir capture(files.resultFolder(k, row.position));
            // isFile() is false for a folder as well as for a missing path, which is what tells
            // the folder cases from real files.
            const auto onDisk = [](const QString& path) { return QFileInfo(path).isFile(); };
            EXPECT_EQ(cell.result,
                onDisk(capture.filePath(QStringLiteral("ImageAllPoints.tif")))
                    || onDisk(capture.filePath(QStringLiteral("ImageMarker.jpg"))))
                << row.position << k;
            EXPECT_EQ(cell.imageMask, onDisk(files.imageMaskImage(k, row.position))) << row.position << k;
            EXPECT_EQ(cell.recognitionOverride, onDisk(files.recognitionOverride(k, row.position)))
                << row.position << k;
            EXPECT_EQ(cell.dotMask, onDisk(files.positionDotMask(k, row.position))) << row.position << k;
            // The one-cell read takes the index of the projector in the project's list, while the
            // file paths take its number: projector 5 is index 2.
            const PositionCell one = readPositionCell(*project, row.position, c, false);
            EXPECT_EQ(std::make_tuple(cell.result, cell.imageMask, cell.recognitionOverride, cell.dotMask),
                std::make_tuple(one.result, one.imageMask, one.recognitionOverride, one.dotMask))
                << row.position << k;
        }
    }
    // Each kind of file was found at least once, and missed at least once.
    int found[4] = {}, cells = 0;
    for (const PositionRow& row : rows)
        for (const PositionCell& cell : row.cells) {
            ++cells;
            found[0] += cell.result;
            found[1] += cell.imageMask;
            found[2] += cell.recognitionOverride;
            found[3] += cell.dotMask;
        }
    // The cases give a result to 3 of the 9 cells and each of the other three files to 2 of them.
    // Without this check, cases that lost their files would let the comparisons above pass with
    // nothing found.
    for (const int n : found)
        EXPECT_TRUE(n > 0 && n < cells);
}

// Follows a pose from the boxes to the cal table, then changes the camera and the target heading
// of the same position. The questions are collected throughout, and none may have been asked by
// the end.
TEST_F(PositionsPanelTest, APoseTypedIntoTheSettingsIsStoredWithItsCamera)
{
    PromptAnswers answers(UserPrompt::Ok);
    // The boxes are tested with isVisible(), which is false as long as the window itself is not
    // shown.
    window->show();
    table->setCurrentCell(1, 0);
    EXPECT_EQ(window->currentPosition, 1);
    EXPECT_TRUE(child<QTabWidget>("tw_positionSettings")->isEnabled());
    // The order matches the columns of the query below, where heading, pitch and bank are stored
    // as yaw, pitch and roll. The values fit the decimals of their boxes and are exact in binary,
    // so rounding cannot hide a wrong entry.
    const std::pair<const char*, double> typed[] = { { "posX", 100.25 }, { "posY", -2000.5 },
        { "posZ", 1500 }, { "heading", 12.5 }, { "pitch", -3.25 }, { "bank", 1.125 } };
    for (const auto& field : typed) {
        QDoubleSpinBox* box = poseBox(field.first);
        ASSERT_TRUE(box && box->isVisible()) << field.first;
        box->setFocus();
        // With the old text selected, the typed number replaces it instead of being inserted into
        // it. Return then ends the edit, as a user would.
        box->selectAll();
        QTest::keyClicks(box, QString::number(field.second, 'f', 4));
        QTest::keyClick(box, Qt::Key_Return);
    }
    EXPECT_FALSE(poseBox("scaleX")->isVisible());
    EXPECT_EQ(poseBox("posX")->decimals(), 2);
    EXPECT_EQ(poseBox("heading")->decimals(), 4);
    const auto row = raw().rows("select tx, ty, tz, yaw, pitch, roll, camera_id from cal where pos = 1");
    ASSERT_EQ(row.size(), 1u);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(std::stod(row[0][size_t(i)]), typed[i].second) << i;
    EXPECT_EQ(row[0][6], "7031");

    // Another camera takes pose and markers along; the target reaches the capture position.
    auto* cameras = child<QComboBox>("cb_positionCamera");
    cameras->setCurrentIndex(cameras->findData(QStringLiteral("7032")));
    EXPECT_EQ(raw().value("select camera_id from cal where pos = 1"), "7032");
    EXPECT_EQ(child<QComboBox>("cb_camera")->currentData().toString(), QStringLiteral("7032"));
    auto* heading = child<QDoubleSpinBox>("sb_targetHeading");
    // setValue() does not emit editingFinished, so the signal is sent by hand to stand for the end
    // of the user's edit.
    heading->setValue(45.5);
    emit heading->editingFinished();
    HvlCapturePosition* target = nullptr;
    // The capture position is looked up by its number, because an index in the list is not a
    // position number: 7 is the third entry.
    for (HvlCapturePosition* position : project->positions)
        if (position->num == 1)
            target = position;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->rotationUnitInfo.heading, 45.5);

    // A camera the combo box does not show keeps the stored id.
    cameras->setCurrentIndex(-1);
    QDoubleSpinBox* z = poseBox("posZ");
    z->setFocus();
    QTest::keyClick(z, Qt::Key_Return);
    EXPECT_EQ(raw().value("select camera_id from cal where pos = 1"), "7032");
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
}

// Follows position 8 from its creation to its removal and looks at the table rows, the database
// and the files after each step.
TEST_F(PositionsPanelTest, AddingAndRemovingPositionsKeepsRowsFilesAndStateFilesTogether)
{
    // Projectors 0 and 5 selected: row 0 and row 2 of the list.
    QItemSelectionModel* selection = child<QListView>("lv_projector")->selectionModel();
    selection->clearSelection();
    for (int row : { 0, 2 })
        selection->select(
            child<QListView>("lv_projector")->model()->index(row, 0), QItemSelectionModel::Select);
    PromptAnswers answers(UserPrompt::Ok);
    QTest::mouseClick(child<QWidget>("tb_addCameraPosition"), Qt::LeftButton);
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
    // The new number is one past the highest, 7 + 1 = 8; the free numbers from 2 to 6 are not
    // filled. The unselected projector 2 gets a row too, marked inactive.
    EXPECT_EQ(
        raw().rows("select projector, active from positions where position = 8 and projector in (0, 2, 5)"),
        (std::vector<std::vector<std::string>> { { "0", "1" }, { "2", "0" }, { "5", "1" } }));
    EXPECT_EQ(table->rowCount(), 4);
    const StateFile capture = readStateFile(fsm(QStringLiteral("posState_8.xml")));
    const StateFile finder = readStateFile(fsm(QStringLiteral("posFinderState_8.xml")));
    EXPECT_TRUE(capture.read);
    EXPECT_TRUE(finder.read);
    EXPECT_EQ(capture.command, QStringLiteral("take and process images"));
    EXPECT_TRUE(capture.onEntry.isEmpty() && capture.onExit.isEmpty());

    // Removal: Cancel keeps everything, OK takes rows, files and state files.
    const QString dotMask = MaskFiles(project->getPath(), false).positionDotMask(0, 8);
    writeMask(dotMask, 25, 15, 1);
    // The removal works on the window's current position, so position 8 is set here directly
    // without a click in the table.
    window->currentPosition = 8;
    answers.answer = UserPrompt::Cancel;
    window->removePosition();
    EXPECT_TRUE(QFileInfo::exists(fsm(QStringLiteral("posState_8.xml"))));
    answers.answer = UserPrompt::Ok;
    window->removePosition();
    // Both tables are queried, since a position has its activity rows in positions and its pose in
    // cal.
    EXPECT_EQ(raw().integer("select count(*) from positions where position = 8"), 0);
    EXPECT_EQ(raw().integer("select count(*) from cal where pos = 8"), 0);
    EXPECT_FALSE(QFileInfo::exists(dotMask));
    EXPECT_FALSE(QFileInfo::exists(fsm(QStringLiteral("posState_8.xml"))));
    EXPECT_FALSE(QFileInfo::exists(fsm(QStringLiteral("posFinderState_8.xml"))));
    EXPECT_EQ(table->rowCount(), 3);
}

// The two refusals are tested one after the other, each with its own message and with a count that
// shows nothing was added.
TEST_F(PositionsPanelTest, AddingIsRefusedAtTwoHundredAndForASecondUncalibratedPosition)
{
    PromptAnswers answers(UserPrompt::Ok);
    // The hall has positions 0, 1 and 7. The numbers 2 to 199 without 7 add 197 more, which makes
    // exactly the 200 of the limit. They go straight to the database, so the window's own check is
    // first met by addPosition().
    for (int n = 2; n < 200; ++n)
        if (n != 7)
            project->database->setCal(n, cv::Vec3d(), cv::Vec3d(), cv::Vec3d(), "7031", false);
    window->addPosition();
    EXPECT_EQ(answers.asked.value(0),
        QStringLiteral(
            "Kestrel|This Kestrel version supports 200 position(s). No additional position will be added."));
    EXPECT_EQ(project->database->getPositionsCount(false), 200);

    // Back to the three positions of the hall, so that the next refusal cannot come from the
    // limit.
    for (int n = 2; n < 200; ++n)
        if (n != 7)
            project->database->deleteCal(n, false);
    // Emptied so that entry 0 is the message of the next attempt. value(0) gives an empty string
    // when nothing was asked, which fails the comparison without reading past the list.
    answers.asked.clear();
    project->cameras.front()->calibration->level = "uncalibrated";
    window->addPosition();
    EXPECT_EQ(answers.asked.value(0),
        QStringLiteral("Kestrel|Only one position supported for uncalibrated lenses.\nNo additional position "
                       "will be added"));
    EXPECT_EQ(project->database->getPositionsCount(false), 3);
}

// Three attempts with the same handler: a cancelled question, a number in use and a free number.
TEST_F(PositionsPanelTest, AChosenPositionNumberIsAskedForAndTakenOnlyWhenFree)
{
    PromptAnswers answers(UserPrompt::Ok);
    std::optional<double> answer;
    QStringList questions;
    // The handler refers to answer, so setting the variable before a call decides the reply. While
    // it is empty, the question counts as cancelled.
    UserPrompt::ScopedNumberHandler numbers([&](const UserPrompt::NumberRequest& request) {
        questions << QStringLiteral("%1|%2|%3|%4..%5")
                         .arg(request.title, request.label)
                         .arg(request.value)
                         .arg(request.minimum)
                         .arg(request.maximum);
        return answer;
    });
    window->addCustomPosition();
    // The suggested 8 is one past the highest position, the same number the plain add would take.
    EXPECT_EQ(questions, QStringList({ "Add Position|Position Number:|8|0..1000" }));
    EXPECT_EQ(project->database->getPositionsCount(false), 3);

    answer = 7;
    window->addCustomPosition();
    EXPECT_EQ(answers.asked.value(0),
        QStringLiteral("Kestrel|Position exist already.\nNo additional position will be added"));
    EXPECT_EQ(project->database->getPositionsCount(false), 3);

    // 12 is free and need not follow 7 directly; the numbers 8 to 11 stay unused.
    answer = 12;
    window->addCustomPosition();
    EXPECT_EQ(raw().integer("select count(*) from cal where pos = 12"), 1);
    EXPECT_TRUE(QFileInfo::exists(fsm(QStringLiteral("posState_12.xml"))));
    EXPECT_TRUE(QFileInfo::exists(fsm(QStringLiteral("posFinderState_12.xml"))));
    EXPECT_EQ(table->rowCount(), 4);
}

TEST_F(PositionsPanelTest, TypedAndChosenBatchCommandsReachTheStateFilesApproved)
{
    // Row 2 is position 7, whose two state files the editors below write.
    table->setCurrentCell(2, 0);
    ASSERT_EQ(window->currentPosition, 7);
    const QString fsmFolder = QDir(folder).filePath(QStringLiteral("fsm"));
    struct Editor
    {
        const char* edit;
        QString file;
        bool entry;
    };
    const Editor editors[] = { { "le_pipelineOnEntry", QStringLiteral("posState_7.xml"), true },
        { "le_pipelineOnExit", QStringLiteral("posState_7.xml"), false },
        { "le_pipelineOnEntryPosFinder", QStringLiteral("posFinderState_7.xml"), true },
        { "le_pipelineOnExitPosFinder", QStringLiteral("posFinderState_7.xml"), false } };
    // The two pairs of editors share two files, so entry tells which of the texts to compare. The
    // line carries the editor's own name, so text that landed in the wrong place is noticed.
    for (const Editor& editor : editors) {
        SCOPED_TRACE(editor.edit);
        const QString line = QStringLiteral("echo %1").arg(QLatin1String(editor.edit));
        auto* edit = child<QLineEdit>(editor.edit);
        edit->setText(line);
        // setText() does not emit editingFinished, so the signal is sent by hand; the line is
        // expected in the state file after it.
        emit edit->editingFinished();
        const StateFile state = readStateFile(fsm(editor.file));
        ASSERT_TRUE(state.read);
        EXPECT_EQ(editor.entry ? state.onEntry : state.onExit, line);
        // A line entered through the panel has to be approved for this fsm folder as well as
        // stored.
        EXPECT_TRUE(Pipeline::isCommandApproved(fsmFolder, line));
    }

    // A chosen program is stored quoted; a cancelled chooser changes nothing.
    const QString program = QDir(folder).filePath(QStringLiteral("my scripts/start run.bat"));
    QString answer = program;
    QStringList captions;
    UserPrompt::ScopedFileHandler chooser([&](const UserPrompt::FileRequest& request) {
        captions << request.caption;
        return answer;
    });
    window->onSelectExitBatch();
    const StateFile chosen = readStateFile(fsm(QStringLiteral("posState_7.xml")));
    EXPECT_EQ(chosen.onExit, QLatin1Char('"') + program + QLatin1Char('"'));
    EXPECT_EQ(QProcess::splitCommand(chosen.onExit), QStringList { program });
    EXPECT_TRUE(Pipeline::isCommandApproved(fsmFolder, chosen.onExit));
    // An empty path is how the chooser reports that it was cancelled. The handler refers to
    // answer, so this takes effect at the next question.
    answer.clear();
    // The file is compared byte by byte, so a rewrite with the same commands but another layout
    // would fail too.
    const QByteArray before = [&] {
        QFile file(fsm(QStringLiteral("posFinderState_7.xml")));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    window->onSelectEntryBatchPosFinder();
    QFile after(fsm(QStringLiteral("posFinderState_7.xml")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(child<QLineEdit>("le_pipelineOnEntryPosFinder")->text(),
        QStringLiteral("echo le_pipelineOnEntryPosFinder"));
    // Two captions show that the second chooser was really opened; otherwise the unchanged file
    // would prove nothing.
    EXPECT_EQ(captions, (QStringList { "Load exit batch", "Load entry batch" }));
}

// Checks three outcomes of the automatic setup: the activity of the projectors, the mask for the
// projector that is seen and the removal of a mask for the one that is not.
TEST_F(PositionsPanelTest, TheTarvikConfigurationActivatesWhatTheCameraSees)
{
    // A Tarvik position 3 whose camera at the origin looks along +z: projector 0's dots at z = 1000 fill
    // columns 0 to 12 inside the picture and 13 to 24 beyond its right edge; projector 2's dots lie
    // far to the side.
    DbSqlite3& db = *project->database;
    db.setCal(3, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "7031", true);
    // The list is indexed by projector number, so projectors 0 and 2 start as active. Projector 2
    // can therefore become inactive just through the call under test.
    db.addPosition(3, { true, false, true, false, false, false }, { 0, 0, 0, 0, 0, 0 }, true);
    for (int k : { 0, 2 }) {
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<double> errors;
        for (int row = 0; row < 15; ++row)
            for (int column = 0; column < 25; ++column) {
                codes.push_back(dotCode(k, row, column));
                // With focal length 1000 and the centre at 960, a dot at z = 1000 lands at 960 +
                // x. Column 12 has x = 900 and lands at 1860, column 13 has x = 1050 and lands at
                // 2010; the right edge lies between them. Projector 2 at x = 50000 lands far
                // outside.
                points.emplace_back(k == 0 ? -900.0 + 150.0 * column : 50000.0, -500.0 + 60.0 * row, 1000.0);
                errors.push_back(0.0);
            }
        db.setCoords(k, codes, points, errors);
    }
    const Tpath path = project->getPath();
    // The global mask of projector 0 switches off dot (row 0, column 1).
    cv::Mat global(15, 25, CV_8UC1, cv::Scalar(0));
    // A value other than 0 counts as off, not just 255: the dot with 200 here is expected as 255
    // in the mask that is written.
    global.at<uchar>(0, 1) = 200;
    ASSERT_TRUE(ImagingTools::imWrite(QDir(path.mask).filePath(QStringLiteral("prjMask_0.png")), global));
    // An earlier mask of projector 2 at position 3, put there so that its removal can be observed
    // below.
    writeMask(QDir(path.tarvikMask).filePath(QStringLiteral("prjMask_2_3.png")), 25, 15, 3);

    configureAutomaticTarvik(*project);

    EXPECT_EQ(raw().rows("select projector, active from tarvikPositions where position = 3 and projector in "
                         "(0, 2) order by projector"),
        (std::vector<std::vector<std::string>> { { "0", "1" }, { "2", "0" } }));
    const cv::Mat mask = ImagingTools::imRead(
        QDir(path.tarvikMask).filePath(QStringLiteral("prjMask_0_3.png")), cv::IMREAD_GRAYSCALE);
    ASSERT_EQ(mask.size(), cv::Size(25, 15));
    for (int row = 0; row < 15; ++row)
        for (int column = 0; column < 25; ++column) {
            // A dot is on when the camera sees it and the global mask allows it, so column 1 is
            // off in row 0 and on in the other rows. The cast to int makes a failure print numbers
            // instead of characters.
            const bool on = column <= 12 && !(row == 0 && column == 1);
            EXPECT_EQ(int(mask.at<uchar>(row, column)), on ? 0 : 255) << row << " " << column;
        }
    EXPECT_FALSE(QFileInfo::exists(QDir(path.tarvikMask).filePath(QStringLiteral("prjMask_2_3.png"))));
    // The test wrote prjMask_0.png below path.mask; after the call there has to be one in the
    // Tarvik mask folder as well.
    EXPECT_TRUE(QFileInfo::exists(QDir(path.tarvikMask).filePath(QStringLiteral("prjMask_0.png"))));
}

// A projector without its table must neither stop the others nor raise a box.
TEST_F(PositionsPanelTest, CodePagesAskEveryProjectorThenOpenTheMarkerMover)
{
    // Projectors 0 and 5 have a table; 2 has none.
    project->getBaseProjector(2)->markerFileName = "codemarker_missing.txt";
    for (int k : { 0, 5 }) {
        Cprojector_base* capture = project->getBaseProjector(k);
        ASSERT_TRUE(capture);
        QDir().mkpath(project->getPath().code);
        QFile table(QDir(project->getPath().code).filePath(QString::fromStdString(capture->markerFileName)));
        // Append creates the file if it is missing and keeps the lines of one that is already
        // there. This local table hides the fixture's table widget inside the loop.
        ASSERT_TRUE(table.open(QIODevice::Append | QIODevice::Text));
        table.write(QStringLiteral("%1 1 100 100 50\n").arg(k).toLatin1());
    }
    // Drops what was recorded before the action, so calls found afterwards belong to the action.
    for (auto& entry : outputs.outputs)
        entry.second->calls.clear();
    PromptAnswers answers(UserPrompt::Ok);
    window->on_actionCodeMarker_2_triggered();
    for (int k : { 0, 2, 5 }) {
        // Projector 2 is included although its table is missing, so it must have been addressed
        // too.
        const std::vector<std::string> calls = outputs.callsOf(k);
        EXPECT_FALSE(calls.empty()) << k;
    }
    // The one without a table opens the marker mover instead of a box.
    EXPECT_TRUE(answers.asked.isEmpty());
    EXPECT_TRUE(window->markerMoverDialog()->isVisible());
    // The dialog is closed again so that it is not left open when the fixture is torn down.
    window->markerMoverDialog()->hide();
}

} // namespace
