// Per frame: the grab thread's announcement, conversion on the GUI thread and `present` on a surface that
// keeps the last frame (as Camera2's does). Frames come one at a time; the stand-in fills its buffer
// outside the timed part. The peer copies the converted frame's bytes (width x height x 4) into a warm
// buffer.
#include "bench/common/BenchApplication.h"

#include <PylonScript.h>

#include <benchmark/benchmark.h>

#include <QAbstractVideoSurface>
#include <QCamera>
#include <QCoreApplication>
#include <QVideoFrame>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The camera stand-in's plug-in comes from the build, preferred to any other, before the application starts.
void baslerApplication()
{
    if (!QCoreApplication::instance()) {
        QCoreApplication::addLibraryPath(QStringLiteral(SOREL_PLUGIN_DIR));
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "basler");
    }
    benchApplication();
}

class CountingSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type) const override
    {
        return type == QAbstractVideoBuffer::NoHandle
            ? QList<QVideoFrame::PixelFormat> { QVideoFrame::Format_RGB32 }
            : QList<QVideoFrame::PixelFormat>();
    }
    bool present(const QVideoFrame& frame) override
    {
        last = frame;
        ++frames;
        return true;
    }
    QVideoFrame last;
    int frames = 0;
};

const char* const kSerial = "50000001";

void presentFrames(benchmark::State& state, uint32_t width, uint32_t height, Pylon::EPixelType format)
{
    baslerApplication();
    Pylon::PylonScript& script = Pylon::PylonScript::instance();
    script.reset();
    Pylon::ScriptedDevice device;
    device.serial = kSerial;
    device.width = width;
    device.height = height;
    device.format = format;
    script.addDevice(device);

    QCamera camera { QByteArray(kSerial) };
    CountingSurface surface;
    camera.setViewfinder(&surface);
    camera.start();
    if (camera.status() != QCamera::ActiveStatus) {
        state.SkipWithError("the camera did not start");
        return;
    }
    int delivered = script.delivered(kSerial);
    // Every grab buffer and pooled image touched once first: a fresh page costs far more than a frame here.
    for (int i = 0; i < 12; ++i) {
        const int target = surface.frames + 1;
        script.trigger(kSerial);
        script.waitDelivered(kSerial, ++delivered, 60000);
        while (surface.frames < target)
            QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        state.PauseTiming();
        const int target = surface.frames + 1;
        script.trigger(kSerial);
        script.waitDelivered(kSerial, ++delivered, 60000);
        state.ResumeTiming();
        while (surface.frames < target)
            QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * width * height * 4);
    camera.unload();
}

void copyFrames(benchmark::State& state, uint32_t width, uint32_t height)
{
    const std::size_t bytes = std::size_t(width) * height * 4;
    std::vector<uint8_t> source(bytes, 7);
    std::vector<uint8_t> target(bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Present_Mono8_5472x3648(benchmark::State& state)
{
    presentFrames(state, 5472, 3648, Pylon::PixelType_Mono8);
}
void BM_Memcpy_5472x3648(benchmark::State& state)
{
    copyFrames(state, 5472, 3648);
}
void BM_Present_RGB8_2592x1944(benchmark::State& state)
{
    presentFrames(state, 2592, 1944, Pylon::PixelType_RGB8packed);
}
void BM_Memcpy_2592x1944(benchmark::State& state)
{
    copyFrames(state, 2592, 1944);
}

} // namespace

BENCHMARK(BM_Present_Mono8_5472x3648)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy_5472x3648)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Present_RGB8_2592x1944)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Memcpy_2592x1944)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
