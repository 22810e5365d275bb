/*
 * Passes the client's choice of destination to the session, which reads it when a still is
 * finished.
 */
#include "BaslerCaptureDestinationControl.h"

#include "BaslerCameraSession.h"

BaslerCaptureDestinationControl::BaslerCaptureDestinationControl(BaslerCameraSession* session)
    : QCameraCaptureDestinationControl(session)
    , session(session)
{
}

bool BaslerCaptureDestinationControl::isCaptureDestinationSupported(
    QCameraImageCapture::CaptureDestinations) const
{
    return true;
}

QCameraImageCapture::CaptureDestinations BaslerCaptureDestinationControl::captureDestination() const
{
    return session->captureDestination();
}

void BaslerCaptureDestinationControl::setCaptureDestination(QCameraImageCapture::CaptureDestinations value)
{
    // Compared with the control's own copy, while the getter asks the session; both must therefore
    // start equal and change together here.
    if (value == destination)
        return;
    destination = value;
    session->setCaptureDestination(value);
    emit captureDestinationChanged(destination);
}
