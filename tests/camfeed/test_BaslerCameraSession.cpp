/*
 * Drives the plug-in's camera session through load, start, stop and unload and checks the exact
 * sequence of statuses, the final state and the warnings. Most tests go through QCamera, with a
 * QSignalSpy recording statusChanged; one talks to the service's camera control directly so that
 * it can release the service itself. Faults and missing cameras are scripted in PylonScript before
 * the step that should meet them. A failure is expected to end in a status and a message, and not
 * in an exception that reaches the test.
 */
#include "CamfeedTestUtil.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCamera>
#include <QCameraControl>
#include <QCameraViewfinderSettings>
#include <QMediaService>
#include <QMediaServiceProviderPlugin>
#include <QSignalSpy>

using Pylon::PylonScript;

namespace {

using Statuses = QList<QCamera::Status>;

// Takes the first argument of each recorded signal, so the spy must watch a signal whose first
// argument is a QCamera::Status.
Statuses statuses(const QSignalSpy& spy)
{
    Statuses list;
    for (const QList<QVariant>& call : spy)
        list << call.at(0).value<QCamera::Status>();
    return list;
}

// Gives the statuses as enum numbers, since a failed comparison is easier to read that way.
std::string text(const Statuses& list)
{
    std::string s;
    for (QCamera::Status status : list)
        s += std::to_string(int(status)) + " ";
    return s;
}

} // namespace

// Runs a table of transitions, each on a new QCamera with freshly scripted devices. The whole
// status list is compared, so an extra, missing or reordered status fails the row as well as a
// wrong final one.
TEST(BaslerCameraSession, ReportsEveryStatusOnTheWay)
{
    struct Case
    {
        const char* what;
        std::function<void(QCamera&)> before; // untracked
        std::function<void()> script; // after `before`, before the action
        std::function<void(QCamera&)> action;
        Statuses expected;
        const char* message; // a warning the action writes, or null
        QCamera::State state;
    };
    const auto nothing = [](QCamera&) {};
    const auto noScript = [] {};
    // A load from the unloaded state is expected to report Unloading and Unloaded before Loading,
    // although nothing was open. Starting a loaded camera goes straight to Starting. Unloading an
    // active camera first passes through the two statuses of a stop.
    const Case cases[] = {
        { "load", nothing, noScript, [](QCamera& c) { c.load(); },
            { QCamera::UnloadingStatus, QCamera::UnloadedStatus, QCamera::LoadingStatus,
                QCamera::LoadedStatus },
            nullptr, QCamera::LoadedState },
        { "start", [](QCamera& c) { c.load(); }, noScript, [](QCamera& c) { c.start(); },
            { QCamera::StartingStatus, QCamera::ActiveStatus }, nullptr, QCamera::ActiveState },
        { "stop", [](QCamera& c) { c.start(); }, noScript, [](QCamera& c) { c.stop(); },
            { QCamera::StoppingStatus, QCamera::LoadedStatus }, nullptr, QCamera::LoadedState },
        { "unload from active", [](QCamera& c) { c.start(); }, noScript, [](QCamera& c) { c.unload(); },
            { QCamera::StoppingStatus, QCamera::LoadedStatus, QCamera::UnloadingStatus,
                QCamera::UnloadedStatus },
            nullptr, QCamera::UnloadedState },
        { "unload", [](QCamera& c) { c.load(); }, noScript, [](QCamera& c) { c.unload(); },
            { QCamera::UnloadingStatus, QCamera::UnloadedStatus }, nullptr, QCamera::UnloadedState },
        { "serial gone since the listing", nothing, [] { PylonScript::instance().unplug(kSerialA); },
            [](QCamera& c) { c.load(); },
            { QCamera::UnloadingStatus, QCamera::UnloadedStatus, QCamera::LoadingStatus,
                QCamera::UnavailableStatus },
            nullptr, QCamera::UnloadedState },
        { "640 x 480 on a 1920 x 1200 camera",
            [](QCamera& c) {
                // Loading happens here, outside the tracked part, so the recorded list begins with
                // Starting. The requested 640 x 480 differs from the sensor's 1920 x 1200, and the
                // start must fall back to Loaded without becoming active.
                c.load();
                QCameraViewfinderSettings settings;
                settings.setResolution(640, 480);
                c.setViewfinderSettings(settings);
            },
            noScript, [](QCamera& c) { c.start(); }, { QCamera::StartingStatus, QCamera::LoadedStatus },
            "Invalid viewfinder settings while resolving in Basler", QCamera::LoadedState },
        { "fault at StartGrabbing", [](QCamera& c) { c.load(); },
            [] { PylonScript::instance().failAt("StartGrabbing"); }, [](QCamera& c) { c.start(); },
            { QCamera::StartingStatus, QCamera::LoadedStatus }, "An exception occurred.",
            QCamera::LoadedState },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripted anew for each row, because a row may unplug a camera or arm a fault that must
        // not reach the next one.
        scriptCameras(rosterDevice(kSerialA, 1920, 1200), rosterDevice(kSerialB));
        QCamera camera { QByteArray(kSerialA) };
        c.before(camera);
        c.script();
        // Spy and message catcher are created after the preparation, so statuses and warnings from
        // `before` and `script` don't count.
        QSignalSpy spy(&camera, &QCamera::statusChanged);
        MessageCatcher messages;
        c.action(camera);
        EXPECT_EQ(statuses(spy), c.expected) << text(statuses(spy));
        EXPECT_EQ(camera.state(), c.state);
        if (c.message) {
            EXPECT_TRUE(messages.contains(QString::fromLatin1(c.message)))
                << messages.messages().join('\n').toStdString();
        }
        // This row must write a second warning. It is picked by the first characters of its name,
        // so renaming the row would silently drop the check.
        if (std::string(c.what).rfind("640", 0) == 0) {
            EXPECT_TRUE(messages.contains(QStringLiteral("Failed to configure preview format")));
        }
    }
    EXPECT_EQ(PylonScript::instance().counters().uninitialisedCalls, 0);
}

