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

#include <pcl/common/common.h>
#include <pcl/features/fpfh_omp.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/registration/icp.h>
#include <pcl/registration/sample_consensus_prerejective.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Upper limit for the key points of each cloud, used by both sides.
constexpr int kBudget = 10000;
constexpr int kIterations = 100000;

using Peer = pcl::PointCloud<pcl::PointNormal>;
using PeerFeatures = pcl::PointCloud<pcl::FPFHSignature33>;

// Copies positions and normals in the same order, so that the two sides can later be compared
// index by index.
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

// The library's grid refuses an edge whose grid passes 2^31 cells (it warns and copies its input), where
// ours must filter in blocks; such an edge holds more cubes than the budget here, so the peer's doubling
// starts at the first edge the library accepts and ends at the same edge and points as ours.
bool peerAccepts(const Peer& cloud, float edge)
{
    // The cells are counted in 64 bits, since the product itself may pass the 32-bit limit being
    // tested. An extent of 4000 x 4000 x 200 at edge 1 gives 4001 * 4001 * 201, about 3.2 billion,
    // and is refused; at edge 2 it gives 2001 * 2001 * 101, about 404 million, and is accepted.
    Eigen::Vector4f min, max;
    pcl::getMinMax3D(cloud, min, max);
    std::int64_t cells = 1;
    for (int a = 0; a < 3; ++a)
        cells *= std::int64_t((max[a] - min[a]) * (1.0f / edge)) + 1;
    return cells <= std::numeric_limits<std::int32_t>::max();
}

// The doubling voxel grid of the editor's thinning, on the peer's type.
float peerThin(const Peer::Ptr& input, Peer& output, int budget)
{
    float edge = 1.0f;
    while (!peerAccepts(*input, edge))
        edge *= 2.0f;
    pcl::VoxelGrid<pcl::PointNormal> grid;
    grid.setInputCloud(input);
    do {
        grid.setLeafSize(edge, edge, edge);
        grid.filter(output);
        // The edge doubles before the size is tested, so the returned value is twice the edge that
        // made the output: if 64 is the first to fit, 128 is returned. The caller uses it as the
        // feature radius.
        edge *= 2.0f;
    } while (output.size() > std::size_t(budget));
    return edge;
}

// Compares exactly, without tolerance, and by index, so the same points in another order count as
// different. A NaN coordinate or normal also makes the clouds differ.
bool sameKeys(const PointCloudT& ours, const Peer& peer)
{
    // Must come first: the loop indexes both clouds with the size of ours.
    if (ours.size() != peer.size())
        return false;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i].getVector3fMap() != peer[i].getVector3fMap()
            || ours[i].getNormalVector3fMap() != peer[i].getNormalVector3fMap())
            return false;
    return true;
}

// One descriptor per key point. No separate search surface is set, so the neighbours within the
// radius come from the key points themselves.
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

// Holds the inputs and intermediate results of every stage for both sides, so each benchmark can
// time a single stage with everything before it already done.
struct Scene
{
    PointCloudT target;
    PointCloudT source;
    CloudRegistration::KeyPoints keys;
    std::shared_ptr<CloudRegistration::Features> targetFeatures, sourceFeatures;
    Peer::Ptr peerTarget, peerSource, peerTargetKeys, peerSourceKeys;
    PeerFeatures::Ptr peerTargetFeatures, peerSourceFeatures;
    float peerRadius = 0;
    bool sameKeys = false;
};

const Scene& scene()
{
    // The whole chain up to the features runs once, on the first call, which each benchmark makes
    // before its loop.
    static const Scene s = [] {
        Scene made;
        const bumpscene::Surface surface(48);
        made.target = surface.sample(200000, 4000, 1);
        made.source = surface.sample(200000, 3500, 2);
        // The source is moved before the key points are taken and before the peer copy is made, so
        // both sides start from the same displaced cloud.
        CloudRegistration::transformCloud(made.source, bumpscene::displacement());
        made.keys = CloudRegistration::keyPoints(made.target, made.source, kBudget);
        made.targetFeatures = CloudRegistration::computeFeatures(*made.keys.target, made.keys.radius);
        made.sourceFeatures = CloudRegistration::computeFeatures(*made.keys.source, made.keys.radius);
        made.peerTarget = peerCopy(made.target);
        made.peerSource = peerCopy(made.source);
        made.peerTargetKeys = std::make_shared<Peer>();
        made.peerSourceKeys = std::make_shared<Peer>();
        // The target's radius serves both clouds, because descriptors are comparable only when
        // computed with one radius; the value returned for the source is therefore dropped.
        made.peerRadius = peerThin(made.peerTarget, *made.peerTargetKeys, kBudget);
        peerThin(made.peerSource, *made.peerSourceKeys, kBudget);
        // Equal radii and identical key points show that the later stages work on the same input
        // on both sides.
        made.sameKeys = made.peerRadius == made.keys.radius
            && sameKeys(*made.keys.target, *made.peerTargetKeys)
            && sameKeys(*made.keys.source, *made.peerSourceKeys);
        made.peerTargetFeatures = peerFeatures(made.peerTargetKeys, made.peerRadius);
        made.peerSourceFeatures = peerFeatures(made.peerSourceKeys, made.peerRadius);
        return made;
    }();
    return s;
}

