#include "core/blending/DitherNoise.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<unsigned> fastSeed { 1 };
// Bumped by every seed(), so each thread's sequence restarts at its next number.
std::atomic<unsigned> seedGeneration { 0 };

uint32_t startState(unsigned seed)
{
    // xorshift needs a non-zero state; the mix spreads neighbouring seeds apart.
    uint32_t s = uint32_t(seed) * 2654435761u + 0x9E3779B9u;
    return s != 0 ? s : 0x6D2B79F5u;
}

} // namespace

int DitherNoise::next()
{
    return std::rand();
}

int DitherNoise::fast()
{
    thread_local unsigned generation = ~0u;
    thread_local uint32_t state = 0;
    const unsigned current = seedGeneration.load(std::memory_order_acquire);
    if (generation != current) {
        generation = current;
        state = startState(fastSeed.load(std::memory_order_relaxed));
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return int(state >> 1);
}

void DitherNoise::seed(unsigned value)
{
    std::srand(value);
    fastSeed.store(value, std::memory_order_relaxed);
    seedGeneration.fetch_add(1, std::memory_order_release);
}
