/*
 * Closes the loop between drawing, display sync and camera within one process. The render client
 * stands in for a projector: it draws into the scripted camera's picture and sends its sync to the
 * receiver's UDP port. The receiver checks the sender, and its signal wakes the capture objects
 * waiting in waitForDisplaySync. The fixture has to set up the receiver, the output factory, the
 * channel and the camera in that order, because each step uses what the one before provides. Syncs
 * still on their way have to be drained between captures.
 */
#include "CameraBackend.h"
#include "KestrelTestUtil.h"
#include "LiveRenderClient.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbCamera.h"
#include "core/output/DisplaySyncReceiver.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/StripeScene.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

class ClosedLoop : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before the missing fixture is used.
        if (IsSkipped())
            return;
        scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") } });

        const double a = 4.0 * CV_PI / 180.0;
        // The view turns the projector picture by 4 degrees, shrinks it to 0.7 and shifts it by
        // (60, 50). Its corners then lie at about x = 7 to 1401 and y = 50 to 898, so the complete
        // picture fits into 1500 by 960.
        const double scale = 0.7;
        camera.size = cv::Size(1500, 960);
        camera.projectorToCamera = cv::Matx33d(scale * std::cos(a), -scale * std::sin(a), 60.0,
            scale * std::sin(a), scale * std::cos(a), 50.0, 0, 0, 1);
        camera.supersample = 4;
        camera.blurSigma = 1.0;
        camera.noiseSigma = 2.0;

        // The hosts come from a callback, so a refresh asks the project for its present list and
        // the receiver needs no copy handed to it.
        receiver.setSenderHosts([this] { return project.syncSenderHosts(); });
        // Port 0 lets the system choose a free port, which the output reads back below through
        // localPort.
        ASSERT_TRUE(receiver.initSyncSocket(0));
        // What the main window does with a sync: every capture object of the project is woken.
        QObject::connect(
            &receiver.listener(), &QCommandSocketListener::oscCmdReceived, [this](KestrelCommand command) {
                // Both spellings of the swap command wake the capture objects; other commands are
                // ignored.
                if (command.command == "/bufferSwap" || command.command == "/bs")
                    for (auto& entry : project.baseProjectors)
                        emit entry.second->wakeOnOsc();
            });

        // The factory has to be in place before addChannel, which creates the output through it.
        // The lambda also keeps a shared reference in client, so a test can look at the output the
        // project uses.
        creator = std::make_unique<ScopedCreator>(RemoteProjectorFactory::OutputClass::OscSingle,
            [this](const RemoteProjectorFactory::Resolution& r) {
                auto output
                    = std::make_shared<LiveRenderClient>(r.width, r.height, FixtureCameraScript::instance());
                output->camera = camera;
                output->syncPort = receiver.socket()->localPort();
                client = output;
                return output;
            });

        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        folder = QDir(parent).filePath(QStringLiteral("hall"));
        ASSERT_TRUE(project.SorelProjectBase::create(folder, QStringLiteral("hall")));
        project.setCommunicationTimeout(3000);
        project.addChannel(1920, 1080);
        ProjectorData record = project.getProjectorDataByNum(0);
        record.ip = "127.0.0.2";
        project.updateProjectorData(record);
        // The projector's address was set just now, so the list of allowed senders has to be
        // refreshed before its syncs are accepted.
        receiver.refreshAllowedSenders();
        ASSERT_TRUE(client);

        ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
        // The camera database has to be open before addCamera; 0 is the success value. The serial
        // 7031 matches the scripted device, which is why the camera below is not in simulation.
        ASSERT_EQ(
            project.cameraDatabase->openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz"))), 0);
        project.addCamera(QStringLiteral("7031"), QStringLiteral("L7031"), QString());
        project.setSelectedCamera(QStringLiteral("7031"));
        ASSERT_NE(project.baseProjectors.at(0)->camera, nullptr);
        ASSERT_FALSE(project.baseProjectors.at(0)->camera->simulation);
    }

    // Lets syncs still under way arrive, so that they wake no later wait.
    static void drain() { QTest::qWait(150); }

    QString folder;
    StripeCamera camera;
    DisplaySyncReceiver receiver;
    std::shared_ptr<LiveRenderClient> client;
    std::unique_ptr<ScopedCreator> creator;
    // As the last member the project is destroyed first, while the receiver, the client and the
    // factory it worked with still exist.
    SorelProjectKestrel project;
};

} // namespace

