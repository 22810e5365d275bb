#include "CameraBackend.h"
#include "CameraDatabaseFixture.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/NoCameraCalibration.h"
#include "core/database/DbCamera.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

namespace {

std::unique_ptr<CalibratedCamera> detached()
{
    if (cameraBackendLoaded())
        scriptDevices({});
    return std::make_unique<CalibratedCamera>(QStringLiteral("sorel-absent"), QStringLiteral("L1"));
}

qtXmlSettings entry(const QString& xml)
{
    qtXmlSettings settings;
    settings.document.setContent(QStringLiteral("<CAMERA>") + xml + QStringLiteral("</CAMERA>"));
    settings.root = settings.document.documentElement();
    settings.current = settings.root;
    return settings;
}

// A camera database in a fresh folder, under a test key kept out of the user's settings.
class CameraDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
        ASSERT_TRUE(openCameraDatabase(database, folder + QStringLiteral("/camera.dbz")));
        ASSERT_TRUE(addPinhole(database, "7031", "L7"));
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString folder;
    DbCamera database;
};

} // namespace

TEST(CalibratedCamera, MirrorFlagsReachTheModelAndSignalOnlyOnChange)
{
    auto camera = detached();
    auto model = std::make_shared<NoCameraCalibration>();
    QSignalSpy calibrationSpy(camera.get(), &CalibratedCamera::calibrationChanged);
    camera->setCalibration(model);
    camera->setCalibration(model);
    EXPECT_EQ(calibrationSpy.count(), 2);

    QSignalSpy mirrorSpy(camera.get(), &CalibratedCamera::mirrorChanged);
    camera->setMirrorXY(true, false);
    camera->setMirrorXY(true, false);
    ASSERT_EQ(mirrorSpy.count(), 1);
    EXPECT_EQ(mirrorSpy.at(0).at(0).toBool(), true);
    EXPECT_EQ(mirrorSpy.at(0).at(1).toBool(), false);
    EXPECT_TRUE(model->mirrorX);
    EXPECT_FALSE(model->mirrorY);
    camera->setMirrorY(true);
    EXPECT_TRUE(model->mirrorY);
    EXPECT_EQ(mirrorSpy.count(), 2);

    auto other = std::make_shared<NoCameraCalibration>();
    camera->setCalibration(other);
    EXPECT_TRUE(other->mirrorX && other->mirrorY);

    QSignalSpy lensSpy(camera.get(), &CalibratedCamera::lensSerialChanged);
    camera->setLensSerial(QStringLiteral("L1"));
    camera->setLensSerial(QStringLiteral("L2"));
    EXPECT_EQ(lensSpy.count(), 1);
}

TEST(CalibratedCamera, XmlReadsAnyNonZeroMirrorAndEndsWithMirrorAndLens)
{
    auto camera = detached();
    qtXmlSettings settings = entry(QStringLiteral("<MIRRORX>2</MIRRORX><LENS_SERIAL>L9</LENS_SERIAL>"));
    QSignalSpy mirrorSpy(camera.get(), &CalibratedCamera::mirrorChanged);
    camera->readFromXML(settings);
    EXPECT_TRUE(camera->mirrorX);
    EXPECT_FALSE(camera->mirrorY);
    EXPECT_EQ(camera->lensSerial, QStringLiteral("L9"));
    EXPECT_EQ(mirrorSpy.count(), 1);

    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("CAMERA"), QStringLiteral("1"));
    camera->writeToXML(out);
    QStringList names;
    for (QDomElement e = out.root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        names << e.tagName();
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.mid(names.size() - 3),
        (QStringList {
            QStringLiteral("MIRRORX"), QStringLiteral("MIRRORY"), QStringLiteral("LENS_SERIAL") }));
    EXPECT_EQ(out.getValue(QStringLiteral("MIRRORX"), QString()), QStringLiteral("1"));
    EXPECT_EQ(out.getValue(QStringLiteral("MIRRORY"), QString()), QStringLiteral("0"));
}

TEST_F(CameraDatabaseTest, FromXmlNeedsDatabaseAndModel)
{
    qtXmlSettings settings
        = entry(QStringLiteral("<SERIALNUMBER>4711</SERIALNUMBER><LENS_SERIAL>L7</LENS_SERIAL>"));
    EXPECT_EQ(CalibratedCamera::fromXml(settings, nullptr), nullptr);
    MessageCatcher messages;
    EXPECT_EQ(CalibratedCamera::fromXml(settings, &database), nullptr);
    EXPECT_TRUE(messages.contains("sorel.camera", "Failed to create camera calibration for 4711"));
}

TEST_F(CameraDatabaseTest, FromXmlBindsByNameAndWritesTheOpenedDeviceBack)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 97031") },
        { "sorel-fixture-1", QStringLiteral("Model B S/N: 7031") } });
    qtXmlSettings settings = entry(
        QStringLiteral("<name>sorel-fixture-1</name><label>left</label><serialNumber>7031</serialNumber>"
                       "<LENS_SERIAL>L7</LENS_SERIAL><MIRRORY>1</MIRRORY>"));
    std::unique_ptr<CalibratedCamera> camera(CalibratedCamera::fromXml(settings, &database));
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->simulation);
    EXPECT_EQ(camera->deviceName, QStringLiteral("sorel-fixture-1"));
    EXPECT_EQ(camera->serialNumber, QStringLiteral("7031"));
    EXPECT_EQ(camera->lensSerial, QStringLiteral("L7"));
    EXPECT_EQ(camera->modelName, QStringLiteral("Model B"));
    ASSERT_NE(camera->calibration, nullptr);
    EXPECT_EQ(camera->calibration->type, "ocv");
    EXPECT_TRUE(camera->calibration->mirrorY);
    EXPECT_EQ(
        settings.getValue(QStringLiteral("description"), QString()), QStringLiteral("Model B S/N: 7031"));
    EXPECT_EQ(settings.getValue(QStringLiteral("modelName"), QString()), QStringLiteral("Model B"));
}

TEST_F(CameraDatabaseTest, FromXmlNeverWritesBackADeviceThePlatformSubstituted)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    // The stored device is connected but the platform hands out its first camera instead, and no
    // description carries the stored serial: the camera is simulated and the entry keeps no name that a
    // later load could bind to the wrong device.
    FixtureCameraScript& script = scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 1") },
        { "sorel-fixture-1", QStringLiteral("Model B S/N: 2") } });
    script.ignoredDevices.insert("sorel-fixture-1");
    qtXmlSettings settings
        = entry(QStringLiteral("<name>sorel-fixture-1</name><description>old</description>"
                               "<SERIALNUMBER>7031</SERIALNUMBER><LENS_SERIAL>L7</LENS_SERIAL>"));
    std::unique_ptr<CalibratedCamera> camera(CalibratedCamera::fromXml(settings, &database));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->simulation);
    EXPECT_EQ(settings.current.firstChildElement(QStringLiteral("name")).text(), QString());
    EXPECT_EQ(settings.current.firstChildElement(QStringLiteral("description")).text(), QString());
    EXPECT_EQ(camera->deviceName, QString());
}
