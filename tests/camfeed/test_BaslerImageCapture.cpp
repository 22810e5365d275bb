/*
 * Takes pictures from scripted cameras through Qt's image capture class and checks the request
 * numbers, the signals, the file names and the pixels written. A test writes a known gradient,
 * scripts both roster cameras with it and only then builds a camera. It waits until capture is
 * ready and attaches its spies before it asks for a picture, so no signal is missed. Results
 * arrive later, hence the waits of up to 5000 ms. Written JPEGs are compared with the gradient by
 * their mean grey difference.
 */
#include "CamfeedTestUtil.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCamera>
#include <QCameraImageCapture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

using Pylon::PylonScript;

namespace {

// A camera of the roster grabbing a grey gradient picture at 60 frames a second.
struct CaptureRig
{
    explicit CaptureRig(const QString& folder, const char* serial = kSerialA)
        : camera(QByteArray(serial))
        , capture(&camera)
    {
        camera.start();
    }
    // Declared before the capture object, which is built on its address. Members are destroyed in
    // reverse order, so the capture object goes first and never outlives its camera.
    QCamera camera;
    QCameraImageCapture capture;
};

// The picture is 80 wide and 60 high and is stored as PNG, which keeps the grey values exactly, so
// the file can serve as the reference for the comparison later.
std::string writeGradient(const QString& folder)
{
    cv::Mat picture(60, 80, CV_8UC1);
    // The largest value is 2 * 79 + 59 = 217, so the cast to uchar never wraps and the gradient
    // has no jump that JPEG would blur.
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<uchar>(y, x) = uchar(2 * x + y);
    const std::string path = QDir(folder).filePath("gradient.png").toStdString();
    cv::imwrite(path, picture);
    return path;
}

void scriptPictures(const std::string& picture)
{
    Pylon::ScriptedDevice a = rosterDevice(kSerialA, 0, 0, Pylon::PixelType_Mono8, 60);
    Pylon::ScriptedDevice b = rosterDevice(kSerialB, 0, 0, Pylon::PixelType_Mono8, 60);
    // Both cameras show the same picture, so a JPEG can be checked without knowing which camera
    // wrote it.
    a.pictures = { picture };
    b.pictures = { picture };
    scriptCameras(a, b);
}

// Mean absolute difference in grey levels. JPEG is lossy, so callers allow a small tolerance
// instead of asking for equal pixels.
double meanDifference(const std::string& jpeg, const std::string& picture)
{
    const cv::Mat written = cv::imread(jpeg, cv::IMREAD_GRAYSCALE);
    const cv::Mat expected = cv::imread(picture, cv::IMREAD_GRAYSCALE);
    // An unreadable file gives an empty matrix. That case and a wrong size return a huge value, so
    // the callers' upper limit fails and absdiff never sees mismatched sizes.
    if (written.empty() || written.size() != expected.size())
        return 1e9;
    cv::Mat difference;
    cv::absdiff(written, expected, difference);
    return cv::mean(difference)[0];
}

// The filter leaves out gradient.png, which the tests keep in the same folder. Only names are
// returned, so callers must join them with the folder.
QStringList jpegsIn(const QString& folder)
{
    return QDir(folder).entryList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
}

} // namespace

TEST(BaslerImageCapture, NumbersRequestsAndRefusesOneWhileAnotherIsPending)
{
    const QString folder = makeTempDir();
    scriptPictures(writeGradient(folder));
    CaptureRig rig(folder);
    rig.capture.setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
    ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
    QSignalSpy exposed(&rig.capture, &QCameraImageCapture::imageExposed);
    QSignalSpy captured(&rig.capture, &QCameraImageCapture::imageCaptured);
    // The name error is both a getter and a signal, so the overload has to be picked by its
    // argument types.
    QSignalSpy errors(&rig.capture,
        QOverload<int, QCameraImageCapture::Error, const QString&>::of(&QCameraImageCapture::error));

    EXPECT_EQ(rig.capture.capture(), 1);
    // No events are processed between the two calls, so the first request is still pending. The
    // refused one still takes number 2, and its error is there as soon as the call returns.
    EXPECT_EQ(rig.capture.capture(), 2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0][0].toInt(), 2);
    EXPECT_EQ(errors[0][1].value<QCameraImageCapture::Error>(), QCameraImageCapture::NotReadyError);
    EXPECT_EQ(errors[0][2].toString(), QStringLiteral("Camera not ready for capture"));

    ASSERT_TRUE(waitUntil([&] { return captured.size() == 1; }, 5000));
    ASSERT_EQ(exposed.size(), 1);
    EXPECT_EQ(exposed[0][0].toInt(), 1);
    EXPECT_EQ(captured[0][0].toInt(), 1);
    const QImage image = captured[0][1].value<QImage>();
    EXPECT_EQ(image.size(), QSize(80, 60));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
    // Number 3 shows that the refusal neither blocked later requests nor gave its number back.
    EXPECT_EQ(rig.capture.capture(), 3);
    ASSERT_TRUE(waitUntil([&] { return captured.size() == 2; }, 5000));

    rig.camera.stop();
    // Stopping leaves the camera loaded but not active. The request is numbered all the same and
    // adds the second error.
    EXPECT_EQ(rig.capture.capture(), 4);
    EXPECT_EQ(errors.size(), 2) << "not ready while loaded";
}

