#include "bench/common/BenchApplication.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/widgets/ClippingView.h"

#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// A camera's 20 MP picture, as the editor shows it behind the shapes.
QPixmap largeReference()
{
    QImage image(5472, 3648, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x + y) & 255);
    }
    return QPixmap::fromImage(image);
}

// The view's whole repaint: shapes, the reference twice and the selected polygon's marks.
void BM_ForegroundLargeReference(benchmark::State& state)
{
    benchApplication();
    ClippingScene scene;
    ManipulatablePolygonItem* polygon
        = scene.addEditablePolygon(QPolygonF({ { 200, 200 }, { 600, 250 }, { 550, 700 }, { 250, 650 } }),
            QPen(Qt::NoPen), QBrush(Qt::black), 0);
    polygon->setSelected(true);
    ClippingView view;
    view.setScene(&scene);
    view.resize(800, 800);
    view.fitInView(scene.sceneRect());
    view.referenceImage = largeReference();
    view.selectedPoint = 1;
    for (auto _ : state) {
        QPixmap grabbed = view.viewport()->grab();
        benchmark::DoNotOptimize(grabbed.cacheKey());
    }
}
BENCHMARK(BM_ForegroundLargeReference)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The peer: one plain stretched draw of the same picture into a viewport-sized image.
void BM_PlainStretchedDraw(benchmark::State& state)
{
    benchApplication();
    const QPixmap reference = largeReference();
    QImage target(800, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawPixmap(QRectF(0, 0, 800, 800), reference, QRectF(reference.rect()));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PlainStretchedDraw)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
