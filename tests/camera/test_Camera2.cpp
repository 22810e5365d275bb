/*
 * Drives Camera2 against a scripted camera service and checks how it picks a device, snaps,
 * applies settings, writes files and converts to OpenCV. A test prepares the script, constructs
 * Camera2, which chooses its device and viewfinder during construction, and then compares images,
 * flags and the script's log of calls. Script and camera work on shared state, so anything that
 * steers construction must be set before the Camera2 object exists, and the log is cleared
 * afterwards when only later calls count. A camera whose device cannot be had becomes a simulation
 * that reads pictures from files. The last test starts a child process to cover the case with no
 * back-end.
 */
#include "CameraBackend.h"
#include "FixtureCameraControls.h"
#include "core/camera/Camera2.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCameraImageCapture>
#include <QCameraViewfinderSettings>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Failure text for the TIFF assertions. A missing plug-in shows up only as a null picture, which
// by itself says nothing about the cause.
const char* const kNoTiffPlugin
    = "Qt reads and writes no TIFF here: its image-format plug-in "
      "(qt5-image-formats-plugins) is missing, so every .tif capture frame is lost";

// The order matters: when the service ignores a request for sorel-fixture-1, the device check
// below expects to be given the first entry instead.
const QList<FixtureDevice> kDevices {
    { "sorel-fixture-0", QStringLiteral("Model A S/N: 97031") },
    { "sorel-fixture-1", QStringLiteral("Model B S/N: 7031") },
};

QCameraViewfinderSettings viewfinder(int width, int height)
{
    QCameraViewfinderSettings settings;
    settings.setResolution(width, height);
    return settings;
}

// Each channel follows a different slope, so swapped channels, mirrored rows or shifted columns
// change the picture. Red wraps within a 40-pixel row: x = 28 gives 252, x = 29 gives 261 % 256 =
// 5. Format_RGB32 has to stay, because the tests compare with QImage equality, which also compares
// formats.
QImage colourStill(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 9) % 256, (y * 5) % 256, (x + y) % 256));
    return image;
}

class Camera2Test : public ::testing::Test
{
protected:
    // A skip here leaves script null and folder empty; the test body is then not run, but TearDown
    // still is.
    void SetUp() override
    {
        if (!cameraBackendLoaded())
            GTEST_SKIP() << "camera back-end left out";
        // scriptDevices hands out a reference, so the fixture only points at the script and must
        // not delete it.
        script = &scriptDevices(kDevices);
        script->still = colourStill(40, 30);
        folder = makeTempDir();
    }
    void TearDown() override
    {
        // An empty path makes QDir stand for the current directory, so without this check a
        // skipped test would delete the files it was started among.
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }

    FixtureCameraScript* script = nullptr;
    QString folder;
};

} // namespace

