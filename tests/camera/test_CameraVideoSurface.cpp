/*
 * Feeds hand-made video frames to the camera's video surface and checks the images it emits. A
 * test starts the surface with a format, presents frames and receives each image with its running
 * number through imageAvailable. The format says how the rows are to be read, while the frame
 * carries the bytes and their stride. Bad formats are refused at start, and frames that do not fit
 * are refused at present.
 */
#include "core/camera/CameraVideoSurface.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QVideoSurfaceFormat>

#include <cstring>

namespace {

// A picture whose every pixel differs, so any shear, flip or offset shows.
QImage patterned(int width, int height)
{
    // The largest width used is 37, where x * 7 reaches 252 and does not wrap, so red alone tells
    // the columns apart.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    return image;
}

// A frame holding the picture with `padding` extra bytes per scan line, filled with a marker.
QVideoFrame frameOf(const QImage& image, int padding)
{
    // At width 37 a row takes 37 * 4 = 148 bytes; with 12 bytes of padding the stride is 160.
    const int stride = image.bytesPerLine() + padding;
    QVideoFrame frame(stride * image.height(), image.size(), stride, QVideoFrame::Format_RGB32);
    frame.map(QAbstractVideoBuffer::WriteOnly);
    // The marker stays in the padding, so a reader that ignores the stride picks up wrong pixels.
    std::memset(frame.bits(), 0xa5, std::size_t(frame.mappedBytes()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits() + y * stride, image.constScanLine(y), std::size_t(image.bytesPerLine()));
    // The frame must be unmapped again before the surface maps it for reading.
    frame.unmap();
    return frame;
}

QVideoSurfaceFormat surfaceFormat(QSize size, bool mirrored, bool bottomToTop)
{
    QVideoSurfaceFormat format(size, QVideoFrame::Format_RGB32);
    format.setMirrored(mirrored);
    format.setScanLineDirection(
        bottomToTop ? QVideoSurfaceFormat::BottomToTop : QVideoSurfaceFormat::TopToBottom);
    return format;
}

// The two flags describe the surface format only. frameOf writes the rows from top to bottom in
// each case, so a flag makes the surface flip the picture.
struct PresentCase
{
    const char* name;
    bool mirrored;
    bool bottomToTop;
    int padding;
};

} // namespace

TEST(CameraVideoSurface, OffersTheFiveRgbFormatsOnlyWithoutHandle)
{
    CameraVideoSurface surface;
    EXPECT_EQ(surface.supportedPixelFormats(QAbstractVideoBuffer::NoHandle),
        (QList<QVideoFrame::PixelFormat> { QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB32,
            QVideoFrame::Format_ARGB32_Premultiplied, QVideoFrame::Format_RGB565,
            QVideoFrame::Format_RGB555 }));
    EXPECT_TRUE(surface.supportedPixelFormats(QAbstractVideoBuffer::GLTextureHandle).isEmpty());
    // A size without width and a pixel format outside the list are both refused, and neither may
    // leave the surface active.
    EXPECT_FALSE(surface.start(QVideoSurfaceFormat(QSize(0, 10), QVideoFrame::Format_RGB32)));
    EXPECT_FALSE(surface.start(QVideoSurfaceFormat(QSize(10, 10), QVideoFrame::Format_YUV420P)));
    EXPECT_FALSE(surface.isActive());
}

TEST(CameraVideoSurface, PresentedFramesComeOutUprightWhateverTheirLayout)
{
    const PresentCase cases[] = {
        { "plain", false, false, 0 },
        { "mirrored", true, false, 0 },
        { "bottom-to-top", false, true, 0 },
        { "both", true, true, 0 },
        { "padded stride", false, false, 12 },
        { "padded and flipped", false, true, 20 },
    };
    const QImage source = patterned(37, 23); // odd width: no stride falls on a natural boundary
    for (const PresentCase& c : cases) {
        SCOPED_TRACE(c.name);
        CameraVideoSurface surface;
        ASSERT_TRUE(surface.start(surfaceFormat(source.size(), c.mirrored, c.bottomToTop)));
        QSignalSpy spy(&surface, &CameraVideoSurface::imageAvailable);
        ASSERT_TRUE(surface.present(frameOf(source, c.padding)));
        // The same picture goes in twice to show that the numbering starts at 0 and goes up by one
        // per frame.
        ASSERT_TRUE(surface.present(frameOf(source, c.padding)));
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
        EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
        const QImage image = spy.at(0).at(1).value<QImage>();
        // The first argument flips left to right and the second top to bottom, matching the order
        // of the flags.
        const QImage expected = source.mirrored(c.mirrored, c.bottomToTop);
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), expected);
    }
}