TEST(BaslerImageCapture, WritesJpegFilesForCaptureToFileOnly)
{
    struct Case
    {
        const char* what;
        // When false, the destination is left untouched, and the value in the next field is only
        // what the getter should report.
        bool set;
        QCameraImageCapture::CaptureDestinations destination;
        bool file;
    };
    const Case cases[] = {
        { "buffer", true, QCameraImageCapture::CaptureToBuffer, false },
        { "file", true, QCameraImageCapture::CaptureToFile, true },
        { "file and buffer", true, QCameraImageCapture::CaptureToFile | QCameraImageCapture::CaptureToBuffer,
            false },
        { "Qt's default", false, QCameraImageCapture::CaptureToFile, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = makeTempDir();
        const std::string picture = writeGradient(folder);
        scriptPictures(picture);
        CaptureRig rig(folder);
        if (c.set)
            rig.capture.setCaptureDestination(c.destination);
        EXPECT_EQ(rig.capture.captureDestination(), c.destination);
        ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
        QSignalSpy captured(&rig.capture, &QCameraImageCapture::imageCaptured);
        QSignalSpy saved(&rig.capture, &QCameraImageCapture::imageSaved);
        const int id = rig.capture.capture(folder);
        ASSERT_TRUE(waitUntil([&] { return captured.size() == 1; }, 5000));
        if (!c.file) {
            // No signal announces that a file will not come, so the test gives a late save 200 ms
            // to show up before it checks that there is none.
            QTest::qWait(200);
            EXPECT_EQ(saved.size(), 0);
            EXPECT_TRUE(jpegsIn(folder).isEmpty());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }, 5000));
        EXPECT_EQ(saved[0][0].toInt(), id);
        const QString path = saved[0][1].toString();
        // Both sides are made absolute, so the comparison does not depend on how the folder was
        // spelled.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^IMG_\\d{8}\\.jpg$"))
                        .match(QFileInfo(path).fileName())
                        .hasMatch())
            << path.toStdString();
        // Exactly one JPEG may exist, and it must be the one the signal named.
        EXPECT_EQ(jpegsIn(folder), QStringList { QFileInfo(path).fileName() });
        EXPECT_LT(meanDifference(path.toStdString(), picture), 2.0);
    }
}

TEST(BaslerImageCapture, NamesFollowTheHighestNumberAndAnEmptyRequestGoesToThePicturesFolder)
{
    const QString folder = makeTempDir();
    scriptPictures(writeGradient(folder));
    // An empty file is enough, since only its name counts. The temporary QFile closes at the end
    // of the statement. With 41 as the highest number, the next name has to be 42.
    QFile(QDir(folder).filePath(QStringLiteral("IMG_00000041.jpg"))).open(QIODevice::WriteOnly);
    CaptureRig rig(folder);
    ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
    QSignalSpy saved(&rig.capture, &QCameraImageCapture::imageSaved);

    rig.capture.capture(folder);
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }, 5000));
    EXPECT_EQ(QFileInfo(saved[0][1].toString()).fileName(), QStringLiteral("IMG_00000042.jpg"));

    // A name without the extension gets it.
    ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
    rig.capture.capture(QDir(folder).filePath(QStringLiteral("named")));
    // The spy keeps its earlier entries, so the second save is entry 1 and the third, further
    // down, is entry 2.
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 2; }, 5000));
    EXPECT_EQ(saved[1][1].toString(), QDir(folder).filePath(QStringLiteral("named.jpg")));

    // The test run's home has a pictures folder.
    const QString pictures = QDir::home().filePath(QStringLiteral("Pictures"));
    QDir().mkpath(pictures);
    ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
    // Without an argument the location is empty, so the folder is the capture code's choice.
    rig.capture.capture();
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 3; }, 5000));
    EXPECT_EQ(QFileInfo(saved[2][1].toString()).absolutePath(), QFileInfo(pictures).absoluteFilePath());
}

