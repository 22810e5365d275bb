#pragma once

#include <array>
#include <cstdint>

namespace Blending {

// trunc(m^(1/2.2) x 255) & 255, the encoding of one linear-light channel.
int encodeDirect(double m);

// encodeDirect without the pow for m in [0, 1]: the value steps up by one at 255 thresholds of m,
// each found against encodeDirect itself, so the result is the same bit for bit; a bucket table
// over m gives the step to start from, and a few comparisons finish it. Immutable once built, so
// worker threads may share it.
class GammaEncoder
{
public:
    GammaEncoder();

    int operator()(double m) const
    {
        if (!(m >= 0.0 && m <= 1.0))
            return encodeDirect(m);
        int k = start[size_t(m * kBuckets)];
        while (m >= thresholds[size_t(k) + 1])
            ++k;
        return k;
    }

private:
    static constexpr int kBuckets = 4096;
    std::array<double, 257> thresholds {};
    std::array<uint8_t, kBuckets + 1> start {};
};

// The one encoder of the program, built on first use.
const GammaEncoder& gammaEncoder();

} // namespace Blending