TEST(CameraVideoSurface, EmittedImageOutlivesTheFrameBuffer)
{
    const QImage source = patterned(16, 8);
    CameraVideoSurface surface;
    ASSERT_TRUE(surface.start(surfaceFormat(source.size(), false, false)));
    QImage kept;
    // Assigning a QImage shares its pixels. If the emitted image merely wrapped the frame's
    // memory, the kept one would too, and the comparison at the end would read a buffer that is
    // gone.
    QObject::connect(
        &surface, &CameraVideoSurface::imageAvailable, [&kept](int, const QImage& i) { kept = i; });
    {
        QVideoFrame frame = frameOf(source, 0);
        ASSERT_TRUE(surface.present(frame));
    }
    surface.stop();
    EXPECT_EQ(kept, source);
}

TEST(CameraVideoSurface, WrongSizeOrFormatStopsTheSurface)
{
    const QImage source = patterned(32, 24);
    CameraVideoSurface surface;
    ASSERT_TRUE(surface.start(surfaceFormat(QSize(32, 18), false, false)));
    QSignalSpy spy(&surface, &CameraVideoSurface::imageAvailable);
    // The width agrees and only the height differs, 24 rows against the announced 18.
    EXPECT_FALSE(surface.present(frameOf(source, 0)));
    EXPECT_EQ(surface.error(), QAbstractVideoSurface::IncorrectFormatError);
    EXPECT_FALSE(surface.isActive());
    EXPECT_EQ(spy.count(), 0);
}

TEST(CameraVideoSurface, BufferShorterThanItsStrideIsRefused)
{
    CameraVideoSurface surface;
    ASSERT_TRUE(surface.start(surfaceFormat(QSize(32, 24), false, false)));
    // The frame claims a 256-byte stride over a buffer that holds only 128-byte rows.
    QVideoFrame frame(128 * 24, QSize(32, 24), 256, QVideoFrame::Format_RGB32);
    QSignalSpy spy(&surface, &CameraVideoSurface::imageAvailable);
    EXPECT_FALSE(surface.present(frame));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(surface.error(), QAbstractVideoSurface::IncorrectFormatError);
}

TEST(CameraVideoSurface, SixteenBitFramesMirrorToo)
{
    const QImage source = patterned(19, 11).convertToFormat(QImage::Format_RGB16);
    // 19 pixels of two bytes make 38, which QImage rounds up to 40; the extra 6 give a stride of
    // 46.
    const int stride = source.bytesPerLine() + 6;
    QVideoFrame frame(stride * source.height(), source.size(), stride, QVideoFrame::Format_RGB565);
    frame.map(QAbstractVideoBuffer::WriteOnly);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(frame.bits() + y * stride, source.constScanLine(y), std::size_t(source.bytesPerLine()));
    frame.unmap();
    QVideoSurfaceFormat format(source.size(), QVideoFrame::Format_RGB565);
    format.setMirrored(true);
    CameraVideoSurface surface;
    ASSERT_TRUE(surface.start(format));
    QImage image;
    QObject::connect(
        &surface, &CameraVideoSurface::imageAvailable, [&image](int, const QImage& i) { image = i; });
    ASSERT_TRUE(surface.present(frame));
    // Compared without conversion, so the image has to keep its 16-bit format as well.
    EXPECT_EQ(image, source.mirrored(true, false));
}
