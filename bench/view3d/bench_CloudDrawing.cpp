// The point-cloud editor's cloud redraw (arrays filled, then compiled into display lists) of 3 M points,
// beside the same arrays filled and compiled by hand into one client-array display list. Needs a GL
// context: run under xvfb-run with LP_NUM_THREADS=1 for one rasteriser thread.
#include "core/geometry/MathConstants.h"
#include "ui/view3d/CloudDrawing.h"
#include "ui/view3d/widgets/DlgPointCloud.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "bench/view3d/GlFrame.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSpinBox>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kDrawPoints = 3000000;

// The editor's 3D view, found by the name its form gives it.
HvlGLWidget* glView(const DlgPointCloud& dialog)
{
    return dialog.findChild<HvlGLWidget*>(QStringLiteral("gl_view"));
}

std::unique_ptr<DlgPointCloud>& editor()
{
    static std::unique_ptr<DlgPointCloud> dialog = [] {
        benchApplication();
        auto made = std::make_unique<DlgPointCloud>();
        made->resize(1000, 700);
        made->show();
        QElapsedTimer waited;
        waited.start();
        while (!glView(*made)->isValid() && waited.elapsed() < 5000)
            QCoreApplication::processEvents();
        // A scanned dome: a 2000 x 1500 grid of points with outward normals and colours.
        PointCloudT& cloud = *made->m_pointCloud;
        cloud.reserve(kDrawPoints);
        for (int i = 0; i < kDrawPoints; ++i) {
            const double a = (i % 2000) * (math::kTwoPi / 2000.0);
            const double b = (i / 2000) * (math::kHalfPi / 1500.0);
            PointNT p;
            p.normal_x = float(std::cos(a) * std::cos(b));
            p.normal_y = float(std::sin(a) * std::cos(b));
            p.normal_z = float(std::sin(b));
            p.x = 5000.0f * p.normal_x;
            p.y = 5000.0f * p.normal_y;
            p.z = 5000.0f * p.normal_z;
            p.r = std::uint8_t(i % 256);
            p.g = std::uint8_t((i / 256) % 256);
            p.b = 128;
            p.intensity = float(i % 100) / 100.0f;
            cloud.push_back(p);
        }
        made->m_pointSelection.assign(cloud.size(), false);
        return made;
    }();
    return dialog;
}

bool hasContext(benchmark::State& state)
{
    const bool valid = glView(*editor())->isValid();
    if (!valid)
        state.SkipWithError("no GL context: run under xvfb-run");
    return valid;
}

// The share of the redraw that fills the arrays.
void BM_FillCloudArrays(benchmark::State& state)
{
    DlgPointCloud& dialog = *editor();
    for (auto _ : state) {
        CloudDrawing::CloudArrays arrays = CloudDrawing::fillCloud(
            *dialog.m_pointCloud, dialog.m_pointSelection, CloudDrawing::ShadeNormals, 1.0f);
        benchmark::DoNotOptimize(arrays.unselected.colours.get());
    }
}
BENCHMARK(BM_FillCloudArrays)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The peer: one position and one colour array filled by a plain loop, compiled into one list.
struct PeerArrays
{
    std::vector<float> positions;
    std::vector<float> colours;
    GLuint list = 0;
};

void fillPeer(const PointCloudT& cloud, PeerArrays& peer)
{
    peer.positions.resize(3 * cloud.size());
    peer.colours.resize(3 * cloud.size());
    for (size_t i = 0; i < cloud.size(); ++i) {
        const PointNT& p = cloud.points[i];
        peer.positions[3 * i] = p.x;
        peer.positions[3 * i + 1] = p.y;
        peer.positions[3 * i + 2] = p.z;
        peer.colours[3 * i] = 0.5f * p.normal_x + 0.5f;
        peer.colours[3 * i + 1] = 0.5f * p.normal_y + 0.5f;
        peer.colours[3 * i + 2] = 0.5f * p.normal_z + 0.5f;
    }
}

float pointSize()
{
    return CloudDrawing::basePointSize(
        0, editor()->findChild<QSpinBox*>(QStringLiteral("sb_pointSize"))->value());
}

void compilePeer(PeerArrays& peer)
{
    if (peer.list)
        glDeleteLists(peer.list, 1);
    peer.list = glGenLists(1);
    glNewList(peer.list, GL_COMPILE);
    glPointSize(pointSize());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, peer.positions.data());
    glColorPointer(3, GL_FLOAT, 0, peer.colours.data());
    glDrawArrays(GL_POINTS, 0, GLsizei(peer.positions.size() / 3));
    glEndList();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

// A pixel of the dome (above its rim, where the grid and the markers lie) in the editor's frame after its
// redraw and in the peer's list drawn by the same camera.
bool framesAgree(GLuint peerList, benchmark::State& state)
{
    HvlGLWidget& view = *glView(*editor());
    const QImage ours = view.grabFramebuffer();
    const int x = view.width() / 4, y = view.height() / 4;
    const QRgb pixel = ours.pixel(x, y);
    view.makeCurrent();
    glBeginPeerFrame(view);
    glCallList(peerList);
    glFinish();
    const GlPixel theirs = glFramePixel(x, view.height() - 1 - y);
    const bool same = qRed(pixel) == theirs[0] && qGreen(pixel) == theirs[1] && qBlue(pixel) == theirs[2];
    if (!same)
        state.SkipWithError("the editor's frame differs from the peer's");
    return same;
}

PeerArrays& checkedPeer()
{
    static PeerArrays peer;
    return peer;
}

void BM_UpdateGLPointCloud(benchmark::State& state)
{
    if (!hasContext(state))
        return;
    DlgPointCloud& dialog = *editor();
    for (auto _ : state) {
        dialog.updateGLPointCloud();
        glFinish();
    }
    PeerArrays& peer = checkedPeer();
    if (!peer.list) {
        glView(dialog)->makeCurrent();
        fillPeer(*dialog.m_pointCloud, peer);
        compilePeer(peer);
    }
    framesAgree(peer.list, state);
    state.counters["points"] = kDrawPoints;
}
BENCHMARK(BM_UpdateGLPointCloud)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Fresh arrays each time, as the redraw allocates its own.
void BM_PeerFillAndCompile(benchmark::State& state)
{
    if (!hasContext(state))
        return;
    DlgPointCloud& dialog = *editor();
    glView(dialog)->makeCurrent();
    PeerArrays peer;
    for (auto _ : state) {
        std::vector<float>().swap(peer.positions);
        std::vector<float>().swap(peer.colours);
        fillPeer(*dialog.m_pointCloud, peer);
        compilePeer(peer);
        glFinish();
    }
    dialog.updateGLPointCloud();
    framesAgree(peer.list, state);
    glDeleteLists(peer.list, 1);
}
BENCHMARK(BM_PeerFillAndCompile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PeerFill(benchmark::State& state)
{
    DlgPointCloud& dialog = *editor();
    PeerArrays peer;
    for (auto _ : state) {
        std::vector<float>().swap(peer.positions);
        std::vector<float>().swap(peer.colours);
        fillPeer(*dialog.m_pointCloud, peer);
        benchmark::DoNotOptimize(peer.colours.data());
    }
}
BENCHMARK(BM_PeerFill)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
