/*
 * Each table entry is derived by calling encodeDirect, never by a separate formula, so the lookup
 * cannot drift from it.
 */
#include "core/blending/GammaEncoder.h"

#include <algorithm>
#include <cmath>

namespace Blending {

int encodeDirect(double m)
{
    return int(std::trunc(std::pow(m, 0.45454545454545453) * 255.0)) & 255;
}

GammaEncoder::GammaEncoder()
{
    for (int k = 1; k < 256; ++k) {
        double m = std::min(1.0, std::pow(k / 255.0, 2.2));
        // The inverse power only lands near the step; both walks move m one double at a time to
        // the exact edge.
        while (m < 1.0 && encodeDirect(m) < k)
            m = std::nextafter(m, 2.0);
        while (m > 0.0 && encodeDirect(std::nextafter(m, -1.0)) >= k)
            m = std::nextafter(m, -1.0);
        thresholds[size_t(k)] = encodeDirect(m) >= k ? m : 2.0; // 2: never reached in [0, 1]
    }
    thresholds[256] = 2.0;
    // The byte at a bucket's lower edge never exceeds the answer, so lookup only climbs.
    for (int b = 0; b <= kBuckets; ++b)
        start[size_t(b)] = uint8_t(encodeDirect(double(b) / kBuckets));
}

const GammaEncoder& gammaEncoder()
{
    static const GammaEncoder encoder;
    return encoder;
}

} // namespace Blending