// The list order counts as well as the widths. { 640, 2592, 1920 } gives 1920, the widest not
// above the limit, while { 2592, 640, 1920 } stays at 2592 because the too-wide entry comes first.
TEST_F(Camera2Test, ViewfinderTakesTheWidestUpTo1920ButKeepsAWideFirstEntry)
{
    struct Case
    {
        QList<int> widths;
        int chosen;
    };
    // With no settings on offer nothing is chosen, and the width of a default QSize, -1, remains.
    const Case cases[] = { { { 640, 2592, 1920 }, 1920 }, { { 2592, 640, 1920 }, 2592 },
        { { 1280, 1920, 1024 }, 1920 }, { {}, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The widths are appended below, so without the reset a case would also see those of the
        // case before. The device list is set again after it, as the camera needs its device to
        // get as far as choosing a viewfinder.
        script->reset();
        script->devices = kDevices;
        for (int width : c.widths)
            script->viewfinderSettings << viewfinder(width, width * 3 / 4);
        Camera2 camera(QStringLiteral("sorel-fixture-0"));
        EXPECT_EQ(script->currentViewfinder.resolution().width(), c.chosen);
        EXPECT_EQ(camera.state(), QCamera::LoadedState);
    }
}

// Four outcomes of construction: the wanted device opens; the name is unknown; the service opens
// another device; the device opens but is unavailable. The blocks share one script, so what one of
// them sets stays in force until a later one changes it.
TEST_F(Camera2Test, DeviceCheckDecidesSetupOrSimulation)
{
    {
        MessageCatcher messages;
        Camera2 camera(QStringLiteral("sorel-fixture-1"));
        EXPECT_TRUE(camera.initialised);
        EXPECT_FALSE(camera.simulation);
        EXPECT_NE(camera.imageCapture, nullptr);
        EXPECT_NE(camera.videoSurface, nullptr);
        EXPECT_EQ(camera.activeConfiguration, &camera.graycodeConfiguration);
        EXPECT_TRUE(
            messages.contains("sorel.camera", "constructed the correctly desired camera sorel-fixture-1"));
    }
    {
        // An unknown name stops before any setup, so there is no capture object, and snap()
        // without a file gives a null image and sends no request to the service.
        Camera2 camera(QStringLiteral("sorel-no-such-device"));
        EXPECT_TRUE(camera.simulation);
        EXPECT_FALSE(camera.initialised);
        EXPECT_EQ(camera.imageCapture, nullptr);
        EXPECT_EQ(camera.videoSurface, nullptr);
        EXPECT_TRUE(camera.snap().isNull());
        EXPECT_EQ(script->captureRequests, 0);
    }
    {
        // Here the name is listed, yet the service opens the default device. The camera has to
        // compare what it got with what it asked for and refuse the wrong one.
        script->ignoredDevices.insert("sorel-fixture-1");
        MessageCatcher messages;
        Camera2 camera(QStringLiteral("sorel-fixture-1"));
        EXPECT_TRUE(camera.simulation);
        EXPECT_FALSE(camera.initialised);
        EXPECT_TRUE(messages.contains("This seems to be the default camera which we don't want"));
        EXPECT_TRUE(messages.contains("sorel-fixture-0 instead of sorel-fixture-1"));
    }
    {
        script->ignoredDevices.clear();
        // The two flags are independent: the right device was opened, so setup ran and the capture
        // object exists, but its status after loading still switches the camera to simulation.
        script->statusAfterLoad = QCamera::UnavailableStatus;
        Camera2 camera(QStringLiteral("sorel-fixture-0"));
        EXPECT_TRUE(camera.initialised);
        EXPECT_TRUE(camera.simulation);
        EXPECT_NE(camera.imageCapture, nullptr);
    }
}

// A running camera keeps its current settings during a snap. Comparing the whole log, not just
// looking for the capture, also rules out extra state changes.
TEST_F(Camera2Test, SnapOnActiveCameraAppliesNothingAndLeavesItRunning)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    camera.start();
    // Drops the entries made by construction and start(), leaving only what snap() causes.
    script->log.clear();
    const QImage still = camera.snap();
    EXPECT_EQ(still, script->still);
    EXPECT_EQ(camera.state(), QCamera::ActiveState);
    EXPECT_EQ(script->log, QStringList { QStringLiteral("capture ") });
}

// A stopped camera is started first, then configured, then asked for the still, and finally put
// back to Loaded. The values go into graycodeConfiguration because that is the active one after
// construction.
TEST_F(Camera2Test, SnapOnStoppedCameraAppliesActiveConfigurationInOrderAndStopsAgain)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    camera.graycodeConfiguration.insert(Camera2::RESOLUTION, QSize(1600, 1200));
    camera.graycodeConfiguration.insert(Camera2::APERTURE, 5.6);
    camera.graycodeConfiguration.insert(Camera2::SHUTTERSPEED, 0.01);
    camera.graycodeConfiguration.insert(Camera2::ISOSENSIVITY, 400);
    camera.graycodeConfiguration.insert(Camera2::OPTICALZOOM, 2.0);
    camera.graycodeConfiguration.insert(Camera2::DIGITALZOOM, 1.5);
    script->log.clear();
    const QImage still = camera.snap();
    EXPECT_EQ(still, script->still);
    EXPECT_EQ(camera.state(), QCamera::LoadedState);

    using E = QCameraExposureControl;
    using P = QCameraImageProcessingControl;
    // The log must match line by line, so a new or moved setting in Camera2 has to be added here
    // at the same place. Keys that hold no value are still sent, as 0 or 0,0. Parameter numbers
    // come from Qt's enums rather than being written out.
    const QStringList expected {
        "setState Active",
        "setImageSettings 1600x1200",
        QStringLiteral("exposure %1=0").arg(E::ExposureMode),
        QStringLiteral("exposure %1=0").arg(E::ExposureCompensation),
        QStringLiteral("exposure %1=5.6").arg(E::Aperture),
        QStringLiteral("exposure %1=0.01").arg(E::ShutterSpeed),
        QStringLiteral("exposure %1=400").arg(E::ISO),
        QStringLiteral("exposure %1=1").arg(E::MeteringMode) /* stored from the device at setup */,
        QStringLiteral("exposure %1=0,0").arg(E::SpotMeteringPoint),
        "flash 1",
        QStringLiteral("processing %1=0").arg(P::WhiteBalancePreset),
        QStringLiteral("processing %1=0").arg(P::ColorTemperature),
        QStringLiteral("processing %1=0").arg(P::ColorFilter),
        QStringLiteral("processing %1=0").arg(P::ContrastAdjustment),
        QStringLiteral("processing %1=0").arg(P::BrightnessAdjustment),
        QStringLiteral("processing %1=0").arg(P::DenoisingAdjustment),
        QStringLiteral("processing %1=0").arg(P::SaturationAdjustment),
        QStringLiteral("processing %1=0").arg(P::SharpeningAdjustment),
        "focusMode 1",
        "focusPointMode 0",
        "customFocusPoint 0,0",
        "zoomTo 2 1.5",
        "capture ",
        "setState Loaded",
    };
    EXPECT_EQ(script->log.join('\n').toStdString(), expected.join('\n').toStdString());
}

