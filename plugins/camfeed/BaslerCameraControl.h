/*
 * Declares a Qt camera control that holds no camera itself: it keeps the state last reached and
 * the capture mode, and leaves opening and grabbing to the session.
 */
#pragma once

#include <QCameraControl>

class BaslerCameraSession;

// Moves the camera between unloaded, loaded and active through the session and reports its status.
class BaslerCameraControl : public QCameraControl
{
    Q_OBJECT

public:
    explicit BaslerCameraControl(QObject* parent);

    QCamera::State state() const override;
    void setState(QCamera::State state) override;
    QCamera::Status status() const override;
    QCamera::CaptureModes captureMode() const override;
    void setCaptureMode(QCamera::CaptureModes mode) override;
    bool isCaptureModeSupported(QCamera::CaptureModes mode) const override;
    bool canChangeProperty(PropertyChangeType changeType, QCamera::Status status) const override;

private:
    // Null when the constructor's parent is not a session; the methods that use it check first.
    BaslerCameraSession* session;
    QCamera::State cameraState = QCamera::UnloadedState;
    QCamera::CaptureModes mode = QCamera::CaptureStillImage;
};
