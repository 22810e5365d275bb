#pragma once

#include <QCameraCaptureBufferFormatControl>

class BaslerCameraSession;

// Stills are always 32-bit RGB; a requested format is remembered and changes nothing.
class BaslerCaptureBufferFormatControl : public QCameraCaptureBufferFormatControl
{
    Q_OBJECT

public:
    explicit BaslerCaptureBufferFormatControl(BaslerCameraSession* session);

    QList<QVideoFrame::PixelFormat> supportedBufferFormats() const override;
    QVideoFrame::PixelFormat bufferFormat() const override;
    void setBufferFormat(QVideoFrame::PixelFormat format) override;

private:
    BaslerCameraSession* session;
    QVideoFrame::PixelFormat format = QVideoFrame::Format_RGB32;
};
