/*
 * Times sendImage on a single and on a four-window projector, and PNG encoding by OpenCV as the
 * yardstick. All three take their picture from makePicture, chosen by the benchmark argument, and
 * build it before the timed loop. The argument also sets the label, so results can be told apart
 * by content.
 */
#include "bench/common/BenchApplication.h"
#include "bench/output/LoopbackDrain.h"
#include "core/output/OscMultiProjector.h"
#include "core/output/OscSingleProjector.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>

#include <random>
#include <vector>

// sendImage of a full-HD picture to one and to four loopback render clients, against OpenCV's PNG
// encoding of the same picture at zlib's default level. One thread throughout: the PNG writers and
// the transfer are single-threaded.

namespace {

// These values travel as benchmark arguments and come back through state.range(0).
enum Picture { Grid = 0, Noise = 1 };

QImage makePicture(int kind)
{
    QImage picture(1920, 1080, QImage::Format_RGB888);
    // The fixed seed gives every benchmark and every run the same noise.
    std::mt19937 random(7);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            // White lines one pixel wide every 60 pixels: 32 vertical and 18 horizontal, starting
            // at row and column 0.
            const bool line = x % 60 == 0 || y % 60 == 0;
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = kind == Noise ? static_cast<uchar>(random()) : (line ? 255 : 0);
        }
    }
    return picture;
}

const char* pictureName(int kind)
{
    return kind == Noise ? "noise" : "grid";
}

void BM_SendImage_Single(benchmark::State& state)
{
    benchApplication();
    LoopbackDrain drain;
    const QImage picture = makePicture(static_cast<int>(state.range(0)));
    OscSingleProjector output("127.0.0.1", drain.udpPort, 1, 1920, 1080, false, drain.udpPort, drain.tcpPort);
    output.connect();
    for (auto _ : state)
        output.sendImage(picture);
    state.SetLabel(pictureName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SendImage_Single)->Arg(Grid)->Arg(Noise)->Apply(medianOfFive);

void BM_SendImage_FourOutputs(benchmark::State& state)
{
    benchApplication();
    LoopbackDrain drain;
    const QImage picture = makePicture(static_cast<int>(state.range(0)));
    OscMultiProjector output(fourWindows(drain), "127.0.0.1", drain.udpPort, 0, 1920, 1080, false);
    output.connect();
    for (auto _ : state)
        output.sendImage(picture);
    state.SetLabel(pictureName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SendImage_FourOutputs)->Arg(Grid)->Arg(Noise)->Apply(medianOfFive);

void BM_Peer_OpenCvPngEncode(benchmark::State& state)
{
    const QImage picture = makePicture(static_cast<int>(state.range(0)));
    // Wraps the QImage's pixels without copying, so picture must outlive rgb; the const_cast holds
    // because cvtColor only reads them. The row stride is passed since QImage may pad its rows.
    cv::Mat rgb(picture.height(), picture.width(), CV_8UC3, const_cast<uchar*>(picture.constBits()),
        static_cast<size_t>(picture.bytesPerLine()));
    cv::Mat bgr;
    // imencode expects BGR order; converting here keeps the swap out of the measured time.
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> png;
    const std::vector<int> parameters = { cv::IMWRITE_PNG_COMPRESSION, 6 };
    for (auto _ : state) {
        cv::imencode(".png", bgr, png, parameters);
        benchmark::DoNotOptimize(png.data());
    }
    state.SetLabel(pictureName(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Peer_OpenCvPngEncode)->Arg(Grid)->Arg(Noise)->Apply(medianOfFive);

} // namespace
