/*
 * Follows pictures from a scripted camera through the plug-in and CameraFactory to the images that
 * Camera2 hands out. The first test compares stills and live frames byte by byte with a picture
 * file, in grey and in colour. The second lets a camera run freely and uses the frame number
 * hidden in a test pattern to find mixed, repeated or late frames. It also compares the number of
 * conversions with the number of delivered frames, to show that a busy receiver causes no backlog.
 */
#include "CamfeedTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraFactory.h"
#include "core/camera/CameraIdentifier.h"
#include "core/camera/NoCameraCalibration.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include <opencv2/imgcodecs.hpp>

#include <memory>

using Pylon::PylonScript;

namespace {

// Binds a camera by its serial number and takes ownership of the raw pointer the factory returns.
// Callers check for null and for `simulation` to know that the scripted device was really bound.
std::unique_ptr<CalibratedCamera> bindBySerial(const char* serial)
{
    CameraIdentifier identity;
    identity.serialNumber = QString::fromLatin1(serial);
    identity.userDefinedName = QStringLiteral("left");
    return std::unique_ptr<CalibratedCamera>(
        CameraFactory::createCalibratedCamera(identity, std::make_shared<NoCameraCalibration>()));
}

// A picture with structure in every channel, written by OpenCV.
std::string writePicture(const QString& folder, int channels)
{
    // The size of 76 x 52 differs from the roster's 64 x 48, so a frame in the default size can't
    // pass for this picture.
    cv::Mat picture(52, 76, channels == 1 ? CV_8UC1 : CV_8UC3);
    // A fixed seed per channel count, 8 for grey and 22 for colour, makes the picture the same in
    // each run. The upper bound 256 is exclusive.
    cv::RNG rng(channels * 7 + 1);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    const std::string path = QDir(folder).filePath(channels == 1 ? "mono.png" : "colour.png").toStdString();
    cv::imwrite(path, picture);
    return path;
}

// The frame number that (x, y) of a pattern frame encodes, modulo 256.
int patternResidue(const QImage& image, int x, int y)
{
    // A pattern pixel holds (x + 3y + n) mod 256 for frame n. For frame 10, pixel (5, 2) holds 21,
    // and 21 - 5 - 6 gives 10 again. The mask brings negative differences back into 0 to 255: a
    // value of 2 at (10, 0) gives -8, hence 248.
    return (int(image.constScanLine(y)[4 * x]) - x - 3 * y) & 0xff;
}

} // namespace

TEST(BaslerFramePipeline, CameraFactoryBindsByTheSerialAndFramesAndStillsShowThePicture)
{
    const QString folder = makeTempDir();
    for (int channels : { 1, 3 }) {
        SCOPED_TRACE(channels);
        const std::string path = writePicture(folder, channels);
        // Width and height are left at 0 here; the expected frame size is that of the picture.
        Pylon::ScriptedDevice device = rosterDevice(
            kSerialB, 0, 0, channels == 1 ? Pylon::PixelType_Mono8 : Pylon::PixelType_RGB8packed, 60);
        device.pictures = { path };
        scriptCameras(rosterDevice(kSerialA), device);
        // Without this flag OpenCV would expand the grey picture to three channels and the check
        // below would fail.
        const cv::Mat expected = cv::imread(path, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(expected.channels(), channels);

        auto camera = bindBySerial(kSerialB);
        ASSERT_NE(camera, nullptr);
        EXPECT_FALSE(camera->simulation);
        EXPECT_EQ(camera->deviceName, QString::fromLatin1(kSerialB));
        EXPECT_EQ(camera->modelName, QStringLiteral("acA2500-14uc"));

        const QImage still = camera->snap();
        ASSERT_FALSE(still.isNull());
        std::string why;
        EXPECT_TRUE(equalsPicture(still, expected, &why)) << why;

        QImage live;
        QObject::connect(
            camera.get(), &Camera2::imageAvailable, [&live](const QImage& image) { live = image; });
        camera->start();
        ASSERT_TRUE(waitUntil([&] { return !live.isNull(); }, 5000));
        EXPECT_TRUE(equalsPicture(live, expected, &why)) << why;
        camera->stop();
    }
    EXPECT_EQ(PylonScript::instance().counters().uninitialisedCalls, 0);
}

// At 250 frames per second a frame arrives every 4 ms, so the receiver's single stall of 300 ms
// spans about 75 frames.
TEST(BaslerFramePipeline, FreeRunningFramesAreWholeRiseAndLeaveNoBacklogAfterAStall)
{
    scriptCameras(rosterDevice(kSerialA, 64, 48, Pylon::PixelType_Mono8, 250), rosterDevice(kSerialB));
    auto camera = bindBySerial(kSerialA);
    ASSERT_NE(camera, nullptr);
    ASSERT_FALSE(camera->simulation);

    std::vector<int> numbers;
    int torn = 0;
    QObject::connect(camera.get(), &Camera2::imageAvailable, [&](const QImage& image) {
        // The top left pixel gives the frame number; a pixel that yields another number comes from
        // a different frame, which means the image is torn.
        const int residue = patternResidue(image, 0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (patternResidue(image, x, y) != residue)
                    ++torn;
        numbers.push_back(residue);
        if (numbers.size() == 100)
            QThread::msleep(300); // the GUI thread is busy while frames keep coming
    });
    // Reset after binding, so that conversions made while the camera was opened don't count. The
    // delivered frames are measured against a starting value for the same reason.
    PylonScript::instance().resetCounters();
    const int before = PylonScript::instance().delivered(kSerialA);
    camera->start();
    ASSERT_TRUE(
        waitUntil([&] { return PylonScript::instance().delivered(kSerialA) >= before + 500; }, 20000));
    camera->stop();
    const int delivered = PylonScript::instance().delivered(kSerialA) - before;

    EXPECT_EQ(torn, 0);
    // The stall comes at image 100, so more than 150 images prove that the stream went on well
    // beyond it.
    ASSERT_GT(numbers.size(), 150u);
    int falling = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        // The step is taken modulo 256, so 254 to 1 counts as 3 forward. A step of 0 is a repeated
        // frame, and 128 or more means backwards: 5 to 4 gives 255. The gap of about 75 left by
        // the stall still counts as forward.
        const int step = (numbers[i] - numbers[i - 1]) & 0xff;
        if (step == 0 || step >= 128)
            ++falling;
    }
    EXPECT_EQ(falling, 0);
    // About 75 frames arrived during the stall; their queued announcements must not each convert again.
    const int conversions = PylonScript::instance().counters().conversions;
    // Converting for each queued announcement would bring the count close to the delivered frames.
    // Demanding 50 fewer, with about 75 skipped, leaves room for timing.
    EXPECT_LT(conversions, delivered - 50) << conversions << " conversions of " << delivered << " frames";
    // An image handed out needs a conversion of its own, so there can't be more images than
    // conversions.
    EXPECT_LE(int(numbers.size()), conversions);
}
