/*
 * Reports 32-bit RGB as the only buffer format.
 */
#include "BaslerCaptureBufferFormatControl.h"

#include "BaslerCameraSession.h"

BaslerCaptureBufferFormatControl::BaslerCaptureBufferFormatControl(BaslerCameraSession* session)
    : QCameraCaptureBufferFormatControl(session)
    , session(session)
{
}

QList<QVideoFrame::PixelFormat> BaslerCaptureBufferFormatControl::supportedBufferFormats() const
{
    return { QVideoFrame::Format_RGB32 };
}

QVideoFrame::PixelFormat BaslerCaptureBufferFormatControl::bufferFormat() const
{
    // A constant, not the remembered member, because presentFrame builds stills in this format
    // whatever was requested.
    return QVideoFrame::Format_RGB32;
}

void BaslerCaptureBufferFormatControl::setBufferFormat(QVideoFrame::PixelFormat value)
{
    // Setting the same value again emits nothing.
    if (value == format)
        return;
    format = value;
    emit bufferFormatChanged(value);
}
