/*
 * Runs the worker's take-and-process command end to end with a scripted camera, rendered outputs
 * and a real sync socket. An output shows a frame and answers its buffer swap with a sync; the
 * receiver passes that sync to every capture object, and the capture that waits for it then asks
 * the camera for a picture. The tests check this chain by counting pictures, swaps, shutter calls
 * and stored points. Set-up order matters: the outputs need the camera script and the receiver's
 * port at the moment they are made.
 */
#include "CameraBackend.h"
#include "CaptureFolders.h"
#include "KestrelTestUtil.h"
#include "LiveRenderClient.h"
#include "WorkerProject.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/output/DisplaySyncReceiver.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <map>

namespace {

// A live project (no simulation) of projectors 0 and 2 (1 deleted) whose outputs render into the
// fixture camera and answer with the display sync over loopback.
class LiveDispatch : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        // A skip raised in the base class only leaves the base SetUp, so it has to be checked here
        // before the rest is built. The test body does not run in that case, and script stays
        // null.
        if (IsSkipped())
            return;
        script = &scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") } });

        // The callback reads the hosts from the project when it is called, not now: the project
        // has no projector yet.
        receiver.setSenderHosts([this] { return project.syncSenderHosts(); });
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // real number exists only after this call, which is why the outputs take it from
        // localPort().
        ASSERT_TRUE(receiver.initSyncSocket(0));
        // What the main window does with a sync: every capture object of the project is woken.
        QObject::connect(
            &receiver.listener(), &QCommandSocketListener::oscCmdReceived, [this](KestrelCommand command) {
                if (command.command == "/bufferSwap" || command.command == "/bs")
                    for (auto& entry : project.baseProjectors)
                        emit entry.second->wakeOnOsc();
            });
        // Has to stand before the first channel is added, so that the project's outputs come from
        // this lambda. The client is also kept by projector number, which lets the tests read the
        // calls of the very object the project uses.
        creator = std::make_unique<ScopedCreator>(RemoteProjectorFactory::OutputClass::OscSingle,
            [this](const RemoteProjectorFactory::Resolution& r) {
                auto output = std::make_shared<LiveRenderClient>(r.width, r.height, *script);
                output->camera = capturefolders::camera(unsigned(r.num) + 1);
                output->syncPort = receiver.socket()->localPort();
                clients[r.num] = output;
                return output;
            });

        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        folder = QDir(parent).filePath(QStringLiteral("hall"));
        ASSERT_TRUE(project.SorelProjectBase::create(folder, QStringLiteral("hall")));
        project.setCommunicationTimeout(3000);
        // The three channels get the numbers 0, 1 and 2. Taking out number 1 leaves a gap, so a
        // projector's number and its place in a list differ: projector 2 is now the second one.
        for (int i = 0; i < 3; ++i)
            project.addChannel(1920, 1080);
        ProjectorData removed = project.getProjectorDataByNum(1);
        project.delProjector(&removed);
        for (int number : { 0, 2 }) {
            ProjectorData record = project.getProjectorDataByNum(number);
            record.ip = "127.0.0.2";
            project.updateProjectorData(record);
        }
        // The projector records got their host after the socket was opened, so the receiver must
        // read the list again before it can accept their syncs.
        receiver.refreshAllowedSenders();
        ASSERT_EQ(clients.count(0), 1u);
        ASSERT_EQ(clients.count(2), 1u);

        // Serial 7031 ties three things together: the scripted device's label, the entry in this
        // camera database and the camera added to the project below.
        ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
        ASSERT_EQ(
            project.cameraDatabase->openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz"))), 0);
        project.addCamera(QStringLiteral("7031"), QStringLiteral("L7031"), QString());
        ASSERT_EQ(project.addPosition(QStringLiteral("7031"), { 0, 2 }, 0), 0);
        ASSERT_FALSE(project.SIMUL);
    }

    void setMode(int mode)
    {
        // The mode is held twice, in the project and in each existing capture object. Both are set
        // so that they agree when a test changes the mode after set-up.
        project.CalibrationMode = mode;
        for (auto& entry : project.baseProjectors)
            entry.second->detection.mode = unsigned(mode);
    }

    // Runs take-and-process on the stored selection of position 0.
    void run()
    {
        worker.takeAndProcess(0);
        QTest::qWait(150); // syncs still under way wake no later wait
    }

    std::vector<std::string> shutterCalls(int number) const
    {
        std::vector<std::string> shutter;
        const auto& calls = clients.at(number)->calls;
        // "deactivateProjector" contains "activateProjector", so this one search keeps both kinds
        // of call, in the order they were made.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(shutter),
            [](const std::string& call) { return call.find("activateProjector") != std::string::npos; });
        return shutter;
    }

    QString folder;
    FixtureCameraScript* script = nullptr;
    DisplaySyncReceiver receiver;
    std::map<int, std::shared_ptr<LiveRenderClient>> clients;
    // Members are destroyed in reverse order: the worker goes before the project it points to, and
    // the project before the factory, the clients and the receiver.
    std::unique_ptr<ScopedCreator> creator;
    SorelProjectKestrel project;
    CSorelKestrelImpl worker { &project };
};

} // namespace

