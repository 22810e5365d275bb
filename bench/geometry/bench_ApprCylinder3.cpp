/*
 * Times a cylinder fit on a synthetic cloud of 10,000 noisy points, with one thread and with as
 * many as Qt's global pool allows. The generator's seed is fixed, so repeated runs fit the same
 * points.
 */
#include "core/geometry/MathConstants.h"
#include "platform/cylinderfit/ApprCylinder3.h"

#include <Eigen/Geometry>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

std::vector<Eigen::Vector3d> cylinderCloud(std::size_t count)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 0.5);
    const Eigen::Vector3d axis = Eigen::Vector3d(0.2, -0.1, 1).normalized();
    // With the axis these form an orthonormal frame; b needs no normalising because it is the
    // cross product of two perpendicular unit vectors.
    const Eigen::Vector3d a = axis.cross(Eigen::Vector3d::UnitX()).normalized(), b = axis.cross(a);
    std::vector<Eigen::Vector3d> points;
    for (std::size_t i = 0; i < count; ++i) {
        // The radius scatters around 800 with a standard deviation of 0.5, while the points spread
        // evenly over a length of 600 along the axis.
        const double phi = 2 * math::kPi * u(rng), r = 800 + noise(rng);
        points.push_back(Eigen::Vector3d(10, 20, 30) + axis * (600 * u(rng)) + a * (r * std::cos(phi))
            + b * (r * std::sin(phi)));
    }
    return points;
}

// The full search (1 + 1024·512 directions) over 10,000 points; argument = threads (0 = the global pool's
// size).
void BM_CylinderFit10k(benchmark::State& state)
{
    const std::vector<Eigen::Vector3d> points = cylinderCloud(10000);
    // The fitter takes an explicit thread count, so 0 is resolved here.
    const unsigned threads = state.range(0) ? unsigned(state.range(0))
                                            : unsigned(QThreadPool::globalInstance()->maxThreadCount());
    const cylinderfit::ApprCylinder3 fitter(threads, 1024, 512);
    for (auto _ : state) {
        Eigen::Vector3d c, d;
        double r2 = 0, err = 0;
        benchmark::DoNotOptimize(fitter(points, c, d, r2, err));
    }
    state.counters["threads"] = threads;
}
BENCHMARK(BM_CylinderFit10k)
    ->Arg(1)
    ->Arg(0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
