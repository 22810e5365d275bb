/*
 * Checks how Qt's exposure parameters are turned into camera nodes and back. A test writes through
 * QCameraExposureControl, then compares the scripted node with the requested and actual values the
 * control reports. Shutter speeds are seconds on the Qt side and microseconds in the node, and
 * they are cut to multiples of the node's minimum. Further tests cover an unloaded camera, devices
 * with raw nodes and the path through Camera2.
 */
#include "CamfeedTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraFactory.h"
#include "core/camera/CameraIdentifier.h"
#include "core/camera/NoCameraCalibration.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCamera>
#include <QCameraExposure>
#include <QCameraExposureControl>
#include <QCameraImageProcessingControl>
#include <QSignalSpy>

using Pylon::PylonScript;
using Param = QCameraExposureControl::ExposureParameter;

namespace {

// Holds a camera on the first serial with its exposure control. The control belongs to the
// camera's service and is not deleted here. It is fetched before loading, so a rig built with
// `false` can also question an unloaded camera.
struct ExposureRig
{
    explicit ExposureRig(bool load = true)
        : camera(QByteArray(kSerialA))
    {
        control = serviceControl<QCameraExposureControl>(camera, QCameraExposureControl_iid);
        if (load)
            camera.load();
    }
    // Reads the scripted device itself, so a test sees what was really set and not what the
    // control claims.
    double node(const char* name) const { return PylonScript::instance().nodeValue(kSerialA, name); }
    QCamera camera;
    QCameraExposureControl* control = nullptr;
};

Pylon::ScriptedNode node(const char* name, const char* type, double value, double min, double max)
{
    Pylon::ScriptedNode n;
    n.name = name;
    n.type = type;
    n.value = value;
    n.min = min;
    n.max = max;
    return n;
}

// A camera whose exposure time starts at `minimum` microseconds.
void scriptExposureMinimum(double minimum)
{
    Pylon::ScriptedDevice a = rosterDevice(kSerialA);
    a.nodes = { node("ExposureTime", "float", 10000, minimum, 10000000), node("Gain", "float", 0, 0, 480) };
    // The value of an enumeration node is the index into its entries, so 0 is Off and 2 is
    // Continuous.
    Pylon::ScriptedNode automatic = node("ExposureAuto", "enumeration", 0, 0, 2);
    automatic.entries = { "Off", "Once", "Continuous" };
    a.nodes.push_back(automatic);
    scriptCameras(a, rosterDevice(kSerialB));
}

} // namespace

// ISO is handed to the gain node without scaling: 100 becomes a gain of 100. Repeating an equal
// request succeeds but emits neither signal again.
TEST(BaslerExposureControl, IsoIsTheRawGainAndOnlyAChangedRequestIsSignalled)
{
    scriptRoster();
    ExposureRig rig;
    ASSERT_NE(rig.control, nullptr);
    QSignalSpy requested(rig.control, &QCameraExposureControl::requestedValueChanged);
    QSignalSpy actual(rig.control, &QCameraExposureControl::actualValueChanged);
    EXPECT_TRUE(rig.control->setValue(Param::ISO, 100));
    EXPECT_TRUE(rig.control->setValue(Param::ISO, 100));
    EXPECT_EQ(rig.node("Gain"), 100);
    EXPECT_EQ(rig.control->actualValue(Param::ISO), QVariant(100.0));
    EXPECT_EQ(rig.control->requestedValue(Param::ISO), QVariant(100));
    EXPECT_EQ(requested.size(), 1);
    EXPECT_EQ(actual.size(), 1);

    // Two kinds of unsupported parameter: aperture is refused, while exposure compensation is
    // accepted although isParameterSupported denies it. Neither may signal a changed request, so
    // the count stays at 1.
    EXPECT_FALSE(rig.control->setValue(Param::Aperture, 2.8));
    EXPECT_TRUE(rig.control->setValue(Param::ExposureCompensation, 0.0));
    EXPECT_EQ(requested.size(), 1);
    EXPECT_TRUE(rig.control->isParameterSupported(Param::ShutterSpeed));
    EXPECT_FALSE(rig.control->isParameterSupported(Param::ExposureCompensation));
    EXPECT_EQ(rig.control->supportedParameterRange(Param::ISO, nullptr), (QVariantList { 0, 480 }));
}

