#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericExporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <sys/resource.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

using amath::Avec2;

// N projectors on a cylinder wall, unrolled into image space: a lattice of columns x rows patches,
// each overlapping its neighbours by 15 %, so a projector has at most 8 neighbours whatever N is.
// Each patch is bent as on a curved screen; its warps are the project's degree-5 polynomials fitted
// to that bend on a 31 x 21 lattice, camera space being image space.
struct CylinderWall
{
    CylinderWall(const char* kind, int count, int width, int height)
    {
        rows = count < 8 ? 1 : count <= 24 ? 2 : 3;
        columns = (count + rows - 1) / rows;
        const QString parent = benchFolder().path();
        const QString name = QStringLiteral("%1%2x%3").arg(QLatin1String(kind)).arg(count).arg(height);
        SorelProjectBase::createProjectPathStruct(parent, name);
        project.create(QDir(parent).filePath(name), name);
        exportDir = QDir(parent).filePath(name + QStringLiteral("-export"));
        QDir().mkpath(exportDir);
        for (int k = 0; k < count; ++k) {
            const int num = project.addChannel(width, height)->number;
            std::vector<Avec2<double>> grid, images;
            for (int j = 0; j <= 20; ++j)
                for (int i = 0; i <= 30; ++i) {
                    grid.emplace_back(i / 30.0, j / 20.0);
                    images.push_back(place(k, grid.back()));
                }
            math::PolynomInterpolationBuilder builder(5);
            project.transformationsProjToImg[num] = builder.getPtr(grid, images);
            project.transformationsImgToProj[num] = builder.getPtr(images, grid);
            project.transformationsProjToCam[num] = project.transformationsProjToImg[num];
            project.transformationsCamToProj[num] = project.transformationsImgToProj[num];
        }
        // After the channels: adding one marks the chains stale.
        project.imageWarpsValid = true;
        project.cameraWarpsValid = true;
    }
    Avec2<double> place(int k, const Avec2<double>& p) const
    {
        const double w = 1.0 / (0.85 * columns + 0.15), h = 1.0 / (0.85 * rows + 0.15);
        const double x0 = 0.85 * w * (k % columns), y0 = 0.85 * h * (k / columns);
        // A bow along the wall and a slight keystone, as a lens on a curved screen shows it.
        const double bow = 0.03 * h * std::sin(math::kPi * p.x);
        const double key = 1.0 + 0.04 * (p.y - 0.5);
        return Avec2<double>(x0 + w * (0.5 + (p.x - 0.5) * key), y0 + h * p.y - bow);
    }
    std::unique_ptr<GenericExporter> exporter(bool blackLevel)
    {
        auto e = std::make_unique<GenericExporter>(nullptr, &project, 2);
        qtXmlSettings doc;
        doc.CreateDocument(QStringLiteral("exporter"), QStringLiteral("1"));
        doc.writeTag(QStringLiteral("warpType"), QStringLiteral("3"));
        doc.writeTag(QStringLiteral("shadingWarpType"), QStringLiteral("1"));
        doc.writeTag(
            QStringLiteral("blackLevelAdjust"), blackLevel ? QStringLiteral("1") : QStringLiteral("0"));
        doc.writeTag(QStringLiteral("frustum"), QStringLiteral("0"));
        doc.writeTag(QStringLiteral("fastInterpolation"), QStringLiteral("0"));
        doc.writeTag(QStringLiteral("exportPath"), exportDir);
        e->readFromXML(doc);
        return e;
    }

    // First: the project's clip scenes need the application object.
    struct Application
    {
        Application() { benchApplication(); }
    } application;
    int rows = 1, columns = 1;
    SorelProject project;
    QString exportDir;
};

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Checksum of the exported files of one kind, so runs before and after a change can be compared.
double exportedChecksum(const CylinderWall& wall, const QString& pattern)
{
    quint32 sum = 0;
    for (const ProjectorData& record : wall.project.projectors) {
        QFile file(QDir(wall.exportDir).filePath(pattern.arg(record.num)));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            sum = sum * 31u + qChecksum(bytes.constData(), uint(bytes.size()));
        }
    }
    return double(sum);
}

void reportScale(benchmark::State& state, int count)
{
    state.counters["projectors"] = count;
    state.counters["s_per_projector"] = benchmark::Counter(double(count) * double(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
}

// The generic 3D export of N projectors at 1080p: pixel warp maps, blend masks and black-level masks.
// Argument: N. One project per run; peak memory is the process's, so run one N per process to read it.
void BM_GenericExportScale(benchmark::State& state)
{
    const int count = int(state.range(0));
    CylinderWall wall("export", count, 1920, 1080);
    std::unique_ptr<GenericExporter> e = wall.exporter(true);
    for (auto _ : state)
        if (!e->run(&wall.project))
            state.SkipWithError("export failed");
    reportScale(state, count);
    state.counters["crc_blend"] = exportedChecksum(wall, QStringLiteral("blending_%1.bmp"));
    state.counters["crc_black"] = exportedChecksum(wall, QStringLiteral("blackLevelAdjust_%1.png"));
    state.counters["files"] = double(QDir(wall.exportDir).entryList(QDir::Files).size());
}
BENCHMARK(BM_GenericExportScale)
    ->Arg(2)
    ->Arg(8)
    ->Arg(24)
    ->Arg(48)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Every projector's advanced black-level mask, as the exporters ask for them. Arguments: N, height
// (1080 or 2160, at 16:9).
void BM_BlackLevelScale(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int height = int(state.range(1));
    const int width = height * 16 / 9;
    CylinderWall wall("black", count, width, height);
    wall.project.advancedBLC = true;
    quint32 sum = 0;
    for (auto _ : state)
        for (const ProjectorData& record : std::vector<ProjectorData>(wall.project.projectors)) {
            const cv::Mat mask = ShadingGeneratorCV::generateBlackLevelAdjustProjector(
                wall.project, record.num, true, width, height, true);
            if (mask.empty()) {
                state.SkipWithError("no mask");
                return;
            }
            // Outside the timed part: the checksum only tells runs before and after a change apart.
            state.PauseTiming();
            sum = sum * 31u
                + qChecksum(reinterpret_cast<const char*>(mask.data), uint(mask.total() * mask.elemSize()));
            state.ResumeTiming();
        }
    reportScale(state, count);
    state.counters["crc"] = double(sum);
}
BENCHMARK(BM_BlackLevelScale)
    ->Args({ 2, 1080 })
    ->Args({ 8, 1080 })
    ->Args({ 24, 1080 })
    ->Args({ 48, 1080 })
    ->Args({ 8, 2160 })
    ->Args({ 48, 2160 })
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