// Checks a fault while the device is opened: where the text goes, which statuses follow, and that
// a later load recovers.
TEST(BaslerCameraSession, AFaultAtOpenIsWrittenToStandardErrorAndLeavesTheCameraUnavailable)
{
    scriptRoster();
    QCamera camera { QByteArray(kSerialA) };
    PylonScript::instance().failAt("Open");
    QSignalSpy spy(&camera, &QCamera::statusChanged);
    const QString err = captureStandardError([&] { camera.load(); });
    // Looks for the text inside the captured output, so other lines around it do no harm; the line
    // breaks within it must match.
    EXPECT_TRUE(err.contains(QStringLiteral("An exception occurred.\nOpen: scripted fault\n")))
        << err.toStdString();
    // The failed open adds a second Unloading and Unloaded after Loading, before the camera ends
    // as Unavailable. A serial that is gone goes from Loading to Unavailable directly.
    EXPECT_EQ(statuses(spy),
        (Statuses { QCamera::UnloadingStatus, QCamera::UnloadedStatus, QCamera::LoadingStatus,
            QCamera::UnloadingStatus, QCamera::UnloadedStatus, QCamera::UnavailableStatus }))
        << text(statuses(spy));
    EXPECT_FALSE(PylonScript::instance().isOpen(kSerialA));
    // The fault was a single one: the next load opens.
    camera.unload();
    camera.load();
    EXPECT_EQ(camera.status(), QCamera::LoadedStatus);
}

// The offered settings exist only while the camera is loaded: the list is empty before load, has
// one entry after it and is empty again after unload.
TEST(BaslerCameraSession, OffersTheSensorSizeAsItsOneViewfinderSetting)
{
    scriptCameras(rosterDevice(kSerialA, 1920, 1200), rosterDevice(kSerialB));
    QCamera camera { QByteArray(kSerialA) };
    EXPECT_TRUE(camera.supportedViewfinderSettings().isEmpty());
    camera.load();
    const QList<QCameraViewfinderSettings> offered = camera.supportedViewfinderSettings();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].resolution(), QSize(1920, 1200));
    EXPECT_EQ(offered[0].pixelFormat(), QVideoFrame::Format_RGB24);
    EXPECT_EQ(offered[0].pixelAspectRatio(), QSize(1, 1));

    // No viewfinder settings were requested, so the session has to choose the size and report it
    // back through viewfinderSettings().
    camera.start();
    EXPECT_EQ(camera.status(), QCamera::ActiveStatus)
        << "a request without resolution starts at the sensor size";
    EXPECT_EQ(camera.viewfinderSettings().resolution(), QSize(1920, 1200));
    camera.unload();
    EXPECT_TRUE(camera.supportedViewfinderSettings().isEmpty());
}

// Covers a failed SDK initialisation and the recovery from it. It relies on no other camera
// service being alive, since only the first service initialises the SDK and would meet the
// scripted fault.
TEST(BaslerCameraSession, ACameraTheSdkRefusedCannotBeLoaded)
{
    QMediaServiceProviderPlugin* plugin = camfeedPlugin();
    ASSERT_NE(plugin, nullptr);
    scriptRoster();
    // The first service initialises the SDK; here that fails, and the session's own set-up calls then
    // throw inside the plug-in, which must not let them reach Qt.
    PylonScript::instance().failAt("PylonInitialize");
    MessageCatcher messages;
    // Created through the plug-in and not through QCamera, which would keep the service to itself;
    // here the test must release it and look at the count afterwards.
    QMediaService* service = plugin->create(QStringLiteral(Q_MEDIASERVICE_CAMERA));
    ASSERT_NE(service, nullptr);
    auto* control = qobject_cast<QCameraControl*>(service->requestControl(QCameraControl_iid));
    ASSERT_NE(control, nullptr);
    control->setState(QCamera::LoadedState);
    EXPECT_EQ(control->status(), QCamera::UnavailableStatus);
    EXPECT_EQ(control->state(), QCamera::UnloadedState);
    EXPECT_TRUE(messages.contains(QStringLiteral("An exception occurred.")));
    plugin->release(service);
    // Releasing the service must leave the initialisation count at exactly zero even though the
    // initialisation failed; a count off by one would disturb the next service.
    EXPECT_EQ(PylonScript::instance().counters().level, 0);

    // The count is back at zero, so the next service initialises the SDK and works.
    scriptRoster();
    QCamera camera { QByteArray(kSerialA) };
    camera.load();
    EXPECT_EQ(camera.status(), QCamera::LoadedStatus);
}
