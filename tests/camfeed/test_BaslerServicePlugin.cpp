/*
 * Checks the camera plugin from Qt's side: which cameras it lists, how it describes them, and how
 * its device selector handles indexes. The other half is cost, measured by counters in the
 * PylonScript singleton: how often the SDK is initialised, terminated and asked for devices.
 * Because that state is shared, the roster is scripted before the queries, and the tests that
 * measure a cached list reset the counters once the list is filled.
 */
#include "CamfeedTestUtil.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCamera>
#include <QCameraInfo>
#include <QMediaService>
#include <QMediaServiceProviderPlugin>
#include <QTest>
#include <QVideoDeviceSelectorControl>

using Pylon::PylonScript;

namespace {

// Returns a copy, so a test has to call it again after each step to see new numbers.
PylonScript::Counters counters()
{
    return PylonScript::instance().counters();
}

} // namespace

TEST(BaslerServicePlugin, ListsTheCamerasBySerialNumberWithModelAndSerialAsDescription)
{
    scriptRoster();
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(cameras[0].deviceName(), QString::fromLatin1(kSerialA));
    EXPECT_EQ(cameras[0].description(), QStringLiteral("acA1920-40um S/N: 40000001"));
    EXPECT_EQ(cameras[1].deviceName(), QString::fromLatin1(kSerialB));
    EXPECT_EQ(cameras[1].description(), QStringLiteral("acA2500-14uc S/N: 40000002"));
    EXPECT_EQ(counters().uninitialisedCalls, 0);
    EXPECT_EQ(counters().level, 0) << "no service is alive, so every hold was given back";
}

TEST(BaslerServicePlugin, CountsServicesAsHoldersOfTheCameraSdk)
{
    QMediaServiceProviderPlugin* plugin = camfeedPlugin();
    ASSERT_NE(plugin, nullptr);
    scriptRoster();

    {
        // The catcher lives only in this block, so it is gone before the services are created.
        MessageCatcher messages;
        EXPECT_EQ(plugin->create(QStringLiteral("org.qt-project.qt.radio")), nullptr);
        EXPECT_TRUE(messages.contains(QStringLiteral("unsupported key:")));
        EXPECT_TRUE(messages.contains(QStringLiteral("org.qt-project.qt.radio")));
        // A key the plugin does not support is turned down before the SDK is touched.
        EXPECT_EQ(counters().initialize, 0);
    }

    QMediaService* first = plugin->create(QStringLiteral(Q_MEDIASERVICE_CAMERA));
    QMediaService* second = plugin->create(QStringLiteral(Q_MEDIASERVICE_CAMERA));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two services share one initialisation. The level is 1, not 2, so the plugin counts the
    // holders itself and calls the SDK only for the first and the last.
    EXPECT_EQ(counters().initialize, 1);
    EXPECT_EQ(counters().level, 1);

    // A null service gives back no hold: the SDK must not end under the two open services.
    plugin->release(nullptr);
    EXPECT_EQ(counters().terminate, 0);
    plugin->release(first);
    EXPECT_EQ(counters().terminate, 0);
    plugin->release(second);
    EXPECT_EQ(counters().terminate, 1);
    EXPECT_TRUE(counters().lastShutDownLogging);
    EXPECT_EQ(counters().level, 0);

    // Nothing below zero either: the next service initialises again.
    plugin->release(nullptr);
    QMediaService* third = plugin->create(QStringLiteral(Q_MEDIASERVICE_CAMERA));
    // Both totals run on from the first round: initialisations go from 1 to 2, and after the
    // release terminations do too.
    EXPECT_EQ(counters().initialize, 2);
    plugin->release(third);
    EXPECT_EQ(counters().terminate, 2);
    EXPECT_EQ(counters().uninitialisedCalls, 0);
}