// A still that does not arrive must end the wait, return a null image and leave the camera
// stopped. The second snap shows that no file is created for a null picture, even with a name and
// the grey flag given.
TEST_F(Camera2Test, StillThatNeverComesGivesNullAndNoFile)
{
    // With -1 the script delivers no still at all, so snap() can end only through its timeout,
    // shortened to 150 ms because the test waits for it twice.
    script->stillDelayMs = -1;
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    camera.snapTimeoutMs = 150;
    EXPECT_TRUE(camera.snap().isNull());
    EXPECT_EQ(camera.state(), QCamera::LoadedState);
    const QString file = folder + QStringLiteral("/never.png");
    EXPECT_TRUE(camera.snap(file, true).isNull());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(camera.state(), QCamera::LoadedState);
}

// The still is due 50 ms after the request, so snap() has to keep the event loop running while it
// waits; a plain blocking wait would hold up the delivery. The signal must come exactly once, and
// the picture must also be kept in capturedImage.
TEST_F(Camera2Test, StillArrivingThroughTheEventLoopAfterADelay)
{
    script->stillDelayMs = 50;
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    QSignalSpy spy(&camera, &Camera2::imageAvailable);
    EXPECT_EQ(camera.snap(), script->still);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(camera.capturedImage, script->still);
}

TEST_F(Camera2Test, GreyFileIsOneChannelForOpenCvAndColourFileKeepsTheDevicePicture)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    const QString greyFile = folder + QStringLiteral("/grey.png");
    const QImage grey = camera.snap(greyFile, true);
    ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
    // IMREAD_UNCHANGED keeps the channel count stored in the file. The default mode would turn a
    // one-channel file into three channels and hide what is being checked.
    const cv::Mat read = cv::imread(greyFile.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(read.channels(), 1);
    ASSERT_EQ(read.cols, grey.width());
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            ASSERT_EQ(read.at<uchar>(y, x), grey.constScanLine(y)[x]) << x << "," << y;

    const QString colourFile = folder + QStringLiteral("/colour.png");
    const QImage colour = camera.snap(colourFile, false);
    EXPECT_EQ(colour, script->still);
    EXPECT_EQ(cv::imread(colourFile.toStdString(), cv::IMREAD_UNCHANGED).channels(), 3);
}

// The capture itself succeeds, but the target folder does not exist and saving does not create it.
// The caller gets a null image instead of the still, so a non-null result for a named file means
// the file was written.
TEST_F(Camera2Test, FailedSaveWarnsAndGivesNoPicture)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    MessageCatcher messages;
    const QString file = folder + QStringLiteral("/missing-folder/still.png");
    EXPECT_TRUE(camera.snap(file, false).isNull());
    EXPECT_TRUE(messages.contains("sorel.camera", "Failed to save the captured image to"));
    EXPECT_EQ(camera.state(), QCamera::LoadedState);
}

TEST_F(Camera2Test, SimulationReadsTheFile)
{
    const QString file = folder + QStringLiteral("/stored.png");
    ASSERT_TRUE(colourStill(21, 13).save(file));
    Camera2 camera(QStringLiteral("sorel-no-such-device"));
    ASSERT_TRUE(camera.simulation);
    // In simulation the grey flag does not convert anything: the colour picture comes back as
    // stored. Converting to RGB32 only evens out the format the decoder chose, since QImage
    // equality compares formats too.
    EXPECT_EQ(camera.snap(file, true).convertToFormat(QImage::Format_RGB32), colourStill(21, 13));
    MessageCatcher messages;
    EXPECT_TRUE(camera.snap(folder + QStringLiteral("/absent.png"), false).isNull());
    EXPECT_TRUE(messages.contains("Failed to load image for simulation."));
}

