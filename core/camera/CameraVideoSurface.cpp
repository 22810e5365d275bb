/*
 * Takes video frames from a Qt multimedia source, checks them against the negotiated format and
 * passes each on as a numbered QImage. start() fixes the format and size and restarts the
 * numbering; present() then maps a frame, wraps its memory, builds the copied or mirrored image
 * and emits it before unmapping. A frame of the wrong format or with too small a buffer sets an
 * error and stops the surface, while a frame that cannot be mapped is only dropped.
 */
#include "CameraVideoSurface.h"

#include "core/project/Logging.h"

#include <QVideoSurfaceFormat>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Reverses one row of 32-bit pixels, four at a time where the processor allows it.
void reverseRow32(const quint32* from, int width, quint32* to)
{
    // Counts the target pixels written and is shared by both loops: at width 10 the vector loop
    // covers 0 to 7 and the scalar loop 8 and 9.
    int x = 0;
#ifdef __SSE2__
    // Streaming stores skip reading the target into the cache, as a large memcpy does.
    const bool aligned = (reinterpret_cast<quintptr>(to) & 15) == 0;
    for (; x + 4 <= width; x += 4) {
        // Blocks are read from the far end of the row: at width 10 and x = 0, source pixels 6 to 9
        // are loaded and stored as 9, 8, 7, 6.
        const __m128i block = _mm_shuffle_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + width - 4 - x)), _MM_SHUFFLE(0, 1, 2, 3));
        // A streaming store faults on an address that is not 16-byte aligned. Each step advances 4
        // pixels of 4 bytes, so the alignment of the row start holds for all its blocks.
        if (aligned)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + x), block);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), block);
    }
    // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
    // that hands the image to another thread.
    _mm_sfence();
#endif
    for (; x < width; ++x)
        to[x] = from[width - 1 - x];
}

template <typename Pixel> void reverseRows(const QImage& source, QImage& target, bool vertical)
{
    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        // Reading rows from the bottom does the vertical flip in the same pass: with 480 rows,
        // target row 0 comes from source row 479.
        const auto* from
            = reinterpret_cast<const Pixel*>(source.constScanLine(vertical ? height - 1 - y : y));
        auto* to = reinterpret_cast<Pixel*>(target.scanLine(y));
        if constexpr (sizeof(Pixel) == 4)
            reverseRow32(from, width, to);
        else
            std::reverse_copy(from, from + width, to);
    }
}

// QImage's horizontal mirror goes pixel by pixel; whole-row reversal of the fixed-size pixels the
// surface accepts keeps a mirrored frame close to the cost of a plain copy.
QImage mirroredCopy(const QImage& source, bool horizontal, bool vertical)
{
    // Without a horizontal mirror no pixel order changes inside a row, and depths other than 16
    // and 32 have no matching pixel type below, so QImage handles both cases.
    if (!horizontal || (source.depth() != 32 && source.depth() != 16))
        return source.mirrored(horizontal, vertical);
    QImage target(source.size(), source.format());
    if (source.depth() == 32)
        reverseRows<quint32>(source, target, vertical);
    else
        reverseRows<quint16>(source, target, vertical);
    return target;
}

} // namespace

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
    // Reset ahead of the checks, so the numbering restarts even when the format is refused.
    frameCounter = 0;
    const QImage::Format derived = QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat());
    const QSize size = format.frameSize();
    if (derived == QImage::Format_Invalid || size.width() < 1 || size.height() < 1)
        return false;
    imageFormat = derived;
    imageSize = size;
    // The base class stores the format that present() later reads back through surfaceFormat().
    return QAbstractVideoSurface::start(format);
}

void CameraVideoSurface::stop()
{
    // Dropping the reference lets the platform have its buffer back.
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
    // Bits are rounded up to whole bytes: 641 pixels of 16 bits need 1282 bytes.
    const int rowBytes = (width * QImage::toPixelFormat(imageFormat).bitsPerPixel() + 7) / 8;
    // The last row needs only its pixels, not its padding: 480 such rows at stride 1284 need 1284
    // × 479 + 1282 = 616318 bytes. The product is formed in 64 bits so that large frames cannot
    // overflow an int.
    if (stride < rowBytes || qint64(frame.mappedBytes()) < qint64(stride) * (height - 1) + rowBytes) {
        qCWarning(lcCamera) << "Live frame buffer smaller than its size and stride:" << frame.mappedBytes()
                            << "bytes for" << width << "x" << height << "stride" << stride;
        // Must precede stop(), which replaces the member frame and with it the handle to the
        // mapping.
        frame.unmap();
        setError(IncorrectFormatError);
        stop();
        return false;
    }
    // Only a view of the mapped memory, valid until unmap().
    const QImage wrapped(frame.bits(), width, height, stride, imageFormat);

    const bool horizontal = format.isMirrored();
    const bool vertical = format.scanLineDirection() == QVideoSurfaceFormat::BottomToTop;
    const QImage image
        = (horizontal || vertical) ? mirroredCopy(wrapped, horizontal, vertical) : wrapped.copy();

    emit imageAvailable(frameCounter, image);
    // Advances only after an emitted frame, so dropped frames leave no gap in the numbers.
    ++frameCounter;
    frame.unmap();
    return true;
}
