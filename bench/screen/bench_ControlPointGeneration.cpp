/*
 * Times how near-duplicate vertices are dropped from a sphere mesh, once by the program's function
 * and once by a plain search through the vertices already kept. Both take the same mesh and report
 * how many vertices remain, so differing counts would show that the two no longer follow one rule.
 */
#include "ui/screen/ControlPointGeneration.h"

#include "core/geometry/Mapping.h"

#include <benchmark/benchmark.h>

using amath::Avec3;

namespace {

// A sphere by pole of 361 columns and 180 rows: 64,980 vertices, of which the seam and both poles
// repeat 898, so 64,082 are kept.
std::vector<Avec3<double>> sphereGrid()
{
    Mapping sphere;
    sphere.setMappingType(Mapping::SphericalPolar);
    // The repeats are 360 at each pole and 178 along the seam between them, 898 in all.
    return sphere.getAsMesh(361, 180).coords;
}

void BM_DistinctVerticesGrid(benchmark::State& state)
{
    const std::vector<Avec3<double>> vertices = sphereGrid();
    size_t kept = 0;
    for (auto _ : state) {
        kept = distinctVertices(vertices).size();
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(vertices.size());
    state.counters["kept"] = double(kept);
}
BENCHMARK(BM_DistinctVerticesGrid)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Peer: the rule as written, every vertex against every kept one.
void BM_DistinctVerticesRuleAsWritten(benchmark::State& state)
{
    const std::vector<Avec3<double>> vertices = sphereGrid();
    size_t kept = 0;
    for (auto _ : state) {
        std::vector<Avec3<double>> distinct;
        for (const Avec3<double>& vertex : vertices) {
            bool near = false;
            // Only kept vertices are compared, so the result depends on input order: the first of
            // a near group stays.
            for (const Avec3<double>& other : distinct)
                if (verticesNear(other, vertex)) {
                    near = true;
                    break;
                }
            if (!near)
                distinct.push_back(vertex);
        }
        kept = distinct.size();
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = double(vertices.size());
    state.counters["kept"] = double(kept);
}
// One iteration already needs about two billion comparisons.
BENCHMARK(BM_DistinctVerticesRuleAsWritten)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

} // namespace
