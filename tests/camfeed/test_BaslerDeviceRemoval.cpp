/*
 * Plays the loss of a camera during a pending still capture, and its return. A scripted device
 * vanishes at a chosen frame, while a small video surface counts the frames that reach the
 * viewfinder. The test waits for the stream to settle, starts a capture, triggers the fatal frame
 * and then checks the capture error, the camera status and the warning. After a replug, unload and
 * start must bring frames and capture readiness back.
 */
#include "CamfeedTestUtil.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QAbstractVideoSurface>
#include <QCamera>
#include <QCameraImageCapture>
#include <QElapsedTimer>
#include <QSignalSpy>

using Pylon::PylonScript;

namespace {

// Counts the frames presented to it.
class CountingSurface : public QAbstractVideoSurface
{
public:
    // Offers RGB32 for frames in ordinary memory only; for other handle types the empty list
    // refuses the format.
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type) const override
    {
        return type == QAbstractVideoBuffer::NoHandle
            ? QList<QVideoFrame::PixelFormat> { QVideoFrame::Format_RGB32 }
            : QList<QVideoFrame::PixelFormat>();
    }
    bool present(const QVideoFrame&) override
    {
        // Returning true tells the sender that the frame was accepted; the count is the only thing
        // kept of it.
        ++frames;
        return true;
    }
    int frames = 0;
};

} // namespace

TEST(BaslerDeviceRemoval, ARemovedCameraEndsThePendingCaptureAndBecomesUnavailableUntilReplugged)
{
    Pylon::ScriptedDevice a = rosterDevice(kSerialA);
    // Frames count from 0: the first five triggers deliver frames 0 to 4, and the sixth reaches
    // number 5, where the camera disappears.
    a.removeAtFrame = 5;
    scriptCameras(a, rosterDevice(kSerialB));
    QCamera camera { QByteArray(kSerialA) };
    QCameraImageCapture capture(&camera);
    capture.setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
    CountingSurface surface;
    camera.setViewfinder(&surface);
    camera.start();
    ASSERT_EQ(camera.status(), QCamera::ActiveStatus);
    PylonScript::instance().trigger(kSerialA, 5);
    ASSERT_TRUE(waitUntil(
        [&] { return surface.frames > 0 && PylonScript::instance().delivered(kSerialA) == 5; }, 5000));
    // The condition never holds, so this runs the event loop for the full 50 ms and lets queued
    // work finish before the spies are attached.
    processUntil([] { return false; }, 50);

    // The signal shares its name with the getter error(), so the overload has to be named.
    QSignalSpy errors(&capture,
        QOverload<int, QCameraImageCapture::Error, const QString&>::of(&QCameraImageCapture::error));
    QSignalSpy statuses(&camera, &QCamera::statusChanged);
    ASSERT_TRUE(capture.isReadyForCapture());
    // The capture must be pending before the next trigger, as the removal has to end this very
    // request with its id.
    const int id = capture.capture();
    MessageCatcher messages;
    PylonScript::instance().trigger(kSerialA); // frame 5: the camera is gone instead

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(
        waitUntil([&] { return camera.status() == QCamera::UnavailableStatus && errors.size() == 1; }, 2000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(errors[0][0].toInt(), id);
    EXPECT_EQ(errors[0][1].value<QCameraImageCapture::Error>(), QCameraImageCapture::ResourceError);
    EXPECT_EQ(errors[0][2].toString(), QStringLiteral("Camera removed."));
    EXPECT_EQ(statuses.last().at(0).value<QCamera::Status>(), QCamera::UnavailableStatus);
    EXPECT_FALSE(capture.isReadyForCapture());
    EXPECT_TRUE(messages.contains(
        QStringLiteral("Camera removed. Toggle on/offline after reconnecting the camera.")));

    // Loading again fails while the camera is away.
    camera.unload();
    camera.load();
    EXPECT_EQ(camera.status(), QCamera::UnavailableStatus);

    PylonScript::instance().replug(kSerialA);
    // The unavailable camera is unloaded first; start() then has to load it again on the way to
    // Active.
    camera.unload();
    camera.start();
    EXPECT_EQ(camera.status(), QCamera::ActiveStatus);
    // Frames from before the removal are already in the counter, so only an increase proves that
    // the new stream runs.
    const int before = surface.frames;
    PylonScript::instance().trigger(kSerialA, 3);
    EXPECT_TRUE(waitUntil([&] { return surface.frames > before; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return capture.isReadyForCapture(); }, 1000));
}
