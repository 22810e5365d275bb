/*
 * Times the warp file writers for a 3840 x 2160 picture, both alone and inside a complete export,
 * next to two plain peers doing comparable work. The writer benchmarks and peers share one grid of
 * turned coordinates that is built on first use, while the full run samples its own grid from a
 * small project. Benchmarks with a thread argument hold a guard that resizes Qt's global pool
 * until they return. Peak memory is a figure of the whole process, so a benchmark run earlier can
 * raise the value reported by a later one.
 */
#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "exporters/warpunits/AWDWriter.h"
#include "exporters/warpunits/OrvantaTarnExporter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using amath::Avec2;
using Grid = std::vector<std::pair<double, double>>;

constexpr int kTarnWidth = 3840, kTarnHeight = 2160;

// The picture turned by 3 degrees about its centre: 8.3 M points over all input rows.
const Grid& turnedGrid()
{
    // Built on the first call and kept until the process ends, so callers fetch it before their
    // timing loop. The 8,294,400 pairs of doubles take about 133 MB, which counts in the peak
    // memory of whatever runs afterwards.
    static const Grid grid = [] {
        Grid g;
        g.reserve(size_t(kTarnWidth) * kTarnHeight);
        const double a = math::degToRadPiFirst(3.0);
        // Points are stored row by row, so pixel (r, c) is at r * kTarnWidth + c. The PFM peer
        // indexes the grid by that rule.
        for (int r = 0; r < kTarnHeight; ++r)
            for (int c = 0; c < kTarnWidth; ++c) {
                // Pixel centres, shifted so that the picture's centre is at 0 and the rotation
                // turns about it. The result may leave 0..1: the first pixel has x and y near -0.5
                // and ends up at about u = 0.027, v = -0.026, so users of the grid must cope with
                // points outside the picture.
                const double x = (c + 0.5) / kTarnWidth - 0.5, y = (r + 0.5) / kTarnHeight - 0.5;
                g.emplace_back(
                    0.5 + std::cos(a) * x - std::sin(a) * y, 0.5 + std::sin(a) * x + std::cos(a) * y);
            }
        return g;
    }();
    return grid;
}

QString benchPath(const char* name)
{
    return QDir(benchFolder().path()).filePath(QLatin1String(name));
}

// Argument: pool threads (0: all).
struct TarnPoolThreads
{
    // The old size is read in the initialiser list, before the body can change it. An argument of
    // 0 leaves the pool at the size it already has.
    explicit TarnPoolThreads(int threads)
        : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        if (threads > 0)
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    // Puts the old size back, so one benchmark's thread count does not leak into the next. The
    // guard must be a named local that outlives the timing loop.
    ~TarnPoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(saved); }
    int saved;
};

double peakRssMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory
    // is released.
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_WriteAWDFileV2(benchmark::State& state)
{
    const Grid& grid = turnedGrid();
    const TarnPoolThreads threads(int(state.range(0)));
    const std::string path = benchPath("warping.awd").toStdString();
    int bytes = 0;
    for (auto _ : state) {
        bytes = AWDWriter::writeAWDFileV2(path, kTarnWidth, kTarnHeight, grid, true, 12, 0.75f, 128);
        // A byte count of 0 is how a refused grid shows here.
        if (bytes == 0)
            state.SkipWithError("writer refused the grid");
    }
    // Size of the last file written, in units of 10^6 bytes, whereas peakRssMB divides by 1024
    // twice over from bytes.
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["peakRssMB"] = peakRssMB();
}
// Wall-clock time is used because work done on pool threads does not appear in the CPU time of the
// calling thread.
BENCHMARK(BM_WriteAWDFileV2)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The peer: std::sort of one packed 64-bit key per point (row, outside, x, index), then one write of
// the file's size.
void BM_PeerSortAndWrite(benchmark::State& state)
{
    const Grid& grid = turnedGrid();
    std::vector<uint64_t> keys(grid.size());
    // A fixed size, so it does not follow a change in what the AWD writer produces.
    const size_t fileBytes = 46400000;
    std::vector<unsigned char> file(fileBytes, 0x5a);
    const std::string path = benchPath("peer.bin").toStdString();
    for (auto _ : state) {
        // Sorting leaves the keys in order, so they are rebuilt before the next sort. Without
        // this, later iterations would time already sorted input; the pause keeps the rebuild out
        // of the figure.
        state.PauseTiming();
        for (size_t i = 0; i < grid.size(); ++i) {
            // The clamp is needed because turned points can be negative, and converting a negative
            // double to an unsigned integer is undefined.
            const double u = std::clamp(grid[i].first, 0.0, 1.0), v = std::clamp(grid[i].second, 0.0, 1.0);
            // The fields do not overlap: the index stays below 2^24 (8,294,399 at most), x in
            // sixteenths of a pixel reaches 61,424 and fits 16 bits from bit 24, and the row
            // reaches 2159 and fits the top 12 bits. For u = v = 0.5 the row is 1079 and x is
            // 30,712. Comparing whole keys therefore orders by row, then x, then index.
            keys[i]
                = (uint64_t(v * (kTarnHeight - 1)) << 52) | (uint64_t(u * (kTarnWidth - 1) * 16) << 24) | i;
        }
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end());
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
}
BENCHMARK(BM_PeerSortAndWrite)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_WriteWarpingPFM(benchmark::State& state)
{
    const Grid& grid = turnedGrid();
    const TarnPoolThreads threads(int(state.range(0)));
    const QString path = benchPath("warping.pfm");
    for (auto _ : state)
        if (!OrvantaTarnExporter::writeWarpingPFM(path, grid, kTarnWidth, kTarnHeight))
            state.SkipWithError("not written");
}
BENCHMARK(BM_WriteWarpingPFM)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The peer: OpenCV writes the prepared float picture (the same values, NaN, 1 - v, u in B, G, R).
void BM_PeerImwritePFM(benchmark::State& state)
{
    const Grid& grid = turnedGrid();
    // The setting is process-wide, so it also holds for OpenCV work in benchmarks that run
    // afterwards.
    cv::setNumThreads(1);
    cv::Mat image(kTarnHeight, kTarnWidth, CV_32FC3);
    for (int y = 0; y < kTarnHeight; ++y)
        for (int x = 0; x < kTarnWidth; ++x) {
            const auto& [u, v] = grid[size_t(y) * kTarnWidth + size_t(x)];
            // imwrite takes the channels as B, G, R and the file holds R, G, B, so u comes first
            // in the file. The picture is filled before the loop and its cost is not timed.
            image.at<cv::Vec3f>(y, x) = cv::Vec3f(std::nanf(""), float(1.0 - v), float(u));
        }
    const std::string path = benchPath("peer.pfm").toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::imwrite(path, image));
}
BENCHMARK(BM_PeerImwritePFM)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A warp of a few multiplications per point that keeps the unit square inside itself: (0, 0) goes
// to (0.05, 0.05), (1, 1) to (0.93, 0.97) and (0.5, 0.5) to (0.49, 0.51).
class AffineWarp : public math::Interpolation
{
public:
    using Interpolation::perform_ptn;
    // Overriding one overload hides the others of the base class, which is why the using
    // declaration above brings them back.
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        return { 0.9 * p.x + 0.05 - 0.02 * p.y, 0.9 * p.y + 0.05 + 0.02 * p.x };
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::POLYNOM; }
};

