#pragma once

#include <cstdint>

// Settings of the dot detector; radii in camera pixels, thresholds in grey levels.
struct detectionParameter
{
    uint32_t minRadius = 5;
    int32_t maxRadius = 50; // also the half-size of the ring detector's local threshold window
    int32_t binThreshold = 25;
    int32_t edgeThreshold = 25; // not read by dot detection
    double compactness = 0.9; // not read by dot detection
    int32_t dynamicBrightness = 50; // percent of the dot image in the average image; below 1 counts as 50
    uint32_t filter = 13; // adaptive-threshold block size of "Classic Dot"
    uint32_t mode = 2; // 0 "Classic Dot", 1 "Modern Dot (Develop)", 2 "Concentric Circles", 3 "Zorbel
                       // BlendMasks (Develop)"
};
