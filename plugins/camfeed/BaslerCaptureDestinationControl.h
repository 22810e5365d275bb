#pragma once

#include <QCameraCaptureDestinationControl>

class BaslerCameraSession;

// Where stills go. Control and session both start at CaptureToFile, so a client that keeps Qt's default
// gets its files.
class BaslerCaptureDestinationControl : public QCameraCaptureDestinationControl
{
    Q_OBJECT

public:
    explicit BaslerCaptureDestinationControl(BaslerCameraSession* session);

    bool isCaptureDestinationSupported(QCameraImageCapture::CaptureDestinations destination) const override;
    QCameraImageCapture::CaptureDestinations captureDestination() const override;
    void setCaptureDestination(QCameraImageCapture::CaptureDestinations destination) override;

private:
    BaslerCameraSession* session;
    QCameraImageCapture::CaptureDestinations destination = QCameraImageCapture::CaptureToFile;
};