// Reads back with OpenCV what Camera2 saved through Qt, then has a simulated camera load the same
// two files, so both must exist before that last part.
TEST_F(Camera2Test, LiveSnapsSaveGreyAndColourTiffFramesThatReadBack)
{
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains("tiff")) << kNoTiffPlugin;
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    const QString greyFile = folder + QStringLiteral("/ImageAllPoints.tif");
    const QImage grey = camera.snap(greyFile, true);
    ASSERT_FALSE(grey.isNull()) << kNoTiffPlugin;
    const cv::Mat greyRead = cv::imread(greyFile.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(greyRead.type(), CV_8UC1);
    ASSERT_EQ(greyRead.size(), cv::Size(grey.width(), grey.height()));
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            ASSERT_EQ(greyRead.at<uchar>(y, x), grey.constScanLine(y)[x]) << x << "," << y;

    const QString colourFile = folder + QStringLiteral("/colour.tif");
    ASSERT_EQ(camera.snap(colourFile, false), script->still);
    // IMREAD_COLOR yields three 8-bit channels even if the file carries alpha, which the Vec3b
    // access below relies on.
    const cv::Mat colourRead = cv::imread(colourFile.toStdString(), cv::IMREAD_COLOR);
    ASSERT_EQ(colourRead.size(), cv::Size(script->still.width(), script->still.height()));
    for (int y = 0; y < colourRead.rows; ++y)
        for (int x = 0; x < colourRead.cols; ++x) {
            const QRgb p = script->still.pixel(x, y);
            // OpenCV orders the channels blue, green, red, so the Qt pixel is taken apart in that
            // order.
            ASSERT_EQ(colourRead.at<cv::Vec3b>(y, x), cv::Vec3b(qBlue(p), qGreen(p), qRed(p)))
                << x << "," << y;
        }

    // The simulation reads the very frames a capture stored.
    Camera2 simulated(QStringLiteral("sorel-no-such-device"));
    ASSERT_TRUE(simulated.simulation);
    EXPECT_EQ(simulated.snap(greyFile, true).convertToFormat(QImage::Format_Grayscale8), grey);
    EXPECT_EQ(simulated.snap(colourFile, false).convertToFormat(QImage::Format_RGB32), script->still);
}

TEST_F(Camera2Test, LiveFramesReachTheCameraUpright)
{
    // These are set before construction and start(), so that they hold when the frame is
    // presented.
    script->mirrored = true;
    script->stridePadding = 8;
    script->frameSize = QSize(40, 30);
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    camera.start();
    QSignalSpy spy(&camera, &Camera2::imageAvailable);
    const QImage frame = colourStill(40, 30);
    ASSERT_TRUE(script->presentFrame(frame));
    ASSERT_EQ(spy.count(), 1);
    // Swapped left to right only: column 0 of the presented frame ends up as column 39, while the
    // rows keep their order.
    EXPECT_EQ(camera.liveImage, frame.mirrored(true, false));
}

TEST_F(Camera2Test, StillAsGreyMatrixEqualsOpenCvConversionOfTheSameBytes)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    // Before the first capture the matrix is empty but already has the one-channel type, so
    // callers can check the type without a special case.
    EXPECT_TRUE(camera.getImageSnapAsCvMat().empty());
    EXPECT_EQ(camera.getImageSnapAsCvMat().type(), CV_8UC1);

    script->still = colourStill(57, 31);
    ASSERT_FALSE(camera.snap().isNull());
    const cv::Mat grey = camera.getImageSnapAsCvMat();
    const QImage& still = camera.capturedImage;
    cv::Mat expected;
    // Wraps the still's bytes without copying, using its real row length. A 32-bit Qt pixel lies
    // in memory as blue, green, red, alpha on a little-endian machine, hence the BGRA conversion.
    // The const_cast is harmless as cvtColor only reads its source.
    cv::cvtColor(cv::Mat(still.height(), still.width(), CV_8UC4, const_cast<uchar*>(still.constBits()),
                     std::size_t(still.bytesPerLine())),
        expected, cv::COLOR_BGRA2GRAY);
    ASSERT_EQ(grey.type(), CV_8UC1);
    ASSERT_EQ(grey.size(), expected.size());
    // The infinity norm is the largest single difference, so 0.0 means every pixel agrees.
    EXPECT_EQ(cv::norm(grey, expected, cv::NORM_INF), 0.0);

    // ARGB32 has the same pixel size as RGB32 but is rejected: the result is an empty matrix and a
    // warning that names the format.
    camera.capturedImage = camera.capturedImage.convertToFormat(QImage::Format_ARGB32);
    MessageCatcher messages;
    EXPECT_TRUE(camera.getImageSnapAsCvMat().empty());
    EXPECT_TRUE(messages.contains("STRANGE IMAGEFORMAT DETECTED!! Format_ARGB32"));
}

