/*
 * Puts a CameraPage into a real QWizard, works it with clicks and key presses, and checks the
 * result in the item models handed to it, the wizard's fields and the Finish button. SetUp
 * prepares a working folder, a catalogue with one camera type, a recorder for message boxes and
 * two scripted cameras. A test then writes its databases or changes the scripted state before it
 * calls open(), because the page looks at its surroundings while it is being built. The current
 * folder, the catalogue folder and the device list are shared by the whole process, so TearDown
 * puts them back.
 */
#include "ui/wizard/widgets/CameraPage.h"

#include "core/database/DbCamera.h"
#include "core/project/UserPrompt.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/RawDb.h"
#include "ui/channel/widgets/DualTableWidget.h"
#include "ui/wizard/GeneratedCalibration.h"

#include <QAbstractButton>
#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWizard>

#include <memory>

namespace {

// SetUp stores this as "acA1920-40um.xml". Its 1920 x 1200 size and its dxp and dyp of 0.00586 are
// the same numbers that makeDatabase() puts into the "param" row of that type.
const char* const kCameraType = R"(<?xml version="1.0" encoding="UTF-8"?>
<camera>
 <default><width>1920</width><height>1200</height><type>2</type><subtype>1</subtype><mode>0</mode></default>
 <parameter><dxp>0.00586</dxp><dyp>0.00586</dyp><delay>200</delay><manufactor>Basler</manufactor></parameter>
</camera>
)";

