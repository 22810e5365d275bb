#pragma once

#include <string>
#include <utility>
#include <vector>

// "warping.awd", the Tarn unit's warp as a command stream: output pixels grouped into 4 x 4 patches,
// ordered by the input row they read, with the unit's patch cache simulated so that each patch holds
// one slot from its first pixel until its release. Commands are 128 bits, two little-endian words.
class AWDWriter
{
public:
    // grid: width x height normalised input positions (u, v), row by row from the top. Writes path
    // (through a temporary file, so a failure leaves an earlier file as it was) and returns its size.
    // Returns 0, with one warning and nothing written, when width or height is not a multiple of 4
    // from 4 to 4096, the grid does not hold width x height samples, patchIdxSize is not 12 to 14,
    // the cache runs out of slots or the file cannot be written. A non-finite sample is outside the
    // picture; equal points keep grid order, so the bytes depend on the grid alone. Sorting runs on
    // the global thread pool.
    static int writeAWDFileV2(std::string path, int width, int height,
        const std::vector<std::pair<double, double>>& grid, bool useBumper, unsigned patchIdxSize,
        float cacheUse, unsigned bumperSize);

    // The file's bytes as writeAWDFileV2 writes them; false (out untouched) where it returns 0 before
    // opening the file. Prints the cache statistics on success.
    static bool buildAWDV2(int width, int height, const std::vector<std::pair<double, double>>& grid,
        bool useBumper, unsigned patchIdxSize, float cacheUse, unsigned bumperSize,
        std::vector<unsigned char>& out);
};
