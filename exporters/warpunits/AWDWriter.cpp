#include "exporters/warpunits/AWDWriter.h"

#include "core/geometry/ParallelFor.h"
#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxSide = 4096; // 1024 patches each way, 16-bit sizes, x in 12.4 fixed point
constexpr int kPatchesPerRow = 1024; // the patch number's row stride
constexpr uint64_t kIndexBits = 24; // a grid index below 4096 x 4096
constexpr uint64_t kIndexMask = (uint64_t(1) << kIndexBits) - 1;
constexpr size_t kCommandBytes = 16;

uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One coordinate in pixels, clamped into the picture; a NaN lands on 0 (the point is outside anyway).
double clampedPixel(double normalised, int size)
{
    const double pixel = normalised * double(size - 1);
    if (!(pixel > 0.0)) // NaN, negatives and -0, whose sign bit would break the sort key
        return 0.0;
    return std::min(pixel, double(size - 1));
}

bool isOutside(double u, double v)
{
    return !(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0);
}

void store(unsigned char* at, uint64_t w0, uint64_t w1)
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<unsigned char>(w0 >> (8 * i));
        at[8 + i] = static_cast<unsigned char>(w1 >> (8 * i));
    }
}

uint64_t rowStart(uint64_t row, uint64_t low)
{
    return (row << 48) | low;
}

// Commands of n entries packed three to a command, plus the filler that keeps the block even.
size_t packedCommands(size_t n)
{
    const size_t commands = (n + 2) / 3;
    const size_t rest = n % 6;
    return commands + ((rest >= 1 && rest <= 3) ? 1 : 0);
}

struct PointFields
{
    uint64_t outside, slot, position, yfrac, x16;
};

struct Release
{
    int row;
    uint32_t patch;
    uint32_t slot;
};

// Releases and their statistics, as the unit's cache would see them.
struct CacheStatistics
{
    uint64_t jumps = 0, bursts = 0, distance = 0, burstLength = 0;
    uint64_t histogram[32] = {};
    bool first = true;
    uint32_t previous = 0;
    size_t maxUse = 0;

    void count(uint32_t patch)
    {
        ++jumps;
        const uint64_t difference = first ? 0 : (patch > previous ? patch - previous : previous - patch);
        first = false;
        previous = patch;
        if (difference == 1) {
            ++bursts;
            ++burstLength;
            ++distance;
        } else {
            ++histogram[std::min<uint64_t>(burstLength, 31)];
            burstLength = 0;
            distance += difference;
        }
    }

    void print() const
    {
        sorel::writeStandardOutput(QStringLiteral("Max Cache Use: %1").arg(qulonglong(maxUse)));
        const float average = jumps ? float(double(distance) / double(jumps)) : 0.0f;
        sorel::writeStandardOutput(QStringLiteral("Avg patch distance: %1").arg(double(average)));
        sorel::writeStandardOutput(QStringLiteral("Bursts: %1 long jumps : %2/%3")
                                       .arg(qulonglong(bursts))
                                       .arg(qulonglong(jumps - bursts))
                                       .arg(qulonglong(jumps)));
        sorel::writeStandardOutput(QStringLiteral("Burst Histogram: "));
        QString line;
        for (int i = 0; i < 32; ++i)
            line += QStringLiteral("%1:%2 ").arg(i).arg(qulonglong(histogram[i]));
        sorel::writeStandardOutput(line);
    }
};

bool refuse(const QString& why)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("No warp mesh written: %1").arg(why);
    return false;
}

} // namespace