// The minimum of the exposure node also serves as the step, and requests are rounded down to a
// multiple of it.
TEST(BaslerExposureControl, ShutterSpeedsSnapToTheMinimumStepAndReadBackUnchanged)
{
    scriptExposureMinimum(35);
    ExposureRig rig;
    ASSERT_NE(rig.control, nullptr);
    // 0.01 s is 10000 us; 10000 / 35 is 285.7, and 285 steps of 35 us make 9975 us. The 10 us
    // requested further down lie below one step and are raised to 35.
    EXPECT_TRUE(rig.control->setValue(Param::ShutterSpeed, 0.01));
    EXPECT_EQ(rig.node("ExposureTime"), 9975);
    EXPECT_DOUBLE_EQ(rig.control->actualValue(Param::ShutterSpeed).toDouble(), 0.009975);
    EXPECT_TRUE(rig.control->setValue(Param::ShutterSpeed, 0.00001));
    EXPECT_EQ(rig.node("ExposureTime"), 35);

    // What the camera reports, written back, must set the very same time (1995 us once became 1960).
    int changed = 0;
    int first = 0;
    // Walks through the multiples of 35 us up to one second. The value reported in seconds is a
    // rounded double, and if it came out slightly low, plain truncation would lose a whole step on
    // the way back.
    for (int us = 35; us <= 1000000; us += 35) {
        rig.control->setValue(Param::ShutterSpeed, us / 1000000.0);
        const QVariant reported = rig.control->actualValue(Param::ShutterSpeed);
        rig.control->setValue(Param::ShutterSpeed, reported);
        // Counts each mismatch but keeps only the first time, which the failure message names.
        if (rig.node("ExposureTime") != us && changed++ == 0)
            first = us;
    }
    EXPECT_EQ(changed, 0) << "first at " << first << " us";
}

// With a minimum of 0 there is no step to divide by, so 0.012345 s must arrive as 12345 us.
TEST(BaslerExposureControl, AMinimumOfZeroSetsTheRequestAsItIs)
{
    scriptExposureMinimum(0);
    ExposureRig rig;
    EXPECT_TRUE(rig.control->setValue(Param::ShutterSpeed, 0.012345));
    EXPECT_EQ(rig.node("ExposureTime"), 12345);
}

// ExposureManual must select Off and ExposureAuto must select Continuous; the actual mode is read
// back as a plain int. Two different requests give two signals.
TEST(BaslerExposureControl, ExposureModeIsStoredAndSetBothWays)
{
    scriptRoster();
    ExposureRig rig;
    QSignalSpy requested(rig.control, &QCameraExposureControl::requestedValueChanged);
    EXPECT_TRUE(
        rig.control->setValue(Param::ExposureMode, QVariant::fromValue(QCameraExposure::ExposureManual)));
    EXPECT_EQ(rig.node("ExposureAuto"), 0) << "Off";
    EXPECT_EQ(rig.control->requestedValue(Param::ExposureMode).value<QCameraExposure::ExposureMode>(),
        QCameraExposure::ExposureManual);
    EXPECT_EQ(rig.control->actualValue(Param::ExposureMode), QVariant(int(QCameraExposure::ExposureManual)));
    EXPECT_TRUE(
        rig.control->setValue(Param::ExposureMode, QVariant::fromValue(QCameraExposure::ExposureAuto)));
    EXPECT_EQ(rig.node("ExposureAuto"), 2) << "Continuous";
    EXPECT_EQ(rig.control->actualValue(Param::ExposureMode), QVariant(int(QCameraExposure::ExposureAuto)));
    EXPECT_EQ(requested.size(), 2);
    // Through Qt's exposure API as well.
    rig.camera.exposure()->setExposureMode(QCameraExposure::ExposureManual);
    EXPECT_EQ(rig.node("ExposureAuto"), 0);
    EXPECT_EQ(rig.camera.exposure()->exposureMode(), QCameraExposure::ExposureManual);
}

