#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QSize>
#include <QVideoFrame>

// The viewfinder surface of a Camera2: turns every presented frame into an upright image of its own
// (mirrored or flipped as the negotiated format says) and emits it with its frame number. The emitted
// image never refers to the platform's buffer, which is mapped only while the image is built.
class CameraVideoSurface : public QAbstractVideoSurface
{
    Q_OBJECT

public:
    explicit CameraVideoSurface(QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType handleType = QAbstractVideoBuffer::NoHandle) const override;
    bool isFormatSupported(const QVideoSurfaceFormat& format) const override;
    QVideoSurfaceFormat nearestFormat(const QVideoSurfaceFormat& format) const override;
    bool start(const QVideoSurfaceFormat& format) override;
    void stop() override;
    bool present(const QVideoFrame& videoFrame) override;

signals:
    void imageAvailable(int frameNumber, const QImage& image);

private:
    QVideoFrame frame;
    QImage::Format imageFormat = QImage::Format_Invalid;
    QSize imageSize { -1, -1 };
    int frameCounter = 0;
};
