/*
 * Runs the dialog that takes calibrated cameras from a global database into a project. The fixture
 * fills a global database file, opens an empty project database and scripts three connected
 * devices; a test then opens the dialog, selects rows by serial and calls accept. Results are read
 * from the project's camera list, from the message boxes and, through a separate raw connection,
 * from the project's database file. Mode 0 adds the selected cameras, and mode 1 exchanges the
 * project's selected camera.
 */
#include "CameraBackend.h"
#include "CameraDatabaseFixture.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/camera/widgets/DialogCameraHandling.h"
#include "core/database/DbCamera.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QLineEdit>
#include <QTableView>

namespace {

class CameraHandlingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!cameraBackendLoaded())
            GTEST_SKIP() << "needs the camera back-end";
        folder = makeTempDir();
        isolateSettings(folder);
        // 7031 and 8888 also have calibrations in the global database. ABC1 differs from the
        // stored abc1 by case alone.
        scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") },
            { "sorel-fixture-1", QStringLiteral("Model B S/N: 8888") },
            { "sorel-fixture-2", QStringLiteral("Model C S/N: ABC1") } });
        globalPath = folder + QStringLiteral("/global.dbz");
        {
            // The inner scope ends this connection before a dialog opens the same file by its
            // path.
            DbCamera global;
            ASSERT_TRUE(openCameraDatabase(global, globalPath));
            ASSERT_TRUE(addPinhole(global, "7031", "L7"));
            ASSERT_TRUE(addPinhole(global, "5555", "L5", 0.0)); // coefficients not set
            // Never appears in the lists expected below: a calibration marked "generated" is not
            // offered.
            ASSERT_TRUE(addPinhole(global, "1111", "L1", 2600, "generated"));
            ASSERT_TRUE(addPinhole(global, "abc1", "LA"));
            calOcam::TcalParam omni;
            omni.a0 = -600;
            omni.a2 = 0.0004;
            omni.c = 1;
            omni.cx = 540;
            omni.cy = 960;
            ASSERT_TRUE(
                global.addCameraCalibrationOcam("8888", "L8", "cam2k", omni, "2024_2_2", "calibrated", "t"));
        }
        projectDbPath = folder + QStringLiteral("/camera.dbz");
        ASSERT_TRUE(openCameraDatabase(*project.cameraDatabase, projectDbPath));
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when no folder was made. QDir takes an empty
        // path as the current directory, so without this check that directory would be deleted.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }

    // Database and project are set before the global path. The dialog works on the fixture's
    // project, which outlives it.
    std::unique_ptr<DialogCameraHandling> dialog(int mode)
    {
        auto d = std::make_unique<DialogCameraHandling>(nullptr, mode);
        d->projectCameraDb = project.cameraDatabase;
        d->project = &project;
        d->setGlobalCameraDataBase(globalPath);
        return d;
    }

    // This is the model the view shows, so row numbers and contents follow the filter.
    static QAbstractItemModel* table(DialogCameraHandling& d)
    {
        return d.findChild<QTableView*>("tw_globalCameras")->model();
    }

    static QStringList column(DialogCameraHandling& d, int c)
    {
        QStringList texts;
        QAbstractItemModel* model = table(d);
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, c).data().toString();
        return texts;
    }

    // Finds rows by the serial in column 1 and adds them to the selection without clearing it. A
    // serial that is not shown selects nothing and raises no error, so the filter must leave the
    // wanted rows visible.
    static void select(DialogCameraHandling& d, const QStringList& serials)
    {
        auto* view = d.findChild<QTableView*>("tw_globalCameras");
        QAbstractItemModel* model = view->model();
        for (const QString& serial : serials)
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->index(r, 1).data().toString() == serial)
                    view->selectionModel()->select(
                        model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Keeps the project's order, which lets the tests check where a camera was added.
    QStringList projectSerials() const
    {
        QStringList list;
        for (const CalibratedCamera* camera : project.cameras)
            list << camera->serialNumber;
        return list;
    }

    QString folder;
    QString globalPath;
    QString projectDbPath;
    SorelProjectKestrel project;
};

} // namespace

