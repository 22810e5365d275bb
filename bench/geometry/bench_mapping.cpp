/*
 * Measures how fast a Mapping turns a million 3D points into texture coordinates, surface points
 * and distances. One benchmark covers the analytic screen shapes. The other traces points onto a
 * generated dome mesh and first checks map against a plain search over every triangle on a small
 * subset, so its speed figures come with a correctness check. Both place the screen with the same
 * turned, scaled transform, generate points in the screen's local frame and move them to world
 * space before timing starts. Fixed random seeds keep the points the same from run to run.
 */
#include "core/geometry/BVH.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

using amath::Avec2;
using amath::Avec3;

namespace {

constexpr double kDomeRadius = 2000.0;

const char* typeLabel(int type)
{
    // Indexed directly by the mapping type, so the order must follow the numeric values of the
    // types and the argument must lie in 0..6.
    static const char* labels[] = { "central plane", "parallel plane", "cylinder", "polar sphere",
        "long/lat sphere", "reference mesh", "torus" };
    return labels[type];
}

// A turned and scaled screen pose and texture layout.
void placeScreen(Mapping& mapping)
{
    mapping.transform.setPos(100, -200, 50);
    mapping.transform.setHeading(30);
    mapping.transform.setPitch(-10);
    mapping.transform.setBank(5);
    mapping.transform.setScale(1.5, 1.5, 1.5);
    mapping.uvTransform.setRot(15);
}

// One million points around the screen.
void BM_MappingMap(benchmark::State& state)
{
    const int type = int(state.range(0));
    Mapping mapping;
    mapping.setMappingType(type);
    placeScreen(mapping);

    std::mt19937 rng(42);
    std::uniform_real_distribution<double> any(-3000.0, 3000.0), depth(200.0, 3000.0);
    std::vector<Avec3<double>> points(1000000);
    // Points are drawn in the local frame and then transformed, so the ranges hold relative to the
    // screen however it is placed. The perspective type gets local y from 200 to 3000 only, which
    // keeps its points in front of the origin.
    for (auto& p : points)
        p = mapping.transform.apply(
            Avec3<double>(any(rng), type == Mapping::Perspective ? depth(rng) : any(rng), any(rng)));

    // Declared outside the loop so that later iterations can reuse the storage of the first.
    std::vector<Avec2<double>> uv;
    std::vector<Avec3<double>> surface;
    std::vector<double> distances;
    for (auto _ : state) {
        mapping.map(points, uv, surface, distances, true);
        benchmark::DoNotOptimize(uv.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(typeLabel(type));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}

// A dome cap about the local origin, heading −150..150 and pitch 0..80 degrees, as a grid of
// (columns + 1) × (rows + 1) vertices: 2·columns·rows triangles, texture coordinates along the grid.
math::CMesh domeCap(int columns, int rows)
{
    math::CMesh mesh;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            const double u = double(i) / columns, v = double(j) / rows;
            // Heading 0 points along +y and grows towards +x; rows run from the top down. With u =
            // 0.5 and v = 1 both angles are 0 and the vertex is (0, 2000, 0).
            const double h = math::degToRad(-150.0 + 300.0 * u), p = math::degToRad(80.0 - 80.0 * v);
            mesh.coords.emplace_back(kDomeRadius * std::cos(p) * std::sin(h),
                kDomeRadius * std::cos(p) * std::cos(h), kDomeRadius * std::sin(p));
            mesh.uvs.emplace_back(u, v);
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // Each row holds columns + 1 vertices. With 400 columns, cell i = 0, j = 1 starts at a
            // = 401 and yields triangles (401, 402, 802) and (402, 803, 802), both wound the same
            // way.
            const long a = long(j) * (columns + 1) + i;
            mesh.indices.insert(
                mesh.indices.end(), { a, a + 1, a + columns + 1, a + 1, a + columns + 2, a + columns + 1 });
        }
    return mesh;
}

// The reference-mesh trace rule with every triangle tested: the nearest hit along the point's trace ray
// gives the surface point and its texture coordinates; a miss gives the local origin and (0, 0).
// Returns the number of hits.
size_t bruteForceMap(const std::vector<BVHTriangle>& triangles, const Mapping& mapping,
    const std::vector<Avec3<double>>& points, std::vector<Avec2<double>>& uv,
    std::vector<Avec3<double>>& surfacePoints)
{
    size_t hits = 0;
    uv.clear();
    surfacePoints.clear();
    for (const Avec3<double>& p : points) {
        const Ray ray = BVH::traceRay(
            mapping.traceMode, mapping.transform.applyInverse(p), mapping.transform.getPivot());
        IntersectionInfo best, current;
        // The first hit is taken whatever its distance; after that only a strictly nearer one
        // replaces it, so the earlier triangle wins a tie.
        for (const BVHTriangle& triangle : triangles)
            if (triangle.getIntersection(ray, &current) && (!best.object || current.distance < best.distance))
                best = current;
        Avec3<double> hit(0.0, 0.0, 0.0), w(0.0, 0.0, 0.0);
        if (best.object) {
            ++hits;
            hit = best.hit;
            w = best.object->uvAt(best);
        }
        // Pushed for misses too, so that index i of both outputs stays that of point i, which the
        // comparison with map relies on.
        surfacePoints.push_back(mapping.transform.apply(hit));
        uv.push_back(mapping.uvTransform.apply(Avec2<double>(w.x, w.y)));
    }
    return hits;
}

// One million points traced centrally onto a 200,000-triangle reference mesh in one map call, against
// every triangle tested per point on every 5,000th point; the two must agree on that subset.
void BM_MappingMapReferenceMesh(benchmark::State& state)
{
    Mapping mapping;
    mapping.setMappingType(Mapping::ReferenceMesh);
    placeScreen(mapping);
    mapping.setMesh(domeCap(400, 250));
    mapping.updateBVH();

    // Inside and outside the dome, within its heading and pitch range.
    std::mt19937 rng(42);
    // The margins of 10 degrees in heading and 3 in pitch keep points off the cap's rim, and the
    // radii straddle the dome's 2000.
    std::uniform_real_distribution<double> heading(-140.0, 140.0), pitch(3.0, 77.0), radius(300.0, 4000.0);
    std::vector<Avec3<double>> points(1000000), subset;
    for (size_t i = 0; i < points.size(); ++i) {
        const double h = math::degToRad(heading(rng)), p = math::degToRad(pitch(rng)), r = radius(rng);
        points[i] = mapping.transform.apply(
            Avec3<double>(r * std::cos(p) * std::sin(h), r * std::cos(p) * std::cos(h), r * std::sin(p)));
        // Leaves 1,000,000 / 5000 = 200 points, which already cost 200 × 200,000 = 40 million
        // triangle tests.
        if (i % 5000 == 0)
            subset.push_back(points[i]);
    }

    using Clock = std::chrono::steady_clock;
    std::vector<BVHTriangle> triangles;
    // Takes the mapping's own culling setting, so both sides consider the same triangles.
    BVH::appendTriangles(mapping.referenceMesh, mapping.culling, triangles);
    std::vector<Avec2<double>> bruteUv, uv;
    std::vector<Avec3<double>> bruteSurface, surface;
    const auto bruteStart = Clock::now();
    const size_t hits = bruteForceMap(triangles, mapping, subset, bruteUv, bruteSurface);
    const double bruteSeconds = std::chrono::duration<double>(Clock::now() - bruteStart).count();

    mapping.map(subset, uv, surface);
    size_t disagreeing = 0;
    // Texture coordinates get the tighter bound; surface points have coordinates in the thousands,
    // hence the looser one.
    for (size_t i = 0; i < subset.size(); ++i)
        disagreeing += (uv[i] - bruteUv[i]).length() > 1e-9 || (surface[i] - bruteSurface[i]).length() > 1e-6;
    if (disagreeing != 0)
        state.SkipWithError("map and the brute-force trace disagree on the subset");
    else if (hits != subset.size()) // a miss on both sides would prove nothing
        state.SkipWithError("points of the subset miss the mesh");

    std::vector<double> distances;
    double mapSeconds = 0.0;
    for (auto _ : state) {
        // Timed by hand as well, because the per-point counters below need the seconds inside the
        // function.
        const auto start = Clock::now();
        mapping.map(points, uv, surface, distances, true);
        mapSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(uv.data());
        benchmark::ClobberMemory();
    }
    if (state.iterations() == 0)
        return;
    const double mapPerPoint = mapSeconds / double(state.iterations() * points.size());
    const double brutePerPoint = bruteSeconds / double(subset.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
    state.counters["triangles"] = double(mapping.referenceMesh.indices.size() / 3);
    state.counters["map_us_per_point"] = mapPerPoint * 1e6;
    state.counters["bruteForce_us_per_point"] = brutePerPoint * 1e6;
    // Extrapolated, not measured: if the 200 points took 2 s, that is 0.01 s each and 10,000 s for
    // the million.
    state.counters["bruteForce1M_s"] = brutePerPoint * double(points.size());
    state.counters["speedup"] = brutePerPoint / mapPerPoint;
}

} // namespace

// A fixed iteration count spares the costly setup and brute-force pass from being rerun while the
// library searches for one.
BENCHMARK(BM_MappingMapReferenceMesh)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference mesh type is left out because this benchmark sets no mesh.
BENCHMARK(BM_MappingMap)
    ->ArgName("type")
    ->Arg(Mapping::Perspective)
    ->Arg(Mapping::Orthographic)
    ->Arg(Mapping::Cylindrical)
    ->Arg(Mapping::SphericalPolar)
    ->Arg(Mapping::SphericalLongLat)
    ->Arg(Mapping::Torus)
    ->Unit(benchmark::kMillisecond);