// The page alone in a wizard, so that its fields and the Finish button behave as in the project
// wizards; the working folder, the catalogue and every box are the test's own.
class CameraPageTest : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        // A skip in the base class ends only the base's own SetUp, so it has to be asked for here.
        // Returning early leaves previousFolder empty, which tells TearDown that nothing was
        // changed.
        FixtureCameraTest::SetUp();
        if (IsSkipped())
            return;
        // Must be read before setCurrent() below, or TearDown would return to the test's own
        // folder.
        previousFolder = QDir::currentPath();
        work = QDir(parent).filePath(QStringLiteral("work"));
        ASSERT_TRUE(QDir().mkpath(work));
        // A page with a calibrated model looks for databases in the current folder. This one
        // starts without any, so a page finds just what the test itself puts there.
        QDir::setCurrent(work);
        const QString catalogue = QDir(parent).filePath(QStringLiteral("CameraTypes"));
        ASSERT_TRUE(QDir().mkpath(catalogue));
        writeFile(QDir(catalogue).filePath(QStringLiteral("acA1920-40um.xml")), kCameraType);
        // The call hands back the folder that was set before, which TearDown needs to restore it.
        previousCatalogue = GeneratedCalibration::setCatalogueFolder(catalogue);
        // Answers with Ok in the user's place, so no box waits for a click, and keeps a copy of
        // the request for the test to inspect.
        boxes = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& request) {
            asked.push_back(request);
            return UserPrompt::Ok;
        });
        // The serial numbers inside these descriptions decide the "Connection" column: a
        // calibration of "4711" or "9000" counts as connected, one of "5150" does not.
        scriptDevices({ { "sorel-fixture-0", QStringLiteral("acA1920-40um S/N: 4711") },
            { "sorel-fixture-1", QStringLiteral("acA5472-17um S/N: 9000") } });
    }
    // Undoes SetUp from the end: the page goes first, while the box handler and the folders it was
    // built with are still in place. googletest calls this after a skipped SetUp too.
    void TearDown() override
    {
        wizard.reset();
        boxes.reset();
        // Empty after a skip; setting an empty current folder or catalogue would then disturb
        // state that SetUp had not touched.
        if (!previousFolder.isEmpty()) {
            QDir::setCurrent(previousFolder);
            GeneratedCalibration::setCatalogueFolder(previousCatalogue);
            scriptDevices({});
        }
        FixtureCameraTest::TearDown();
    }

    // googletest's ASSERT macros need a function returning void, and a failure here leaves only
    // this function, not the caller. The QFile destructor flushes and closes the file.
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A camera database with a usable and an unusable pinhole model, a usable fisheye and a generated
    // calibration, all of camera `serial` and the sensor "acA1920-40um"; filled through plain SQL.
    QString makeDatabase(const QString& name, const std::string& serial)
    {
        const QString path = QDir(work).filePath(name);
        {
            // The inner scope ends this connection before RawDb opens the same file; create() has
            // to run first because the inserts below need its tables.
            DbCamera cameras;
            EXPECT_EQ(cameras.openCrypt(path), 0);
            cameras.create();
        }
        RawDb raw(path, kTestDatabaseKey, false);
        // The new database gives its first "param" row the id 1, which all four calibrations refer
        // to. Lens "Z-55" gets no fx and fy and therefore shows up as "None"; lens "2" is
        // "generated" and is left out. Of the four calibrations three are listed: "Normal", "Z-55"
        // and "Fisheye". EXPECT is used because the function returns a value, which rules out
        // ASSERT.
        EXPECT_EQ(raw.exec("INSERT INTO param(type,xp_max,yp_max,dxp,dyp) VALUES "
                           "('acA1920-40um',1920,1200,0.00586,0.00586);"
                           "INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,cx,cy,level) VALUES ('"
                      + serial
                      + "','0',1,-1360.2,-1360.2,960,540,'calibrated');"
                        "INSERT INTO ocv(serialCamera,serialLens,param_id,cx,cy,level) VALUES ('"
                      + serial
                      + "','Z-55',1,960,540,'calibrated');"
                        "INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('"
                      + serial
                      + "','2',1,-900,-900,'generated');"
                        "INSERT INTO ocam(serialCamera,serialLens,param_id,a0,a2,level) VALUES ('"
                      + serial + "','1',1,-610,0.0004,'calibrated');"),
            0);
        return path;
    }

    // The two pointers choose the mode: a null `calibrated` gives the page for connected cameras,
    // a null `uncalibrated` the one for calibrated cameras, and with both given the user can
    // switch. The wizard owns the page, so `page` is valid until the wizard is reset.
    CameraPage* open(QStandardItemModel* calibrated, QStandardItemModel* uncalibrated)
    {
        wizard = std::make_unique<QWizard>();
        wizard->setOptions(QWizard::IndependentPages);
        page = new CameraPage(calibrated, uncalibrated, wizard.get());
        wizard->setPage(5, page);
        wizard->resize(750, 500);
        // isVisible() is true only if all parents are shown as well, so without this the
        // visibility checks would fail.
        wizard->show();
        return page;
    }

    // Looks a widget up by type and object name. A miss is recorded as a failure with that name,
    // but the test goes on and gets null.
    template <typename Widget> Widget* child(const char* name)
    {
        auto* widget = page->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // The switch has no text; a user tabs to it and presses space.
    static void toggle(QCheckBox* box)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    // The page is the wizard's only one and thus its last, so this button follows the page's
    // isComplete().
    bool finishEnabled() const { return wizard->button(QWizard::FinishButton)->isEnabled(); }

    // One string per row with the cells joined by a bar, such as
    // "4711|acA1920-40um|Normal|ocv|Connected", so that a whole table can be compared at once. A
    // model without rows gives an empty list.
    static QStringList rowTexts(const QAbstractItemModel& model, int role = Qt::DisplayRole)
    {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells << model.index(row, column).data(role).toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    static QStringList comboTexts(const QComboBox& box)
    {
        QStringList texts;
        for (int i = 0; i < box.count(); ++i)
            texts << box.itemText(i);
        return texts;
    }

    // Selects the left table's row showing the lens text and moves it to the right as a user would.
    void moveToSelection(const QString& lens)
    {
        // Column 2 holds the lens text as displayed, so callers pass "Fisheye" and not the stored
        // serial "1".
        auto* tables = child<DualTableWidget>("tables");
        QTableView* left = tables->leftTableView();
        for (int row = 0; row < left->model()->rowCount(); ++row)
            if (left->model()->index(row, 2).data().toString() == lens) {
                left->selectRow(row);
                QTest::mouseClick(
                    tables->findChild<QAbstractButton*>(QStringLiteral("pb_toRight")), Qt::LeftButton);
                // The move has taken the row out of the left table, so the loop must not go on; it
                // also means that just the first match is moved.
                return;
            }
        ADD_FAILURE() << "no row with lens " << lens.toStdString();
    }

    // Empty until SetUp has got past its skip check.
    QString previousFolder;
    QString previousCatalogue;
    QString work;
    std::unique_ptr<UserPrompt::ScopedHandler> boxes;
    // In the order of appearance; a test that expects no box checks that this is empty.
    std::vector<UserPrompt::Request> asked;
    std::unique_ptr<QWizard> wizard;
    // Owned by `wizard`; null until open() has been called.
    CameraPage* page = nullptr;
};

} // namespace

