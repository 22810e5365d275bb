#pragma once

#include <PylonIncludes.h>

#include <QCamera>
#include <QCameraImageCapture>
#include <QCameraViewfinderSettings>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <vector>

#ifdef SOREL_CAMFEED_STD_MUTEX
#include <mutex>
#else
#include <QMutex>
#endif

class QAbstractVideoSurface;

// One camera of a service: opens the camera named by its serial number, grabs on the camera SDK's grab
// thread, converts the newest grab result on the GUI thread into a 32-bit RGB frame for the client's
// surface and takes still images from those frames (to a buffer, or JPEG files written on the global
// thread pool). Everything but OnImageGrabbed runs on the GUI thread.
class BaslerCameraSession : public QObject, public Pylon::CImageEventHandler
{
    Q_OBJECT

public:
#ifdef SOREL_CAMFEED_STD_MUTEX
    // Thread-checking builds: Qt's own locks are not instrumented there.
    using Mutex = std::mutex;
#else
    using Mutex = QMutex;
#endif

    explicit BaslerCameraSession(QObject* parent);
    ~BaslerCameraSession() override;

    void setDevice(const QString& serialNumber);
    bool load();
    bool unload();
    bool startPreview();
    bool stopPreview();
    QCamera::Status status() const;
    void setStatus(QCamera::Status status);

    QList<QCameraViewfinderSettings> supportedViewfinderSettings() const;
    QCameraViewfinderSettings viewfinderSettings() const;
    void setViewfinderSettings(const QCameraViewfinderSettings& settings);

    void setSurface(QAbstractVideoSurface* surface);

    bool isReadyForCapture() const;
    // The id of the request; a refused request also uses up its id.
    int captureImage(const QString& fileName);
    QCameraImageCapture::CaptureDestinations captureDestination() const;
    void setCaptureDestination(QCameraImageCapture::CaptureDestinations destination);

    // The camera and its bound exposure (microseconds) and gain (raw units) parameters; unbound parameters
    // throw when used.
    Pylon::CBaslerUniversalInstantCamera& camera()
    {
        return pylonCamera;
    }
    Pylon::CIntegerParameter& exposureParameter()
    {
        return exposure;
    }
    Pylon::CIntegerParameter& gainParameter()
    {
        return gain;
    }

    // Grab thread.
    void OnImageGrabbed(Pylon::CInstantCamera& camera, const Pylon::CGrabResultPtr& grabResult) override;

    // Called from the camera SDK's removal thread; the session hears of it on its own thread.
    void postDeviceRemoved();

signals:
    void statusChanged(QCamera::Status status);
    void imageExposed(int id);
    void imageCaptured(int id, const QImage& image);
    void imageSaved(int id, const QString& fileName);
    void readyForCaptureChanged(bool ready);
    void captureError(int id, int error, const QString& errorString);
    void captureDataAvailable(int id);

public slots:
    void presentFrame();
    void updateReadyForCapture();
    void onFrameAvailable(int id);

private:
    bool openCamera();
    bool resolvePreviewFormat();
    void deviceRemoved();
    // An image of the size to convert into that no frame still refers to.
    QImage pooledImage(const QSize& size);
    void saveCapturedImage(int id, const QImage& image, const QString& fileName);
    void writeOpenFailure(const char* description);

    Mutex presentMutex;
    Mutex captureMutex;
    Pylon::CBaslerUniversalInstantCamera pylonCamera;
    Pylon::CImageFormatConverter converter;
    Mutex grabMutex;
    Pylon::CGrabResultPtr grabResult; // guarded by grabMutex
    bool grabResultIsNew = false; // guarded by grabMutex
    Pylon::CIntegerParameter exposure;
    Pylon::CIntegerParameter gain;
    int sensorWidth = 0;
    int sensorHeight = 0;
    bool sdkReady = true; // false when the camera SDK refused the session's set-up
    QString deviceName = QStringLiteral("default");
    QList<QCameraViewfinderSettings> supportedSettings;
    QAbstractVideoSurface* surface = nullptr;
    QVideoFrame currentFrame; // guarded by presentMutex
    std::vector<QImage> imagePool; // guarded by presentMutex
    bool previewStarted = false;
    QSize previewSize = QSize(-1, -1);
    QCameraViewfinderSettings requestedSettings;
    QCameraViewfinderSettings actualSettings;
    QVideoSurfaceFormat previewSurfaceFormat;

    bool readyForCapture = false;
    int imageIdCounter = 0;
    int currentImageId = -1; // guarded by captureMutex
    QVideoFrame capturedFrame; // guarded by captureMutex
    QString captureFileName;
    QCameraImageCapture::CaptureDestinations destination = QCameraImageCapture::CaptureToFile;
    QList<QFuture<void>> saves; // the destructor waits for them

    QCamera::Status cameraStatus = QCamera::UnloadedStatus;
};