TEST_F(CameraHandlingTest, ListsCalibrationsWithStateAndConnection)
{
    auto d = dialog(0);
    EXPECT_EQ(column(*d, 1), (QStringList { "7031", "5555", "abc1", "8888" })); // ocv rows, then ocam
    EXPECT_EQ(column(*d, 0), (QStringList { "cam2k", "cam2k", "cam2k", "cam2k" }));
    EXPECT_EQ(column(*d, 3), (QStringList { "ocv", "ocv", "ocv", "ocam" }));
    // The serial is matched case-sensitively: "abc1" is not the connected "ABC1".
    EXPECT_EQ(column(*d, 4), (QStringList { "Connected", "None", "None", "Connected" }));
    QAbstractItemModel* model = table(*d);
    const QColor red(255, 0, 0, 128);
    const QColor green(0, 255, 0, 128);
    // Column 3 is coloured by the coefficients: 7031 has them and is green, while 5555 was stored
    // with 0.0 and is red. Column 4 is red for a camera that is not connected.
    EXPECT_EQ(model->index(0, 3).data(Qt::BackgroundRole).value<QBrush>().color(), green);
    EXPECT_EQ(model->index(1, 3).data(Qt::BackgroundRole).value<QBrush>().color(), red);
    EXPECT_EQ(model->index(3, 3).data(Qt::BackgroundRole).value<QBrush>().color(), green);
    EXPECT_EQ(model->index(1, 4).data(Qt::BackgroundRole).value<QBrush>().color(), red);
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Connection"));

    // The filter ignores case, as "OCAM" finds "ocam", and takes wildcards: "5*5" leaves 5555.
    d->findChild<QLineEdit*>("filter")->setText(QStringLiteral("OCAM"));
    EXPECT_EQ(column(*d, 1), QStringList { "8888" });
    d->findChild<QLineEdit*>("filter")->setText(QStringLiteral("5*5"));
    EXPECT_EQ(column(*d, 1), QStringList { "5555" });
}

TEST_F(CameraHandlingTest, AddingCopiesRowsSkipsCamerasAlreadyThereAndWarns)
{
    // 5555 is in the project's database and in its camera list before the dialog opens, so it is
    // the one to be skipped.
    ASSERT_TRUE(addPinhole(*project.cameraDatabase, "5555", "L5"));
    project.addCamera(QStringLiteral("5555"), QStringLiteral("L5"), QString());
    ASSERT_EQ(projectSerials(), QStringList { "5555" });
    auto d = dialog(0);
    d->findChild<QLineEdit*>("filter")->setText(QStringLiteral("L*")); // every row still shows
    select(*d, { "7031", "5555", "8888" });
    // Must exist before accept, whose message box would otherwise wait for a user.
    MessageBoxCloser closer;
    d->accept();
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    EXPECT_EQ(closer.texts,
        QStringList {
            "Add Camera|1 selected cameras where skipped, since they are already in the project." });
    // The skipped camera keeps its place, and the new ones follow in the order of the list.
    EXPECT_EQ(projectSerials(), (QStringList { "5555", "7031", "8888" }));
    EXPECT_EQ(project.cameras.back()->calibration->type, "ocam");

    // Reads the file through its own connection, so the checks see what was really stored.
    RawDb raw(projectDbPath, kTestDatabaseKey, false);
    ASSERT_EQ(raw.open(), 0);
    EXPECT_EQ(raw.real("select fx from ocv where serialCamera='7031' and serialLens='L7'"), 2600.0);
    EXPECT_EQ(raw.real("select a0 from ocam where serialCamera='8888' and serialLens='L8'"), -600.0);
    EXPECT_EQ(raw.value("select calDate from ocam where serialCamera='8888'"), "2024_2_2");
    // All three cameras use the type cam2k, which has to be stored once and shared.
    EXPECT_EQ(raw.integer("select count(*) from param where type='cam2k'"), 1);
    // The join shows that the copied row points at a camera type in the project's own database.
    EXPECT_EQ(
        raw.value("select p.type from ocv o join param p on p.id=o.param_id where o.serialCamera='7031'"),
        "cam2k");
}

