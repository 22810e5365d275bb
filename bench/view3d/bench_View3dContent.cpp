// The 3D tab's rebuild (content from the project, then the view's lists) and one 400 x 400 frame of
// it, beside the same points in one client-array display list compiled by hand. Needs a display: run
// under xvfb-run with LP_NUM_THREADS=1 for one rasteriser thread.
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "ui/mainwindow/View3dContent.h"
#include "ui/mainwindow/widgets/View3dScene.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "bench/common/BenchFolder.h"
#include "bench/view3d/GlFrame.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cmath>
#include <memory>

namespace {

constexpr int kContentPoints = 100000;
constexpr int kCameras = 20;

// The paint callback in reach of the benchmark, which renders a frame without the event loop.
class BenchView : public HvlGLWidget
{
public:
    using HvlGLWidget::paintGL;
};

struct ContentScene
{
    std::unique_ptr<SorelProjectKestrel> project;
    std::unique_ptr<BenchView> view;
    View3dSelection selection;
    View3dSwitches switches;
};

ContentScene& contentScene()
{
    static ContentScene s = [] {
        benchApplication();
        ContentScene made;
        const QString parent = benchFolder().path();
        SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall"));
        made.project = std::make_unique<SorelProjectKestrel>();
        SorelProjectKestrel& project = *made.project;
        project.SorelProjectBase::create(
            QDir(parent).filePath(QStringLiteral("hall")), QStringLiteral("hall"));
        project.addChannel(1920, 1080);
        Mapping* plane = project.screens.front();
        plane->setMappingType(Mapping::Orthographic);
        plane->plane.distance = 3000.0;
        plane->plane.width = { -4000.0, 4000.0 };
        plane->plane.height = { -3000.0, 3000.0 };

        std::vector<unsigned long> codes;
        std::vector<amath::Avec3<double>> points;
        std::vector<double> errors;
        for (int i = 0; i < kContentPoints; ++i) {
            codes.push_back(100000000ul + unsigned(i));
            points.emplace_back((i % 400) * 20.0 - 4000.0, 3000.0, (i / 400) * 24.0 - 3000.0);
            errors.push_back(i % 120);
        }
        const int number = project.projectors.front().num;
        project.database->setCoords(number, codes, points, errors);
        project.database->updateCoordsCache();

        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
        camera->serialNumber = QStringLiteral("7031");
        camera->setCalibration(pinholeLens(1400.0, 959.5, 539.5));
        project.cameras.push_back(camera);
        for (int k = 0; k < kCameras; ++k)
            project.database->setCal(k, cv::Vec3d(-1900.0 + 200.0 * k, -1000.0, 100.0), cv::Vec3d(),
                cv::Vec3d(2.0 * (k - kCameras / 2), -3.0, 0.0), "7031", false);

        made.selection.projectorRows = { 0 };
        made.selection.currentScreen = 0;
        made.selection.currentPositionRow = 0;

        made.view = std::make_unique<BenchView>();
        made.view->resize(400, 400);
        made.view->show();
        QElapsedTimer waited;
        waited.start();
        while (!made.view->isValid() && waited.elapsed() < 5000)
            QCoreApplication::processEvents();
        made.view->setDistanceRange(100, 100000);
        made.view->setDistance(10000);
        made.view->setDepthRange(10, 200000);
        made.view->setAxesSize(1000);
        made.view->setGridSize(1000);
        return made;
    }();
    return s;
}

bool hasContext(ContentScene& s, benchmark::State& state)
{
    if (!s.view->isValid())
        state.SkipWithError("no GL context: run under xvfb-run");
    return s.view->isValid();
}

// As the widget's own paint: its viewport, then paintGL. The context keeps the viewport of whatever was
// current last (1 x 1 offscreen), which left the frame empty.
void frame(BenchView& view)
{
    view.makeCurrent();
    glViewport(0, 0, view.width(), view.height());
    view.paintGL();
    glFinish();
}

// The peer: the measured points' arrays, already made, in one display list of client arrays.
struct PeerList
{
    std::vector<float> positions;
    std::vector<float> colours;
    GLuint list = 0;
};

PeerList& peer()
{
    static PeerList p = [] {
        ContentScene& s = contentScene();
        const View3dContent content = View3dContent::compute(*s.project, s.selection, s.switches);
        PeerList made;
        made.positions = content.measured.positions;
        made.colours = content.measured.colours;
        return made;
    }();
    return p;
}

void compilePeer(PeerList& p)
{
    if (p.list)
        glDeleteLists(p.list, 1);
    p.list = glGenLists(1);
    glNewList(p.list, GL_COMPILE);
    glPointSize(2.5f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p.positions.data());
    glColorPointer(3, GL_FLOAT, 0, p.colours.data());
    glDrawArrays(GL_POINTS, 0, GLsizei(p.positions.size() / 3));
    glEndList();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

bool framesAgree(ContentScene& s, benchmark::State& state);

// The scene shown on a drawn context, ours and the peer's frames agreeing: where each frame benchmark starts.
bool frameReady(ContentScene& s, benchmark::State& state)
{
    if (!hasContext(s, state))
        return false;
    showView3dContent(*s.view, View3dContent::compute(*s.project, s.selection, s.switches), s.switches);
    return framesAgree(s, state);
}

void BM_View3dRebuild(benchmark::State& state)
{
    ContentScene& s = contentScene();
    if (!hasContext(s, state))
        return;
    // Ours runs before the peer: both lists are built once untimed, so neither pays the cold caches.
    showView3dContent(*s.view, View3dContent::compute(*s.project, s.selection, s.switches), s.switches);
    compilePeer(peer());
    for (auto _ : state) {
        showView3dContent(*s.view, View3dContent::compute(*s.project, s.selection, s.switches), s.switches);
        glFinish();
    }
    framesAgree(s, state);
    state.counters["points"] = kContentPoints;
}
BENCHMARK(BM_View3dRebuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The share of the rebuild that reads the project and makes the arrays.
void BM_View3dContentOnly(benchmark::State& state)
{
    ContentScene& s = contentScene();
    for (auto _ : state) {
        const View3dContent content = View3dContent::compute(*s.project, s.selection, s.switches);
        benchmark::DoNotOptimize(content.measured.positions.data());
    }
}
BENCHMARK(BM_View3dContentOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_View3dFrame(benchmark::State& state)
{
    ContentScene& s = contentScene();
    if (!frameReady(s, state))
        return;
    for (auto _ : state)
        frame(*s.view);
}
BENCHMARK(BM_View3dFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void peerFrame(BenchView& view, const PeerList& p)
{
    glBeginPeerFrame(view);
    glPushMatrix();
    const Eigen::Matrix4d placed = view.clouds[kMeasuredSlot].transform.getMatrix();
    glMultMatrixd(placed.data());
    glCallList(p.list);
    glPopMatrix();
    glFinish();
}

// The pixel of a measured point away from the screen's grid lines and the labels, in a frame of ours and
// in the peer's; the peer's list is compiled when it has none.
constexpr int kProbePoint = 20 * 400 + 90;

bool framesAgree(ContentScene& s, benchmark::State& state)
{
    PeerList& p = peer();
    s.view->makeCurrent();
    Eigen::Matrix4d projection, modelView;
    glLoadViewMatrices(*s.view);
    glGetDoublev(GL_PROJECTION_MATRIX, projection.data());
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView.data());
    const float* at = &p.positions[3 * kProbePoint];
    const Eigen::Vector4d clip = projection * modelView * Eigen::Vector4d(at[0], at[1], at[2], 1.0);
    const int x = int((clip.x() / clip.w() + 1.0) * 0.5 * s.view->width());
    const int y = int((clip.y() / clip.w() + 1.0) * 0.5 * s.view->height());
    frame(*s.view);
    const GlPixel ours = glFramePixel(x, y);
    if (!p.list)
        compilePeer(p);
    peerFrame(*s.view, p);
    const GlPixel theirs = glFramePixel(x, y);
    if (ours != theirs)
        state.SkipWithError("the view's frame differs from the peer's");
    return ours == theirs;
}

void BM_PeerClientArrayList(benchmark::State& state)
{
    ContentScene& s = contentScene();
    if (!hasContext(s, state))
        return;
    PeerList& p = peer();
    s.view->makeCurrent();
    for (auto _ : state) {
        compilePeer(p);
        glFinish();
    }
    framesAgree(s, state);
}
BENCHMARK(BM_PeerClientArrayList)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PeerClientArrayFrame(benchmark::State& state)
{
    ContentScene& s = contentScene();
    if (!frameReady(s, state))
        return;
    PeerList& p = peer();
    s.view->makeCurrent();
    for (auto _ : state)
        peerFrame(*s.view, p);
}
BENCHMARK(BM_PeerClientArrayFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The peer's frame with the rest of the view's content too (ground grid, screen, cameras, footprint),
// drawn from the view's own lists: what differs from ours is only the frame's own work around them.
void BM_PeerClientArrayFrameSameContent(benchmark::State& state)
{
    ContentScene& s = contentScene();
    if (!frameReady(s, state))
        return;
    PeerList& p = peer();
    BenchView& view = *s.view;
    view.makeCurrent();
    for (auto _ : state) {
        glBeginPeerFrame(view);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(-1.0f, -1.0f);
        view.groundPlane.drawRecoursive();
        glPushMatrix();
        const Eigen::Matrix4d placed = view.clouds[kMeasuredSlot].transform.getMatrix();
        glMultMatrixd(placed.data());
        glCallList(p.list);
        glPopMatrix();
        view.clouds[kFootprintSlot].drawRecoursive();
        for (auto* kind : { &view.mappings, &view.cameras })
            for (GLSceneObject& slot : *kind)
                slot.drawRecoursive();
        glFinish();
    }
}
BENCHMARK(BM_PeerClientArrayFrameSameContent)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
