#include "bench/common/BenchApplication.h"
#include "ui/channel/AdjustGridPicture.h"
#include "ui/channel/widgets/BrightnessAdjustGridWidget.h"

#include "core/blending/BrightAdjustGrid.h"

#include <QGraphicsView>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

// The largest grid the editors offer, with values spread over 0 ... 1.
BrightAdjustGrid largestGrid()
{
    BrightAdjustGrid grid;
    grid.setResolution(BrightAdjustGrid::maximumSize, BrightAdjustGrid::maximumSize, false);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    for (double& v : grid.fadeValues)
        v = value(random);
    return grid;
}

void BM_GridPicture(benchmark::State& state)
{
    const BrightAdjustGrid grid = largestGrid();
    for (auto _ : state) {
        QImage picture = adjustGridPicture::greyPicture(grid, 500, 500, 2.2);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_GridPicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The peer: OpenCV's bilinear resize of the same nodes, the pow and the conversion to bytes.
void BM_GridPictureOpenCv(benchmark::State& state)
{
    const BrightAdjustGrid grid = largestGrid();
    // In single precision, OpenCV's fastest path; converted before timing.
    cv::Mat nodes;
    cv::Mat(grid.rows, grid.columns, CV_64F, const_cast<double*>(grid.fadeValues.data()))
        .convertTo(nodes, CV_32F);
    cv::Mat resized, encoded, bytes;
    for (auto _ : state) {
        cv::resize(nodes, resized, cv::Size(500, 500), 0, 0, cv::INTER_LINEAR);
        cv::pow(resized, 1.0 / 2.2, encoded);
        encoded.convertTo(bytes, CV_8U, 255.0);
        benchmark::DoNotOptimize(bytes.data);
    }
}
BENCHMARK(BM_GridPictureOpenCv)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What a per-pixel fadeAt and pow costs, for comparison.
void BM_GridPictureFadeAt(benchmark::State& state)
{
    const BrightAdjustGrid grid = largestGrid();
    for (auto _ : state) {
        QImage picture = grid.getImage(500, 500, 2.2);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_GridPictureFadeAt)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole redraw of the editor with 1600 markers: rebuilding the scene, then painting the widget.
void BM_GridRedraw(benchmark::State& state)
{
    benchApplication();
    BrightnessAdjustGridWidget widget(nullptr, 2.2);
    widget.resize(760, 560);
    widget.setGrid(largestGrid());
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
        widget.updateScene(false);
        // The scene polishes new items from the event loop, which runs between two edits.
        QCoreApplication::processEvents();
        if (paint) {
            QPixmap shown = widget.grab();
            benchmark::DoNotOptimize(shown.cacheKey());
        }
    }
    state.SetLabel(paint ? "rebuild and paint" : "rebuild");
}
BENCHMARK(BM_GridRedraw)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