TEST_F(CameraHandlingTest, NothingSelectedWarnsAndCloses)
{
    auto d = dialog(0);
    MessageBoxCloser closer;
    d->accept();
    EXPECT_EQ(closer.texts, QStringList { "Add Camera|A camera must be selected in global list." });
    // The dialog closes as accepted even though nothing was added, so its result does not tell
    // whether a camera was taken over.
    EXPECT_EQ(d->result(), int(QDialog::Accepted));
    EXPECT_TRUE(project.cameras.empty());
}

TEST_F(CameraHandlingTest, UnreadableSourceKeepsTheProjectRowAndAddsNothing)
{
    // The focal length of 1234 differs from the 2600 in the global database, so the last check can
    // tell whether the row was overwritten.
    ASSERT_TRUE(addPinhole(*project.cameraDatabase, "7031", "L7", 1234));
    auto d = dialog(0);
    select(*d, { "7031" });
    {
        // The camera type goes from the source after the list was read.
        RawDb global(globalPath, kTestDatabaseKey, false);
        ASSERT_EQ(global.exec("delete from param"), 0);
    }
    MessageBoxCloser closer;
    MessageCatcher messages;
    // The calibration is read again here. With its camera type gone that fails, and the camera is
    // left out with a logged message.
    d->accept();
    EXPECT_TRUE(messages.contains("sorel.camera", "left out"));
    EXPECT_TRUE(project.cameras.empty());
    RawDb raw(projectDbPath, kTestDatabaseKey, false);
    EXPECT_EQ(raw.real("select fx from ocv where serialCamera='7031' and serialLens='L7'"), 1234.0);
}

TEST_F(CameraHandlingTest, ReplaceModeChecksTheSelectionsAndChangesTheSelectedCamera)
{
    ASSERT_TRUE(addPinhole(*project.cameraDatabase, "5555", "L5"));
    project.addCamera(QStringLiteral("5555"), QStringLiteral("L5"), QString());
    {
        // Replacing needs exactly one row. Two selected rows give a warning and change nothing.
        auto d = dialog(1);
        select(*d, { "7031", "8888" });
        MessageBoxCloser closer;
        d->accept();
        EXPECT_EQ(closer.texts, QStringList { "Add Camera|One camera must be selected." });
    }
    {
        // One row is selected now, but the project has no selected camera that could be replaced.
        auto d = dialog(1);
        select(*d, { "8888" });
        MessageBoxCloser closer;
        d->accept();
        EXPECT_EQ(closer.texts, QStringList { "Remove Camera|A project camera must be selected." });
    }
    EXPECT_EQ(projectSerials(), QStringList { "5555" });

    // With both conditions met, 8888 takes the place of 5555 in the camera list and its
    // calibration is copied.
    project.selectedCamera = QStringLiteral("5555");
    auto d = dialog(1);
    select(*d, { "8888" });
    MessageBoxCloser closer;
    d->accept();
    EXPECT_TRUE(closer.texts.isEmpty());
    EXPECT_EQ(projectSerials(), QStringList { "8888" });
    EXPECT_EQ(project.cameras.front()->lensSerial, QStringLiteral("L8"));
    RawDb raw(projectDbPath, kTestDatabaseKey, false);
    EXPECT_EQ(raw.integer("select count(*) from ocam where serialCamera='8888' and serialLens='L8'"), 1);
}

// A calibration whose cells are no numbers would be left out once chosen: the list does not offer it.
TEST_F(CameraHandlingTest, CalibrationsThatCannotBeReadAreNotOffered)
{
    {
        // The scope ends this connection before the dialog reads the file.
        RawDb global(globalPath, kTestDatabaseKey, false);
        ASSERT_EQ(global.exec("update ocv set fx='abc' where serialCamera='abc1'"), 0);
        // 9e999 is too large for a double, so SQLite stores infinity.
        ASSERT_EQ(global.exec("update ocam set a2=9e999 where serialCamera='8888'"), 0);
    }
    MessageCatcher messages;
    auto d = dialog(0);
    // 5555 stays in the list: its coefficients are not set, but they are still readable numbers.
    EXPECT_EQ(column(*d, 1), (QStringList { "7031", "5555" }));
    EXPECT_TRUE(messages.contains("sorel.database", "abc1"));
    EXPECT_TRUE(messages.contains("sorel.database", "8888"));
}
