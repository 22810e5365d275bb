/*
 * Passes still capture straight to the camera session and relays the session's signals as its own.
 * The session is also the parent object, so it outlives this control and the pointer needs no null
 * check.
 */
#include "BaslerImageCaptureControl.h"

#include "BaslerCameraSession.h"
#include "CamfeedLogging.h"

BaslerImageCaptureControl::BaslerImageCaptureControl(BaslerCameraSession* session)
    : QCameraImageCaptureControl(session)
    , session(session)
{
    // Signal-to-signal connections: progress and errors reach the client under the id the session
    // gave them, with no state kept here.
    connect(session, &BaslerCameraSession::imageExposed, this, &QCameraImageCaptureControl::imageExposed);
    connect(session, &BaslerCameraSession::imageCaptured, this, &QCameraImageCaptureControl::imageCaptured);
    connect(session, &BaslerCameraSession::imageSaved, this, &QCameraImageCaptureControl::imageSaved);
    connect(session, &BaslerCameraSession::readyForCaptureChanged, this,
        &QCameraImageCaptureControl::readyForCaptureChanged);
    connect(session, &BaslerCameraSession::captureError, this, &QCameraImageCaptureControl::error);
}

bool BaslerImageCaptureControl::isReadyForCapture() const
{
    return session->isReadyForCapture();
}

QCameraImageCapture::DriveMode BaslerImageCaptureControl::driveMode() const
{
    return QCameraImageCapture::SingleImageCapture;
}

void BaslerImageCaptureControl::setDriveMode(QCameraImageCapture::DriveMode mode)
{
    // An unsupported mode is logged and dropped; driveMode() goes on reporting single capture.
    if (mode != QCameraImageCapture::SingleImageCapture)
        qCWarning(lcCamfeed) << "Drive mode not supported.";
}

int BaslerImageCaptureControl::capture(const QString& fileName)
{
    return session->captureImage(fileName);
}

// A capture already started runs on, and its signals still arrive.
void BaslerImageCaptureControl::cancelCapture() { }
