#pragma once

#include <QCameraImageCaptureControl>

class BaslerCameraSession;

// Still capture through the session; the session's capture signals are this control's.
class BaslerImageCaptureControl : public QCameraImageCaptureControl
{
    Q_OBJECT

public:
    explicit BaslerImageCaptureControl(BaslerCameraSession* session);

    bool isReadyForCapture() const override;
    QCameraImageCapture::DriveMode driveMode() const override;
    void setDriveMode(QCameraImageCapture::DriveMode mode) override;
    int capture(const QString& fileName) override;
    void cancelCapture() override;

private:
    BaslerCameraSession* session;
};
