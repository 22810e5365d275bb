#include "core/geometry/ParallelFor.h"

#include <benchmark/benchmark.h>

// Every benchmark program's main: the global pool sized to the cores it is pinned to before anything runs.
int main(int argc, char** argv)
{
    math::sizeGlobalPoolToUsableCores();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