TEST_F(ClosedLoop, RecognitionTestFindsEveryUnmaskedDot)
{
    Cprojector_base& p = *project.baseProjectors.at(0);
    cv::Mat mask = cv::Mat::zeros(15, 25, CV_8UC1);
    const std::vector<cv::Point> masked { { 0, 0 }, { 12, 7 }, { 24, 14 } }; // (column, row)
    for (const cv::Point& cell : masked)
        mask.at<uchar>(cell) = 255;
    ASSERT_TRUE(cv::imwrite(QDir(folder).filePath(QStringLiteral("mask/prjMask_0.png")).toStdString(), mask));

    // Both modes are judged against positions computed from the grid and the view, dot by dot, so
    // a single wrong or missing dot is named in the output.
    for (unsigned mode : { 0u, 2u }) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        p.detection.mode = mode;
        std::vector<cv::Vec2d> points;
        std::vector<cv::Mat> images;
        MessageCatcher messages;
        const QString debug = QDir(parent).filePath(QStringLiteral("debug"));
        QDir().mkpath(debug);
        ASSERT_TRUE(p.testImage(debug, points, images, false, mode));
        EXPECT_EQ(messages.count(QStringLiteral("no display sync within")), 0) << "both waits saw their sync";
        EXPECT_FALSE(images.empty());
        EXPECT_EQ(client->calls.back(), "bufferSwapRequest");

        int within = 0;
        int unmasked = 0;
        for (int row = 0; row < 15; ++row)
            for (int column = 0; column < 25; ++column) {
                const DotCell cell = (*p.graycode.grid)(unsigned(row), unsigned(column));
                const cv::Vec3d h = camera.projectorToCamera * cv::Vec3d(cell.x, cell.y, 1);
                const cv::Vec2d truth(h[0] / h[2], h[1] / h[2]);
                // The found points carry no cell, so each dot takes the distance to its nearest
                // point; if nothing was found the large start value remains and the check fails.
                double best = 1e9;
                for (const cv::Vec2d& found : points)
                    best = std::min(best, cv::norm(found - truth));
                // A masked dot must have no point within 10 pixels. It is left out of the tally,
                // which gives 375 - 3 = 372 dots.
                if (mask.at<uchar>(row, column) != 0) {
                    EXPECT_GT(best, 10.0) << "masked dot " << column << "," << row << " was shown";
                    continue;
                }
                ++unmasked;
                EXPECT_LT(best, 1.0) << "dot " << column << "," << row;
                within += best <= 0.3;
            }
        EXPECT_EQ(unmasked, 372);
        // 0.99 * 372 is 368.28, rounded up to 369, so three dots may lie between 0.3 and 1 pixel
        // off. The equal number of points then rules out extra detections.
        EXPECT_GE(within, int(std::ceil(0.99 * unmasked))) << within;
        EXPECT_EQ(points.size(), size_t(unmasked));
        drain();
    }

    // An even block size makes the image library throw inside "Classic Dot": the test reports it.
    p.detection.mode = 0;
    p.detection.filter = 4;
    // The list starts with one point, so finding it empty shows that the failed test cleared it.
    std::vector<cv::Vec2d> points { { 1, 1 } };
    std::vector<cv::Mat> images;
    MessageCatcher messages;
    EXPECT_FALSE(p.testImage(QString(), points, images, false, 0));
    EXPECT_EQ(messages.count(QStringLiteral("Projector 0: recognition test failed")), 1);
    EXPECT_TRUE(points.empty());
    drain();
}

// Checks who may end a wait and when: first an unlisted sender, then the same sender once listed,
// then a sync that came too early.
TEST_F(ClosedLoop, OnlyListedHostsWakeTheWait)
{
    Cprojector_base& p = *project.baseProjectors.at(0);
    client->moveTo(QStringLiteral("127.0.0.3"));
    // The sync is requested before the wait begins, yet it is handled by the event loop, which
    // runs again inside waitForDisplaySync. A listed sender would therefore be noticed.
    client->bufferSwapRequest();
    EXPECT_FALSE(p.waitForDisplaySync(400)) << "127.0.0.3 is no render client of the project";

    project.OscSyncHosts = QStringLiteral("10.9.9.9, 127.0.0.3");
    // Changing the host list alone is not enough; the receiver takes it over with this call.
    receiver.refreshAllowedSenders();
    client->bufferSwapRequest();
    EXPECT_TRUE(p.waitForDisplaySync(3000));

    client->bufferSwapRequest();
    // Draining runs the event loop, so the sync is delivered while nobody waits and the wait that
    // follows has to time out.
    drain();
    EXPECT_FALSE(p.waitForDisplaySync(200)) << "a sync that arrived before the wait is not counted";
}
