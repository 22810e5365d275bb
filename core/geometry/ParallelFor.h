#pragma once

#include <cstddef>
#include <functional>

namespace math {

// Runs body(0) .. body(count - 1), each once, on the global thread pool with the calling thread
// taking part: helpers start only on idle pool threads and never queue, so a call from a pool
// thread of a full pool runs on that thread alone instead of waiting for itself. At most the pool's
// maximum thread count runs at once, the calling thread included. Which thread runs an index varies;
// a body that writes only its own slot gives the same result on any number of threads.
class ParallelFor
{
public:
    static void run(std::size_t count, const std::function<void(std::size_t)>& body);
    // As run, with at most maxThreads threads at once.
    static void run(std::size_t count, std::size_t maxThreads, const std::function<void(std::size_t)>& body);
};

// The number of cores this process may run on: its affinity mask on Linux (taskset, cgroups' cpusets),
// the machine's count elsewhere; at least 1.
int usableCores();
// Sizes the global thread pool to usableCores(); every program calls it once at its start.
void sizeGlobalPoolToUsableCores();

} // namespace math
