// Registration of the bump scene (200k points of a 4 x 4 m bowl, a second sampling of 3.5 x 3.5 m moved by
// 15 degrees and (250, -180, 120) mm): thinning to 10000 key points, FPFH features, prerejective sample
// consensus and ICP, ours on PointNT beside the same point-library chain on pcl::PointNormal with the same
// settings and rand() seed. Both run on one thread; pin for the figures:
// taskset -c 14 bench_view3d --benchmark_filter=Registration
#include "tests/view3d/BumpScene.h"
#include "ui/view3d/CloudFitting.h"
#include "ui/view3d/CloudRegistration.h"
#include "ui/view3d/PointNT.h"

#include <benchmark/benchmark.h>

#include <pcl/features/fpfh_omp.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/registration/icp.h>
#include <pcl/registration/sample_consensus_prerejective.h>

#include <cstdlib>

namespace {

constexpr int kBudget = 10000;
constexpr int kIterations = 100000;

using Peer = pcl::PointCloud<pcl::PointNormal>;
using PeerFeatures = pcl::PointCloud<pcl::FPFHSignature33>;

Peer::Ptr peerCopy(const PointCloudT& cloud)
{
    auto copy = std::make_shared<Peer>();
    for (const PointNT& p : cloud.points) {
        pcl::PointNormal q;
        q.x = p.x;
        q.y = p.y;
        q.z = p.z;
        q.normal_x = p.normal_x;
        q.normal_y = p.normal_y;
        q.normal_z = p.normal_z;
        q.curvature = 0;
        copy->push_back(q);
    }
    return copy;
}

// The doubling voxel grid of the editor's thinning, on the peer's type.
float peerThin(const Peer::Ptr& input, Peer& output, int budget)
{
    float edge = 1.0f;
    pcl::VoxelGrid<pcl::PointNormal> grid;
    grid.setInputCloud(input);
    do {
        grid.setLeafSize(edge, edge, edge);
        grid.filter(output);
        edge *= 2.0f;
    } while (output.size() > std::size_t(budget));
    return edge;
}

PeerFeatures::Ptr peerFeatures(const Peer::Ptr& cloud, float radius)
{
    auto features = std::make_shared<PeerFeatures>();
    pcl::FPFHEstimationOMP<pcl::PointNormal, pcl::PointNormal, pcl::FPFHSignature33> estimation;
    estimation.setNumberOfThreads(1);
    estimation.setRadiusSearch(double(radius));
    estimation.setInputCloud(cloud);
    estimation.setInputNormals(cloud);
    estimation.compute(*features);
    return features;
}

struct Scene
{
    PointCloudT target;
    PointCloudT source;
    CloudRegistration::KeyPoints keys;
    std::shared_ptr<CloudRegistration::Features> targetFeatures, sourceFeatures;
    Peer::Ptr peerTarget, peerSource, peerTargetKeys, peerSourceKeys;
    PeerFeatures::Ptr peerTargetFeatures, peerSourceFeatures;
    float peerRadius = 0;
};

const Scene& scene()
{
    static const Scene s = [] {
        Scene made;
        const bumpscene::Surface surface(48);
        made.target = surface.sample(200000, 4000, 1);
        made.source = surface.sample(200000, 3500, 2);
        CloudRegistration::transformCloud(made.source, bumpscene::displacement());
        made.keys = CloudRegistration::keyPoints(made.target, made.source, kBudget);
        made.targetFeatures = CloudRegistration::computeFeatures(*made.keys.target, made.keys.radius);
        made.sourceFeatures = CloudRegistration::computeFeatures(*made.keys.source, made.keys.radius);
        made.peerTarget = peerCopy(made.target);
        made.peerSource = peerCopy(made.source);
        made.peerTargetKeys = std::make_shared<Peer>();
        made.peerSourceKeys = std::make_shared<Peer>();
        made.peerRadius = peerThin(made.peerTarget, *made.peerTargetKeys, kBudget);
        peerThin(made.peerSource, *made.peerSourceKeys, kBudget);
        made.peerTargetFeatures = peerFeatures(made.peerTargetKeys, made.peerRadius);
        made.peerSourceFeatures = peerFeatures(made.peerSourceKeys, made.peerRadius);
        return made;
    }();
    return s;
}

void BM_Registration_KeyPoints(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(CloudRegistration::keyPoints(s.target, s.source, kBudget));
}

void BM_Registration_KeyPoints_Pcl(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        Peer target, source;
        benchmark::DoNotOptimize(peerThin(s.peerTarget, target, kBudget));
        peerThin(s.peerSource, source, kBudget);
    }
}

void BM_Registration_Features(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CloudRegistration::computeFeatures(*s.keys.source, s.keys.radius));
        benchmark::DoNotOptimize(CloudRegistration::computeFeatures(*s.keys.target, s.keys.radius));
    }
    state.counters["key points"] = double(s.keys.target->size() + s.keys.source->size());
}

void BM_Registration_Features_Pcl(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(peerFeatures(s.peerSourceKeys, s.peerRadius));
        benchmark::DoNotOptimize(peerFeatures(s.peerTargetKeys, s.peerRadius));
    }
    state.counters["key points"] = double(s.peerTargetKeys->size() + s.peerSourceKeys->size());
}

void BM_Registration_Prerejective(benchmark::State& state)
{
    const Scene& s = scene();
    CloudRegistration::AlignSettings settings;
    settings.maxIterations = kIterations;
    settings.seed = 1; // as the peer's
    bool converged = false;
    for (auto _ : state) {
        const CloudRegistration::Alignment a = CloudRegistration::align(
            *s.keys.target, *s.targetFeatures, *s.keys.source, *s.sourceFeatures, settings);
        converged = a.converged;
    }
    state.counters["converged"] = converged;
}

void BM_Registration_Prerejective_Pcl(benchmark::State& state)
{
    const Scene& s = scene();
    bool converged = false;
    for (auto _ : state) {
        pcl::SampleConsensusPrerejective<pcl::PointNormal, pcl::PointNormal, pcl::FPFHSignature33> search;
        search.setInputSource(s.peerSourceKeys);
        search.setSourceFeatures(s.peerSourceFeatures);
        search.setInputTarget(s.peerTargetKeys);
        search.setTargetFeatures(s.peerTargetFeatures);
        search.setMaximumIterations(kIterations);
        search.setNumberOfSamples(3);
        search.setCorrespondenceRandomness(5);
        search.setSimilarityThreshold(0.9f);
        search.setMaxCorrespondenceDistance(20.0);
        search.setInlierFraction(0.25f);
        std::srand(1);
        Peer moved;
        search.align(moved);
        converged = search.hasConverged();
    }
    state.counters["converged"] = converged;
}

void BM_Registration_Icp(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(CloudRegistration::icp(s.source, s.target));
}

void BM_Registration_Icp_Pcl(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state) {
        pcl::IterativeClosestPoint<pcl::PointNormal, pcl::PointNormal> search;
        search.setInputSource(s.peerSource);
        search.setInputTarget(s.peerTarget);
        Peer moved;
        search.align(moved);
        benchmark::DoNotOptimize(search.getFitnessScore());
    }
}

} // namespace

BENCHMARK(BM_Registration_KeyPoints)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_KeyPoints_Pcl)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_Features)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_Features_Pcl)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_Prerejective)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Registration_Prerejective_Pcl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Registration_Icp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Registration_Icp_Pcl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
