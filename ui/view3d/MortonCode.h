#pragma once

#include <cstdint>

// Every third bit of a 63-bit Morton code from the 21 low bits of v: codes of cells interleave their x, y and
// z bits, so sorted codes keep neighbouring cells together at every scale.
inline std::uint64_t mortonSpread(std::uint64_t v)
{
    v &= 0x1fffff;
    v = (v | v << 32) & 0x1f00000000ffff;
    v = (v | v << 16) & 0x1f0000ff0000ff;
    v = (v | v << 8) & 0x100f00f00f00f00f;
    v = (v | v << 4) & 0x10c30c30c30c30c3;
    v = (v | v << 2) & 0x1249249249249249;
    return v;
}
