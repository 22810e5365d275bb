#include "CameraVideoSurface.h"

#include "core/project/Logging.h"

#include <QVideoSurfaceFormat>

CameraVideoSurface::CameraVideoSurface(QObject* parent)
    : QAbstractVideoSurface(parent)
{
}

QList<QVideoFrame::PixelFormat> CameraVideoSurface::supportedPixelFormats(
    QAbstractVideoBuffer::HandleType handleType) const
{
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    return { QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32_Premultiplied,
        QVideoFrame::Format_RGB565, QVideoFrame::Format_RGB555 };
}

bool CameraVideoSurface::isFormatSupported(const QVideoSurfaceFormat& format) const
{
    const QImage::Format derived = QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat());
    const QSize size = format.frameSize();
    return derived != QImage::Format_Invalid && size.width() >= 1 && size.height() >= 1
        && format.handleType() == QAbstractVideoBuffer::NoHandle;
}

QVideoSurfaceFormat CameraVideoSurface::nearestFormat(const QVideoSurfaceFormat& format) const
{
    return QAbstractVideoSurface::nearestFormat(format);
}

bool CameraVideoSurface::start(const QVideoSurfaceFormat& format)
{
    frameCounter = 0;
    const QImage::Format derived = QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat());
    const QSize size = format.frameSize();
    if (derived == QImage::Format_Invalid || size.width() < 1 || size.height() < 1)
        return false;
    imageFormat = derived;
    imageSize = size;
    return QAbstractVideoSurface::start(format);
}

void CameraVideoSurface::stop()
{
    frame = QVideoFrame();
    QAbstractVideoSurface::stop();
}

bool CameraVideoSurface::present(const QVideoFrame& videoFrame)
{
    const QVideoSurfaceFormat format = surfaceFormat();
    if (videoFrame.pixelFormat() != format.pixelFormat() || videoFrame.size() != format.frameSize()) {
        setError(IncorrectFormatError);
        stop();
        return false;
    }

    frame = videoFrame;
    if (!frame.map(QAbstractVideoBuffer::ReadOnly)) {
        qCWarning(lcCamera) << "Failed to map a live frame for reading.";
        frame = QVideoFrame();
        return false;
    }

    // The platform's scan lines may be padded beyond QImage's 32-bit default; wrapping with the
    // frame's own stride keeps rows aligned, and a buffer shorter than that stride claims is refused
    // rather than read past its end.
    const int width = frame.width();
    const int height = frame.height();
    const int stride = frame.bytesPerLine();
    const int rowBytes = (width * QImage::toPixelFormat(imageFormat).bitsPerPixel() + 7) / 8;
    if (stride < rowBytes || qint64(frame.mappedBytes()) < qint64(stride) * (height - 1) + rowBytes) {
        qCWarning(lcCamera) << "Live frame buffer smaller than its size and stride:" << frame.mappedBytes()
                            << "bytes for" << width << "x" << height << "stride" << stride;
        frame.unmap();
        setError(IncorrectFormatError);
        stop();
        return false;
    }
    const QImage wrapped(frame.bits(), width, height, stride, imageFormat);

    const bool horizontal = format.isMirrored();
    const bool vertical = format.scanLineDirection() == QVideoSurfaceFormat::BottomToTop;
    const QImage image = (horizontal || vertical) ? wrapped.mirrored(horizontal, vertical) : wrapped.copy();

    emit imageAvailable(frameCounter, image);
    ++frameCounter;
    frame.unmap();
    return true;
}
