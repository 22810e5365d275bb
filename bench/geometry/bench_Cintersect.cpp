#include "core/geometry/Cintersect.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>
#include <thread>

using amath::Avec2;
using amath::Avec3;

namespace {

constexpr int kPoints = 1000000;
constexpr double kF = 1800, kCx = 960, kCy = 540;

// Four stations on an arc looking at the origin (OpenCV convention: x right, y down, z forward) and
// one million points near the origin seen from all of them, in pixels.
struct Scene
{
    std::vector<cv::Matx34d> projections; // K [R | t]
    std::vector<Avec3<double>> stations, rotations;
    std::vector<double> focal;
    std::vector<std::vector<cv::Point2d>> pixels; // per station
    std::vector<cv::Mat> pixelRows; // per station, 2 × kPoints for cv::triangulatePoints

    Scene()
    {
        const cv::Matx33d K(kF, 0, kCx, 0, kF, kCy, 0, 0, 1);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> box(-1, 1);
        std::normal_distribution<double> noise(0, 0.3);
        std::vector<cv::Point3d> points(kPoints);
        for (cv::Point3d& p : points)
            p = cv::Point3d(box(rng), box(rng), box(rng));
        for (int i = 0; i < 4; ++i) {
            const double a = math::degToRadPiFirst(-40.0 + 80.0 * i / 3.0);
            const cv::Vec3d centre(5 * std::sin(a), -5 * std::cos(a), 0.3 * i);
            const cv::Vec3d z = cv::normalize(-centre);
            const cv::Vec3d x = cv::normalize(z.cross(cv::Vec3d(0, 0, 1)));
            const cv::Vec3d y = z.cross(x);
            const cv::Matx33d R(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
            cv::Vec3d rvec;
            cv::Rodrigues(R, rvec);
            const cv::Vec3d tvec = -(R * centre);
            cv::Matx34d Rt;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    Rt(r, c) = R(r, c);
                Rt(r, 3) = tvec[r];
            }
            projections.push_back(K * Rt);
            stations.emplace_back(centre[0], centre[1], centre[2]);
            rotations.emplace_back(rvec[0], rvec[1], rvec[2]);
            focal.push_back(kF);
            std::vector<cv::Point2d> seen;
            cv::projectPoints(points, rvec, tvec, K, cv::noArray(), seen);
            cv::Mat rows(2, kPoints, CV_64F);
            for (int k = 0; k < kPoints; ++k) {
                seen[size_t(k)] += cv::Point2d(noise(rng), noise(rng));
                rows.at<double>(0, k) = seen[size_t(k)].x;
                rows.at<double>(1, k) = seen[size_t(k)].y;
            }
            pixels.push_back(std::move(seen));
            pixelRows.push_back(rows);
        }
    }
};

const Scene& scene()
{
    static const Scene s;
    return s;
}

// This thread's share of the million points.
std::pair<int, int> slice(const benchmark::State& state)
{
    const int begin = int(long(kPoints) * state.thread_index() / state.threads());
    const int end = int(long(kPoints) * (state.thread_index() + 1) / state.threads());
    return { begin, end };
}

// The stations' lists are the caller's; only the image points change per point, copied into one
// reused list as a band-cell loop would fill it.
void resect(benchmark::State& state, size_t stationCount)
{
    const Scene& s = scene();
    const std::vector<Avec3<double>> stations(s.stations.begin(), s.stations.begin() + long(stationCount));
    const std::vector<Avec3<double>> rotations(s.rotations.begin(), s.rotations.begin() + long(stationCount));
    const std::vector<double> focal(s.focal.begin(), s.focal.begin() + long(stationCount));
    const auto [begin, end] = slice(state);
    std::vector<Avec2<double>> image(stationCount);
    for (auto _ : state) {
        double sum = 0.0;
        for (int k = begin; k < end; ++k) {
            for (size_t i = 0; i < stationCount; ++i) {
                const cv::Point2d& p = s.pixels[i][size_t(k)];
                image[i] = Avec2<double>(p.x - kCx, kCy - p.y);
            }
            Avec3<double> point;
            sum += math::Cintersect::resectForward(stations, rotations, focal, image, point) + point.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (end - begin));
}

void BM_resectForward_2stations(benchmark::State& state)
{
    resect(state, 2);
}

void BM_resectForward_4stations(benchmark::State& state)
{
    resect(state, 4);
}

// The peer on the same two views (stations 0 and 1), its points handed over in one call per thread.
void BM_cvTriangulatePoints_2views(benchmark::State& state)
{
    const Scene& s = scene();
    const auto [begin, end] = slice(state);
    const cv::Mat a = s.pixelRows[0].colRange(begin, end).clone();
    const cv::Mat b = s.pixelRows[1].colRange(begin, end).clone();
    const cv::Mat P0(s.projections[0]), P1(s.projections[1]);
    for (auto _ : state) {
        cv::Mat X;
        cv::triangulatePoints(P0, P1, a, b, X);
        benchmark::DoNotOptimize(X.data);
    }
    state.SetItemsProcessed(state.iterations() * (end - begin));
}

// Every benchmark here runs on one core and on all of them.
void coreRuns(benchmark::internal::Benchmark* b)
{
    const int allCores = math::usableCores();
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Threads(1)
        ->Threads(allCores);
}

} // namespace

BENCHMARK(BM_resectForward_2stations)->Apply(coreRuns);
BENCHMARK(BM_resectForward_4stations)->Apply(coreRuns);
BENCHMARK(BM_cvTriangulatePoints_2views)->Apply(coreRuns);
