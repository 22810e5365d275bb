/*
 * Closes a loop from projector output to camera for recognition tests. The render client notes
 * each dot centre before passing the drawing on, and truthInCamera() maps these notes through the
 * camera's own homography, so detected dots can be compared with exact positions. SetUp depends on
 * its order: scripted device and sync receiver come first, then the creator, then the channel
 * whose output the creator builds, and last the camera and the dot mask.
 */
#include "RecognitionLoop.h"

#include "core/database/DbCamera.h"
#include "core/project/ImagingTools.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/Tpath.h"
#include "tests/workflow/KestrelTestUtil.h"

#include <QDir>

void DotRenderClient::pointList(int radius, const std::vector<amath::Avec2<int>>& points)
{
    // The centres are appended, so several patterns drawn in a row add up in drawn until a test
    // clears it.
    for (const auto& p : points)
        drawn.emplace_back(p.x, p.y);
    LiveRenderClient::pointList(radius, points);
}

void DotRenderClient::pointListRGB(
    int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
{
    for (const auto& p : points)
        drawn.emplace_back(p.x, p.y);
    LiveRenderClient::pointListRGB(radius, points, r, g, b);
}

void RecognitionLoop::SetUp()
{
    FixtureCameraTest::SetUp();
    // A skip inside the base SetUp only leaves that function, so it has to be checked again here.
    if (IsSkipped())
        return;
    script = &scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") } });

    receiver.setSenderHosts([this] { return project.syncSenderHosts(); });
    ASSERT_TRUE(receiver.initSyncSocket(0));
    // What the main window does with a sync: the capture objects are woken.
    QObject::connect(
        &receiver.listener(), &QCommandSocketListener::oscCmdReceived, [this](KestrelCommand command) {
            if (command.command == "/bufferSwap" || command.command == "/bs")
                for (auto& entry : project.baseProjectors)
                    emit entry.second->wakeOnOsc();
        });
    // Must exist before addChannel(), which makes the output through this lambda; the check of
    // client further down proves that it ran.
    creator = std::make_unique<ScopedCreator>(
        RemoteProjectorFactory::OutputClass::OscSingle, [this](const RemoteProjectorFactory::Resolution& r) {
            auto output = std::make_shared<DotRenderClient>(r.width, r.height, *script);
            StripeCamera camera;
            camera.size = cv::Size(1920, 1080);
            const double a = 2.0 * CV_PI / 180.0;
            // About 2 degrees of rotation, scale 0.8 and a slight perspective: projector pixel (0,
            // 0) lands at (230, 80), and (1000, 0) at about (1009.3, 105.8) after division by
            // 1.02.
            camera.projectorToCamera = cv::Matx33d(0.8 * std::cos(a), -0.8 * std::sin(a), 230.0,
                0.8 * std::sin(a), 0.8 * std::cos(a), 80.0, 0.00002, 0.00001, 1);
            camera.supersample = 2;
            camera.blurSigma = 0.8;
            camera.noiseSigma = 1.0;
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
    // Follows the change of ip, because the sender hosts are taken from the project.
    receiver.refreshAllowedSenders();
    ASSERT_TRUE(client);

    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
    ASSERT_EQ(
        project.cameraDatabase->openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz"))), 0);
    // The serial has to agree in the scripted device, the camera database and the project.
    project.addCamera(QStringLiteral("7031"), QStringLiteral("L7031"), QString());
    project.setSelectedCamera(QStringLiteral("7031"));
    ASSERT_FALSE(project.SIMUL);
    project.CalibrationMode = 0;
    Cprojector_base& object = captureObject();
    ASSERT_NE(object.camera, nullptr);
    object.detection.mode = 0;
    ASSERT_EQ(object.dotCount, cv::Vec2i(25, 15));

    cv::Mat mask(15, 25, CV_8UC1, cv::Scalar(0));
    // at() takes row before column, so the first masked dot is in row 2, column 3.
    mask.at<uchar>(2, 3) = mask.at<uchar>(7, 10) = mask.at<uchar>(12, 20) = 255;
    const QString maskFile = globalDotMaskFile(project.getPath(), false, 0);
    QDir().mkpath(QFileInfo(maskFile).path());
    ASSERT_TRUE(ImagingTools::imWrite(maskFile, mask));
    ASSERT_EQ(cv::countNonZero(object.readDotMask(-1, false)), kMaskedDots);
}

void RecognitionLoop::TearDown()
{
    // Destroys the project while the base fixture is still up; the reference project must not be
    // used afterwards.
    projectHolder.reset();
    FixtureCameraTest::TearDown();
}

std::vector<cv::Point2d> RecognitionLoop::truthInCamera() const
{
    std::vector<cv::Point2d> seen;
    if (!client || client->drawn.empty())
        return seen;
    cv::perspectiveTransform(client->drawn, seen, cv::Matx33d(client->camera.projectorToCamera));
    return seen;
}