// Every stored and simulated capture frame is a TIFF; without Qt's plug-in each one loads as a null
// picture, so the tests fail rather than skip.
TEST(Camera2Tiff, SimulationReadsGreyAndColourTiffFramesWrittenByOpenCv)
{
    // This test does not use the fixture, so it also runs when the back-end is left out; the
    // unknown device name leads to simulation either way.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff")) << kNoTiffPlugin;
    const QString folder = makeTempDir();
    // A grey row of 37 bytes is padded to 40 in a QImage, so the pixels have to be read through
    // constScanLine and not as one block.
    cv::Mat grey(23, 37, CV_8UC1), colour(19, 31, CV_8UC3);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uchar>(y, x) = uchar((x * 7 + y * 11) % 256);
    // Only the third channel needs the modulo: 30 * 8 = 240 and 18 * 13 = 234 fit into a byte,
    // while 30 * 18 = 540 becomes 28.
    for (int y = 0; y < colour.rows; ++y)
        for (int x = 0; x < colour.cols; ++x)
            colour.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 8), uchar(y * 13), uchar((x * y) % 256));
    const QString greyFile = folder + QStringLiteral("/ImageBlack.tif");
    const QString colourFile = folder + QStringLiteral("/white.tif");
    ASSERT_TRUE(cv::imwrite(greyFile.toStdString(), grey));
    ASSERT_TRUE(cv::imwrite(colourFile.toStdString(), colour));

    Camera2 camera(QStringLiteral("sorel-no-such-device"));
    ASSERT_TRUE(camera.simulation);
    const QImage greyRead = camera.snap(greyFile, true);
    ASSERT_FALSE(greyRead.isNull()) << kNoTiffPlugin;
    ASSERT_EQ(greyRead.size(), QSize(grey.cols, grey.rows));
    // Checked before the conversion below, which would turn a colour result grey as well.
    EXPECT_TRUE(greyRead.isGrayscale());
    const QImage greyBytes = greyRead.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            ASSERT_EQ(greyBytes.constScanLine(y)[x], grey.at<uchar>(y, x)) << x << "," << y;

    const QImage colourRead = camera.snap(colourFile, false);
    ASSERT_FALSE(colourRead.isNull()) << kNoTiffPlugin;
    ASSERT_EQ(colourRead.size(), QSize(colour.cols, colour.rows));
    for (int y = 0; y < colour.rows; ++y)
        for (int x = 0; x < colour.cols; ++x) {
            const cv::Vec3b bgr = colour.at<cv::Vec3b>(y, x);
            ASSERT_EQ(colourRead.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0])) << x << "," << y;
        }
    QDir(folder).removeRecursively();
}

// Runs only in the child process that leaves the back-end out.
TEST(Camera2WithoutBackend, SimulationServesFilesWithNoCameraServiceAtAll)
{
    if (cameraBackendLoaded())
        GTEST_SKIP() << "runs in the child without back-end";
    const QString folder = makeTempDir();
    const QString file = folder + QStringLiteral("/stored.png");
    ASSERT_TRUE(colourStill(9, 7).save(file));
    // The name is one the other tests use for a working device. Without a camera service it still
    // leads to simulation: nothing to capture with, but files are served as usual.
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    EXPECT_TRUE(camera.simulation);
    EXPECT_EQ(camera.imageCapture, nullptr);
    EXPECT_TRUE(camera.snap().isNull());
    EXPECT_EQ(camera.snap(file, false).convertToFormat(QImage::Format_RGB32), colourStill(9, 7));
    QDir(folder).removeRecursively();
}

TEST(Camera2WithoutBackendRun, ChildProcessPasses)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "this is the child";
    QString output;
    // The filter ends the suite name at the dot, so it does not match this suite,
    // Camera2WithoutBackendRun, and the child does not start a child of its own.
    EXPECT_EQ(runWithoutCameraBackend(QStringLiteral("Camera2WithoutBackend.*"), &output), 0)
        << output.toStdString();
    // Exit code 0 is not enough, because a run whose only test was skipped returns it too. In that
    // case the count printed here would be 0.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