TEST_F(LiveDispatch, DotCaptureOfTwoProjectorsStoresTheirPoints)
{
    for (int mode : { 0, 2 }) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        setMode(mode);
        // Old points are removed and the call logs emptied, so that the checks below see this
        // mode's run alone and not the results of the one before.
        project.database->deletePoints(0, false);
        for (auto& entry : clients)
            entry.second->calls.clear();
        // The script's counter runs on through the whole test, so only the difference over a run
        // is meaningful.
        const int before = script->captureRequests;
        Outcome outcome(worker);
        run();
        EXPECT_EQ(outcome.total(), 1);
        ASSERT_EQ(outcome.finished.count(), 1) << outcome.error().toStdString();
        // Mode 0 takes 11 pictures per projector and mode 2 takes 12. For two projectors that
        // makes 22 or 24 camera requests, while each output swaps once more than its frames, 12 or
        // 13 times.
        const int frames = mode == 2 ? 12 : 11;
        EXPECT_EQ(script->captureRequests - before, 2 * frames);
        for (int number : { 0, 2 }) {
            SCOPED_TRACE(number);
            // Each measured projector swaps its frames and the final black one itself.
            EXPECT_EQ(std::count(clients.at(number)->calls.begin(), clients.at(number)->calls.end(),
                          "bufferSwapRequest"),
                frames + 1);
            EXPECT_GE(project.database->getNumberOfPoints(number, 0, false), 372);
            // Projector 0 is lit first, then projector 2; every channel's shutter is set both times.
            EXPECT_EQ(shutterCalls(number),
                number == 0 ? (std::vector<std::string> { "activateProjector", "deactivateProjector" })
                            : (std::vector<std::string> { "deactivateProjector", "activateProjector" }));
        }
    }
}

TEST_F(LiveDispatch, StripScanFollowsTheDotsOfEveryProjector)
{
    setMode(0);
    project.structuredLight.useGraycode = true;
    for (bool inverse : { false, true }) {
        SCOPED_TRACE(testing::Message() << "inverse " << inverse);
        project.structuredLight.inverse = inverse;
        const int before = script->captureRequests;
        Outcome outcome(worker);
        run();
        EXPECT_EQ(outcome.total(), 1);
        ASSERT_EQ(outcome.finished.count(), 1) << outcome.error().toStdString();
        // The strips come on top of the 11 dot pictures of mode 0. Each projector needs 11 + 22 =
        // 33 pictures, or 11 + 42 = 53 with inverse, so a run takes 66 or 106.
        const int strips = inverse ? 42 : 22;
        EXPECT_EQ(script->captureRequests - before, 2 * (11 + strips));
        for (int number : { 0, 2 })
            EXPECT_TRUE(QFileInfo::exists(
                QDir(project.getPath().gray).filePath(QStringLiteral("scan_%1_0.pcd").arg(number))))
                << number;
    }
}

// An Abort arrives while a capture waits for a frame's sync: that frame's picture and every later frame
// are left out, and the projector gets no result.
TEST_F(LiveDispatch, ACancelStopsTheCaptureBeforeItsNextPicture)
{
    setMode(0);
    Cprojector_base* first = project.getBaseProjector(0);
    ASSERT_TRUE(first);
    int syncs = 0;
    // The third sync is the first code bit's: black and all dots have been taken.
    QObject::connect(first, &Cprojector_base::wakeOnOsc, &worker, [&] {
        // The equality holds once only. The connection stays for the second run below, but syncs
        // has passed 3 by then, so that run is not cancelled.
        if (++syncs == 3)
            worker.cancelProcessing();
    });
    MessageCatcher messages;
    const int before = script->captureRequests;
    Outcome outcome(worker);
    run();
    EXPECT_EQ(outcome.total(), 1);
    EXPECT_EQ(outcome.error(),
        QStringLiteral("Error in [Take and Process]: image acquisition and processing produced an error."));
    // Two pictures but three swaps: the first code bit was already on show when the cancel came,
    // and its picture was never requested. The final black swap is left out as well.
    EXPECT_EQ(script->captureRequests - before, 2);
    const auto& calls = clients.at(0)->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "bufferSwapRequest"), 3);
    // The cancel ends the whole command and not just projector 0's turn, so projector 2 never
    // shows a frame.
    EXPECT_EQ(std::count(clients.at(2)->calls.begin(), clients.at(2)->calls.end(), "bufferSwapRequest"), 0);
    EXPECT_EQ(messages.count(QStringLiteral("Images collected.")), 0);
    for (int number : { 0, 2 })
        EXPECT_EQ(project.database->getNumberOfPoints(number, 0, false), 0) << number;
    EXPECT_EQ(worker.failureReason, QStringLiteral("Projector 0: cancelled before img_0.jpg."));

    // Outside a command the capture objects ask nobody: a later command runs whole.
    EXPECT_FALSE(first->stopRequested);
    // The same worker is used again with a new Outcome, which shows that the earlier cancel does
    // not carry over into the next command.
    Outcome again(worker);
    run();
    EXPECT_EQ(again.finished.count(), 1) << again.error().toStdString();
    EXPECT_GE(project.database->getNumberOfPoints(0, 0, false), 372);
}