// With only the second model given, the page keeps the chosen camera there as a single row, with
// the QCameraInfo itself under Qt::UserRole of the first cell. Another choice replaces that row
// instead of adding one.
TEST_F(CameraPageTest, UncalibratedModeOffersTheConnectedCamerasAndKeepsTheChosenOne)
{
    QStandardItemModel selected;
    makeDatabase(QStringLiteral("cameras.dbz"), "4711"); // offered only to a page of calibrated cameras
    open(nullptr, &selected);
    EXPECT_TRUE(asked.empty()) << "the catalogue has an entry";
    EXPECT_FALSE(child<QCheckBox>("calibrationSwitch")->isVisible());
    EXPECT_EQ(child<QStackedWidget>("editors")->currentIndex(), 0);
    EXPECT_TRUE(child<QComboBox>("cameraBox")->isVisible());

    auto* cameras = child<QComboBox>("cameraBox");
    EXPECT_EQ(comboTexts(*cameras),
        (QStringList {
            "acA1920-40um S/N: 4711 - sorel-fixture-0", "acA5472-17um S/N: 9000 - sorel-fixture-1" }));
    EXPECT_EQ(cameras->currentIndex(), 0);
    EXPECT_EQ(rowTexts(selected), QStringList { "acA1920-40um S/N: 4711|sorel-fixture-0" });
    EXPECT_EQ(selected.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(selected.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
    EXPECT_EQ(selected.index(0, 0).data(Qt::UserRole).value<QCameraInfo>().deviceName(),
        QStringLiteral("sorel-fixture-0"));
    EXPECT_TRUE(finishEnabled());

    // A focused combo box takes the next entry on Key_Down, here from index 0 to 1.
    cameras->setFocus();
    QTest::keyClick(cameras, Qt::Key_Down);
    EXPECT_EQ(rowTexts(selected), QStringList { "acA5472-17um S/N: 9000|sorel-fixture-1" });
    EXPECT_EQ(selected.index(0, 0).data(Qt::UserRole).value<QCameraInfo>().description(),
        QStringLiteral("acA5472-17um S/N: 9000"));

    // The lens: perspective with its field of view, or fisheye with its opening angle.
    EXPECT_EQ(wizard->field("LenseType").toInt(), 0);
    EXPECT_EQ(wizard->field("PerspectiveFOV").toInt(), 78);
    EXPECT_EQ(wizard->field("Degree").toInt(), 180);
    auto* fieldOfView = child<QSpinBox>("fieldOfViewBox");
    EXPECT_TRUE(fieldOfView->isVisible());
    // Selecting the old text first makes the typed digits replace the 78 instead of being added to
    // it.
    fieldOfView->selectAll();
    QTest::keyClicks(fieldOfView, "65");
    EXPECT_EQ(wizard->field("PerspectiveFOV").toInt(), 65);
    auto* lens = child<QComboBox>("lensBox");
    lens->setFocus();
    // Index 1 is the fisheye: the field "LenseType" follows the index, and the stacked editors
    // swap the field of view for the opening angle.
    QTest::keyClick(lens, Qt::Key_Down);
    EXPECT_EQ(wizard->field("LenseType").toInt(), 1);
    EXPECT_EQ(child<QStackedWidget>("lensEditors")->currentIndex(), 1);
    auto* openingAngle = child<QSpinBox>("openingAngleBox");
    EXPECT_TRUE(openingAngle->isVisible());
    EXPECT_FALSE(fieldOfView->isVisible());
    openingAngle->selectAll();
    // 185 lies above the field of view's limit of 179 but within the opening angle's 360, so it
    // shows that the two boxes have ranges of their own.
    QTest::keyClicks(openingAngle, "185");
    EXPECT_EQ(wizard->field("Degree").toInt(), 185);
    EXPECT_EQ(openingAngle->maximum(), 360);
    EXPECT_EQ(fieldOfView->maximum(), 179);
    EXPECT_TRUE(child<QLineEdit>("databaseEdit")->text().isEmpty()) << "no database on this page";
}

// The device list is emptied before open(), because the page fills its combo box while it is
// built. With no camera there is no row in `selected`, and that is what holds Finish back.
TEST_F(CameraPageTest, WithoutCameraFinishWaitsAndRefreshFindsTheOneConnectedLater)
{
    scriptDevices({});
    QStandardItemModel selected;
    open(nullptr, &selected);
    auto* cameras = child<QComboBox>("cameraBox");
    EXPECT_EQ(cameras->count(), 0);
    EXPECT_EQ(selected.rowCount(), 0);
    EXPECT_FALSE(finishEnabled());

    scriptDevices({ { "sorel-fixture-0", QStringLiteral("acA1920-40um S/N: 4711") } });
    // Scripting a device does not tell the page; the click makes it ask for the connected cameras
    // again and choose the first.
    QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    EXPECT_EQ(comboTexts(*cameras), QStringList { "acA1920-40um S/N: 4711 - sorel-fixture-0" });
    EXPECT_EQ(rowTexts(selected), QStringList { "acA1920-40um S/N: 4711|sorel-fixture-0" });
    EXPECT_TRUE(finishEnabled());

    // Unplugged: the list empties, the chosen camera stays chosen.
    scriptDevices({});
    QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    EXPECT_EQ(cameras->count(), 0);
    EXPECT_EQ(selected.rowCount(), 1);
}

// The catalogue is swapped before open(), which is when the page checks it. The one critical box
// belongs to the page, and Finish still works since it depends on the chosen camera and not on the
// catalogue. TearDown sets the former folder again.
TEST_F(CameraPageTest, AnEmptyCatalogueIsReportedAndThePageStaysUsable)
{
    const QString empty = QDir(parent).filePath(QStringLiteral("NoTypes"));
    ASSERT_TRUE(QDir().mkpath(empty));
    GeneratedCalibration::setCatalogueFolder(empty);
    QStandardItemModel selected;
    open(nullptr, &selected);
    // ASSERT, because the lines below read asked[0].
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Critical);
    EXPECT_EQ(asked[0].title, QStringLiteral("Camera Selection"));
    EXPECT_EQ(asked[0].text, QStringLiteral("Unable to create camera. Don't found ./CameraTypes"));
    EXPECT_EQ(asked[0].parent, page);
    EXPECT_EQ(child<QComboBox>("cameraBox")->count(), 2);
    EXPECT_TRUE(finishEnabled());
}

// Of two databases the first by name is taken: rows of "4711" can come only from "a_cameras.dbz",
// as the other one holds "5150".
TEST_F(CameraPageTest, CalibratedModeOpensTheFirstDatabaseOfTheWorkingFolder)
{
    const QString first = makeDatabase(QStringLiteral("a_cameras.dbz"), "4711");
    makeDatabase(QStringLiteral("b_cameras.dbz"), "5150");
    QStandardItemModel calibrated;
    open(&calibrated, nullptr);
    EXPECT_FALSE(child<QCheckBox>("calibrationSwitch")->isVisible());
    EXPECT_TRUE(wizard->field("useCalibration").toBool());
    EXPECT_EQ(child<QStackedWidget>("editors")->currentIndex(), 1);
    EXPECT_TRUE(child<QLineEdit>("databaseEdit")->isVisible());
    EXPECT_EQ(wizard->field("cameraDataBase").toString(), first);

    // Serial 4711 is plugged in; the generated calibration is not offered; a model of zeros is no
    // calibration.
    EXPECT_EQ(rowTexts(*page->databaseModel()),
        (QStringList { "4711|acA1920-40um|Normal|ocv|Connected", "4711|acA1920-40um|Z-55|None|Connected",
            "4711|acA1920-40um|Fisheye|ocam|Connected" }));
    // Row 1 is lens "Z-55", column 3 its calibration "None", expected in half-transparent red; the
    // green cell checked next is the connection of row 0.
    const QModelIndex none = page->databaseModel()->index(1, 3);
    EXPECT_EQ(none.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0, 128));
    EXPECT_EQ(page->databaseModel()->index(0, 4).data(Qt::BackgroundRole).value<QBrush>().color(),
        QColor(0, 255, 0, 128));
    auto* tables = child<DualTableWidget>("tables");
    for (QTableView* view : { tables->leftTableView(), tables->rightTableView() }) {
        QList<int> widths;
        for (int column = 0; column < 5; ++column)
            widths << view->columnWidth(column);
        EXPECT_EQ(widths, (QList<int> { 80, 180, 60, 80, 80 }));
    }
    // Listed rows are merely on offer. Finish waits until at least one has been moved to the right
    // table, which shows the model `calibrated`.
    EXPECT_FALSE(finishEnabled());

    moveToSelection(QStringLiteral("Fisheye"));
    EXPECT_EQ(rowTexts(calibrated), QStringList { "4711|acA1920-40um|Fisheye|ocam|Connected" });
    // A move takes the row away from the offer: three rows less "Fisheye" leave two.
    EXPECT_EQ(page->databaseModel()->rowCount(), 2);
    EXPECT_TRUE(finishEnabled());
    moveToSelection(QStringLiteral("Normal"));
    EXPECT_EQ(calibrated.rowCount(), 2);

    // The three "ocv" rows include the generated one that the page does not list. Moving rows
    // between the tables must leave the stored ones alone.
    RawDb raw(first, kTestDatabaseKey, false);
    EXPECT_EQ(raw.integer("select count(*) from ocv"), 3) << "the page only reads";
    EXPECT_EQ(raw.integer("select count(*) from ocam"), 1);
}

