/*
 * Checks what the window reports about a camera, and which file it takes as the global camera
 * database. A database in a temporary folder is filled with a pinhole and a fisheye calibration.
 * Models are created from it, and readCameraInfo combines each model with its stored row.
 */
#include "core/camera/CameraCalibration.h"
#include "core/database/DbCamera.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/TestUtil.h"
#include "ui/mainwindow/CameraInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

class CameraInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
        ASSERT_TRUE(openCameraDatabase(database, QDir(folder).filePath(QStringLiteral("camera.dbz"))));
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    // The lens is named after the serial, so "7031" looks up "L7031" and rows must be registered
    // that way. The output arguments are required by the call and dropped here.
    std::shared_ptr<CameraCalibration> model(const std::string& serial)
    {
        int type = 0, subType = 0, mode = 0;
        unsigned delay = 0;
        return database.createCameraCalibration(serial, "L" + serial, type, subType, mode, delay);
    }

    QString folder;
    DbCamera database;
};

} // namespace

TEST_F(CameraInfoTest, NamesTheStoredTypeAndTheFocalLengthOfEachModel)
{
    ASSERT_TRUE(addPinhole(database, "7031", "L7031", 2600));
    calOcam::TcalParam omni;
    omni.a0 = -600;
    // c is set to 1.25, far from a0, so the check below shows which of the two is reported.
    omni.a2 = 0.0004;
    omni.c = 1.25;
    omni.cx = 540;
    omni.cy = 960;
    ASSERT_TRUE(
        database.addCameraCalibrationOcam("8888", "L8888", "cam2k", omni, "2024_2_2", "calibrated", "t"));

    const std::shared_ptr<CameraCalibration> pinhole = model("7031");
    ASSERT_TRUE(pinhole);
    CameraInfo info = readCameraInfo(pinhole.get(), database);
    EXPECT_EQ(info.type, QStringLiteral("cam2k"));
    EXPECT_TRUE(info.hasFocalLength);
    // 2600 pixels of 3 µm.
    EXPECT_NEAR(info.focalLength, 2600 * 0.003, 1e-9);

    const std::shared_ptr<CameraCalibration> fisheye = model("8888");
    ASSERT_TRUE(fisheye);
    info = readCameraInfo(fisheye.get(), database);
    EXPECT_EQ(info.type, QStringLiteral("cam2k"));
    EXPECT_TRUE(info.hasFocalLength);
    EXPECT_EQ(info.focalLength, 1.25) << "the stored c, not a focal length of the model";

    // Without its stored row the type is empty; without a model there is only the empty type.
    database.deleteCameraCalibration("7031", "L7031");
    // The model was created before its row was deleted and is still held, so its focal length
    // remains while the type, read from the row, is gone.
    info = readCameraInfo(pinhole.get(), database);
    EXPECT_EQ(info.type, QString());
    EXPECT_TRUE(info.hasFocalLength);
    info = readCameraInfo(nullptr, database);
    EXPECT_EQ(info.type, QString());
    EXPECT_FALSE(info.hasFocalLength);
}

TEST_F(CameraInfoTest, TheGlobalDatabaseIsTheFirstCameraFileByName)
{
    const QString work = QDir(folder).filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    EXPECT_EQ(findGlobalCameraDatabase(work), QString());
    // "camera_0.dbz" sorts before "camera_a.dbz", so it would win if folders were counted.
    ASSERT_TRUE(QDir(work).mkdir(QStringLiteral("camera_0.dbz"))) << "a folder is no database";
    // "camera_b.dbz" is made first, so creation order cannot explain the result. The other two
    // wrong names fail by their beginning and by their ending.
    for (const char* name : { "camera_b.dbz", "xcamera.dbz", "camera_a.dbz.bak", "camera_a.dbz" }) {
        QFile file(QDir(work).filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(findGlobalCameraDatabase(work), QDir(work).filePath(QStringLiteral("camera_a.dbz")));
}
