#include "apps/plover/widgets/MainwindowPlover.h"
#include "apps/plover/widgets/MappingScene.h"
#include "bench/common/BenchApplication.h"
#include "bench/common/BenchFolder.h"
#include "bench/common/PoolSize.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ParallelFor.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <random>

// The window's logo lives in the static library, which drops resources nobody names.
static void initPloverResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(plover);
        return true;
    }();
    (void)done;
}

namespace {

constexpr int kImageSize = 1024;
constexpr int kCells = 224; // 2 · 224² = 100,352 triangles

// A reference-mesh screen of about 100,000 triangles whose texture coordinates fill the unit square,
// slightly jittered so that the outlines do not fall on whole pixels.
Mapping& referenceScreen()
{
    static Mapping* screen = [] {
        math::CMesh mesh;
        std::mt19937 rng(20261219);
        std::uniform_real_distribution<double> jitter(-0.3 / kCells, 0.3 / kCells);
        const int n = kCells + 1;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                mesh.coords.emplace_back(i * 10.0, j * 10.0, 0.0);
                mesh.uvs.emplace_back(double(i) / kCells + jitter(rng), double(j) / kCells + jitter(rng));
            }
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const long a = j * n + i;
                mesh.indices.insert(mesh.indices.end(), { a, a + 1, a + n, a + 1, a + n + 1, a + n });
            }
        auto* m = new Mapping;
        m->setMappingType(Mapping::ReferenceMesh);
        m->setMesh(mesh);
        m->uvTransform.setPivot(0.5, 0.5);
        m->uvTransform.setPos(0.5, 0.5);
        m->uvTransform.setScale(0.95, 0.95);
        m->uvTransform.setRot(3.0);
        return m;
    }();
    return *screen;
}

// The layout alone, rendered as the view renders it.
QImage sceneLayoutImage(Mapping& screen)
{
    MappingScene scene;
    scene.paintMapping(&screen, 1000, 1000);
    QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(0, 0, kImageSize, kImageSize), QRectF(0, 0, 1000, 1000));
    return image;
}

int sceneThreadsOf(const benchmark::State& state)
{
    return state.range(0) ? int(state.range(0)) : math::usableCores();
}

// What the 2D view does for the UV layout: rebuild the scene, then one antialiased render of the
// reference square into 1024² pixels. Argument = pool threads (0 = all).
void BM_SceneUvLayout100k(benchmark::State& state)
{
    benchApplication();
    PoolSize pool(sceneThreadsOf(state));
    Mapping& screen = referenceScreen();
    MappingScene scene;
    QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        scene.clear();
        scene.addReferenceRect(1000, 1000);
        scene.paintMapping(&screen, 1000, 1000);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(0, 0, kImageSize, kImageSize), QRectF(0, 0, 1000, 1000));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["threads"] = sceneThreadsOf(state);
}

// The peer: QPainter drawing the same triangles (texture coordinates already placed) with the same pen.
// Arguments: pool threads (0 = all); 1 to clip to the image as the scene's render does, which sends
// Qt's raster engine down a faster path for antialiased cosmetic lines.
void BM_PainterTriangles100k(benchmark::State& state)
{
    benchApplication();
    PoolSize pool(sceneThreadsOf(state));
    Mapping& screen = referenceScreen();
    const bool clipped = state.range(1) != 0;
    const math::CMesh mesh = screen.getAsMesh(5.0, 100.0, 511, false);
    std::vector<QPointF> placed;
    for (const amath::Avec2<double>& uv : mesh.uvs) {
        const amath::Avec2<double> t = screen.uvTransform.apply(uv);
        placed.emplace_back(t.x * 1000.0, t.y * 1000.0);
    }
    std::vector<QPointF> corners;
    for (long i : mesh.indices)
        corners.push_back(placed[size_t(i)]);
    const QPen pen = MappingScene::scenePen(QColor(0, 0, 0, 32));
    QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
    auto draw = [&] {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (clipped)
            painter.setClipRect(QRectF(0, 0, kImageSize, kImageSize), Qt::IntersectClip);
        painter.setTransform(QTransform::fromScale(kImageSize / 1000.0, kImageSize / 1000.0));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
            painter.drawPolygon(&corners[t], 3);
    };
    // The comparison holds only while both draw the same pixels.
    draw();
    if (image != sceneLayoutImage(screen)) {
        state.SkipWithError("the scene's layout differs from the painter's");
        return;
    }
    for (auto _ : state) {
        draw();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["threads"] = sceneThreadsOf(state);
    state.counters["triangles"] = double(corners.size() / 3);
}

// The window's whole 2D view: update2dView() with the reference mesh as the current mapping, then one
// antialiased render of the square into 1024² pixels. Argument = pool threads (0 = all).
void BM_WindowUpdate2dView100k(benchmark::State& state)
{
    benchApplication();
    benchFolder();
    initPloverResources();
    PoolSize pool(sceneThreadsOf(state));
    MainwindowPlover window;
    Mapping* current = window.project.mappings.at(0);
    current->setMappingType(Mapping::ReferenceMesh);
    current->setMesh(referenceScreen().referenceMesh);
    current->uvTransform = referenceScreen().uvTransform;
    auto* mappings = window.findChild<QComboBox*>(QStringLiteral("cb_mappings"));
    if (mappings->count() == 0)
        mappings->addItem(QStringLiteral("0"));
    mappings->setCurrentIndex(0);
    QImage image(kImageSize, kImageSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window.update2dView();
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        window.mappingScene->render(&painter, QRectF(0, 0, kImageSize, kImageSize), QRectF(0, 0, 1000, 1000));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (window.mappingScene->items().size() < 4)
        state.SkipWithError("the view shows no UV layout");
    state.counters["threads"] = sceneThreadsOf(state);
}

BENCHMARK(BM_WindowUpdate2dView100k)
    ->Arg(1)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SceneUvLayout100k)
    ->Arg(1)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PainterTriangles100k)
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 1 })
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
