// Loading and saving long lists of the settings store (the capture positions of a project and an
// exporter's unit table) against one pass of QDomElement::nextSiblingElement over every element of
// the same document, in the same run. Both run on one thread.
#include "core/camera/CameraIdentifier.h"
#include "core/database/DbCamera.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "exporters/warpunits/CalibreExporter.h"

#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>

#include <map>
#include <memory>

namespace {

void atRoot(qtXmlSettings& settings)
{
    settings.current = settings.root;
    settings.level = 0;
}

void setDocument(qtXmlSettings& settings, const QString& text)
{
    settings.document.setContent(text);
    settings.root = settings.document.documentElement();
    atRoot(settings);
}

// A project with n capture positions and a camera database, saved once into its settings store: the
// document a load reads.
SorelProjectKestrel& projectWith(int n)
{
    benchApplication();
    static std::map<int, std::unique_ptr<SorelProjectKestrel>> projects;
    std::unique_ptr<SorelProjectKestrel>& slot = projects[n];
    if (slot)
        return *slot;
    const QString name = QStringLiteral("positions%1").arg(n);
    const QString folder = QDir(benchFolder().path()).filePath(name);
    SorelProjectBase::createProjectPathStruct(benchFolder().path(), name);
    QDir(folder).mkpath(QStringLiteral("camera"));
    {
        DbCamera cameras;
        cameras.openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz")));
        cameras.create();
    }
    slot = std::make_unique<SorelProjectKestrel>();
    slot->create(folder, name, 2, {}, QStringLiteral("camera.dbz"));
    for (int i = 0; i < n; ++i) {
        auto* position = new HvlCapturePosition(slot.get());
        position->project = slot.get();
        position->num = i;
        position->rotationUnitInfo.heading = i % 360;
        position->rotationUnitInfo.pitch = i % 90 - 45;
        slot->positions.push_back(position);
    }
    atRoot(slot->settings);
    slot->writeToXML(slot->settings);
    return *slot;
}

// An exporter element with n rows in its unit table.
QString unitsDocument(int n)
{
    QString text = QStringLiteral("<project><exporter><wus>");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("<wu ip=\"10.0.%1.%2\" upload=\"%3\" num=\"%4\"/>")
                    .arg(i / 256 % 256)
                    .arg(i % 256)
                    .arg(i % 2)
                    .arg(i);
    return text + QStringLiteral("</wus></exporter></project>");
}

// The peer: every element of the document visited once, depth first.
int walkElements(const QDomElement& parent)
{
    int count = 0;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        count += 1 + walkElements(e);
    return count;
}

void BM_PositionsLoadSave(benchmark::State& state)
{
    SorelProjectKestrel& project = projectWith(int(state.range(0)));
    for (auto _ : state) {
        atRoot(project.settings);
        project.readFromXML(project.settings);
        atRoot(project.settings);
        project.writeToXML(project.settings);
        state.PauseTiming();
        // The positions a load replaces are deleted later, by the event loop; not part of the load.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (project.positions.size() != size_t(state.range(0)))
        state.SkipWithError("positions lost");
    state.counters["positions"] = double(project.positions.size());
}

void BM_PositionsDocumentWalk(benchmark::State& state)
{
    const QDomElement root = projectWith(int(state.range(0))).settings.root;
    for (auto _ : state)
        benchmark::DoNotOptimize(walkElements(root));
    state.counters["elements"] = double(walkElements(root));
}

void BM_UnitRowsLoadSave(benchmark::State& state)
{
    benchApplication();
    qtXmlSettings settings;
    setDocument(settings, unitsDocument(int(state.range(0))));
    const QDomElement exporterElement = settings.root.firstChildElement(QStringLiteral("exporter"));
    CalibreExporter exporter(nullptr, nullptr, Exporter::Mode3D);
    for (auto _ : state) {
        settings.current = exporterElement;
        settings.level = 1;
        exporter.readFromXML(settings);
        settings.current = exporterElement;
        settings.level = 1;
        exporter.writeToXML(settings);
    }
    if (exporter.warpUnitInfos.size() != size_t(state.range(0)))
        state.SkipWithError("rows lost");
    state.counters["rows"] = double(exporter.warpUnitInfos.size());
}

void BM_UnitRowsDocumentWalk(benchmark::State& state)
{
    qtXmlSettings settings;
    setDocument(settings, unitsDocument(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(walkElements(settings.root));
    state.counters["elements"] = double(walkElements(settings.root));
}

} // namespace

BENCHMARK(BM_PositionsLoadSave)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PositionsDocumentWalk)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UnitRowsLoadSave)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UnitRowsDocumentWalk)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
