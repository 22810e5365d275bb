/*
 * Checks how a stored camera identity is bound to one of the connected devices. The factory takes
 * an identity and a calibration, looks for a device by name and then by the serial number in its
 * description, and falls back to a simulated camera. The tests script the devices first, create a
 * camera and compare the opened device, the copied identity fields and the logged message. Tests
 * that create cameras are skipped without the back-end.
 */
#include "CameraBackend.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraFactory.h"
#include "core/camera/CameraIdentifier.h"
#include "core/camera/NoCameraCalibration.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCameraInfo>
#include <QRegularExpression>

namespace {

// The serials overlap deliberately: 97031 contains 7031 and is listed first, so a search that took
// the first containing serial would open the wrong device. The third description has two
// separators, for the case that must not match by serial.
const QList<FixtureDevice> kFactoryDevices {
    { "sorel-fixture-0", QStringLiteral("Model A S/N: 97031") },
    { "sorel-fixture-1", QStringLiteral("Model B S/N: 7031") },
    { "sorel-fixture-2", QStringLiteral("Model C S/N: 55 S/N: 66") },
};

// Label and lens serial are derived from the serial, so a test can work out what the camera should
// carry.
CameraIdentifier identity(const QString& name, const QString& serial)
{
    CameraIdentifier id;
    id.name = name;
    id.serialNumber = serial;
    id.userDefinedName = QStringLiteral("label ") + serial;
    id.lensSerial = QStringLiteral("L-") + serial;
    return id;
}

// Gives an empty name for a camera that was not initialised, instead of asking for its device.
QString openedDevice(Camera2& camera)
{
    return camera.initialised ? QCameraInfo(camera).deviceName() : QString();
}

} // namespace

TEST(CameraFactory, ParseDescriptionString)
{
    EXPECT_EQ(CameraFactory::parseDescriptionString(QStringLiteral("Model A S/N: 7031")),
        qMakePair(QStringLiteral("Model A"), QStringLiteral("7031")));
    // The text is cut at each separator and the first two parts count, so the trailing 2 is
    // dropped.
    EXPECT_EQ(CameraFactory::parseDescriptionString(QStringLiteral("A S/N: 1 S/N: 2")),
        qMakePair(QStringLiteral("A"), QStringLiteral("1")));
    // Without a separator there is no serial, and a random identifier in braces takes its place.
    // Two calls with the same text must therefore give different serials.
    const auto first = CameraFactory::parseDescriptionString(QStringLiteral("Webcam"));
    const auto second = CameraFactory::parseDescriptionString(QStringLiteral("Webcam"));
    EXPECT_EQ(first.first, QStringLiteral("Webcam"));
    const QRegularExpression braced(QStringLiteral("^\\{[0-9a-f-]{36}\\}$"));
    EXPECT_TRUE(braced.match(first.second).hasMatch()) << first.second.toStdString();
    EXPECT_NE(first.second, second.second);
    // QString::split of an empty text still yields one (empty) part.
    EXPECT_EQ(CameraFactory::parseDescriptionString(QString()).first, QString());
}

TEST(CameraFactory, BindsByNameThenExactSerialThenContainedSerialElseSimulates)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    // An empty name or serial leaves that way of searching out of the case.
    struct Case
    {
        const char* what;
        QString name;
        QString serial;
        QString device; // empty: simulated
    };
    // For 9703 no serial is equal, but 97031 contains it, so the first device is opened. 66 does
    // occur in the third description, yet the case ends in a simulated camera.
    const Case cases[] = {
        { "name wins over a differing serial", "sorel-fixture-1", "97031", "sorel-fixture-1" },
        { "exact serial beats an earlier containing one", "", "7031", "sorel-fixture-1" },
        { "contained serial when none is exact", "", "9703", "sorel-fixture-0" },
        { "unknown name falls back to the serial", "sorel-gone", "97031", "sorel-fixture-0" },
        { "two separators never match by serial", "", "66", "" },
        { "nothing matches", "sorel-gone", "12345", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scriptDevices(kFactoryDevices);
        auto model = std::make_shared<NoCameraCalibration>();
        // Has to exist before the camera is created, since the messages checked below are written
        // during creation.
        MessageCatcher messages;
        std::unique_ptr<CalibratedCamera> camera(
            CameraFactory::createCalibratedCamera(identity(c.name, c.serial), model));
        ASSERT_NE(camera, nullptr);
        // The camera has to hold the very calibration object it was given, not an equal one.
        EXPECT_EQ(camera->calibration, model);
        // The camera keeps the serial that was asked for, even where it is only part of the
        // device's: 9703 stays 9703.
        EXPECT_EQ(camera->serialNumber, c.serial);
        EXPECT_EQ(camera->lensSerial, QStringLiteral("L-") + c.serial);
        EXPECT_EQ(camera->property("userDefinedName").toString(), QStringLiteral("label ") + c.serial);
        if (c.device.isEmpty()) {
            EXPECT_TRUE(camera->simulation);
            EXPECT_EQ(camera->state(), QCamera::UnloadedState);
            EXPECT_TRUE(messages.contains(QStringLiteral("Creating Camera with name: ") + c.name));
        } else {
            EXPECT_FALSE(camera->simulation);
            EXPECT_EQ(openedDevice(*camera), c.device);
            EXPECT_TRUE(messages.contains(QStringLiteral("Creating Camera with queried name: ") + c.device
                + QStringLiteral(" & lens serial: L-") + c.serial));
        }
    }
}

TEST(CameraFactory, ModelNameFromIdentifierOrDescriptionAndRefusals)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    scriptDevices(kFactoryDevices);
    auto model = std::make_shared<NoCameraCalibration>();
    std::unique_ptr<CalibratedCamera> fromDescription(
        CameraFactory::createCalibratedCamera(identity(QString(), QStringLiteral("7031")), model));
    // The identity has no model name here, so it comes from the description of the matched device.
    // A stored name, as below, takes precedence.
    EXPECT_EQ(fromDescription->modelName, QStringLiteral("Model B"));
    CameraIdentifier named = identity(QString(), QStringLiteral("7031"));
    named.modelName = QStringLiteral("Stored model");
    std::unique_ptr<CalibratedCamera> fromIdentifier(CameraFactory::createCalibratedCamera(named, model));
    EXPECT_EQ(fromIdentifier->modelName, QStringLiteral("Stored model"));

    // Two inputs give no camera at all, not even a simulated one: a null calibration, and an
    // identity with neither name nor serial.
    EXPECT_EQ(
        CameraFactory::createCalibratedCamera(identity(QStringLiteral("sorel-fixture-0"), "1"), nullptr),
        nullptr);
    EXPECT_EQ(CameraFactory::createCalibratedCamera(identity(QString(), QString()), model), nullptr);
}

TEST(CameraFactory, NoDeviceAtAllGivesSimulatedCameraWithTheStoredIdentity)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    scriptDevices({});
    CameraIdentifier id = identity(QStringLiteral("sorel-fixture-0"), QStringLiteral("97031"));
    id.modelName = QStringLiteral("Model A");
    std::unique_ptr<CalibratedCamera> camera(
        CameraFactory::createCalibratedCamera(id, std::make_shared<NoCameraCalibration>()));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->simulation);
    EXPECT_FALSE(camera->initialised);
    // With no device to ask, the model name can only come from the identity.
    EXPECT_EQ(camera->modelName, QStringLiteral("Model A"));
    EXPECT_EQ(camera->lensSerial, QStringLiteral("L-97031"));
    EXPECT_TRUE(camera->snap().isNull());
}