// A selection belongs to the database it was taken from, so every pass through the chooser reads
// the rows anew and drops the selection, even if the user cancels.
TEST_F(CameraPageTest, ChoosingADatabaseReplacesTheListsAndEmptiesTheSelection)
{
    const QString first = makeDatabase(QStringLiteral("a_cameras.dbz"), "4711");
    const QString other = makeDatabase(QStringLiteral("elsewhere.dbz"), "5150");
    QStandardItemModel calibrated;
    open(&calibrated, nullptr);
    moveToSelection(QStringLiteral("Normal"));
    ASSERT_EQ(calibrated.rowCount(), 1);

    std::vector<UserPrompt::FileRequest> choosers;
    QString answer = other;
    // `answer` is captured by reference, so the test can change the reply later without a new
    // handler.
    UserPrompt::ScopedFileHandler files([&choosers, &answer](const UserPrompt::FileRequest& request) {
        choosers.push_back(request);
        return answer;
    });
    QTest::mouseClick(child<QPushButton>("databaseButton"), Qt::LeftButton);
    ASSERT_EQ(choosers.size(), 1u);
    EXPECT_EQ(choosers[0].mode, UserPrompt::FileMode::Open);
    EXPECT_EQ(choosers[0].caption, QStringLiteral("Select Camera Database"));
    EXPECT_EQ(choosers[0].filter, QStringLiteral("Camera Database (*.dbz)"));
    // The chooser starts at the database in use, not at the bare working folder.
    EXPECT_EQ(choosers[0].folder, first);
    EXPECT_EQ(wizard->field("cameraDataBase").toString(), other);
    EXPECT_EQ(rowTexts(*page->databaseModel()),
        (QStringList { "5150|acA1920-40um|Normal|ocv|None", "5150|acA1920-40um|Z-55|None|None",
            "5150|acA1920-40um|Fisheye|ocam|None" }));
    // "5150" occurs in neither scripted camera, so the serial cell has no background at all,
    // rather than a red one.
    EXPECT_EQ(page->databaseModel()->index(0, 0).data(Qt::BackgroundRole), QVariant()) << "not connected";
    EXPECT_EQ(calibrated.rowCount(), 0);
    // QStandardItemModel::clear() drops the headings as well, so an emptied selection must have
    // them set again.
    EXPECT_EQ(calibrated.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Serialnumber"));
    EXPECT_FALSE(finishEnabled());

    // Cancelled: the same database is read again and the selection is gone once more.
    moveToSelection(QStringLiteral("Z-55"));
    ASSERT_EQ(calibrated.rowCount(), 1);
    // An empty path is what a cancelled chooser returns.
    answer.clear();
    QTest::mouseClick(child<QPushButton>("databaseButton"), Qt::LeftButton);
    EXPECT_EQ(wizard->field("cameraDataBase").toString(), other);
    EXPECT_EQ(page->databaseModel()->rowCount(), 3);
    EXPECT_EQ(calibrated.rowCount(), 0);
    EXPECT_FALSE(finishEnabled());
}

// Finish is judged by the editors in front: by the chosen camera when the switch is off, by the
// moved calibrations when it is on. The switch goes on, off, on, off and on again, and both
// selections are kept across it; it is the reload that empties the calibrated one.
TEST_F(CameraPageTest, WithBothModelsTheSwitchFlipsEditorsAndRefreshEmptiesTheSelection)
{
    QStandardItemModel calibrated;
    QStandardItemModel selected;
    open(&calibrated, &selected);
    auto* calibration = child<QCheckBox>("calibrationSwitch");
    EXPECT_TRUE(calibration->isVisible());
    EXPECT_FALSE(calibration->isChecked()) << "no database in the working folder";
    EXPECT_TRUE(finishEnabled()) << "a connected camera is chosen";

    toggle(calibration);
    EXPECT_TRUE(wizard->field("useCalibration").toBool());
    EXPECT_EQ(child<QStackedWidget>("editors")->currentIndex(), 1);
    EXPECT_FALSE(finishEnabled()) << "no calibrated camera yet";

    // Made after open(), so the page could not find it at the start and its path has to be typed.
    const QString path = makeDatabase(QStringLiteral("cameras.dbz"), "9000");
    auto* edit = child<QLineEdit>("databaseEdit");
    edit->setFocus();
    QTest::keyClicks(edit, path);
    toggle(calibration);
    EXPECT_EQ(child<QStackedWidget>("editors")->currentIndex(), 0);
    EXPECT_TRUE(finishEnabled());
    // The button belongs to the connected cameras, yet it also reads the database named in the
    // edit field; that is where the three rows come from.
    QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    EXPECT_EQ(page->databaseModel()->rowCount(), 3);
    toggle(calibration);
    moveToSelection(QStringLiteral("Normal"));
    EXPECT_TRUE(finishEnabled());

    toggle(calibration);
    QTest::mouseClick(child<QPushButton>("refreshButton"), Qt::LeftButton);
    EXPECT_EQ(calibrated.rowCount(), 0) << "a reload empties the selection";
    EXPECT_EQ(page->databaseModel()->rowCount(), 3);
    // The chosen camera outlasts the reload that empties the calibrated selection.
    EXPECT_EQ(selected.rowCount(), 1);
    toggle(calibration);
    EXPECT_FALSE(finishEnabled());
}

// Finding a database turns the switch on at the start. The first connected camera is chosen as
// well, but it does not count in this mode, so Finish stays disabled.
TEST_F(CameraPageTest, BothModelsWithADatabaseInTheWorkingFolderStartCalibrated)
{
    makeDatabase(QStringLiteral("cameras.dbz"), "4711");
    QStandardItemModel calibrated;
    QStandardItemModel selected;
    open(&calibrated, &selected);
    EXPECT_TRUE(child<QCheckBox>("calibrationSwitch")->isChecked());
    EXPECT_EQ(page->databaseModel()->rowCount(), 3);
    EXPECT_EQ(selected.rowCount(), 1);
    EXPECT_FALSE(finishEnabled());
}

// The chooser answers with a path that has no file. The field takes it over and the log names it,
// but opening must not create a database there, as SQLite does by default.
TEST_F(CameraPageTest, AMistypedDatabaseListsNothingAndLeavesNoFileBehind)
{
    QStandardItemModel calibrated;
    open(&calibrated, nullptr);
    const QString missing = QDir(work).filePath(QStringLiteral("typo.dbz"));
    // Has to exist before the click, or the message would not be caught.
    MessageCatcher messages;
    UserPrompt::ScopedFileHandler files([&missing](const UserPrompt::FileRequest&) { return missing; });
    QTest::mouseClick(child<QPushButton>("databaseButton"), Qt::LeftButton);
    EXPECT_EQ(wizard->field("cameraDataBase").toString(), missing);
    EXPECT_EQ(page->databaseModel()->rowCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(messages.contains(missing));
    EXPECT_FALSE(finishEnabled());
}

TEST_F(CameraPageTest, WithoutAnyModelTheWarningIsLogged)
{
    MessageCatcher messages;
    // Built without a wizard, and this local hides the fixture's member of the same name. With
    // neither model the page can be neither complete nor valid.
    CameraPage page(nullptr, nullptr);
    EXPECT_TRUE(messages.contains(QStringLiteral("No Camera model given.")));
    EXPECT_FALSE(page.isComplete());
    EXPECT_FALSE(page.validatePage());
    // The page is not shown here, so isVisible() would be false for any child; isHidden() tells
    // whether the switch itself was hidden.
    EXPECT_FALSE(page.findChild<QCheckBox*>(QStringLiteral("calibrationSwitch"))->isHidden());
}
