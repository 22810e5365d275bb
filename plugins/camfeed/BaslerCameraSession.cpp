/*
 * Runs one camera from opening to delivered frames and stills. The grab thread stores the newest
 * result and signals; onFrameAvailable then converts it on the session's thread and queues
 * presentFrame, which feeds the surface and finishes a pending capture. A still is the first frame
 * converted after captureImage has set currentImageId, and its file is written on the thread pool.
 * Where mutexes nest, the order is captureMutex, presentMutex, grabMutex; keep to it, or two
 * threads can deadlock.
 */
#include "BaslerCameraSession.h"

#include "BaslerConfigurationHandler.h"
#include "CamfeedLogging.h"
#include "CaptureFileNames.h"

#include <QAbstractVideoSurface>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QtConcurrent>

#include <algorithm>

namespace {

using Lock = std::lock_guard<BaslerCameraSession::Mutex>;

void warnException(const GenICam::GenericException& e)
{
    qCWarning(lcCamfeed) << "An exception occurred." << e.GetDescription();
}

// How many converted images may be in use at once before the pool gives up on the oldest: the current
// frame, the captured frame and the one a surface still holds.
constexpr std::size_t kPooledImages = 4;

} // namespace

BaslerCameraSession::BaslerCameraSession(QObject* parent)
    : QObject(parent)
{
    // Without an initialised camera SDK these calls throw; Qt must not see that, the camera just cannot
    // be loaded.
    try {
        // Cleanup_None because the session is owned elsewhere: the camera must not delete its
        // handler.
        pylonCamera.RegisterImageEventHandler(this, Pylon::RegistrationMode_ReplaceAll, Pylon::Cleanup_None);
        // BGRA bytes in memory are what QImage's Format_RGB32 holds on a little-endian machine, so
        // the converter can write straight into the image.
        converter.OutputPixelFormat = Pylon::PixelType_BGRA8packed;
    } catch (const GenICam::GenericException& e) {
        warnException(e);
        sdkReady = false;
    }
    connect(this, &BaslerCameraSession::statusChanged, this, &BaslerCameraSession::updateReadyForCapture);
    // Emitted on the grab thread, so Qt's automatic connection queues the slot on the session's
    // own thread.
    connect(this, &BaslerCameraSession::captureDataAvailable, this, &BaslerCameraSession::onFrameAvailable);
}

BaslerCameraSession::~BaslerCameraSession()
{
    unload();
    // A JPEG still being written signals from this session.
    for (QFuture<void>& save : saves)
        save.waitForFinished();
}

void BaslerCameraSession::setDevice(const QString& serialNumber)
{
    // Only remembered; the next load looks for this serial number.
    deviceName = serialNumber;
}

QCamera::Status BaslerCameraSession::status() const
{
    return cameraStatus;
}

void BaslerCameraSession::setStatus(QCamera::Status status)
{
    if (status == cameraStatus)
        return;
    cameraStatus = status;
    emit statusChanged(status);
}

bool BaslerCameraSession::load()
{
    // Starts from a closed camera, so load can also be used to reopen or to switch to another
    // serial number. Status listeners see the unloading steps before Loading.
    unload();
    setStatus(QCamera::LoadingStatus);
    const bool opened = openCamera();
    setStatus(opened ? QCamera::LoadedStatus : QCamera::UnavailableStatus);
    return opened;
}

