#include "ui/screen/widgets/dlgFitting.h"

#include "bench/common/BenchApplication.h"
#include "core/project/Helpers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <memory>
#include <vector>

using amath::Avec3;

namespace {

constexpr int kFitPoints = 100000;

std::vector<Avec3<double>> points()
{
    std::vector<Avec3<double>> result;
    result.reserve(kFitPoints);
    for (int i = 0; i < kFitPoints; ++i)
        result.emplace_back(i * 0.37, -i * 1.25, 1000.0 + (i % 977) * 3.5);
    return result;
}

QStandardItem* cell(double value)
{
    return new QStandardItem(QString::fromStdString(toString(value, 2)));
}

// 100,000 points into the shown dialog, replacing as many.
void BM_FittingSetPointsShown(benchmark::State& state)
{
    benchApplication();
    const std::vector<Avec3<double>> input = points();
    dlgFitting dialog;
    dialog.show();
    dialog.setPoints(input);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        dialog.setPoints(input);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FittingSetPointsShown)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Peer: the rows built in a detached model, then handed to the shown table through its proxy.
void BM_FittingTableDetachedFillPeer(benchmark::State& state)
{
    benchApplication();
    const std::vector<Avec3<double>> input = points();
    QTableView view;
    QSortFilterProxyModel proxy;
    view.setModel(&proxy);
    view.show();
    std::unique_ptr<QStandardItemModel> shown;
    for (auto _ : state) {
        auto model = std::make_unique<QStandardItemModel>(0, 3);
        for (const Avec3<double>& p : input)
            model->appendRow({ cell(p.x), cell(p.y), cell(p.z) });
        proxy.setSourceModel(model.get());
        state.PauseTiming();
        shown = std::move(model);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FittingTableDetachedFillPeer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
