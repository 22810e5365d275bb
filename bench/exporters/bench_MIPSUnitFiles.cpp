#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "exporters/warpunits/MIPSUnitFiles.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QThreadPool>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1200;

// A blend image with a horizontal ramp and a black-level image with a vertical one, 24-bit RGB.
struct Images
{
    Images()
        : blend(kWidth, kHeight, QImage::Format_RGB888)
        , black(kWidth, kHeight, QImage::Format_RGB888)
    {
        for (int y = 0; y < kHeight; ++y) {
            uchar* b = blend.scanLine(y);
            uchar* k = black.scanLine(y);
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    b[3 * x + c] = uchar((x * 255) / (kWidth - 1));
                    k[3 * x + c] = uchar((y * 40) / (kHeight - 1));
                }
        }
    }
    QImage blend;
    QImage black;
};

const Images& images()
{
    static const Images instance;
    return instance;
}

// The gains of the 256 channel values as the peers' lookup table.
cv::Mat gainTable()
{
    cv::Mat lut(1, 256, CV_16UC1);
    for (int c = 0; c < 256; ++c)
        lut.at<quint16>(0, c) = quint16(quint32(float(std::pow(c / 255.0, 2.2)) * 32768.0f) & 0xFFFF);
    return lut;
}

// The thread count of the benchmark's argument for the global pool, restored afterwards.
class PoolThreads
{
public:
    explicit PoolThreads(int threads)
        : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, threads));
    }
    ~PoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }

private:
    int saved;
};

void BM_WriteCctFile(benchmark::State& state)
{
    benchApplication();
    const PoolThreads pool(int(state.range(0)));
    const Images& in = images();
    const QString path = QDir(benchFolder().path()).filePath("shading.cct");
    // The "finished" line goes to standard output on every call; keep it out of the report.
    std::fflush(stdout);
    const int console = ::dup(STDOUT_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY);
    ::dup2(sink, STDOUT_FILENO);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeCctFile(path, kWidth, kHeight, &in.blend, &in.black));
    std::fflush(stdout);
    ::dup2(console, STDOUT_FILENO);
    ::close(sink);
    ::close(console);
}

// The peer: a 256-entry table applied by cv::LUT to 16 bits, then 9 bytes per pixel written.
void BM_LutAndFwritePeer(benchmark::State& state)
{
    benchApplication();
    const Images& in = images();
    const cv::Mat lut = gainTable();
    const cv::Mat blend(
        kHeight, kWidth, CV_8UC3, const_cast<uchar*>(in.blend.constBits()), size_t(in.blend.bytesPerLine()));
    const QByteArray path = QDir(benchFolder().path()).filePath("peer.bin").toLocal8Bit();
    std::vector<char> buffer(size_t(9) * kWidth * kHeight);
    for (auto _ : state) {
        cv::Mat gains;
        cv::LUT(blend, lut, gains);
        std::FILE* file = std::fopen(path.constData(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), file);
        std::fclose(file);
        benchmark::DoNotOptimize(gains.data);
    }
}

// The same peer made as durable as the exporter's files: written beside the target, flushed to disk
// and renamed over it, as every file of the exporters is.
void BM_LutAndSyncedWritePeer(benchmark::State& state)
{
    benchApplication();
    const Images& in = images();
    const cv::Mat lut = gainTable();
    const cv::Mat blend(
        kHeight, kWidth, CV_8UC3, const_cast<uchar*>(in.blend.constBits()), size_t(in.blend.bytesPerLine()));
    const QByteArray path = QDir(benchFolder().path()).filePath("peer.bin").toLocal8Bit();
    const QByteArray temporary = path + ".part";
    std::vector<char> buffer(size_t(9) * kWidth * kHeight);
    for (auto _ : state) {
        cv::Mat gains;
        cv::LUT(blend, lut, gains);
        std::FILE* file = std::fopen(temporary.constData(), "wb");
        std::fwrite(buffer.data(), 1, buffer.size(), file);
        std::fflush(file);
        ::fsync(::fileno(file));
        std::fclose(file);
        std::rename(temporary.constData(), path.constData());
        benchmark::DoNotOptimize(gains.data);
    }
}

} // namespace

BENCHMARK(BM_LutAndSyncedWritePeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_WriteCctFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_LutAndFwritePeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
