/*
 * Prepares the process for the camera plug-in tests and supplies their common helpers. A global
 * environment sets the home folder, plug-in path and preferred plug-in, then scripts two cameras;
 * a test that needs other cameras scripts them before it creates its QCamera. The script is one
 * shared PylonScript instance, so scripting cameras starts by resetting what an earlier test set
 * up. The remaining helpers compare pixels, run the Qt event loop up to a deadline and collect
 * what reaches descriptor 2.
 */
#include "CamfeedTestUtil.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaObject>
#include <QMediaService>
#include <QMediaServiceProviderPlugin>
#include <QPluginLoader>
#include <QTemporaryFile>
#include <QThread>

#include <unistd.h>

#include <cstdio>

const char* const kSerialA = "40000001";
const char* const kSerialB = "40000002";

namespace {

// Qt Multimedia reads its plug-in folders and preferred plug-ins once, at its first call, so the plug-in
// folder is in place before any test. Pictures and captured files go below a home folder of the test run.
class CamfeedEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QString home = makeTempDir();
        qputenv("HOME", home.toLocal8Bit());
        // Where set, this variable takes precedence over the .config folder below HOME, so it
        // would lead settings out of the test's home folder.
        qunsetenv("XDG_CONFIG_HOME");
        isolateSettings(home);
        QCoreApplication::addLibraryPath(QStringLiteral(SOREL_PLUGIN_DIR));
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "basler");
        scriptRoster();
    }
};

// The initialiser runs before main and so registers the environment ahead of the first test;
// GoogleTest owns the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new CamfeedEnvironment);

} // namespace

Pylon::ScriptedDevice rosterDevice(
    const char* serial, uint32_t width, uint32_t height, Pylon::EPixelType format, double frameRate)
{
    Pylon::ScriptedDevice device;
    device.serial = serial;
    // Converted to std::string to compare characters, not pointers. A serial other than kSerialA
    // gets the second model.
    device.model = std::string(serial) == kSerialA ? "acA1920-40um" : "acA2500-14uc";
    device.width = width;
    device.height = height;
    device.format = format;
    device.frameRate = frameRate;
    return device;
}

void scriptCameras(const Pylon::ScriptedDevice& a, const Pylon::ScriptedDevice& b)
{
    Pylon::PylonScript& script = Pylon::PylonScript::instance();
    script.reset();
    script.addDevice(a);
    script.addDevice(b);
}

void scriptRoster()
{
    scriptCameras(rosterDevice(kSerialA), rosterDevice(kSerialB));
}

QMediaServiceProviderPlugin* camfeedPlugin()
{
    static QPluginLoader loader(QStringLiteral(SOREL_PLUGIN_DIR "/mediaservice/libcamfeed.so"));
    return qobject_cast<QMediaServiceProviderPlugin*>(loader.instance());
}

QObject* requestServiceControl(QMediaObject& object, const char* iid)
{
    QMediaService* service = object.service();
    return service ? service->requestControl(iid) : nullptr;
}

bool equalsPicture(const QImage& image, const cv::Mat& picture, std::string* why)
{
    // Both formats store a pixel as 0xAARRGGBB, which lies in memory as B, G, R, A on a
    // little-endian machine; the byte comparison below relies on that order.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        *why = "format " + std::to_string(int(image.format()));
        return false;
    }
    if (image.width() != picture.cols || image.height() != picture.rows) {
        *why = "size";
        return false;
    }
    for (int y = 0; y < picture.rows; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < picture.cols; ++x) {
            uchar expected[4];
            // A picture without exactly one channel is read as three 8-bit channels, so callers
            // pass CV_8UC1 or CV_8UC3.
            if (picture.channels() == 1) {
                expected[0] = expected[1] = expected[2] = picture.at<uchar>(y, x);
            } else {
                const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
                expected[0] = bgr[0];
                expected[1] = bgr[1];
                expected[2] = bgr[2];
            }
            expected[3] = 255;
            for (int c = 0; c < 4; ++c) {
                if (row[4 * x + c] != expected[c]) {
                    *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " byte "
                        + std::to_string(c);
                    return false;
                }
            }
        }
    }
    return true;
}

bool processUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // Checked after the condition, so a condition that already holds succeeds even with a
        // timeout of 0.
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString captureStandardError(const std::function<void()>& action)
{
    QTemporaryFile file;
    if (!file.open())
        return QString();
    // Text buffered earlier must go to the old target; the second flush below puts the action's
    // own text into the file before the descriptor is switched back.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // The duplicated descriptor shares its offset with the file, so after the writes it stands at
    // the end.
    file.seek(0);
    return QString::fromLocal8Bit(file.readAll());
}
