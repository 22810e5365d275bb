/*
 * Times two steps of the camera path against the bare operation beneath them: presenting a video
 * frame against one deep image copy, and fetching a snapshot as a grey matrix against OpenCV's
 * colour conversion. The pictures come from one repeatable noise generator, so both sides of a
 * pair work on equal bytes. No camera device is needed, as frames and snapshot are put in by hand.
 */
#include "bench/common/BenchApplication.h"
#include "core/camera/Camera2.h"
#include "core/camera/CameraVideoSurface.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <QVideoSurfaceFormat>

#include <cstring>

namespace {

QImage noiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits, and the fixed start value makes the picture
            // the same on each call. The shift keeps the upper 24 bits as colour, and alpha is
            // forced to 255.
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

// One 1920 x 1080 frame presented again and again; arg 0 plain, 1 mirrored, 2 bottom-to-top.
void BM_PresentFrame(benchmark::State& state)
{
    const QImage source = noiseImage(1920, 1080);
    QVideoFrame frame(source.sizeInBytes(), source.size(), source.bytesPerLine(), QVideoFrame::Format_RGB32);
    // The frame's memory can be written only while it is mapped. Unmapping afterwards leaves the
    // frame free to be mapped again for reading.
    frame.map(QAbstractVideoBuffer::WriteOnly);
    std::memcpy(frame.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
    frame.unmap();
    QVideoSurfaceFormat format(source.size(), QVideoFrame::Format_RGB32);
    format.setMirrored(state.range(0) == 1);
    if (state.range(0) == 2)
        format.setScanLineDirection(QVideoSurfaceFormat::BottomToTop);
    CameraVideoSurface surface;
    surface.start(format);
    qint64 sink = 0;
    // Reading a byte of the delivered image gives the signal a receiver that uses its result.
    QObject::connect(&surface, &CameraVideoSurface::imageAvailable,
        [&sink](int, const QImage& image) { sink += image.constBits()[0]; });
    for (auto _ : state)
        benchmark::DoNotOptimize(surface.present(frame));
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PresentFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The peer: one deep copy of a frame-sized image.
void BM_QImageDeepCopy(benchmark::State& state)
{
    const QImage source = noiseImage(1920, 1080);
    for (auto _ : state) {
        // copy() duplicates the pixels, whereas a plain assignment would just share them.
        QImage copy = source.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_QImageDeepCopy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SnapAsGreyMatrix(benchmark::State& state)
{
    benchApplication();
    Camera2 camera(QStringLiteral("bench-no-device"));
    // Sets the picture directly, about 20 million pixels, in place of a capture.
    camera.capturedImage = noiseImage(5472, 3648);
    for (auto _ : state) {
        cv::Mat grey = camera.getImageSnapAsCvMat();
        benchmark::DoNotOptimize(grey.data);
    }
}
BENCHMARK(BM_SnapAsGreyMatrix)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The peer: OpenCV's conversion of the same bytes alone.
void BM_CvtColorBgraToGrey(benchmark::State& state)
{
    const QImage source = noiseImage(5472, 3648);
    // Wraps the image without copying. The cast satisfies the constructor, and cvtColor only reads
    // from it. On a little-endian machine the 32-bit pixels lie in memory as blue, green, red,
    // alpha, hence the BGRA code.
    const cv::Mat bgra(source.height(), source.width(), CV_8UC4, const_cast<uchar*>(source.constBits()),
        std::size_t(source.bytesPerLine()));
    for (auto _ : state) {
        cv::Mat grey;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        benchmark::DoNotOptimize(grey.data);
    }
}
BENCHMARK(BM_CvtColorBgraToGrey)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
