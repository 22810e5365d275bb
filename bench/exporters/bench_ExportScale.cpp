// How the VWF (2D) and MPCDI (3D) exports grow with the projector count: N projectors side by side
// on a cylinder's unrolled band, 15 % overlap, so each has at most two neighbours (a flat band, not a
// dome's grid), every warp the project's degree-5 polynomial. The second argument is the projector
// height, 1080 or 2160 (3840 x 2160); pick cases with --benchmark_filter, e.g. BM_ScaleVWF2D/8/2160.
// The pool is sized to the cores the process may use. Reports the time per projector and the peak
// memory the run added (VmHWM after a reset through /proc/self/clear_refs, less the memory resident
// before), so growth with N can be read. Run by hand: not part of the tests.
#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFittedWarp.h"
#include "bench/common/BenchFolder.h"
#include "bench/common/PoolSize.h"
#include "core/blending/BlendGenerators.h"
#include "core/geometry/Interpolation.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "exporters/general/MPCDIExporter.h"
#include "exporters/mediaservers/VWFExporter.h"

#include <benchmark/benchmark.h>

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <sched.h>

namespace {

using amath::Avec2;

constexpr double kOverlap = 0.15;

// The fitted warp of one projector, squeezed into its share of the band.
class BandWarp : public math::Interpolation
{
public:
    BandWarp(std::shared_ptr<math::Interpolation> fitted, int index, int count)
        : base(std::move(fitted))
        , width(1.0 / (count - (count - 1) * kOverlap))
        , left(index * (1.0 - kOverlap) * width)
    {
    }
    using Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        const Avec2<double> q = base->perform_ptn(p);
        return { left + width * q.x, q.y };
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::POLYNOM; }

private:
    std::shared_ptr<math::Interpolation> base;
    double width, left;
};

struct ScaleProject
{
    ScaleProject(int count, int height)
    {
        const QString parent = benchFolder().path();
        const QString name = QStringLiteral("scale%1x%2").arg(count).arg(height);
        SorelProjectBase::createProjectPathStruct(parent, name);
        project.create(QDir(parent).filePath(name), name);
        project.autoUniformity = false;
        project.autoFrustumPM = false;
        for (int i = 0; i < count; ++i)
            project.addChannel(height * 16 / 9, height);
        const std::shared_ptr<math::Interpolation> fitted = benchFittedWarp();
        for (const ProjectorData& p : project.projectors) {
            const auto warp = std::make_shared<BandWarp>(fitted, p.num, count);
            project.transformationsProjToImg[p.num] = warp;
            project.transformationsProjToCam[p.num] = warp;
            project.transformationsProjToIdeal[p.num] = warp;
        }
        project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
        path = QDir(parent).filePath(name);
    }
    // First: the project's clip scenes need the application object.
    struct Application
    {
        Application() { benchApplication(); }
    } application;
    SorelProject project;
    QString path;
};

int usableCores()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

long statusKb(const char* key)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, length) == 0)
            value = std::strtol(line + length, nullptr, 10);
    std::fclose(status);
    return value;
}

// False where the kernel refuses the reset: the peak is then the process's whole peak.
bool resetPeak()
{
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    const bool done = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && done;
}

void reportScale(benchmark::State& state, long residentKb, bool reset)
{
    const double count = double(state.range(0));
    state.counters["projectors"] = count;
    state.counters["s_per_projector"] = benchmark::Counter(count * double(state.iterations()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_added_MB"] = double(statusKb("VmHWM:") - residentKb) / 1024.0;
    state.counters["peak_reset"] = reset ? 1 : 0;
    state.counters["threads"] = usableCores();
}

// The VWF export's own work: masks come from a constant generator (the masks have a benchmark of
// their own), warps, dithering and the file are the exporter's.
void BM_ScaleVWF2D(benchmark::State& state)
{
    ScaleProject f(int(state.range(0)), int(state.range(1)));
    const PoolSize pool(usableCores());
    BlendGenerators masks;
    masks.projector2d = [](SorelProject&, int, int w, int h, int) {
        return cv::Mat(h, w, CV_32FC3, cv::Scalar::all(0.75));
    };
    masks.blackLevel = [](SorelProject&, int, bool, int w, int h, bool) {
        return cv::Mat(h, w, CV_32FC3, cv::Scalar::all(0.05));
    };
    const BlendGenerators::Scope scope(masks);
    VWFExporter e(44, nullptr, &f.project, 1);
    e.setExportPath(f.path + QStringLiteral(".vwf"));
    e.setStitchSplits(false);
    const long before = statusKb("VmRSS:");
    const bool reset = resetPeak();
    for (auto _ : state)
        if (!e.run(&f.project))
            state.SkipWithError("the VWF export failed");
    reportScale(state, before, reset);
}

// The MPCDI 3D Simulation export, version 1.0 level 4 (alpha and beta maps of three components,
// high-resolution warps), with the project's own masks.
void BM_ScaleMPCDI3D(benchmark::State& state)
{
    ScaleProject f(int(state.range(0)), int(state.range(1)));
    const PoolSize pool(usableCores());
    MPCDIExporter e(nullptr, &f.project, 2);
    e.setExportPath(f.path + QStringLiteral(".mpcdi"));
    e.setVersion(1);
    e.setLevel(4);
    const long before = statusKb("VmRSS:");
    const bool reset = resetPeak();
    for (auto _ : state)
        if (!e.run(&f.project))
            state.SkipWithError("the MPCDI export failed");
    reportScale(state, before, reset);
}

} // namespace

BENCHMARK(BM_ScaleVWF2D)
    ->ArgsProduct({ { 2, 8, 24, 48 }, { 1080, 2160 } })
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ScaleMPCDI3D)
    ->ArgsProduct({ { 2, 8, 24, 48 }, { 1080, 2160 } })
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
