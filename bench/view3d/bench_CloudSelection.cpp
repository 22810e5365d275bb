// Rectangle selection of 3 million cloud points in perspective with the front-face test, beside a plain
// loop over the same points with the camera's double 4 × 4 inverse. Pin it for one-core figures:
// taskset -c 14 bench_view3d --benchmark_filter=SelectBox (threads/1), taskset -c 13,14 for threads/2.
#include "ui/view3d/CloudSelection.h"
#include "ui/view3d/PointNT.h"
#include "ui/view3d/ViewCamera.h"

#include "bench/common/PoolSize.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kSelectionPoints = 3000000;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct SelectionScene
{
    PointCloudT cloud;
    amath::Ctransform3D view;
    ViewCamera::Tangents tangents;
    CloudSelection::Rect rect;
};

// The scene is made on the first call and kept in a function-local static, so both benchmarks read
// the same points and the building falls outside their timed loops. The fixed seed 3 repeats the
// cloud from run to run.
const SelectionScene& selectionScene()
{
    static const SelectionScene s = [] {
        SelectionScene made;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> coordinate(-5000.0f, 5000.0f);
        std::normal_distribution<float> direction;
        made.cloud.reserve(kSelectionPoints);
        for (int i = 0; i < kSelectionPoints; ++i) {
            PointNT p;
            p.x = coordinate(random);
            p.y = coordinate(random);
            // The factor flattens the cloud to a slab, z within ±1500 against ±5000 for x and y.
            p.z = coordinate(random) * 0.3f;
            // Three normal draws, normalised, give directions spread evenly over the sphere, so
            // the front-face test sees normals of every orientation.
            const Eigen::Vector3f n
                = Eigen::Vector3f(direction(random), direction(random), direction(random)).normalized();
            p.normal_x = n.x();
            p.normal_y = n.y();
            p.normal_z = n.z();
            made.cloud.push_back(p);
        }
        made.view.setPivot(0.0, 12000.0, 0.0);
        made.view.setHeading(30.0);
        made.view.setPitch(-25.0);
        made.tangents = ViewCamera::symmetricTangents(45.0, kWidth, kHeight);
        made.rect = CloudSelection::rectFromPixels(QPoint(300, 150), QPoint(1000, 650), kWidth, kHeight);
        return made;
    }();
    return s;
}

void BM_SelectBox_PointCloud(benchmark::State& state)
{
    const SelectionScene& s = selectionScene();
    // Keep this object named: it has to live until the loop ends, and an unnamed temporary would
    // be destroyed at the end of its own statement.
    const PoolSize pool(int(state.range(0)));
    std::vector<bool> selection(s.cloud.size(), false);
    for (auto _ : state) {
        // Built inside the timed loop, as the peer's matrix inverse is, so both sides pay for
        // their per-selection setup.
        const CloudSelection::Projection projection(s.view, s.tangents, false, true);
        CloudSelection::selectBoxPointCloud(
            projection, s.rect, s.cloud, selection, CloudSelection::SelectionReplace);
        benchmark::DoNotOptimize(selection);
    }
    state.counters["threads"] = double(state.range(0));
    state.SetItemsProcessed(state.iterations() * kSelectionPoints);
}
BENCHMARK(BM_SelectBox_PointCloud)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The peer: one pass, the full 4 × 4 double inverse on each homogeneous point, the rectangle and the
// viewing direction tested as they are written.
void BM_SelectBox_PeerPlainLoop(benchmark::State& state)
{
    const SelectionScene& s = selectionScene();
    std::vector<bool> selection(s.cloud.size(), false);
    for (auto _ : state) {
        const Eigen::Matrix4d inverse = s.view.getInverseMatrix();
        // Column 1 of the view matrix is the camera's y axis in world coordinates, the axis along
        // which q.y measures depth.
        const Eigen::Vector3d forward = s.view.getMatrix().block<3, 1>(0, 1);
        const ViewCamera::Tangents& t = s.tangents;
        const CloudSelection::Rect& r = s.rect;
        for (std::size_t i = 0; i < s.cloud.size(); ++i) {
            const PointNT& p = s.cloud[i];
            const Eigen::Vector4d q = inverse * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
            // The tangent range is mapped to 0..1, left to 0 and right to 1, so the rectangle is
            // compared in fractions of the view and not in pixels. With left = -0.5 and right =
            // 0.5, a tangent of 0.25 gives 0.75.
            const double sx = (q.x() / q.y() - t.left) / (t.right - t.left);
            const double sy = (q.z() / q.y() - t.bottom) / (t.top - t.bottom);
            const bool facing = Eigen::Vector3d(p.normal_x, p.normal_y, p.normal_z).dot(forward) <= 0.0;
            // The depth test is needed because the division loses the sign: (-1, -2) and (1, 2)
            // both give 0.5, so a point behind the camera could land in the rectangle. It also
            // rejects q.y = 0, where the quotients are infinite or NaN.
            selection[i]
                = q.y() > 0.0 && r.startX <= sx && sx <= r.endX && r.startY <= sy && sy <= r.endY && facing;
        }
        benchmark::DoNotOptimize(selection);
    }
    state.SetItemsProcessed(state.iterations() * kSelectionPoints);
}
BENCHMARK(BM_SelectBox_PeerPlainLoop)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
