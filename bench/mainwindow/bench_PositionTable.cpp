// The reads behind a refresh of the positions table (50 positions x 24 projectors, every cell with a
// result of 375 dots, 200 per-position dot masks) against one grouped count through a raw connection
// plus the same file probes.
#include "core/database/DbSqlite3.h"
#include "core/project/ImagingTools.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "ui/mainwindow/MaskFiles.h"
#include "ui/mainwindow/PositionTable.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <opencv2/core.hpp>

#include <map>
#include <memory>

namespace {

constexpr int kPositions = 50;
constexpr int kProjectors = 24;
constexpr int kDots = 375; // the 25 x 15 grid
constexpr int kPositionMasks = 200;

struct Hall
{
    std::unique_ptr<SorelProjectKestrel> project;
    QString database;
};

Hall& hall()
{
    static Hall h = [] {
        benchApplication();
        const QString parent = benchFolder().path();
        Hall made;
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall"));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        made.project = std::make_unique<SorelProjectKestrel>();
        SorelProjectKestrel& project = *made.project;
        project.SorelProjectBase::create(folder, QStringLiteral("hall"));
        for (int k = 0; k < kProjectors; ++k)
            project.addChannel(1920, 1080);
        std::vector<int> all;
        for (int k = 0; k < kProjectors; ++k)
            all.push_back(k);
        const MaskFiles files(project.getPath(), false);
        std::vector<unsigned long> codes;
        std::vector<cv::Vec2d> points;
        for (int i = 0; i < kDots; ++i) {
            codes.push_back(100000000ul + unsigned(i));
            points.emplace_back(i, i);
        }
        const cv::Mat mask(15, 25, CV_8UC1, cv::Scalar(0));
        int masks = 0;
        for (int p = 0; p < kPositions; ++p) {
            project.addPosition(QStringLiteral("7031"), all, p);
            for (int k = 0; k < kProjectors; ++k) {
                project.database->setPoints(k, p, codes, points);
                const QDir capture(files.resultFolder(k, p));
                QDir().mkpath(capture.path());
                QFile result(capture.filePath(QStringLiteral("ImageAllPoints.tif")));
                result.open(QIODevice::WriteOnly);
                if (masks < kPositionMasks && (p * kProjectors + k) % 6 == 0) {
                    ImagingTools::imWrite(files.positionDotMask(k, p), mask);
                    ++masks;
                }
            }
        }
        made.database = QDir(folder).filePath(QStringLiteral("db/hall.db"));
        return made;
    }();
    return h;
}

void BM_PositionTable(benchmark::State& state)
{
    SorelProjectKestrel& project = *hall().project;
    for (auto _ : state) {
        const std::vector<PositionRow> rows = readPositionTable(project, false);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["cells"] = kPositions * kProjectors;
}
BENCHMARK(BM_PositionTable)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The peer: one grouped count and, per cell, the files the table probes.
void BM_GroupedCountAndProbes(benchmark::State& state)
{
    Hall& h = hall();
    const MaskFiles files(h.project->getPath(), false);
    RawDb raw(h.database, QSettings().value(QStringLiteral("databaseKey")).toString().toStdString(), false);
    for (auto _ : state) {
        std::map<std::pair<int, int>, int> counts;
        for (const auto& row :
            raw.rows("select projector, pos, count(id) from points group by projector, pos"))
            counts[{ std::stoi(row[0]), std::stoi(row[1]) }] = std::stoi(row[2]);
        int found = 0;
        for (int p = 0; p < kPositions; ++p) {
            found += QFileInfo::exists(files.positionMaskImage(p));
            for (int k = 0; k < kProjectors; ++k) {
                const QDir capture(files.resultFolder(k, p));
                found += QFileInfo::exists(capture.filePath(QStringLiteral("ImageAllPoints.tif")));
                found += QFileInfo::exists(files.imageMaskImage(k, p));
                found += QFileInfo::exists(files.recognitionOverride(k, p));
                found += QFileInfo::exists(files.positionDotMask(k, p));
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(counts.size());
    }
}
BENCHMARK(BM_GroupedCountAndProbes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
