#include "core/geometry/BVH.h"
#include "core/geometry/BVHTriangle.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/MathConstants.h"

#include <benchmark/benchmark.h>

#ifdef SOREL_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

#include <cmath>
#include <limits>
#include <memory>
#include <random>

using amath::Avec3;
using V3 = Avec3<double>;

namespace {

// A wavy dome-like screen of about 2·n² triangles around the origin, radius 1000.
math::CMesh screenMesh(int n)
{
    math::CMesh mesh;
    const double pi = math::kPi;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double h = -pi / 2 + pi * i / n, p = pi * 0.45 * j / n;
            const double r = 1000 + 15 * std::sin(7 * h) * std::cos(5 * p);
            mesh.coords.emplace_back(
                r * std::cos(p) * std::sin(h), r * std::cos(p) * std::cos(h), r * std::sin(p));
            mesh.uvs.emplace_back(double(i) / n, double(j) / n);
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const long a = long(j) * (n + 1) + i;
            mesh.indices.insert(mesh.indices.end(), { a, a + 1, a + n + 1, a + 1, a + n + 2, a + n + 1 });
        }
    return mesh;
}

// The screen, our tree over it and one million rays cast centrally from the origin, as traceMode 0 does.
struct Fixture
{
    math::CMesh mesh;
    std::vector<BVHTriangle> triangles;
    std::vector<Object*> prims;
    std::unique_ptr<BVH> bvh;
    std::vector<Ray> rays;

    Fixture(int n, std::size_t rayCount)
        : mesh(screenMesh(n))
    {
        BVH::appendTriangles(mesh, 0, triangles);
        prims = BVH::primitivesOf(triangles);
        bvh = std::make_unique<BVH>(&prims, 4);
        bvh->build();
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(-900, 900), w(0, 900);
        rays.reserve(rayCount);
        for (std::size_t i = 0; i < rayCount; ++i)
            rays.push_back(BVH::traceRay(0, V3(u(rng), std::fabs(u(rng)) + 50, w(rng)), V3(0, 0, 0)));
    }
};

Fixture& queryFixture()
{
    static Fixture f(316, 1000000); // 199,712 triangles
    return f;
}

// The rays of one benchmark thread: every threads-th ray, so that one iteration casts each ray once
// whatever the thread count.
struct Share
{
    std::size_t first, step;
    explicit Share(const benchmark::State& state)
        : first(std::size_t(state.thread_index()))
        , step(std::size_t(state.threads()))
    {
    }
};

// Counters per iteration over all threads: cast and hits are this thread's totals over the run.
void report(benchmark::State& state, std::size_t cast, std::size_t hits, std::size_t triangles)
{
    state.SetItemsProcessed(int64_t(cast));
    state.counters["rays"] = benchmark::Counter(double(cast), benchmark::Counter::kAvgIterations);
    state.counters["hitRate"] = benchmark::Counter(
        double(hits) / double(std::max<std::size_t>(cast, 1)), benchmark::Counter::kAvgThreads);
    state.counters["triangles"] = benchmark::Counter(double(triangles), benchmark::Counter::kAvgThreads);
}

// Five runs of one iteration each (the median is the figure), on one thread and on eight.
void queryRuns(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
    b->Threads(1)->Threads(8);
}

// One million nearest-hit queries against the 200,000-triangle screen.
void BM_BVH_Query1M(benchmark::State& state)
{
    Fixture& f = queryFixture();
    const Share share(state);
    std::size_t hits = 0, cast = 0;
    for (auto _ : state) {
        for (std::size_t i = share.first; i < f.rays.size(); i += share.step) {
            IntersectionInfo info;
            hits += f.bvh->getIntersection(f.rays[i], &info, false);
            ++cast;
        }
    }
    benchmark::DoNotOptimize(hits);
    report(state, cast, hits, f.triangles.size());
}
BENCHMARK(BM_BVH_Query1M)->Apply(queryRuns);

#ifdef SOREL_BENCH_EMBREE
// The same screen and rays in Embree's single-precision triangle geometry, one ray per call.
struct EmbreeScene
{
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<RTCRay> rays;

    explicit EmbreeScene(const Fixture& f)
    {
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), f.mesh.coords.size()));
        for (std::size_t i = 0; i < f.mesh.coords.size(); ++i) {
            vertices[3 * i] = float(f.mesh.coords[i].x);
            vertices[3 * i + 1] = float(f.mesh.coords[i].y);
            vertices[3 * i + 2] = float(f.mesh.coords[i].z);
        }
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
            RTC_FORMAT_UINT3, 3 * sizeof(unsigned), f.mesh.indices.size() / 3));
        for (std::size_t i = 0; i < f.mesh.indices.size(); ++i)
            indices[i] = unsigned(f.mesh.indices[i]);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);

        rays.reserve(f.rays.size());
        for (const Ray& r : f.rays) {
            RTCRay ray {};
            ray.org_x = float(r.origin.x);
            ray.org_y = float(r.origin.y);
            ray.org_z = float(r.origin.z);
            ray.dir_x = float(r.direction.x);
            ray.dir_y = float(r.direction.y);
            ray.dir_z = float(r.direction.z);
            ray.tnear = 0.0f;
            ray.tfar = std::numeric_limits<float>::infinity();
            ray.mask = ~0u;
            rays.push_back(ray);
        }
    }
    ~EmbreeScene()
    {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

EmbreeScene& embreeScene()
{
    static EmbreeScene e(queryFixture());
    return e;
}

void BM_Embree_Query1M(benchmark::State& state)
{
    const Fixture& f = queryFixture();
    EmbreeScene& e = embreeScene();
    const Share share(state);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    std::size_t hits = 0, cast = 0;
    for (auto _ : state) {
        for (std::size_t i = share.first; i < e.rays.size(); i += share.step) {
            RTCRayHit rayHit;
            rayHit.ray = e.rays[i];
            rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(e.scene, &context, &rayHit);
            hits += rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            ++cast;
        }
    }
    benchmark::DoNotOptimize(hits);
    // Every 97th ray of this share against our tree: the same hit within single precision; a ray
    // grazing an edge may go either way in floats, a few in a million.
    std::size_t checked = 0, differing = 0;
    for (std::size_t i = share.first; i < e.rays.size(); i += 97 * share.step, ++checked) {
        RTCRayHit rayHit;
        rayHit.ray = e.rays[i];
        rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rayHit.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(e.scene, &context, &rayHit);
        IntersectionInfo info;
        const bool ours = f.bvh->getIntersection(f.rays[i], &info, false);
        if (ours != (rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID)
            || (ours && std::fabs(info.distance - rayHit.ray.tfar) > 1e-3 * info.distance))
            ++differing;
    }
    if (differing * 1000 > checked) {
        state.SkipWithError("Embree's hits differ from ours");
        return;
    }
    report(state, cast, hits, f.triangles.size());
}
BENCHMARK(BM_Embree_Query1M)->Apply(queryRuns);
#endif

// Testing every triangle on the first 1,000 of the same rays; items/s compares directly with the tree.
void BM_BruteForce_Query(benchmark::State& state)
{
    Fixture& f = queryFixture();
    const std::size_t subset = 1000;
    std::size_t hits = 0, cast = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < subset; ++i, ++cast) {
            IntersectionInfo best, current;
            for (const BVHTriangle& t : f.triangles)
                if (t.getIntersection(f.rays[i], &current)
                    && (!best.object || current.distance < best.distance))
                    best = current;
            hits += best.object != nullptr;
        }
    }
    benchmark::DoNotOptimize(hits);
    report(state, cast, hits, f.triangles.size());
}
BENCHMARK(BM_BruteForce_Query)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Building the tree over 1,000,000 triangles (the primitives exist beforehand, as in a rebuild).
void BM_BVH_Build1M(benchmark::State& state)
{
    std::vector<BVHTriangle> triangles;
    BVH::appendTriangles(screenMesh(708), 0, triangles); // 1,002,528 triangles
    std::vector<Object*> prims = BVH::primitivesOf(triangles);
    uint32_t nodes = 0, depth = 0;
    for (auto _ : state) {
        BVH bvh(&prims, 4);
        bvh.build();
        benchmark::DoNotOptimize(bvh.nodeCount);
        nodes = bvh.nodeCount;
        depth = bvh.depth;
    }
    state.counters["nodes"] = nodes;
    state.counters["depth"] = depth;
    state.counters["triangles"] = double(triangles.size());
}
BENCHMARK(BM_BVH_Build1M)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
