#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "bench/common/BenchHomography.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericExporter.h"

#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>

namespace {

using amath::Avec2;

// Four 1920 x 1200 projectors in 3D mode, each with the same homography as projector-to-camera warp.
struct Fixture
{
    Fixture()
    {
        const QString parent = benchFolder().path();
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("bench"));
        project.create(QDir(parent).filePath(QStringLiteral("bench")), QStringLiteral("bench"));
        exportDir = QDir(parent).filePath(QStringLiteral("export"));
        QDir().mkpath(exportDir);
        for (int i = 0; i < 4; ++i) {
            const int num = project.addChannel(1920, 1200)->number;
            project.transformationsProjToCam[num] = warp;
        }
        // After the channels: adding one marks the chains stale.
        project.cameraWarpsValid = true;
    }
    std::unique_ptr<GenericExporter> exporter(bool fast)
    {
        auto e = std::make_unique<GenericExporter>(nullptr, &project, 2);
        qtXmlSettings doc;
        doc.CreateDocument(QStringLiteral("exporter"), QStringLiteral("1"));
        doc.writeTag(QStringLiteral("warpType"), QStringLiteral("3"));
        doc.writeTag(QStringLiteral("shadingWarpType"), QStringLiteral("0"));
        doc.writeTag(QStringLiteral("blackLevelAdjust"), QStringLiteral("0"));
        doc.writeTag(QStringLiteral("frustum"), QStringLiteral("0"));
        doc.writeTag(QStringLiteral("fastInterpolation"), fast ? QStringLiteral("1") : QStringLiteral("0"));
        doc.writeTag(QStringLiteral("exportPath"), exportDir);
        e->readFromXML(doc);
        return e;
    }
    // First: the project's clip scenes need the application object.
    struct Application
    {
        Application() { benchApplication(); }
    } application;
    std::shared_ptr<BenchHomography> warp = std::make_shared<BenchHomography>();
    SorelProject project;
    QString exportDir;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The exporter's pixel maps, 4 projectors per iteration; argument 0: fastInterpolation on the calling
// thread, else that many pool threads for the per-pixel tasks.
void BM_GenericPixelMaps(benchmark::State& state)
{
    Fixture& f = fixture();
    const int threads = int(state.range(0));
    const int saved = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(1, threads));
    std::unique_ptr<GenericExporter> e = f.exporter(threads == 0);
    for (auto _ : state)
        if (!e->run(&f.project))
            state.SkipWithError("export failed");
    QThreadPool::globalInstance()->setMaxThreadCount(saved);
    state.SetItemsProcessed(state.iterations() * 4);
    // Size and checksum of one map: the pool size must not change the bytes.
    QFile map(QDir(f.exportDir).filePath(QStringLiteral("warpmap_0.png")));
    if (map.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = map.readAll();
        state.counters["bytes"] = double(bytes.size());
        state.counters["crc"] = double(qChecksum(bytes.constData(), uint(bytes.size())));
    }
}
BENCHMARK(BM_GenericPixelMaps)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The peer: OpenCV resizes the same 30 x 20 grid, the same U/V coding, cv::imwrite at the zlib level the
// exporter's PNG writer uses by default (6); 4 projectors per iteration, on the calling thread.
void BM_PeerOpenCV(benchmark::State& state)
{
    Fixture& f = fixture();
    const int level = int(state.range(0));
    cv::setNumThreads(1);
    std::vector<Avec2<double>> coarse;
    WarpingGenerator::generateUVWarpingBasic(30, 20, 0, f.warp.get(), coarse,
        Avec2<double>(0.5 / 1920, 0.5 / 1200), Avec2<double>(1 - 0.5 / 1920, 1 - 0.5 / 1200));
    cv::Mat grid(20, 30, CV_64FC2, coarse.data());
    const std::string path = QDir(f.exportDir).filePath(QStringLiteral("peer.png")).toStdString();
    for (auto _ : state) {
        for (int p = 0; p < 4; ++p) {
            cv::Mat full;
            cv::resize(grid, full, cv::Size(1920, 1200), 0, 0, cv::INTER_LINEAR);
            cv::Mat coded(1200, 1920, CV_8UC4);
            for (int y = 0; y < 1200; ++y) {
                const cv::Vec2d* in = full.ptr<cv::Vec2d>(y);
                cv::Vec4b* out = coded.ptr<cv::Vec4b>(y);
                for (int x = 0; x < 1920; ++x) {
                    const unsigned rgba = GenericExporter::encodeWarpPixel(Avec2<double>(in[x][0], in[x][1]));
                    out[x] = cv::Vec4b(uchar(rgba), uchar(rgba >> 8), uchar(rgba >> 16), uchar(rgba >> 24));
                }
            }
            benchmark::DoNotOptimize(cv::imwrite(path, coded, { cv::IMWRITE_PNG_COMPRESSION, level }));
        }
    }
    state.counters["bytes"] = double(QFileInfo(QString::fromStdString(path)).size());
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_PeerOpenCV)
    ->Arg(6)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace
