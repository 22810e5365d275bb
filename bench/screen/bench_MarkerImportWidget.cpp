/*
 * Times refilling a table of 65,000 points, once through the import panel and once through a plain
 * Qt model filled while no view is attached. Both use the same list and handle pending events
 * inside the timed loop, so the work a shown view puts off is counted too.
 */
#include "ui/screen/widgets/MarkerImportWidget.h"

#include "bench/common/BenchApplication.h"

#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPoints = 65000;

std::vector<TcontrolPoint> surveyPoints()
{
    std::vector<TcontrolPoint> points(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        TcontrolPoint& point = points[static_cast<size_t>(i)];
        point.code = i;
        point.name = "P";
        point.x = 1000.25 * i;
        point.y = -0.5 * i;
        point.z = 3.125 + i;
    }
    return points;
}

// Every edit of the panel refills the shown table from the whole list.
void BM_RefillShownPanel(benchmark::State& state)
{
    benchApplication();
    const std::vector<TcontrolPoint> points = surveyPoints();
    MarkerImportWidget panel;
    panel.show();
    for (auto _ : state) {
        panel.assignControlPoints(points);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RefillShownPanel)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

// Peer: the same six cells per row built into a detached model, then set under a shown view.
void BM_PanelDetachedFillPeer(benchmark::State& state)
{
    benchApplication();
    const std::vector<TcontrolPoint> points = surveyPoints();
    // Declared before the proxy and the view, so it is destroyed after them.
    QStandardItemModel model;
    QSortFilterProxyModel proxy;
    QTableView view;
    view.setModel(&proxy);
    view.show();
    for (auto _ : state) {
        // Detached first, so that clearing and 65,000 row insertions do not each make the proxy
        // and view react.
        proxy.setSourceModel(nullptr);
        model.clear();
        for (const TcontrolPoint& point : points) {
            auto* box = new QStandardItem(QString());
            box->setCheckable(true);
            // The model takes ownership of the items; the sixth cell has no text, only a check
            // box.
            model.appendRow({ new QStandardItem(QString::fromLocal8Bit(point.name.c_str())),
                new QStandardItem(QString::number(point.code)),
                new QStandardItem(QString::number(point.x, 'f', 2)),
                new QStandardItem(QString::number(point.y, 'f', 2)),
                new QStandardItem(QString::number(point.z, 'f', 2)), box });
        }
        // Attached once complete, so the proxy takes in all rows in one step.
        proxy.setSourceModel(&model);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_PanelDetachedFillPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

} // namespace
