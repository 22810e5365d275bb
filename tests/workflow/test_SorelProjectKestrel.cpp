/*
 * Exercises adding and swapping cameras in a Kestrel project whose camera database knows four
 * serials, while only two scripted devices exist. Fixture setup opens that database and creates a
 * new project database beside it, so a test can store a pose under a serial and later read back
 * which camera the pose names. The tests look at the camera list, the settings on the camera
 * objects, the stored poses and the modified flag together, because one swap can touch all of
 * them.
 */
#include "CameraBackend.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

class ProjectCamerasTest : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be asked for
        // here before any device is scripted.
        if (IsSkipped())
            return;
        // 7031 and 5555 have both a device and a database entry; 8888 and 6666 below get an entry
        // only. Each lens serial is the camera serial with an L in front.
        scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") },
            { "sorel-fixture-1", QStringLiteral("Model B S/N: 5555") } });
        ASSERT_TRUE(openCameraDatabase(*project.cameraDatabase, parent + QStringLiteral("/camera.dbz")));
        for (const char* serial : { "7031", "5555", "8888", "6666" })
            ASSERT_TRUE(addPinhole(*project.cameraDatabase, serial, std::string("L") + serial));
        project.database = new DbSqlite3;
        ASSERT_TRUE(project.database->create(parent + QStringLiteral("/project.db")));
    }

    QStringList serials() const
    {
        QStringList list;
        for (const CalibratedCamera* camera : project.cameras)
            list << camera->serialNumber;
        return list;
    }

    std::string poseCamera(int pos)
    {
        // getCal hands out the whole pose at once; the three vectors are read only to reach the
        // camera name.
        cv::Vec3d t, r, angles;
        std::string camera;
        project.database->getCal(pos, t, r, angles, camera, false);
        return camera;
    }

    SorelProjectKestrel project;
};

} // namespace

TEST_F(ProjectCamerasTest, AddCameraBuildsModelAndMarksTheProject)
{
    // Set before the camera is added, because the new calibration is expected to carry the
    // project's value.
    project.UseConfidence = true;
    QSignalSpy settings(&project, &SorelProjectBase::settingsChanged);
    project.addCamera(QStringLiteral("7031"), QStringLiteral("L7031"), QStringLiteral("left"));
    ASSERT_EQ(project.cameras.size(), 1u);
    CalibratedCamera* camera = project.cameras.front();
    EXPECT_FALSE(camera->simulation);
    EXPECT_EQ(camera->lensSerial, QStringLiteral("L7031"));
    EXPECT_EQ(camera->property("userDefinedName").toString(), QStringLiteral("left"));
    ASSERT_NE(camera->calibration, nullptr);
    EXPECT_TRUE(camera->calibration->useConfidence);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(settings.count(), 1);

    // With the flag cleared first, the add of 9999, which the camera database does not hold, shows
    // that a refused camera leaves both the list and the flag alone.
    project.setModified(false);
    project.addCamera(QStringLiteral("9999"), QStringLiteral("L9"), QString());
    EXPECT_EQ(project.cameras.size(), 1u);
    EXPECT_FALSE(project.isModified());
}

TEST_F(ProjectCamerasTest, ChangeCameraKeepsOrderAndRenamesPoses)
{
    for (const char* serial : { "7031", "5555", "8888" })
        project.addCamera(QString::fromLatin1(serial), QStringLiteral("L") + serial, QString());
    // Pose 0 names the camera to be swapped and pose 1 another one, so a rename that reached too
    // far would show.
    project.database->setCal(0, { 1, 2, 3 }, { 0, 0, 0 }, { 0, 0, 0 }, "5555", false);
    project.database->setCal(1, { 1, 2, 3 }, { 0, 0, 0 }, { 0, 0, 0 }, "7031", false);

    project.changeCamera(
        QStringLiteral("5555"), QStringLiteral("L5555"), QStringLiteral("6666"), QStringLiteral("L6666"));
    EXPECT_EQ(serials(), (QStringList { "7031", "6666", "8888" }));
    EXPECT_EQ(project.cameras.at(1)->lensSerial, QStringLiteral("L6666"));
    EXPECT_EQ(poseCamera(0), "6666");
    EXPECT_EQ(poseCamera(1), "7031");

    // No camera 4711 is in the project, so nothing may be swapped, even though 8888 itself is a
    // known serial.
    project.changeCamera(QStringLiteral("4711"), QString(), QStringLiteral("8888"), QStringLiteral("L8888"));
    EXPECT_EQ(serials(), (QStringList { "7031", "6666", "8888" }));
}

TEST_F(ProjectCamerasTest, FailedChangeMakesTheOldCameraAgainWithAWarning)
{
    project.addCamera(QStringLiteral("7031"), QStringLiteral("L7031"), QStringLiteral("left"));
    project.addCamera(QStringLiteral("5555"), QStringLiteral("L5555"), QString());
    // The marker and the mirror setting live on the camera object and are not arguments of
    // changeCamera, so they survive only if the swap carries them over to the camera it makes
    // again.
    project.cameras.front()->graycodeConfiguration.insert(QStringLiteral("test::marker"), 42);
    project.cameras.front()->setMirrorX(true);
    project.database->setCal(0, { 1, 2, 3 }, { 0, 0, 0 }, { 0, 0, 0 }, "7031", false);
    project.setModified(false);

    MessageCatcher messages;
    project.changeCamera(
        QStringLiteral("7031"), QStringLiteral("L7031"), QStringLiteral("9999"), QStringLiteral("L9"));
    EXPECT_TRUE(messages.contains("sorel.workflow", "Failed to change camera 7031 to 9999"));
    EXPECT_EQ(serials(), (QStringList { "7031", "5555" }));
    // Fetched from the list again, since the failed swap puts a newly made camera in the first
    // place.
    CalibratedCamera* restored = project.cameras.front();
    EXPECT_EQ(restored->lensSerial, QStringLiteral("L7031"));
    EXPECT_EQ(restored->property("userDefinedName").toString(), QStringLiteral("left"));
    EXPECT_FALSE(restored->simulation);
    EXPECT_TRUE(restored->mirrorX);
    EXPECT_EQ(restored->graycodeConfiguration.value(QStringLiteral("test::marker")).toInt(), 42);
    EXPECT_EQ(poseCamera(0), "7031");
    EXPECT_FALSE(project.isModified());
}
