#include "ui/screen/widgets/dlgFitting.h"

#include "bench/common/BenchApplication.h"
#include "core/project/Helpers.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <charconv>
#include <memory>
#include <utility>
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

// A cell and the value it reads back as, as the dialog's rows hold them.
QStandardItem* cell(double value, double& held)
{
    const std::string text = toString(value, 2);
    std::from_chars(text.data(), text.data() + text.size(), held);
    return new QStandardItem(QString::fromStdString(text));
}

// The dialog's 3D view holds the point clouds it shows: their label points and texts, cloud by cloud.
using Clouds = std::vector<std::pair<std::vector<float>, QStringList>>;
Clouds cloudsOf(const HvlGLWidget& view)
{
    Clouds clouds;
    for (const GLPointCloud& c : view.clouds)
        clouds.emplace_back(std::vector<float>(c.labelPoints, c.labelPoints + 3 * c.labelCount), c.labels);
    return clouds;
}

// Each of the pair first runs once untimed, so that neither pays the cold heap and caches for both.
void warmBoth();

// 100,000 points into the shown dialog, replacing as many: the table and its 3D cloud.
void BM_FittingSetPointsShown(benchmark::State& state)
{
    benchApplication();
    warmBoth();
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

// Peer: the shown table's old rows dropped and the new ones built in a detached model, then handed
// to the table through its proxy; the same two clouds (nothing selected: all points in the second)
// handed to a shown 3D view.
struct DetachedFill
{
    QWidget window;
    QTableView* table = new QTableView(&window);
    HvlGLWidget* view = new HvlGLWidget(&window);
    QSortFilterProxyModel proxy;
    std::unique_ptr<QStandardItemModel> shown;

    DetachedFill()
    {
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(table);
        layout->addWidget(view);
        table->setModel(&proxy);
        window.resize(708, 490);
        window.show();
    }
    void fill(const std::vector<Avec3<double>>& input)
    {
        proxy.setSourceModel(nullptr);
        shown.reset();
        shown = std::make_unique<QStandardItemModel>(0, 3);
        std::vector<Avec3<double>> cloud(input.size());
        QStringList labels;
        labels.reserve(int(input.size()));
        for (std::size_t i = 0; i < input.size(); ++i) {
            Avec3<double>& c = cloud[i];
            shown->appendRow({ cell(input[i].x, c.x), cell(input[i].y, c.y), cell(input[i].z, c.z) });
            c *= 0.001;
            labels << QString::number(int(i) + 1);
        }
        proxy.setSourceModel(shown.get());
        QStringList none;
        view->setNumberOfClouds(2);
        view->setCloudNamed({}, none, 1.0f, 1.0f, 1.0f, 0, 6.0f);
        view->setCloudNamed(cloud, labels, 0.66f, 0.66f, 0.66f, 1, 4.0f);
    }
};

void BM_FittingTableDetachedFillPeer(benchmark::State& state)
{
    benchApplication();
    warmBoth();
    const std::vector<Avec3<double>> input = points();
    DetachedFill peer;
    peer.fill(input);
    QCoreApplication::processEvents();
    dlgFitting dialog;
    dialog.show();
    dialog.setPoints(input);
    QCoreApplication::processEvents();
    const HvlGLWidget& ours = *dialog.findChild<HvlGLWidget*>();
    if (cloudsOf(ours) != cloudsOf(*peer.view) || dialog.getPoints().size() != input.size()) {
        state.SkipWithError("the peer's clouds differ from the dialog's");
        return;
    }
    for (auto _ : state) {
        peer.fill(input);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Without a GL context (offscreen) the view keeps no clouds and only the tables were compared.
    state.counters["cloudPoints"] = double(peer.view->clouds.empty() ? 0 : peer.view->clouds[1].labelCount);
}
BENCHMARK(BM_FittingTableDetachedFillPeer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void warmBoth()
{
    static const bool warmed = [] {
        const std::vector<Avec3<double>> input = points();
        {
            dlgFitting dialog;
            dialog.show();
            dialog.setPoints(input);
            QCoreApplication::processEvents();
        }
        DetachedFill peer;
        peer.fill(input);
        QCoreApplication::processEvents();
        return true;
    }();
    (void)warmed;
}

} // namespace
