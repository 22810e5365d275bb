#pragma once

#include <QMediaService>

class BaslerCameraControl;
class BaslerCameraSession;
class BaslerCaptureBufferFormatControl;
class BaslerCaptureDestinationControl;
class BaslerExposureControl;
class BaslerImageCaptureControl;
class BaslerImageProcessingControl;
class BaslerVideoDeviceControl;
class BaslerVideoRendererControl;
class BaslerViewfinderSettingsControl;

// One opened camera: the session and every control, built at construction except the video renderer,
// which exists only while a client holds it (one at a time). Owned by Qt Multimedia until the plug-in's
// release.
class BaslerCameraService : public QMediaService
{
    Q_OBJECT

public:
    BaslerCameraService();
    ~BaslerCameraService() override;

    QMediaControl* requestControl(const char* name) override;
    void releaseControl(QMediaControl* control) override;

private:
    BaslerCameraControl* cameraControl;
    BaslerCameraSession* session;
    BaslerVideoDeviceControl* deviceControl;
    BaslerVideoRendererControl* rendererControl = nullptr;
    BaslerImageCaptureControl* imageCaptureControl;
    BaslerViewfinderSettingsControl* viewfinderSettingsControl;
    BaslerImageProcessingControl* imageProcessingControl;
    BaslerExposureControl* exposureControl;
    BaslerCaptureBufferFormatControl* bufferFormatControl;
    BaslerCaptureDestinationControl* destinationControl;
};
