/*
 * Builds one session with the controls that work on it and hands the controls out by Qt interface
 * id. The controls share that session, so a change made through one is seen by the others.
 * Requests return the same instance each time, except for the video renderer, which is created on
 * request and destroyed on release.
 */
#include "BaslerCameraService.h"

#include "BaslerCameraControl.h"
#include "BaslerCameraSession.h"
#include "BaslerCaptureBufferFormatControl.h"
#include "BaslerCaptureDestinationControl.h"
#include "BaslerExposureControl.h"
#include "BaslerImageCaptureControl.h"
#include "BaslerImageProcessingControl.h"
#include "BaslerVideoDeviceControl.h"
#include "BaslerVideoRendererControl.h"
#include "BaslerViewfinderSettingsControl.h"

#include <cstring>

BaslerCameraService::BaslerCameraService()
    : QMediaService(nullptr)
{
    // The session comes first because the controls below take its pointer in their constructors.
    session = new BaslerCameraSession(this);
    cameraControl = new BaslerCameraControl(session);
    deviceControl = new BaslerVideoDeviceControl(session);
    imageCaptureControl = new BaslerImageCaptureControl(session);
    viewfinderSettingsControl = new BaslerViewfinderSettingsControl(session);
    imageProcessingControl = new BaslerImageProcessingControl(session);
    bufferFormatControl = new BaslerCaptureBufferFormatControl(session);
    destinationControl = new BaslerCaptureDestinationControl(session);
    exposureControl = new BaslerExposureControl(session);
}

BaslerCameraService::~BaslerCameraService()
{
    // Controls go before the session. Those that are its QObject children leave its child list
    // when deleted; with the session deleted first, it would delete them itself and these calls
    // would delete them again.
    delete cameraControl;
    delete viewfinderSettingsControl;
    delete imageProcessingControl;
    delete deviceControl;
    delete rendererControl;
    delete imageCaptureControl;
    delete bufferFormatControl;
    delete destinationControl;
    delete exposureControl;
    delete session;
}

QMediaControl* BaslerCameraService::requestControl(const char* name)
{
    // Compares the text, not the pointers: the caller's id string may live at another address than
    // the macro's literal.
    auto is = [name](const char* id) { return std::strcmp(name, id) == 0; };
    if (is(QCameraControl_iid))
        return cameraControl;
    if (is(QCameraImageCaptureControl_iid))
        return imageCaptureControl;
    if (is(QVideoRendererControl_iid)) {
        // A second request gets null until releaseControl has destroyed the first renderer.
        if (rendererControl)
            return nullptr;
        rendererControl = new BaslerVideoRendererControl(session, this);
        return rendererControl;
    }
    if (is(QVideoDeviceSelectorControl_iid))
        return deviceControl;
    if (is(QCameraViewfinderSettingsControl2_iid))
        return viewfinderSettingsControl;
    if (is(QCameraCaptureBufferFormatControl_iid))
        return bufferFormatControl;
    if (is(QCameraCaptureDestinationControl_iid))
        return destinationControl;
    if (is(QCameraExposureControl_iid))
        return exposureControl;
    if (is(QCameraImageProcessingControl_iid))
        return imageProcessingControl;
    return nullptr;
}

void BaslerCameraService::releaseControl(QMediaControl* control)
{
    // Other controls stay alive until the destructor, so releasing one of them does nothing here.
    if (control && control == rendererControl) {
        delete rendererControl;
        rendererControl = nullptr;
    }
}