// Without an open device the ranges come from fixed fallbacks and the failed access is reported as
// a warning, while the calls still return normally.
TEST(BaslerExposureControl, BeforeLoadingRangesFallBackAndValuesAreInvalid)
{
    scriptRoster();
    ExposureRig rig(false);
    ASSERT_NE(rig.control, nullptr);
    MessageCatcher messages;
    bool continuous = false;
    EXPECT_EQ(
        rig.control->supportedParameterRange(Param::ShutterSpeed, &continuous), (QVariantList { 0.2, 10.0 }));
    EXPECT_TRUE(continuous);
    EXPECT_EQ(rig.control->supportedParameterRange(Param::ISO, nullptr), (QVariantList { 0.0, 20.0 }));
    // The mode is a list of single values, 1 being ExposureManual. The flag is still true from the
    // shutter query, so false here proves that the call wrote it.
    EXPECT_EQ(rig.control->supportedParameterRange(Param::ExposureMode, &continuous), (QVariantList { 1 }));
    EXPECT_FALSE(continuous);
    EXPECT_TRUE(messages.contains(QStringLiteral("An exception occurred.")));
    // ISO answers 0 on an unloaded camera, whereas shutter speed and mode give an invalid
    // QVariant; callers have to handle both.
    EXPECT_EQ(rig.control->actualValue(Param::ISO), QVariant(0.0));
    EXPECT_FALSE(rig.control->actualValue(Param::ShutterSpeed).isValid());
    EXPECT_FALSE(rig.control->actualValue(Param::ExposureMode).isValid());
    // The request is kept all the same.
    EXPECT_TRUE(rig.control->setValue(Param::ShutterSpeed, 0.5));
    EXPECT_EQ(rig.control->requestedValue(Param::ShutterSpeed), QVariant(0.5));

    auto* processing
        = serviceControl<QCameraImageProcessingControl>(rig.camera, QCameraImageProcessingControl_iid);
    ASSERT_NE(processing, nullptr);
    EXPECT_FALSE(processing->isParameterSupported(QCameraImageProcessingControl::WhiteBalancePreset));
}

// With rawNodes set, the same requests must land in GainRaw and ExposureTimeRaw.
TEST(BaslerExposureControl, RawNodesServeCamerasWithoutFloatParameters)
{
    Pylon::ScriptedDevice a = rosterDevice(kSerialA);
    a.rawNodes = true;
    scriptCameras(a, rosterDevice(kSerialB));
    ExposureRig rig;
    EXPECT_TRUE(rig.control->setValue(Param::ISO, 200));
    EXPECT_TRUE(rig.control->setValue(Param::ShutterSpeed, 0.02));
    EXPECT_EQ(rig.node("GainRaw"), 200);
    // 0.02 s is 20000 us, or 571.4 steps of 35 us; 571 whole steps make 19985 us.
    EXPECT_EQ(rig.node("ExposureTimeRaw"), 19985);
    EXPECT_EQ(rig.control->supportedParameterRange(Param::ShutterSpeed, nullptr),
        (QVariantList { 35 / 1000000.0, 1.0 }));
}

// Sends settings through Camera2 and reads them back with a second camera object, so the values
// must have survived in the device and not just in the first object.
TEST(BaslerExposureControl, WhatCamera2AppliesIsWhatItStoresFromTheCamera)
{
    scriptRoster();
    CameraIdentifier identity;
    identity.serialNumber = QString::fromLatin1(kSerialA);
    {
        // The inner scope destroys this camera before the second one is opened on the same serial.
        std::unique_ptr<CalibratedCamera> camera(
            CameraFactory::createCalibratedCamera(identity, std::make_shared<NoCameraCalibration>()));
        ASSERT_NE(camera, nullptr);
        ASSERT_FALSE(camera->simulation);
        // Works on a copy and changes three keys, so the other settings are applied as the camera
        // stored them.
        QMap<QString, QVariant> configuration = camera->graycodeConfiguration;
        configuration[Camera2::ISOSENSIVITY] = 100;
        configuration[Camera2::SHUTTERSPEED] = 0.01;
        configuration[Camera2::EXPOSUREMODE] = int(QCameraExposure::ExposureManual);
        camera->applyConfiguration(&configuration);
    }
    // A camera opened afterwards stores the device's current settings.
    std::unique_ptr<CalibratedCamera> again(
        CameraFactory::createCalibratedCamera(identity, std::make_shared<NoCameraCalibration>()));
    ASSERT_NE(again, nullptr);
    const QMap<QString, QVariant>& stored = again->graycodeConfiguration;
    EXPECT_EQ(stored.value(Camera2::ISOSENSIVITY).toInt(), 100);
    // The stored time is the snapped 9975 us, not the 0.01 s that was requested.
    EXPECT_DOUBLE_EQ(stored.value(Camera2::SHUTTERSPEED).toDouble(), 0.009975);
    EXPECT_EQ(stored.value(Camera2::EXPOSUREMODE).toInt(), int(QCameraExposure::ExposureManual));
}