TEST(BaslerServicePlugin, AnswersFromTheCachedListWithoutStartingTheSdk)
{
    QMediaServiceProviderPlugin* plugin = camfeedPlugin();
    ASSERT_NE(plugin, nullptr);
    scriptRoster();
    // The cast gives null if the plugin does not declare the interface, hence the checks before
    // use.
    auto* supported = qobject_cast<QMediaServiceSupportedDevicesInterface*>(plugin);
    auto* defaults = qobject_cast<QMediaServiceDefaultDeviceInterface*>(plugin);
    ASSERT_NE(supported, nullptr);
    ASSERT_NE(defaults, nullptr);
    // This first query fills the cached list. The counters are reset after it, so the zeros below
    // belong to the second query alone.
    ASSERT_EQ(supported->devices(Q_MEDIASERVICE_CAMERA).size(), 2);

    PylonScript::instance().resetCounters();
    EXPECT_EQ(supported->devices(Q_MEDIASERVICE_CAMERA),
        (QList<QByteArray> { QByteArray(kSerialA), QByteArray(kSerialB) }));
    EXPECT_EQ(counters().initialize, 0);
    EXPECT_EQ(counters().enumerations, 0);
    EXPECT_TRUE(supported->devices("org.qt-project.qt.radio").isEmpty());

    // Four queries follow, one for the default device and three for descriptions. They account for
    // the four initialisations and terminations below, including the two queries that answer with
    // an empty text.
    EXPECT_EQ(defaults->defaultDevice(Q_MEDIASERVICE_CAMERA), QByteArray(kSerialA));
    EXPECT_EQ(supported->deviceDescription(Q_MEDIASERVICE_CAMERA, "40000002"),
        QStringLiteral("acA2500-14uc S/N: 40000002"));
    // This is a prefix of both serial numbers, so it shows that a serial has to match as a whole.
    EXPECT_EQ(supported->deviceDescription(Q_MEDIASERVICE_CAMERA, "4000000"), QString());
    EXPECT_EQ(supported->deviceDescription("org.qt-project.qt.radio", "40000002"), QString());
    // Each of these holds the SDK only for its own query.
    EXPECT_EQ(counters().initialize, 4);
    EXPECT_EQ(counters().terminate, 4);
    EXPECT_EQ(counters().uninitialisedCalls, 0);
}

TEST(BaslerVideoDeviceControl, EnumeratesAtMostOnceEveryFiveSeconds)
{
    scriptRoster();
    // Braces are needed here: with round brackets the line would declare a function instead of a
    // camera.
    QCamera camera { QByteArray(kSerialA) };
    auto* selector = serviceControl<QVideoDeviceSelectorControl>(camera, QVideoDeviceSelectorControl_iid);
    ASSERT_NE(selector, nullptr);

    // Lets any list fetched while the camera was built grow older than five seconds, so the next
    // query has to enumerate.
    QTest::qWait(5000);
    PylonScript::instance().resetCounters();
    EXPECT_EQ(selector->deviceCount(), 2);
    QTest::qWait(1000);
    EXPECT_EQ(selector->deviceCount(), 2);
    EXPECT_EQ(counters().enumerations, 1);
    // About six seconds have now passed since the counted enumeration. The query after one second
    // used the cached list, and this one needs a new list, which makes two.
    QTest::qWait(5000);
    EXPECT_EQ(selector->deviceCount(), 2);
    EXPECT_EQ(counters().enumerations, 2);
    EXPECT_EQ(counters().initialize, 0) << "the camera's service holds the SDK";
}

TEST(BaslerVideoDeviceControl, NamesDescriptionsAndSelectionOutsideTheListAreEmpty)
{
    scriptRoster();
    QCamera camera { QByteArray(kSerialB) };
    auto* selector = serviceControl<QVideoDeviceSelectorControl>(camera, QVideoDeviceSelectorControl_iid);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->selectedDevice(), 1) << "Qt selects the device the camera was opened by";
    EXPECT_EQ(selector->deviceName(0), QString::fromLatin1(kSerialA));
    EXPECT_EQ(selector->deviceDescription(1), QStringLiteral("acA2500-14uc S/N: 40000002"));
    // With two cameras the valid indexes are 0 and 1, so these are the nearest ones outside on
    // either side.
    for (int index : { -1, 2 }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(selector->deviceName(index), QString());
        EXPECT_EQ(selector->deviceDescription(index), QString());
        selector->setSelectedDevice(index);
        EXPECT_EQ(selector->selectedDevice(), 1);
    }
    // The default is the first camera of the list, whatever is selected.
    EXPECT_EQ(selector->defaultDevice(), 0);
    // The selection stays with camera B: loading opens it.
    camera.load();
    EXPECT_EQ(camera.status(), QCamera::LoadedStatus);
    EXPECT_TRUE(PylonScript::instance().isOpen(kSerialB));
    EXPECT_FALSE(PylonScript::instance().isOpen(kSerialA));
}