TEST(BaslerImageCapture, TwoCamerasCapturingAtOnceWriteTwoFiles)
{
    const QString folder = makeTempDir();
    const std::string picture = writeGradient(folder);
    scriptPictures(picture);
    CaptureRig a(folder, kSerialA);
    CaptureRig b(folder, kSerialB);
    ASSERT_TRUE(
        waitUntil([&] { return a.capture.isReadyForCapture() && b.capture.isReadyForCapture(); }, 5000));
    QSignalSpy savedA(&a.capture, &QCameraImageCapture::imageSaved);
    QSignalSpy savedB(&b.capture, &QCameraImageCapture::imageSaved);
    // Both requests go out before events are processed again, so they compete for a name in the
    // same folder.
    a.capture.capture(folder);
    b.capture.capture(folder);
    ASSERT_TRUE(waitUntil([&] { return savedA.size() == 1 && savedB.size() == 1; }, 5000));
    EXPECT_NE(savedA[0][1].toString(), savedB[0][1].toString());
    // Counting the files on disk also catches one picture overwriting the other, which two
    // differing names in the signals would not prove.
    EXPECT_EQ(jpegsIn(folder).size(), 2);
    for (const QString& name : jpegsIn(folder))
        EXPECT_LT(meanDifference(QDir(folder).filePath(name).toStdString(), picture), 2.0);
}

TEST(BaslerImageCapture, AnUnwritableTargetReportsAResourceErrorAndLeavesNoFile)
{
    const QString folder = makeTempDir();
    scriptPictures(writeGradient(folder));
    // A plain file where a folder should be: no one, not even root, can write below it.
    const QString blocker = QDir(folder).filePath(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly);
    CaptureRig rig(folder);
    ASSERT_TRUE(waitUntil([&] { return rig.capture.isReadyForCapture(); }, 5000));
    QSignalSpy errors(&rig.capture,
        QOverload<int, QCameraImageCapture::Error, const QString&>::of(&QCameraImageCapture::error));
    QSignalSpy saved(&rig.capture, &QCameraImageCapture::imageSaved);
    // The path treats the plain file as a folder, so the picture cannot be created there.
    const int id = rig.capture.capture(blocker + QStringLiteral("/shot.jpg"));
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }, 5000));
    EXPECT_EQ(errors[0][0].toInt(), id);
    EXPECT_EQ(errors[0][1].value<QCameraImageCapture::Error>(), QCameraImageCapture::ResourceError);
    EXPECT_EQ(errors[0][2].toString(), QStringLiteral("Could not save image to file."));
    EXPECT_EQ(saved.size(), 0);
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed. The
    // expected names are in the sorted order that QDir::Name gives.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList { QStringLiteral("blocker"), QStringLiteral("gradient.png") }))
        << "no picture, whole or partial";
}

TEST(BaslerImageCapture, DeletingTheCameraWhenTheImageArrivesStillWritesTheWholeFile)
{
    const QString folder = makeTempDir();
    const std::string picture = writeGradient(folder);
    scriptPictures(picture);
    // Both objects live on the heap because the slot below deletes them while the capture object
    // is still emitting its signal.
    auto* camera = new QCamera(QByteArray(kSerialA));
    auto* capture = new QCameraImageCapture(camera);
    camera->start();
    ASSERT_TRUE(waitUntil([&] { return capture->isReadyForCapture(); }, 5000));
    bool deleted = false;
    QObject::connect(capture, &QCameraImageCapture::imageCaptured, [&] {
        // The capture object works on the camera, so it is deleted first.
        delete capture;
        delete camera;
        deleted = true;
    });
    capture->capture(folder);
    ASSERT_TRUE(waitUntil([&] { return deleted; }, 5000));
    // With the capture object gone, no saved signal can be waited for. The file has to be complete
    // by the time the deletions have returned.
    const QStringList files = jpegsIn(folder);
    ASSERT_EQ(files.size(), 1) << "the file was written before the camera was gone";
    EXPECT_LT(meanDifference(QDir(folder).filePath(files[0]).toStdString(), picture), 2.0);
    // Level 0 means that the camera's hold on the SDK was given back although it was deleted
    // inside a signal.
    EXPECT_EQ(PylonScript::instance().counters().level, 0);
}
