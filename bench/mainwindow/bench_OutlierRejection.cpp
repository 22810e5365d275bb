// The outlier rejection of 2304 dots (48 x 48, a tenth of them moved two dot spacings aside) with 50
// trials on one and two pool threads, against 50 bare cv::calibrateCamera calls on 576-point samples
// with the pose fit's flags: the floor the trials' pose fits cannot go below on one core. The first
// seconds of a process run markedly slower here, so each benchmark warms up first.
#include "tests/mainwindow/DotField.h"
#include "ui/mainwindow/OutlierRejection.h"

#include <benchmark/benchmark.h>

#include <QThreadPool>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <random>

namespace {

constexpr int kTrials = 50;

const DotField& field()
{
    static const DotField f(0.5, 0.10, 2.0);
    return f;
}

void BM_OutlierRejection(benchmark::State& state)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(int(state.range(0)));
    cv::setNumThreads(1);
    const OutlierRejection rejection(field().record, kTrials, 0.5, DotField::kColumns);
    unsigned seed = 1;
    std::size_t inliers = 0;
    for (auto _ : state) {
        inliers = rejection.bestInliers(field().points, field().pixels, seed++).size();
        benchmark::DoNotOptimize(inliers);
    }
    state.counters["inliers"] = double(inliers);
    pool->setMaxThreadCount(threads);
    cv::setNumThreads(-1);
}
BENCHMARK(BM_OutlierRejection)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer: the same number of fits on quarter samples drawn alike, one after the other.
void BM_CalibrateCameraPeer(benchmark::State& state)
{
    cv::setNumThreads(1);
    const DotField& f = field();
    const std::size_t n = f.points.size(), k = n / 4;
    const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_ZERO_TANGENT_DIST
        | cv::CALIB_FIX_K1 | cv::CALIB_FIX_K2 | cv::CALIB_FIX_K3 | cv::CALIB_FIX_K4 | cv::CALIB_FIX_K5;
    unsigned seed = 1;
    for (auto _ : state) {
        for (int trial = 0; trial < kTrials; ++trial) {
            std::seed_seq sequence { seed, unsigned(trial) };
            std::mt19937 generator(sequence);
            std::uniform_int_distribution<std::size_t> draw(0, n - 1);
            std::vector<char> taken(n, 0);
            std::vector<std::vector<cv::Point3f>> objectPoints(1);
            std::vector<std::vector<cv::Point2f>> imagePoints(1);
            while (objectPoints[0].size() < k) {
                const std::size_t r = draw(generator);
                if (taken[r])
                    continue;
                taken[r] = 1;
                const DotField::Avec3d& p = f.points[r];
                objectPoints[0].emplace_back(float(p.x), float(-p.z), float(p.y));
                imagePoints[0].emplace_back(float(f.pixels[r].x), float(f.pixels[r].y));
            }
            cv::Mat cameraMatrix = cv::Mat::eye(3, 3, CV_64F);
            cameraMatrix.at<double>(0, 0) = cameraMatrix.at<double>(1, 1) = f.record.res_x;
            cameraMatrix.at<double>(0, 2) = f.record.res_x / 2;
            cameraMatrix.at<double>(1, 2) = f.record.res_y / 2;
            cv::Mat distortion;
            std::vector<cv::Mat> rvecs, tvecs;
            benchmark::DoNotOptimize(cv::calibrateCamera(objectPoints, imagePoints,
                cv::Size(f.record.res_x, f.record.res_y), cameraMatrix, distortion, rvecs, tvecs, flags,
                cv::TermCriteria(
                    cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 2.220446049250313e-16)));
        }
        ++seed;
    }
    cv::setNumThreads(-1);
}
BENCHMARK(BM_CalibrateCameraPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(2.0);

} // namespace
