// All 3D blend masks of projects of N projectors, to read how the time per projector and the peak
// memory grow with N while each projector keeps at most 8 neighbours.
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/DbSqlite3.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "ui/clipping/ClippingScene.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "bench/common/PoolSize.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QPen>

#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr double kOverlap = 0.15;

// N projectors of width x height in up to three rows on the default screen, 15 % overlap both ways,
// 21 x 21 measured pairs each on a gently curved surface, so the warps are the fitted polynomials.
std::unique_ptr<SorelProject> makeScaleProject(int count, int width, int height, bool clipped)
{
    auto project = std::make_unique<SorelProject>();
    const int down = count >= 24 ? 3 : count >= 8 ? 2 : 1;
    const int across = count / down;
    const QString name = QStringLiteral("scale%1x%2%3").arg(count).arg(height).arg(clipped ? "c" : "");
    SorelProjectBase::createProjectPathStruct(benchFolder().path(), name);
    project->create(QDir(benchFolder().path()).filePath(name), name);
    project->autoUniformity = false;
    for (int n = 0; n < count; ++n)
        project->addChannel(width, height);
    const double spanX = across - (across - 1) * kOverlap;
    const double spanY = down - (down - 1) * kOverlap;
    for (int n = 0; n < count; ++n) {
        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<cv::Vec2i> grid;
        for (int r = 0; r <= 20; ++r)
            for (int c = 0; c <= 20; ++c) {
                const int x = c * width / 20;
                const int y = r * height / 20;
                const double u = ((n % across) * (1.0 - kOverlap) + double(x) / width) / spanX;
                const double v = ((n / across) * (1.0 - kOverlap) + double(y) / height) / spanY;
                codes.push_back((unsigned long)(n + 1) * 100000000ul + unsigned(r * 21 + c));
                points.emplace_back(u * 2000 - 1000 + 5 * std::sin(3 * v), 1000 + 20 * std::sin(3 * u),
                    (1 - v) * 2000 - 1000);
                grid.emplace_back(x, y);
            }
        project->database->setCoords(n, codes, points, std::vector<double>(points.size(), 0.0));
        project->database->setGray(n, codes, grid, false);
        // A black corner over the overlap, as users clip a projector's edge.
        if (clipped)
            project->getProjectorInfo(n)->clipData->addEditablePolygon(
                QPolygonF({ { 900, 0 }, { 1000, 0 }, { 1000, 150 } }), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    }
    project->database->updateCoordsCache();
    project->database->updateTarvikCoordsCache();
    // The warps are fitted on first use: outside the timed part.
    for (int n = 0; n < count; ++n) {
        project->getTransformationProjToCam(n);
        project->getTransformationCamToProj(n);
        project->getTransformationProjToImg(n);
        project->getTransformationImgToProj(n);
    }
    return project;
}

// The process's peak resident memory in MB since the last reset.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0.0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// range 0: projectors, 1: mask height (1080 or 2160, 16:9), 2: pool threads, 3: clip shapes.
void BM_BlendScale(benchmark::State& state)
{
    benchApplication();
    const int count = int(state.range(0));
    const int height = int(state.range(1));
    const int width = height * 16 / 9;
    const std::unique_ptr<SorelProject> project = makeScaleProject(count, width, height, state.range(3) != 0);
    const PoolSize pool(int(state.range(2)));
    resetPeak();
    for (auto _ : state)
        for (int p = 0; p < count; ++p) {
            const cv::Mat mask
                = ShadingGeneratorCV::generateBlendingProjector3d(*project, p, width, height, 0xffff, false);
            benchmark::DoNotOptimize(mask.data);
        }
    state.counters["s per projector"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak MB"] = peakMegabytes();
    state.counters["threads"] = double(state.range(2));
}

} // namespace

BENCHMARK(BM_BlendScale)
    ->ArgNames({ "projectors", "height", "threads", "clipped" })
    ->Args({ 2, 1080, 3, 0 })
    ->Args({ 8, 1080, 3, 0 })
    ->Args({ 24, 1080, 3, 0 })
    ->Args({ 48, 1080, 3, 0 })
    ->Args({ 2, 2160, 3, 0 })
    ->Args({ 8, 2160, 3, 0 })
    ->Args({ 24, 2160, 3, 0 })
    ->Args({ 48, 2160, 3, 0 })
    ->Args({ 8, 1080, 3, 1 })
    ->Args({ 48, 1080, 3, 1 })
    ->Args({ 8, 2160, 3, 1 })
    ->Args({ 48, 2160, 3, 1 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