bool AWDWriter::buildAWDV2(int width, int height, const std::vector<std::pair<double, double>>& grid,
    bool useBumper, unsigned patchIdxSize, float cacheUse, unsigned bumperSize,
    std::vector<unsigned char>& out)
{
    if (patchIdxSize < 12 || patchIdxSize > 14)
        return refuse(QStringLiteral("the patch index size %1 is not 12, 13 or 14").arg(patchIdxSize));
    if (width < 4 || height < 4 || width > kMaxSide || height > kMaxSide || width % 4 || height % 4)
        return refuse(QStringLiteral("%1 x %2 pixels; each side must be a multiple of 4 from 4 to 4096")
                          .arg(width)
                          .arg(height));
    const size_t count = size_t(width) * size_t(height);
    if (grid.size() != count)
        return refuse(
            QStringLiteral("the grid holds %1 samples, not %2 x %3").arg(grid.size()).arg(width).arg(height));

    // Per point: its input row and its sort key within the row (inside after outside, then x; a
    // clamped x is never negative, so its float bits order as the values do).
    const int blockColumns = width / 4, blockRows = height / 4;
    std::vector<uint16_t> rowOf(count);
    std::vector<uint32_t> keyOf(count);
    std::vector<uint8_t> outsideOfPatch(size_t(blockColumns) * size_t(blockRows));
    std::vector<int> maxRowOfBlockRow(blockRows, -1);
    math::ParallelFor::run(size_t(blockRows), [&](size_t by) {
        int maxRow = -1;
        for (int bx = 0; bx < blockColumns; ++bx) {
            int outside = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const size_t index = (4 * by + i) * size_t(width) + size_t(4 * bx + j);
                    const auto& [u, v] = grid[index];
                    const bool out_ = isOutside(u, v);
                    const double y = clampedPixel(v, height);
                    const int row = int(y);
                    rowOf[index] = uint16_t(row);
                    keyOf[index] = (out_ ? 0u : 0x80000000u) | floatBits(float(clampedPixel(u, width)));
                    outside += out_;
                    if (!out_)
                        maxRow = std::max(maxRow, row);
                }
            outsideOfPatch[by * size_t(blockColumns) + size_t(bx)] = uint8_t(outside);
        }
        maxRowOfBlockRow[by] = maxRow;
    });
    const int maxInsideRow = std::max(0, *std::max_element(maxRowOfBlockRow.begin(), maxRowOfBlockRow.end()));
    const auto kept = [&](size_t index) {
        const size_t c = index % size_t(width), r = index / size_t(width);
        return outsideOfPatch[(r / 4) * size_t(blockColumns) + c / 4] < 16;
    };

    // Bucket by input row, then sort each row; the grid index in the low bits makes equal points keep
    // grid order.
    std::vector<size_t> rowBegin(size_t(height) + 1, 0);
    for (size_t index = 0; index < count; ++index)
        if (kept(index))
            ++rowBegin[size_t(rowOf[index]) + 1];
    for (int r = 0; r < height; ++r)
        rowBegin[r + 1] += rowBegin[r];
    const size_t points = rowBegin[height];
    std::vector<uint64_t> sorted(points);
    {
        std::vector<size_t> fill(rowBegin.begin(), rowBegin.end() - 1);
        for (size_t index = 0; index < count; ++index)
            if (kept(index))
                sorted[fill[rowOf[index]]++] = (uint64_t(keyOf[index]) << kIndexBits) | uint64_t(index);
    }
    math::ParallelFor::run(size_t(height), [&](size_t r) {
        std::sort(
            sorted.begin() + std::ptrdiff_t(rowBegin[r]), sorted.begin() + std::ptrdiff_t(rowBegin[r + 1]));
    });
    const auto patchOf = [width](uint64_t key) {
        const size_t index = size_t(key & kIndexMask);
        return uint32_t((index % size_t(width)) / 4 + kPatchesPerRow * ((index / size_t(width)) / 4));
    };

    // The cache: a FIFO of free slots, slot 0 kept for the bumper.
    const size_t slotCount = size_t(1) << patchIdxSize;
    std::vector<uint32_t> freeSlots(slotCount);
    size_t freeHead = 0, freeSize = 0;
    const auto pushFree = [&](uint32_t slot) { freeSlots[(freeHead + freeSize++) % slotCount] = slot; };
    for (size_t s = useBumper ? 1 : 0; s < slotCount; ++s)
        pushFree(uint32_t(s));
    const double threshold = (1.0 - double(cacheUse)) * double(slotCount);
    const size_t patchTable = size_t(kPatchesPerRow) * size_t(blockRows);
    std::vector<uint8_t> uses(patchTable, 0);
    std::vector<uint32_t> slotOfPatch(patchTable, 0);
    std::vector<uint16_t> slotOfPoint(points);
    std::vector<std::pair<uint32_t, uint32_t>> completed; // patch, slot
    std::vector<Release> releases;
    CacheStatistics statistics;
    int currentRow = -10000;
    const auto releaseCompleted = [&] {
        std::sort(completed.begin(), completed.end());
        for (const auto& [patch, slot] : completed) {
            releases.push_back({ currentRow, patch, slot });
            pushFree(slot);
            statistics.count(patch);
        }
        completed.clear();
    };
    for (size_t p = 0; p < points; ++p) {
        const uint64_t key = sorted[p];
        const uint32_t patch = patchOf(key);
        currentRow = std::max(currentRow, int(rowOf[key & kIndexMask]));
        if (uses[patch]++ == 0) {
            if (double(freeSize) < threshold)
                releaseCompleted();
            if (freeSize == 0)
                return refuse(QStringLiteral("the unit's cache of %1 patches runs full").arg(slotCount));
            slotOfPatch[patch] = freeSlots[freeHead];
            freeHead = (freeHead + 1) % slotCount;
            --freeSize;
        } else if (uses[patch] == 16) {
            completed.emplace_back(patch, slotOfPatch[patch]);
        }
        slotOfPoint[p] = uint16_t(slotOfPatch[patch]);
        statistics.maxUse = std::max(statistics.maxUse, slotCount - freeSize);
    }
    releaseCompleted();
    statistics.print();

    // Where each row's commands start: the rows are filled independently.
    const size_t bumperCommands = useBumper ? 2 + 4 * size_t(bumperSize) : 0;
    std::vector<size_t> releaseBegin(size_t(height) + 1, 0);
    for (const Release& release : releases)
        ++releaseBegin[size_t(release.row) + 1];
    for (int r = 0; r < height; ++r)
        releaseBegin[r + 1] += releaseBegin[r];
    const int lastRow = points ? int(rowOf[sorted.back() & kIndexMask]) : -1;
    std::vector<size_t> commandBegin(size_t(height) + 1, 0);
    for (int r = 0; r < height; ++r) {
        const size_t n = rowBegin[r + 1] - rowBegin[r];
        const size_t m = releaseBegin[r + 1] - releaseBegin[r];
        size_t commands = 0;
        if (n)
            commands += 2 + packedCommands(n);
        if (m || r == lastRow)
            commands += 2 + packedCommands(m);
        commandBegin[r + 1] = commandBegin[r] + commands;
    }
    const size_t headCommands = 2 + bumperCommands;
    out.assign((headCommands + commandBegin[height]) * kCommandBytes, 0);

    const uint64_t sizes = (uint64_t(width) << 32) | (uint64_t(height) << 48);
    const uint64_t lastPatch = points ? patchOf(sorted.back()) : 0;
    const uint64_t h0 = 0x0121 | (uint64_t(maxInsideRow) << 16) | sizes;
    const uint64_t h1 = 0x029 | ((lastPatch & 0xFFFFF) << 12) | sizes;
    store(out.data(), h0, h1);
    store(out.data() + kCommandBytes, h0, h1);
    if (useBumper) {
        unsigned char* at = out.data() + 2 * kCommandBytes;
        store(at, rowStart(0, 2), rowStart(0, 0xa));
        store(at + kCommandBytes, rowStart(0, 2), rowStart(0, 0xa));
        for (size_t k = 0; k < 4 * size_t(bumperSize); ++k) {
            const uint64_t m = k % 4;
            const uint64_t w0 = 0x14 | ((3 * m) << 8) | (uint64_t(1) << 44) | ((3 * m + 1) << 48);
            const uint64_t w1 = 0xc | (uint64_t(1) << 24) | ((3 * m + 2) << 28);
            store(at + (2 + k) * kCommandBytes, w0, w1);
        }
    }

    const auto fieldsOf = [&](size_t p) {
        const uint64_t key = sorted[p];
        const size_t index = size_t(key & kIndexMask);
        const size_t c = index % size_t(width), r = index / size_t(width);
        const float x = bitsFloat(uint32_t(key >> kIndexBits) & 0x7FFFFFFFu);
        const float y = float(clampedPixel(grid[index].second, height));
        PointFields f;
        f.outside = (key >> (kIndexBits + 31)) & 1 ? 0 : 1;
        f.slot = slotOfPoint[p];
        f.position = 4 * (r % 4) + c % 4;
        f.yfrac = uint64_t(y * 16.0f) % 16;
        f.x16 = uint64_t(x * 16.0f) & 0xFFFF;
        return f;
    };
    math::ParallelFor::run(size_t(height), [&](size_t r) {
        unsigned char* at = out.data() + (headCommands + commandBegin[r]) * kCommandBytes;
        const auto put = [&at](uint64_t w0, uint64_t w1) {
            store(at, w0, w1);
            at += kCommandBytes;
        };
        const size_t begin = rowBegin[r], end = rowBegin[r + 1];
        if (end > begin) {
            put(rowStart(r, 2), rowStart(r, 0xa));
            put(rowStart(r, 2), rowStart(r, 0xa));
            for (size_t p = begin; p < end; p += 3) {
                const PointFields a = fieldsOf(p);
                uint64_t w0 = 0x14 | (a.outside << 5) | ((a.slot >> 12) << 6) | (a.position << 8)
                    | ((a.slot & 0xFFF) << 12) | (a.yfrac << 24) | (a.x16 << 28);
                uint64_t w1 = 0xc;
                if (p + 1 < end) {
                    const PointFields b = fieldsOf(p + 1);
                    w0 |= (uint64_t(1) << 44) | (b.outside << 45) | ((b.slot >> 12) << 46)
                        | (b.position << 48) | ((b.slot & 0xFFF) << 52);
                    w1 |= (b.yfrac << 4) | (b.x16 << 8);
                }
                if (p + 2 < end) {
                    const PointFields e = fieldsOf(p + 2);
                    w1 |= (uint64_t(1) << 24) | (e.outside << 25) | ((e.slot >> 12) << 26)
                        | (e.position << 28) | ((e.slot & 0xFFF) << 32) | (e.yfrac << 44) | (e.x16 << 48);
                }
                put(w0, w1);
            }
            const size_t rest = (end - begin) % 6;
            if (rest >= 1 && rest <= 3)
                put(0, 0);
        }
        const size_t rb = releaseBegin[r], re = releaseBegin[r + 1];
        if (re == rb && int(r) != lastRow)
            return;
        put(rowStart(r, 0x12), rowStart(r, 0x1a));
        put(rowStart(r, 0x12), rowStart(r, 0x1a));
        for (size_t e = rb; e < re; e += 3) {
            const Release& a = releases[e];
            uint64_t w0 = 0x16 | (uint64_t(a.slot >> 12) << 10) | (uint64_t(a.slot & 0xFFF) << 12)
                | (uint64_t(a.patch) << 24);
            uint64_t w1 = 0xe;
            if (e + 1 < re) {
                const Release& b = releases[e + 1];
                w0 |= (uint64_t(1) << 44) | (uint64_t(b.slot >> 12) << 50) | (uint64_t(b.slot & 0xFFF) << 52);
                w1 |= uint64_t(b.patch) << 4;
            }
            if (e + 2 < re) {
                const Release& c = releases[e + 2];
                w1 |= (uint64_t(1) << 24) | (uint64_t(c.slot >> 12) << 30) | (uint64_t(c.slot & 0xFFF) << 32)
                    | (uint64_t(c.patch) << 44);
            }
            put(w0, w1);
        }
        const size_t rest = (re - rb) % 6;
        if (rest >= 1 && rest <= 3)
            put(0, 0);
    });
    return true;
}

int AWDWriter::writeAWDFileV2(std::string path, int width, int height,
    const std::vector<std::pair<double, double>>& grid, bool useBumper, unsigned patchIdxSize, float cacheUse,
    unsigned bumperSize)
{
    std::vector<unsigned char> bytes;
    if (!buildAWDV2(width, height, grid, useBumper, patchIdxSize, cacheUse, bumperSize, bytes))
        return 0;
    const QString file = QString::fromStdString(path);
    const bool written = AtomicFile::write(file, [&](QIODevice& device) {
        return device.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()))
            == qint64(bytes.size());
    });
    if (!written) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(file);
        return 0;
    }
    return int(bytes.size());
}
