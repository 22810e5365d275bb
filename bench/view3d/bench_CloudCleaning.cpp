// Normals (k = 20) and the 10 mm voxel thinning of a 3 million point scan, beside the point library's own
// NormalEstimation and VoxelGrid on the same cloud. Pin it for one-core figures:
// taskset -c 14 bench_view3d --benchmark_filter=CloudCleaning (threads/1), taskset -c 13,14 for threads/2.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudCleaning.h"
#include "ui/view3d/CloudFitting.h"
#include "ui/view3d/PointNT.h"

#include "bench/common/PoolSize.h"

#include <benchmark/benchmark.h>

#include <pcl/features/normal_3d.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/search/kdtree.h>

#include <random>

namespace {

constexpr int kPoints = 3000000;
constexpr float kLeaf = 10.0f;
const Eigen::Vector3f kViewpoint(0.0f, 0.0f, 800.0f);

// A scanned room of 10 × 8 × 3 m: floor, ceiling and four walls with 1 mm noise and intensities.
const PointCloudT& scan()
{
    static const PointCloudT cloud = [] {
        PointCloudT made;
        made.reserve(kPoints);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-1.0f, 1.0f);
        std::uniform_int_distribution<int> side(0, 5);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const Eigen::Vector3f half(5000.0f, 4000.0f, 1500.0f);
        for (int i = 0; i < kPoints; ++i) {
            // Side s lies at ±half[s / 2] on axis s / 2; the other two coordinates spread over it.
            const int s = side(random);
            const int axis = s / 2;
            Eigen::Vector3f q(
                half.x() * across(random), half.y() * across(random), half.z() * across(random));
            q[axis] = (s % 2 ? half[axis] : -half[axis]) + noise(random);
            PointNT p;
            p.getVector3fMap() = q;
            p.intensity = 0.5f + 0.5f * across(random);
            made.push_back(p);
        }
        return made;
    }();
    return cloud;
}

void BM_CloudCleaning_Normals(benchmark::State& state)
{
    PointCloudT cloud = scan();
    const PoolSize pool(int(state.range(0)));
    for (auto _ : state) {
        const bool done = CloudCleaning::estimateNormals(cloud, 20, kViewpoint);
        benchmark::DoNotOptimize(done);
    }
    state.counters["threads"] = double(state.range(0));
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CloudCleaning_Normals)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The peer: the library's estimation on one thread, with its k-d tree of sorted results.
void BM_CloudCleaning_PclNormalEstimation(benchmark::State& state)
{
    const PointCloudT::ConstPtr input(&scan(), [](const PointCloudT*) {});
    PointCloudT output;
    for (auto _ : state) {
        pcl::NormalEstimation<PointNT, PointNT> estimation;
        estimation.setInputCloud(input);
        estimation.setSearchMethod(pcl::search::KdTree<PointNT>::Ptr(new pcl::search::KdTree<PointNT>));
        estimation.setKSearch(20);
        estimation.setViewPoint(kViewpoint.x(), kViewpoint.y(), kViewpoint.z());
        estimation.compute(output);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CloudCleaning_PclNormalEstimation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CloudCleaning_Thinning(benchmark::State& state)
{
    const PointCloudT& cloud = scan();
    for (auto _ : state) {
        PointCloudT sample;
        CloudFitting::downsample(cloud, sample, int(cloud.size()), kLeaf);
        benchmark::DoNotOptimize(sample.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CloudCleaning_Thinning)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CloudCleaning_PclVoxelGrid(benchmark::State& state)
{
    const PointCloudT::ConstPtr input(&scan(), [](const PointCloudT*) {});
    for (auto _ : state) {
        PointCloudT sample;
        pcl::VoxelGrid<PointNT> grid;
        grid.setInputCloud(input);
        grid.setLeafSize(kLeaf, kLeaf, kLeaf);
        grid.filter(sample);
        benchmark::DoNotOptimize(sample.data());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_CloudCleaning_PclVoxelGrid)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