void BaslerCameraSession::writeOpenFailure(const char* description)
{
    // Standard error, not the Qt log: this is how the camera reports a device that would not open.
    QFile err;
    // Descriptor 2 is standard error. QFile does not close a descriptor it was handed, so later
    // output to it still works.
    if (err.open(2, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        err.write("An exception occurred.\n");
        err.write(description);
        err.write("\n");
    }
}

bool BaslerCameraSession::openCamera()
{
    if (!sdkReady)
        return false;
    // A unique_lock rather than the usual guard, because the catch block has to release the mutex
    // early.
    std::unique_lock<Mutex> lock(grabMutex);
    try {
        Pylon::CTlFactory& factory = Pylon::CTlFactory::GetInstance();
        Pylon::DeviceInfoList_t devices;
        // With false the list is filled afresh instead of being appended to.
        factory.EnumerateDevices(devices, false);
        const Pylon::CDeviceInfo* match = nullptr;
        for (const Pylon::CDeviceInfo& device : devices) {
            if (QString::fromLatin1(device.GetSerialNumber().c_str()) == deviceName) {
                match = &device;
                break;
            }
        }
        if (!match)
            return false;

        // The camera takes ownership of the device, and of the handler registered next, and
        // deletes both itself. The handler is in place before Open, so a removal right after
        // opening is reported too.
        pylonCamera.Attach(factory.CreateDevice(*match), Pylon::Cleanup_Delete);
        pylonCamera.RegisterConfiguration(
            new BaslerConfigurationHandler(this), Pylon::RegistrationMode_Append, Pylon::Cleanup_Delete);
        Pylon::INodeMap& nodes = pylonCamera.GetNodeMap();
        pylonCamera.Open();

        // Camera models offer exposure and gain either as a floating-point parameter or as a raw
        // integer one. Whichever exists is bound to one integer parameter, so the exposure control
        // needs no case for the model. If neither exists the parameter stays unbound.
        if (pylonCamera.ExposureTime.IsValid())
            pylonCamera.ExposureTime.GetAlternativeIntegerRepresentation(exposure);
        else if (pylonCamera.ExposureTimeRaw.IsValid())
            exposure.Attach(nodes.GetNode("ExposureTimeRaw"));
        if (pylonCamera.Gain.IsValid())
            pylonCamera.Gain.GetAlternativeIntegerRepresentation(gain);
        else if (pylonCamera.GainRaw.IsValid())
            gain.Attach(nodes.GetNode("GainRaw"));

        sensorWidth = int(Pylon::CIntegerParameter(nodes, "Width").GetValue());
        sensorHeight = int(Pylon::CIntegerParameter(nodes, "Height").GetValue());

        // The one setting offered is the full size read from the camera; resolvePreviewFormat
        // matches requests against it.
        QCameraViewfinderSettings setting;
        setting.setResolution(sensorWidth, sensorHeight);
        setting.setPixelFormat(QVideoFrame::Format_RGB24);
        setting.setPixelAspectRatio(1, 1);
        supportedSettings.append(setting);
        return true;
    } catch (const GenICam::GenericException& e) {
        // unload locks grabMutex itself and the mutex is not recursive, so calling it with the
        // lock held would hang.
        lock.unlock();
        writeOpenFailure(e.GetDescription());
        unload();
        return false;
    }
}

bool BaslerCameraSession::unload()
{
    stopPreview();
    setStatus(QCamera::UnloadingStatus);
    try {
        // Stopped before the grab mutex is taken: the grab thread may be waiting for it, and stopping
        // joins that thread.
        pylonCamera.StopGrabbing();
        Lock lock(grabMutex);
        // The result and the parameter bindings refer to the device, so they are let go before it
        // is destroyed. Clearing the flag makes an announcement still in the event queue return
        // without converting anything.
        grabResult.Release();
        grabResultIsNew = false;
        exposure.Release();
        gain.Release();
        pylonCamera.DestroyDevice();
        supportedSettings.clear();
        setStatus(QCamera::UnloadedStatus);
        return true;
    } catch (const GenICam::GenericException& e) {
        warnException(e);
        return false;
    }
}

bool BaslerCameraSession::startPreview()
{
    if (!pylonCamera.IsOpen())
        return false;
    // Starting twice counts as success and leaves the running grab alone.
    if (previewStarted)
        return true;
    setStatus(QCamera::StartingStatus);
    // Must come before the surface is started, since it fills in previewSurfaceFormat.
    if (!resolvePreviewFormat()) {
        qCWarning(lcCamfeed) << "Failed to configure preview format";
        if (surface && surface->isActive())
            surface->stop();
        setStatus(QCamera::LoadedStatus);
        return false;
    }
    // The surface is optional: without one, grabbing still runs and stills can be taken. It is
    // started before grabbing so that it is ready for the first frame.
    if (surface)
        surface->start(previewSurfaceFormat);
    try {
        // The Try form returns false instead of throwing where the mode cannot be written, so such
        // a camera still starts.
        pylonCamera.AcquisitionMode.TrySetValue(Basler_UniversalCameraParams::AcquisitionMode_Continuous);
        // The SDK's own thread runs the grab loop and calls OnImageGrabbed for each result, in
        // order of arrival.
        pylonCamera.StartGrabbing(Pylon::GrabStrategy_OneByOne, Pylon::GrabLoop_ProvidedByInstantCamera);
    } catch (const GenICam::GenericException& e) {
        warnException(e);
        if (surface && surface->isActive())
            surface->stop();
        setStatus(QCamera::LoadedStatus);
        return false;
    }
    setStatus(QCamera::ActiveStatus);
    previewStarted = true;
    return true;
}

bool BaslerCameraSession::stopPreview()
{
    if (!previewStarted)
        return true;
    setStatus(QCamera::StoppingStatus);
    try {
        // A failure to stop is only logged: the preview still counts as stopped and the status
        // returns to Loaded.
        pylonCamera.StopGrabbing();
    } catch (const GenICam::GenericException& e) {
        warnException(e);
    }
    previewStarted = false;
    setStatus(QCamera::LoadedStatus);
    return true;
}

bool BaslerCameraSession::resolvePreviewFormat()
{
    const QCameraViewfinderSettings& r = requestedSettings;
    QCameraViewfinderSettings result;
    for (const QCameraViewfinderSettings& candidate : supportedSettings) {
        // An unset field of the request matches any candidate. With a 1920x1080 sensor, a request
        // of -1x-1 is accepted, while 1280x720 skips the only candidate and the preview does not
        // start.
        if (r.resolution().width() >= 1 && r.resolution().height() >= 1
            && r.resolution() != candidate.resolution())
            continue;
        if (r.pixelFormat() != QVideoFrame::Format_Invalid && r.pixelFormat() != candidate.pixelFormat())
            continue;
        if (r.pixelAspectRatio().width() >= 1 && r.pixelAspectRatio().height() >= 1
            && r.pixelAspectRatio() != candidate.pixelAspectRatio())
            continue;
        result = candidate;
        // Frame rates are not compared with the candidate; the requested ones are copied into the
        // result.
        result.setMinimumFrameRate(r.minimumFrameRate());
        result.setMaximumFrameRate(r.maximumFrameRate());
        break;
    }
    if (result.isNull()) {
        qCWarning(lcCamfeed) << "Invalid viewfinder settings while resolving in Basler";
        return false;
    }
    actualSettings = result;
    previewSize = result.resolution();
    // Describes the converted frames, which are 32-bit and of sensor size, not the pixel format
    // named in the matched setting.
    previewSurfaceFormat = QVideoSurfaceFormat(
        QSize(sensorWidth, sensorHeight), QVideoFrame::Format_RGB32, QAbstractVideoBuffer::NoHandle);
    previewSurfaceFormat.setScanLineDirection(QVideoSurfaceFormat::TopToBottom);
    return true;
}

QList<QCameraViewfinderSettings> BaslerCameraSession::supportedViewfinderSettings() const
{
    return supportedSettings;
}

QCameraViewfinderSettings BaslerCameraSession::viewfinderSettings() const
{
    // While active, the settings in effect; otherwise the request, which is resolved at the next
    // startPreview.
    return cameraStatus == QCamera::ActiveStatus ? actualSettings : requestedSettings;
}

void BaslerCameraSession::setViewfinderSettings(const QCameraViewfinderSettings& settings)
{
    requestedSettings = settings;
}

void BaslerCameraSession::setSurface(QAbstractVideoSurface* videoSurface)
{
    // Not owned; it may be null, and users of the pointer check for that.
    surface = videoSurface;
}

void BaslerCameraSession::OnImageGrabbed(Pylon::CInstantCamera&, const Pylon::CGrabResultPtr& result)
{
    bool announce = false;
    try {
        Lock lock(grabMutex);
        // Replaces a result not yet converted: when the session's thread falls behind, older
        // frames are dropped and do not pile up.
        grabResult = result;
        grabResultIsNew = true;
        announce = grabResult.IsValid() && grabResult->GrabSucceeded();
    } catch (const GenICam::GenericException& e) {
        warnException(e);
    }
    // Signalled after the lock is released, as the slot takes the same mutex.
    if (announce)
        emit captureDataAvailable(0);
}

QImage BaslerCameraSession::pooledImage(const QSize& size)
{
    for (auto it = imagePool.begin(); it != imagePool.end(); ++it) {
        // Detached means that no QVideoFrame shares the pixels any more. Moving the image out and
        // erasing its entry keeps it the sole reference; the caller puts it back after converting.
        // Runs with presentMutex held.
        if (it->size() == size && it->isDetached()) {
            QImage image = std::move(*it);
            imagePool.erase(it);
            return image;
        }
    }
    return QImage(size, QImage::Format_RGB32);
}

void BaslerCameraSession::onFrameAvailable(int)
{
    QByteArray failure;
    {
        Lock present(presentMutex);
        Lock grab(grabMutex);
        // Announcements queued while the GUI thread was busy all name the one held result: only the first
        // converts it, the rest would convert it again and never let the queue drain.
        if (!grabResultIsNew)
            return;
        grabResultIsNew = false;
        try {
            // The size comes from the result itself, so the image always fits what the converter
            // writes.
            sensorWidth = int(grabResult->GetWidth());
            sensorHeight = int(grabResult->GetHeight());
            // Out of the pool while converting, so the image is detached and bits() copies nothing.
            QImage image = pooledImage(QSize(sensorWidth, sensorHeight));
            converter.Convert(image.bits(), std::size_t(image.sizeInBytes()), grabResult);
            // The frame and the pool entry share one pixel buffer. The entry becomes reusable once
            // each frame made from it is gone.
            currentFrame = QVideoFrame(image);
            imagePool.push_back(image);
            // With four entries all in use, the new image makes five and the oldest entry is
            // dropped from the pool.
            if (imagePool.size() > kPooledImages)
                imagePool.erase(imagePool.begin()); // held elsewhere; whoever holds it keeps it
        } catch (const GenICam::GenericException& e) {
            failure = e.GetDescription();
        }
    }
    if (!failure.isNull())
        qCWarning(lcCamfeed) << "An exception occurred." << failure.constData();

    Lock capture(captureMutex);
    // A request is waiting and has no frame yet. Later frames leave capturedFrame alone until
    // presentFrame has dealt with it.
    if (currentImageId != -1 && !capturedFrame.isValid()) {
        {
            Lock present(presentMutex);
            capturedFrame = currentFrame;
        }
        // Queued so that receivers run without captureMutex held. It is posted before
        // presentFrame, so imageExposed comes ahead of imageCaptured.
        if (capturedFrame.isValid())
            QMetaObject::invokeMethod(this, "imageExposed", Qt::QueuedConnection, Q_ARG(int, currentImageId));
    }
    QMetaObject::invokeMethod(this, "presentFrame", Qt::QueuedConnection);
}

void BaslerCameraSession::presentFrame()
{
    QVideoFrame frame;
    {
        Lock present(presentMutex);
        if (currentFrame.isValid() && surface) {
            // Taken out of the member so that a second queued presentFrame does not show the same
            // frame again.
            frame = currentFrame;
            currentFrame = QVideoFrame();
        }
    }
    // Presented outside the lock: a client that runs an event loop from its frame slot must not find the
    // next announcement blocked on this mutex.
    if (frame.isValid())
        surface->present(frame);
    // Drops this reference now, so the pool can reuse the image as soon as the surface lets go.
    frame = QVideoFrame();

    QImage image;
    int id = -1;
    {
        Lock capture(captureMutex);
        id = currentImageId;
        if (capturedFrame.isValid()) {
            if (capturedFrame.map(QAbstractVideoBuffer::ReadOnly)) {
                // A deep copy: the QImage built on mapped memory is not valid after unmap, and the
                // frame's buffer goes back to the pool.
                image = QImage(capturedFrame.bits(), capturedFrame.width(), capturedFrame.height(),
                    capturedFrame.bytesPerLine(), QImage::Format_RGB32)
                            .copy();
                capturedFrame.unmap();
            }
            if (destination == QCameraImageCapture::CaptureToFile && !image.isNull()) {
                const QString path = captureFileName;
                // Drops finished saves so the list does not grow with each still taken.
                saves.erase(std::remove_if(saves.begin(), saves.end(),
                                [](const QFuture<void>& f) { return f.isFinished(); }),
                    saves.end());
                // The worker gets its own copies of id, image and path, since the members are
                // reset just below. It uses this session too, which is why the destructor waits
                // for it.
                saves.append(
                    QtConcurrent::run([this, id, image, path] { saveCapturedImage(id, image, path); }));
            }
            captureFileName.clear();
            currentImageId = -1;
            capturedFrame = QVideoFrame();
        }
    }
    if (!image.isNull()) {
        // A client may delete the camera, and with it this session, when it gets the image.
        const QPointer<BaslerCameraSession> alive(this);
        emit imageCaptured(id, image);
        if (!alive)
            return;
    }
    updateReadyForCapture();
}

void BaslerCameraSession::updateReadyForCapture()
{
    // A non-empty captureFileName marks a capture in progress, so one still is taken at a time.
    const bool ready = cameraStatus == QCamera::ActiveStatus && captureFileName.isEmpty();
    if (ready == readyForCapture)
        return;
    readyForCapture = ready;
    emit readyForCaptureChanged(ready);
}

bool BaslerCameraSession::isReadyForCapture() const
{
    return readyForCapture;
}

int BaslerCameraSession::captureImage(const QString& fileName)
{
    // Ids start at 1, so none equals -1, the value of currentImageId when nothing is pending.
    const int id = ++imageIdCounter;
    if (!readyForCapture) {
        emit captureError(id, QCameraImageCapture::NotReadyError, tr("Camera not ready for capture"));
        return id;
    }
    // Generated for buffer captures as well, because the name also serves as the busy mark.
    captureFileName
        = CaptureFileNames::instance().generate(fileName, QStringLiteral("IMG_"), QStringLiteral("jpg"));
    updateReadyForCapture();
    Lock capture(captureMutex);
    // From here on, the next converted frame is taken for this request.
    currentImageId = id;
    return id;
}

QCameraImageCapture::CaptureDestinations BaslerCameraSession::captureDestination() const
{
    return destination;
}

void BaslerCameraSession::setCaptureDestination(QCameraImageCapture::CaptureDestinations value)
{
    destination = value;
}

void BaslerCameraSession::saveCapturedImage(int id, const QImage& image, const QString& fileName)
{
    // Written beside the target and renamed only when complete: a failed write leaves no partial file.
    QSaveFile file(fileName);
    // Runs on a pool thread, so the signals leave from there and automatic connections queue them
    // to receivers on other threads. Quality -1 is Qt's default.
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "JPG", -1) && file.commit()) {
        emit imageSaved(id, fileName);
        return;
    }
    file.cancelWriting();
    emit captureError(id, QCameraImageCapture::ResourceError, tr("Could not save image to file."));
}

void BaslerCameraSession::postDeviceRemoved()
{
    // With the session as context, Qt discards the call if the session is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this, [this] { deviceRemoved(); }, Qt::QueuedConnection);
}

void BaslerCameraSession::deviceRemoved()
{
    int id = -1;
    {
        Lock capture(captureMutex);
        id = currentImageId;
        // Ends the request, so a frame still queued cannot complete it after the error. A still
        // already handed to the thread pool is no longer pending and its file is still written.
        currentImageId = -1;
        capturedFrame = QVideoFrame();
    }
    const bool pending = id != -1 || !captureFileName.isEmpty();
    captureFileName.clear();
    if (pending)
        emit captureError(id, QCameraImageCapture::ResourceError, tr("Camera removed."));
    // Leaving Active also makes updateReadyForCapture withdraw readiness, so new requests are
    // refused.
    setStatus(QCamera::UnavailableStatus);
}