// Marks the benchmark as failed when the two thinnings disagree, and returns false so that the
// caller leaves before timing anything.
bool sameKeyPoints(const Scene& s, benchmark::State& state)
{
    if (!s.sameKeys)
        state.SkipWithError("the key points differ from the peer's");
    return s.sameKeys;
}

void BM_Registration_KeyPoints(benchmark::State& state)
{
    const Scene& s = scene();
    if (!sameKeyPoints(s, state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(CloudRegistration::keyPoints(s.target, s.source, kBudget));
}

void BM_Registration_KeyPoints_Pcl(benchmark::State& state)
{
    const Scene& s = scene();
    if (!sameKeyPoints(s, state))
        return;
    for (auto _ : state) {
        // New clouds each time, so the allocation of the output is timed as well.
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
    // Source and target together, at most twice the budget.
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
    // Just the iteration limit and the seed are set here; the other settings keep their defaults.
    CloudRegistration::AlignSettings settings;
    settings.maxIterations = kIterations;
    settings.seed = 1; // as the peer's
    bool converged = false;
    for (auto _ : state) {
        const CloudRegistration::Alignment a = CloudRegistration::align(
            *s.keys.target, *s.targetFeatures, *s.keys.source, *s.sourceFeatures, settings);
        converged = a.converged;
    }
    // Shown as 1 or 0, for the last iteration.
    state.counters["converged"] = converged;
}

void BM_Registration_Prerejective_Pcl(benchmark::State& state)
{
    const Scene& s = scene();
    bool converged = false;
    for (auto _ : state) {
        // Built anew in each iteration, so preparing its search trees is part of the time.
        pcl::SampleConsensusPrerejective<pcl::PointNormal, pcl::PointNormal, pcl::FPFHSignature33> search;
        search.setInputSource(s.peerSourceKeys);
        search.setSourceFeatures(s.peerSourceFeatures);
        search.setInputTarget(s.peerTargetKeys);
        search.setTargetFeatures(s.peerTargetFeatures);
        search.setMaximumIterations(kIterations);
        // Three point pairs are the fewest that fix a rigid transformation.
        search.setNumberOfSamples(3);
        // Each sampled point is paired with a random one of its five nearest targets in feature
        // space.
        search.setCorrespondenceRandomness(5);
        // Drops a sample before the costly inlier count when matching triangle sides differ too
        // much: lengths of 85 and 100 have the ratio 0.85 and are rejected.
        search.setSimilarityThreshold(0.9f);
        search.setMaxCorrespondenceDistance(20.0);
        // A pose needs a quarter of the source key points within the distance above: 1000 of 4000,
        // for example.
        search.setInlierFraction(0.25f);
        // The library draws its samples with rand(), so seeding inside the loop gives each
        // iteration the same draws and comparable work.
        std::srand(1);
        Peer moved;
        search.align(moved);
        converged = search.hasConverged();
    }
    state.counters["converged"] = converged;
}

// Runs on the full clouds rather than the key points, and from the displaced position, without the
// pose found by the sample consensus.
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
        // Called without an initial guess, so it starts from the identity.
        search.align(moved);
        // The score is the mean squared distance to the nearest target points, which takes another
        // search over the cloud within the timed loop.
        benchmark::DoNotOptimize(search.getFitnessScore());
    }
}

} // namespace

// The scene is created by whichever of these benchmarks runs first, so a filter may pick any
// subset.
BENCHMARK(BM_Registration_KeyPoints)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_KeyPoints_Pcl)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_Features)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Registration_Features_Pcl)->Unit(benchmark::kMillisecond)->Repetitions(5);
// One iteration per repetition keeps the long stages bounded, instead of letting the library
// choose a count; the five repetitions show the spread.
BENCHMARK(BM_Registration_Prerejective)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Registration_Prerejective_Pcl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Registration_Icp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Registration_Icp_Pcl)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