// One 3840 x 2160 projector in the 2D mode; a whole Tarn run (no upload), and its stages apart.
struct TarnFixture
{
    TarnFixture()
    {
        const QString parent = benchFolder().path();
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("tarn"));
        project.create(QDir(parent).filePath(QStringLiteral("tarn")), QStringLiteral("tarn"));
        num = project.addChannel(kTarnWidth, kTarnHeight)->number;
        const auto warp = std::make_shared<AffineWarp>();
        project.transformationsProjToImg[num] = warp;
        project.transformationsImgToProj[num] = warp;
        // The warps are assigned directly to the project's maps, so the flag that declares them
        // valid is set by hand, after both are in place.
        project.imageWarpsValid = true;
        exporter = std::make_unique<OrvantaTarnExporter>(40, nullptr, &project, 1);
        exporter->setExportPath(QDir(parent).filePath(QStringLiteral("tarn-export")));
        // The list is edited as a local copy and must be handed back to take effect. Indexing the
        // first entry assumes the exporter has at least one unit.
        auto units = exporter->getWarpUnitInfos();
        units[0].upload = false;
        exporter->setWarpUnitInfos(units);
    }
    // First: the project's clip scenes need the application object.
    struct Application
    {
        Application() { benchApplication(); }
    } application;
    SorelProject project;
    int num = 0;
    // Declared after the project it was given a pointer to, so it is destroyed before it.
    std::unique_ptr<OrvantaTarnExporter> exporter;
};

void BM_TarnRun4K(benchmark::State& state)
{
    // The function is entered once per argument, and the static lets those calls share one project
    // and exporter.
    static TarnFixture f;
    const TarnPoolThreads threads(int(state.range(0)));
    const QString folder = f.exporter->getExportSubPath(f.num);
    double sample = 0, awd = 0, pfm = 0, shading = 0, black = 0, save = 0, package = 0, total = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The benchmark's own time covers this run plus the separate stages below; run_ms holds
        // the run alone.
        if (!f.exporter->run(&f.project))
            state.SkipWithError("run failed");
        total += double(clock.nsecsElapsed()) / 1e6;

        // The same stages one by one.
        clock.restart();
        const MappingData mapping = f.project.getMappingData(f.num);
        std::vector<Avec2<double>> positions, images;
        // The last two points are the centres of the first and last pixel, about 0.00013 and
        // 0.99987 across the width.
        WarpingGenerator::generateUVWarpingCutted(kTarnWidth, kTarnHeight,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), mapping.projToImage.get(), positions, images,
            Avec2<double>(0.5 / kTarnWidth, 0.5 / kTarnHeight),
            Avec2<double>(1 - 0.5 / kTarnWidth, 1 - 0.5 / kTarnHeight));
        // Copying into the pair layout the writers take is counted as part of sampling.
        Grid grid(images.size());
        for (size_t i = 0; i < images.size(); ++i)
            grid[i] = { images[i].x, images[i].y };
        sample += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        // The same settings as in BM_WriteAWDFileV2, so awd_ms can be compared with that
        // benchmark. The stages write into the folder of the run before them.
        AWDWriter::writeAWDFileV2(QDir(folder).filePath("warping.awd").toStdString(), kTarnWidth, kTarnHeight,
            grid, true, 12, 0.75f, 128);
        awd += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        OrvantaTarnExporter::writeWarpingPFM(
            QDir(folder).filePath("warping.pfm"), grid, kTarnWidth, kTarnHeight);
        pfm += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        const cv::Mat blend = ShadingGeneratorCV::generateBlendingProjector2d(
            f.project, f.num, kTarnWidth, kTarnHeight, 65535);
        shading += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        ShadingGeneratorCV::saveBlendImage(blend, folder, "shading", 1);
        save += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        const cv::Mat lift = ShadingGeneratorCV::generateBlackLevelAdjustProjector(
            f.project, f.num, true, kTarnWidth, kTarnHeight, true);
        black += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        ShadingGeneratorCV::saveBlendImage(lift, folder, "blackLevelAdjust", 1);
        // Added to the time of the shading picture, so pngs_ms covers both saves.
        save += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        OrvantaTarnExporter::writePackage(folder);
        package += double(clock.nsecsElapsed()) / 1e6;
    }
    const double n = double(state.iterations());
    state.counters["run_ms"] = total / n;
    state.counters["sample_ms"] = sample / n;
    state.counters["awd_ms"] = awd / n;
    state.counters["pfm_ms"] = pfm / n;
    state.counters["shading_ms"] = shading / n;
    state.counters["bla_ms"] = black / n;
    state.counters["pngs_ms"] = save / n;
    state.counters["package_ms"] = package / n;
    state.counters["peakRssMB"] = peakRssMB();
}
BENCHMARK(BM_TarnRun4K)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
