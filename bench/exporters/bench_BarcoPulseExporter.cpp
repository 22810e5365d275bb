#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "core/blending/DitherNoise.h"
#include "exporters/warpunits/BarcoPulseExporter.h"
#include "exporters/warpunits/WarpUnitFile.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <opencv2/imgcodecs.hpp>

namespace {

// A 1920 x 1200 blend mask: full light with a ramp over the left fifth, as an overlap gives it.
cv::Mat rampMask()
{
    cv::Mat mask(1200, 1920, CV_32FC1, cv::Scalar(1.0f));
    const int ramp = 1920 / 5;
    for (int y = 0; y < mask.rows; ++y)
        for (int x = 0; x < ramp; ++x)
            mask.at<float>(y, x) = float(x) / float(ramp);
    return mask;
}

// The exporter's alpha image: dithered to 16 bits, centred in the device raster, written as PNG.
void BM_PulseAlpha(benchmark::State& state)
{
    benchApplication();
    const cv::Mat mask = rampMask();
    const QString path = QDir(benchFolder().path()).filePath(QStringLiteral("alpha.png"));
    DitherNoise::seed(1);
    for (auto _ : state) {
        const cv::Mat alpha
            = BarcoPulseExporter::centred(BarcoPulseExporter::ditheredAlpha(mask), cv::Size(1920, 1200));
        benchmark::DoNotOptimize(WarpUnitFile::writeMat(path, alpha));
    }
}

// The dithering alone, for the share of the generator.
void BM_PulseAlphaDither(benchmark::State& state)
{
    const cv::Mat mask = rampMask();
    DitherNoise::seed(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(BarcoPulseExporter::ditheredAlpha(mask));
}

// The peer: OpenCV's rounding conversion and its PNG writer.
void BM_PulseAlphaOpenCV(benchmark::State& state)
{
    const cv::Mat mask = rampMask();
    const std::string path = QDir(benchFolder().path()).filePath(QStringLiteral("peer.png")).toStdString();
    for (auto _ : state) {
        cv::Mat alpha;
        mask.convertTo(alpha, CV_16U, 65535.0);
        benchmark::DoNotOptimize(cv::imwrite(path, alpha));
    }
}

} // namespace

BENCHMARK(BM_PulseAlpha)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PulseAlphaDither)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PulseAlphaOpenCV)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
