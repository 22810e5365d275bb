/*
 * Turns requests for a camera state into load, unload, startPreview and stopPreview calls on the
 * session. cameraState is the state last reached, while the status is read straight from the
 * session, whose statusChanged signal is passed on. Without a session, state requests are ignored
 * and the status is Unavailable.
 */
#include "BaslerCameraControl.h"

#include "BaslerCameraSession.h"

BaslerCameraControl::BaslerCameraControl(QObject* parent)
    : QCameraControl(parent)
    , session(qobject_cast<BaslerCameraSession*>(parent))
{
    if (session)
        connect(session, &BaslerCameraSession::statusChanged, this, &QCameraControl::statusChanged);
}

QCamera::State BaslerCameraControl::state() const
{
    return cameraState;
}

void BaslerCameraControl::setState(QCamera::State target)
{
    if (target == cameraState || !session)
        return;
    switch (target) {
    case QCamera::UnloadedState:
        if (!session->unload())
            return;
        break;
    case QCamera::LoadedState:
    case QCamera::ActiveState:
        // Unloaded to Active takes two steps, load and then startPreview. For Unloaded to Loaded,
        // stopPreview returns true at once because no preview runs.
        if (cameraState == QCamera::UnloadedState && !session->load())
            return;
        if (!(target == QCamera::ActiveState ? session->startPreview() : session->stopPreview()))
            return;
        break;
    default:
        return;
    }
    // Reached only when the session's steps succeeded; a refused change keeps the old state and
    // emits nothing.
    cameraState = target;
    emit stateChanged(target);
}

QCamera::Status BaslerCameraControl::status() const
{
    return session ? session->status() : QCamera::UnavailableStatus;
}

QCamera::CaptureModes BaslerCameraControl::captureMode() const
{
    return mode;
}

void BaslerCameraControl::setCaptureMode(QCamera::CaptureModes value)
{
    if (value == mode || !isCaptureModeSupported(value))
        return;
    mode = value;
    emit captureModeChanged(value);
}

bool BaslerCameraControl::isCaptureModeSupported(QCamera::CaptureModes value) const
{
    return value == QCamera::CaptureStillImage;
}

bool BaslerCameraControl::canChangeProperty(PropertyChangeType, QCamera::Status) const
{
    return false;
}
