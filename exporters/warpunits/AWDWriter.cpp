/*
 * Turns a grid of normalised input positions into the command stream, in two stages that meet in
 * Plan. makePlan checks the arguments, sorts the points by the input row they read, plays the
 * cache through serially and sums up how many commands each row takes. emitHead and emitRows then
 * only read the finished plan, so rows can be written in parallel, whole into memory or piece by
 * piece into a file. The points array changes its layout on the way: sort words first, packed
 * command fields after the cache pass.
 */
#include "exporters/warpunits/AWDWriter.h"

#include "core/geometry/ParallelFor.h"
#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace {

constexpr int kMaxSide = 4096; // 1024 patches each way, 16-bit sizes, x in 12.4 fixed point
// Fixed whatever the picture's width: the point at column 6, row 9 lies in patch 1 + 1024 * 2 =
// 2049.
constexpr int kPatchesPerRow = 1024; // the patch number's row stride
// A point's place: row << 12 | column, so patch and position need no division, and sorting by place is
// sorting by grid order.
constexpr uint64_t kPlaceBits = 24;
constexpr uint64_t kPlaceMask = (uint64_t(1) << kPlaceBits) - 1;
// While sorting a point is key (inside, x bits) << 28 | place << 4 | yfrac.
constexpr int kSortPlaceShift = 4, kSortKeyShift = 28;
constexpr size_t kCommandBytes = 16;

// Copied with memcpy because reading a float through an integer pointer is undefined. For values
// from 0 up, the bits order as unsigned integers just as the floats do, which the sort in makePlan
// relies on.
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
    // Scaled by size - 1, so 0 is the first pixel and 1 the last: with 4096 pixels, 0.5 gives
    // 2047.5.
    const double pixel = normalised * double(size - 1);
    if (!(pixel > 0.0)) // NaN, negatives and -0, whose sign bit would break the sort key
        return 0.0;
    return std::min(pixel, double(size - 1));
}

// Written as a negated "inside" test because comparisons with NaN are false, so a NaN counts as
// outside. The borders 0 and 1 themselves are inside.
bool isOutside(double u, double v)
{
    return !(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0);
}

// Writes 16 bytes, lowest byte of each word first. Shifting byte by byte gives the same file
// whatever the host's byte order, and the target needs no alignment.
void store(unsigned char* at, uint64_t w0, uint64_t w1)
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<unsigned char>(w0 >> (8 * i));
        at[8 + i] = static_cast<unsigned char>(w1 >> (8 * i));
    }
}

// The row sits in the top 16 bits above the tag: row 5 with tag 2 gives 0x0005000000000002.
uint64_t rowStart(uint64_t row, uint64_t low)
{
    return (row << 48) | low;
}

// Commands of n entries packed three to a command, plus the filler that keeps the block even.
size_t packedCommands(size_t n)
{
    const size_t commands = (n + 2) / 3;
    // The command count is odd just when n % 6 is 1, 2 or 3. So 7 entries take 3 commands plus a
    // filler, 4 in all, while 4 entries take 2 and need none; 0 entries take 0. emitRows repeats
    // this rule and has to agree with it.
    const size_t rest = n % 6;
    return commands + ((rest >= 1 && rest <= 3) ? 1 : 0);
}

// One slot given back. The row is the input row whose points the release commands follow in the
// stream.
struct Release
{
    int row;
    uint32_t patch;
    uint32_t slot;
};

// Releases and their statistics, as the unit's cache would see them.
struct CacheStatistics
{
    // Every release counts as a jump, steps of one included; print() subtracts the bursts again.
    // burstLength is the run still going on.
    uint64_t jumps = 0, bursts = 0, distance = 0, burstLength = 0;
    uint64_t histogram[32] = {};
    bool first = true;
    uint32_t previous = 0;
    size_t maxUse = 0;

    // Releases of patches 5, 6, 7, 20 give differences 0, 1, 1, 13: 4 jumps, 2 bursts, distance
    // 15. The first release counts as difference 0 and lands in bin 0; patch 20 ends a run of two
    // and lands in bin 2.
    void count(uint32_t patch)
    {
        ++jumps;
        // The patch numbers are unsigned, so the smaller is taken from the larger; a plain
        // difference would wrap round.
        const uint64_t difference = first ? 0 : (patch > previous ? patch - previous : previous - patch);
        first = false;
        previous = patch;
        if (difference == 1) {
            ++bursts;
            ++burstLength;
            ++distance;
        } else {
            // Runs of 31 and longer share the last bin.
            ++histogram[std::min<uint64_t>(burstLength, 31)];
            burstLength = 0;
            distance += difference;
        }
    }

    void print() const
    {
        sorel::writeStandardOutput(QStringLiteral("Max Cache Use: %1").arg(qulonglong(maxUse)));
        // Without releases, as with a grid wholly outside, the average is 0 instead of a division
        // by zero.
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

// Returns false so that a failed check can warn and leave makePlan in one statement.
bool refuse(const QString& why)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("No warp mesh written: %1").arg(why);
    return false;
}

using Grid = std::vector<std::pair<double, double>>;

// After the cache simulation each point is one word: place (bits 0-23), slot (24-37), outside (38),
// yfrac (39-42), x16 (43-58).
constexpr int kSlotShift = 24, kOutsideShift = 38, kYfracShift = 39, kX16Shift = 43;

// Large scratch arrays on transparent huge pages where the system offers them: first touches of
// fresh 4 KB pages cost more than the work done on them.
template <typename T> struct HugeArray
{
    explicit HugeArray(size_t count)
    {
        // At least one byte, so an empty point list still gets a valid block. The memory is not
        // initialised and no constructors run, so T has to be a plain type and each element
        // written before it is read.
        const size_t bytes = std::max<size_t>(1, count * sizeof(T));
        void* memory = nullptr;
        // Aligned to 2 MiB so that whole huge pages can lie inside the block.
        if (posix_memalign(&memory, size_t(2) << 20, bytes) != 0)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        // Only a hint; its result is ignored because the array works on ordinary pages too.
        madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        data.reset(static_cast<T*>(memory));
    }
    T* get() const { return data.get(); }
    // Memory from posix_memalign has to go back through free; unique_ptr's default delete would be
    // wrong here.
    struct Free
    {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data;
};

// Everything the file holds, with the commands of each input row placed, so rows can be written in
// any order and in pieces.
struct Plan
{
    int width = 0, height = 0;
    bool useBumper = false;
    unsigned bumperSize = 0;
    // Highest input row read by a point inside the picture, 0 when there is none. It goes into the
    // header.
    int maxInsideRow = 0;
    uint64_t lastPatch = 0;
    // Last input row that has points, -1 when no patch is kept. This row gets a release block
    // whatever its release count.
    int lastRow = -1;
    std::vector<size_t> rowBegin; // points of input row r: [rowBegin[r], rowBegin[r + 1])
    std::unique_ptr<HugeArray<uint64_t>> points;
    // In row order, since the cache pass never moves back a row; releaseBegin depends on that.
    std::vector<Release> releases;
    std::vector<size_t> releaseBegin; // by row, as rowBegin
    std::vector<size_t> commandBegin; // by row, after the head
    size_t headCommands = 0;

    // Valid only after makePlan returned true, as commandBegin is empty before.
    size_t commands() const { return headCommands + commandBegin[size_t(height)]; }
};

// Passes in order: count the points per input row, place and sort them, simulate the cache, add up
// the commands. The cache pass has to be serial, because the slot a patch gets depends on all
// points before it. After a false return the plan may be half filled and must not be emitted.
bool makePlan(int width, int height, const Grid& grid, bool useBumper, unsigned patchIdxSize, float cacheUse,
    unsigned bumperSize, Plan& plan)
{
    // The point word keeps 14 bits for the slot, so 14 is also the most that fits there.
    if (patchIdxSize < 12 || patchIdxSize > 14)
        return refuse(QStringLiteral("the patch index size %1 is not 12, 13 or 14").arg(patchIdxSize));
    if (width < 4 || height < 4 || width > kMaxSide || height > kMaxSide || width % 4 || height % 4)
        return refuse(QStringLiteral("%1 x %2 pixels; each side must be a multiple of 4 from 4 to 4096")
                          .arg(width)
                          .arg(height));
    const size_t count = size_t(width) * size_t(height);
    // The passes below index the grid without further checks, so its size has to be settled first.
    if (grid.size() != count)
        return refuse(
            QStringLiteral("the grid holds %1 samples, not %2 x %3").arg(grid.size()).arg(width).arg(height));
    plan.width = width;
    plan.height = height;
    plan.useBumper = useBumper;
    plan.bumperSize = bumperSize;

    // Bands of block rows, each counting and placing its own points, so the passes run in parallel and
    // every band keeps grid order inside a row.
    const int blockColumns = width / 4, blockRows = height / 4;
    const size_t bands = size_t(std::min(blockRows, 64));
    // Splits the block rows evenly without gaps: 100 block rows in 64 bands start at 0, 1, 3 and
    // so on, and the last band ends at 100. There are never more bands than block rows, so none is
    // empty.
    const auto bandBegin = [&](size_t band) { return int(band * size_t(blockRows) / bands); };
    // Outside points per patch, 0 to 16. Each band writes only the bytes of its own patches, so no
    // lock is needed.
    std::vector<uint8_t> outsideOfPatch(size_t(blockColumns) * size_t(blockRows));
    std::vector<std::vector<size_t>> rowCount(bands, std::vector<size_t>(size_t(height), 0));
    std::vector<int> maxRowOfBand(bands, -1);
    // Cuts to the whole row. The placing pass cuts the same clamped value, so each point lands in
    // the row it was counted for.
    const auto rowOf = [&](size_t index) { return int(clampedPixel(grid[index].second, height)); };
    math::ParallelFor::run(bands, [&](size_t band) {
        std::vector<size_t>& counts = rowCount[band];
        int maxRow = -1;
        for (int by = bandBegin(band); by < bandBegin(band + 1); ++by)
            for (int bx = 0; bx < blockColumns; ++bx) {
                int rows[16];
                int outside = 0;
                for (int k = 0; k < 16; ++k) {
                    // k runs through the patch row by row: k = 6 is its row 1, column 2.
                    const size_t index = size_t(4 * by + k / 4) * size_t(width) + size_t(4 * bx + k % 4);
                    const bool out = isOutside(grid[index].first, grid[index].second);
                    rows[k] = rowOf(index);
                    outside += out;
                    if (!out)
                        maxRow = std::max(maxRow, rows[k]);
                }
                outsideOfPatch[size_t(by) * size_t(blockColumns) + size_t(bx)] = uint8_t(outside);
                // A patch with at least one inside point keeps all 16, because the cache pass
                // recognises a finished patch by its sixteenth point. A patch wholly outside is
                // dropped.
                if (outside < 16)
                    for (int k = 0; k < 16; ++k)
                        ++counts[size_t(rows[k])];
            }
        maxRowOfBand[band] = maxRow;
    });
    // The bands start at -1, so a grid with no inside point ends at 0 here.
    plan.maxInsideRow = std::max(0, *std::max_element(maxRowOfBand.begin(), maxRowOfBand.end()));

    // Bucket by input row, each band at its own offset, then sort each row; the grid index in the low
    // bits makes equal points keep grid order.
    plan.rowBegin.assign(size_t(height) + 1, 0);
    size_t total = 0;
    // With two bands holding 3 and 2 points of row 0, band 0 places from 0, band 1 from 3, and row
    // 1 begins at 5.
    for (size_t r = 0; r < size_t(height); ++r) {
        plan.rowBegin[r] = total;
        for (size_t band = 0; band < bands; ++band) {
            const size_t n = rowCount[band][r];
            rowCount[band][r] = total; // from here on: the band's next place in the row
            total += n;
        }
    }
    plan.rowBegin[size_t(height)] = total;
    const size_t points = total;
    plan.points = std::make_unique<HugeArray<uint64_t>>(points);
    uint64_t* sorted = plan.points->get();
    // Bands write to separate ranges worked out above, so they can run side by side without locks.
    math::ParallelFor::run(bands, [&](size_t band) {
        std::vector<size_t>& next = rowCount[band];
        for (int by = bandBegin(band); by < bandBegin(band + 1); ++by)
            for (int bx = 0; bx < blockColumns; ++bx) {
                if (outsideOfPatch[size_t(by) * size_t(blockColumns) + size_t(bx)] == 16)
                    continue;
                for (int k = 0; k < 16; ++k) {
                    const uint64_t r = uint64_t(4 * by + k / 4), c = uint64_t(4 * bx + k % 4);
                    const auto& [u, v] = grid[r * uint64_t(width) + c];
                    const bool outside = isOutside(u, v);
                    const double y = clampedPixel(v, height);
                    // Sixteenths of a row: y = 10.3 gives 164.8, cut to 164, and 164 % 16 = 4.
                    const uint64_t yfrac = uint64_t(float(y) * 16.0f) % 16;
                    // Inside after outside, then x: a clamped x is never negative, so its bits order as
                    // the values do.
                    const uint32_t key
                        = (outside ? 0u : 0x80000000u) | floatBits(float(clampedPixel(u, width)));
                    // 32 key bits, 24 place bits and 4 fraction bits make 60, so nothing is
                    // shifted out. The place is unique, so it settles equal x values before the
                    // fraction could matter.
                    sorted[next[size_t(y)]++]
                        = (uint64_t(key) << kSortKeyShift) | (((r << 12) | c) << kSortPlaceShift) | yfrac;
                }
            }
    });
    // Rows are separate slices and no two words are equal, so std::sort, though not stable, has
    // just one possible result.
    math::ParallelFor::run(size_t(height),
        [&](size_t r) { std::sort(sorted + plan.rowBegin[r], sorted + plan.rowBegin[r + 1]); });
    // The row starts at bit 12, so a shift by 14 also divides it by 4. Row 9, column 6 is place
    // 36870: column part 1, row part 2, patch 1 + 1024 * 2 = 2049.
    const auto patchOf
        = [](uint64_t place) { return uint32_t(((place & 0xFFF) >> 2) + kPatchesPerRow * (place >> 14)); };
    if (points) {
        plan.lastPatch = patchOf((sorted[points - 1] >> kSortPlaceShift) & kPlaceMask);
        plan.lastRow = height - 1;
        // Trailing rows without points begin at the very end of the array; row 0 begins at 0, so
        // the search stops there at the latest.
        while (plan.rowBegin[size_t(plan.lastRow)] == points)
            --plan.lastRow;
    }

    // The cache: a FIFO of free slots, slot 0 kept for the bumper.
    const size_t slotCount = size_t(1) << patchIdxSize;
    // A ring buffer. It cannot overflow, because a slot is either in it or held by a patch, and
    // there are slotCount of them.
    std::vector<uint32_t> freeSlots(slotCount);
    size_t freeHead = 0, freeSize = 0;
    const auto pushFree = [&](uint32_t slot) { freeSlots[(freeHead + freeSize++) % slotCount] = slot; };
    for (size_t s = useBumper ? 1 : 0; s < slotCount; ++s)
        pushFree(uint32_t(s));
    // The number of free slots below which finished patches are released. With 4096 slots and
    // cacheUse 0.75 it is 1024; with cacheUse 1 it is 0, and nothing is released before the end.
    const double threshold = (1.0 - double(cacheUse)) * double(slotCount);
    const size_t patchTable = size_t(kPatchesPerRow) * size_t(blockRows);
    // Points seen per patch, 16 at most, so a byte is enough.
    std::vector<uint8_t> uses(patchTable, 0);
    std::vector<uint32_t> slotOfPatch(patchTable, 0);
    // Patches past their last point that still hold their slots until the next batch of releases.
    std::vector<std::pair<uint32_t, uint32_t>> completed; // patch, slot
    CacheStatistics statistics;
    int currentRow = -10000;
    const auto releaseCompleted = [&] {
        // Sorted by patch number, so neighbouring patches follow each other in the stream. This
        // also fixes the order in which their slots are queued for reuse.
        std::sort(completed.begin(), completed.end());
        for (const auto& [patch, slot] : completed) {
            plan.releases.push_back({ currentRow, patch, slot });
            pushFree(slot);
            statistics.count(patch);
        }
        completed.clear();
    };
    for (int r = 0; r < height; ++r) {
        for (size_t p = plan.rowBegin[size_t(r)]; p < plan.rowBegin[size_t(r) + 1]; ++p) {
            const uint64_t entry = sorted[p];
            const uint64_t place = (entry >> kSortPlaceShift) & kPlaceMask;
            const uint32_t patch = patchOf(place);
            currentRow = std::max(currentRow, r);
            // The first point of a patch takes a slot. Finished patches are released only now,
            // when slots run short, which collects them into batches.
            if (uses[patch]++ == 0) {
                if (double(freeSize) < threshold)
                    releaseCompleted();
                // Every slot that could be released has been, so the patches still unfinished fill
                // the cache and there is nowhere to put this one.
                if (freeSize == 0)
                    return refuse(QStringLiteral("the unit's cache of %1 patches runs full").arg(slotCount));
                slotOfPatch[patch] = freeSlots[freeHead];
                freeHead = (freeHead + 1) % slotCount;
                --freeSize;
            } else if (uses[patch] == 16) {
                // The count was raised in the condition above, so 16 means this very point was the
                // patch's last.
                completed.emplace_back(patch, slotOfPatch[patch]);
            }
            // With the bumper, slot 0 never enters the queue and so counts as used.
            statistics.maxUse = std::max(statistics.maxUse, slotCount - freeSize);
            // The sort key has served; keep what the point command needs.
            const uint64_t inside = (entry >> (kSortKeyShift + 31)) & 1;
            // Masks off the inside flag in the top bit, which leaves the bits of x.
            const float x = bitsFloat(uint32_t(entry >> kSortKeyShift) & 0x7FFFFFFFu);
            // Overwrites the sort word in place after its last use. x becomes 12.4 fixed point:
            // 100.5 gives 1608, and the largest, 4095, gives 65520, which fits 16 bits.
            sorted[p] = place | (uint64_t(slotOfPatch[patch]) << kSlotShift) | ((inside ^ 1) << kOutsideShift)
                | ((entry & 0xF) << kYfracShift) | ((uint64_t(x * 16.0f) & 0xFFFF) << kX16Shift);
        }
    }
    // Gives back what finished since the last batch; these releases fall in the last row that has
    // points.
    releaseCompleted();
    statistics.print();

    // Two header commands; the bumper adds two row starts and four commands per unit of
    // bumperSize. A bumperSize of 3 makes 16 commands, 256 bytes.
    plan.headCommands = 2 + (useBumper ? 2 + 4 * size_t(bumperSize) : 0);
    plan.releaseBegin.assign(size_t(height) + 1, 0);
    for (const Release& release : plan.releases)
        ++plan.releaseBegin[size_t(release.row) + 1];
    // Running sums turn counts into start positions: releases in rows 2, 2 and 5 make row 2 begin
    // at 0, rows 3 to 5 at 2 and row 6 at 3.
    for (int r = 0; r < height; ++r)
        plan.releaseBegin[size_t(r) + 1] += plan.releaseBegin[size_t(r)];
    plan.commandBegin.assign(size_t(height) + 1, 0);
    for (int r = 0; r < height; ++r) {
        // These counts have to match what emitRows puts out command for command, because it finds
        // each row's place from them. Seven points and no release, away from the last row, make 2
        // + 4 = 6 commands.
        const size_t n = plan.rowBegin[size_t(r) + 1] - plan.rowBegin[size_t(r)];
        const size_t m = plan.releaseBegin[size_t(r) + 1] - plan.releaseBegin[size_t(r)];
        size_t commands = 0;
        if (n)
            commands += 2 + packedCommands(n);
        if (m || r == plan.lastRow)
            commands += 2 + packedCommands(m);
        plan.commandBegin[size_t(r) + 1] = plan.commandBegin[size_t(r)] + commands;
    }
    return true;
}

// The header twice and, with the bumper, its row start and its commands.
void emitHead(const Plan& plan, unsigned char* at)
{
    // Width in bits 32 to 47 and height in bits 48 to 63, the same in both header words.
    const uint64_t sizes = (uint64_t(plan.width) << 32) | (uint64_t(plan.height) << 48);
    const uint64_t h0 = 0x0121 | (uint64_t(plan.maxInsideRow) << 16) | sizes;
    // The largest patch number, 1023 + 1024 * 1023 = 1048575, just fills the 20 bits of the mask.
    const uint64_t h1 = 0x029 | ((plan.lastPatch & 0xFFFFF) << 12) | sizes;
    store(at, h0, h1);
    store(at + kCommandBytes, h0, h1);
    if (!plan.useBumper)
        return;
    at += 2 * kCommandBytes;
    store(at, rowStart(0, 2), rowStart(0, 0xa));
    store(at + kCommandBytes, rowStart(0, 2), rowStart(0, 0xa));
    // Laid out like the point commands in emitRows, with slot and x left at 0. Each command holds
    // three positions: k = 6 gives m = 2 and positions 6, 7 and 8.
    for (size_t k = 0; k < 4 * size_t(plan.bumperSize); ++k) {
        const uint64_t m = k % 4;
        const uint64_t w0 = 0x14 | ((3 * m) << 8) | (uint64_t(1) << 44) | ((3 * m + 1) << 48);
        const uint64_t w1 = 0xc | (uint64_t(1) << 24) | ((3 * m + 2) << 28);
        store(at + (2 + k) * kCommandBytes, w0, w1);
    }
}

// The commands of input rows [first, last) into out, which starts at row first's first command.
void emitRows(const Plan& plan, int first, int last, unsigned char* out)
{
    const uint64_t* points = plan.points ? plan.points->get() : nullptr;
    const auto fields = [&](size_t p, uint64_t& outside, uint64_t& slot, uint64_t& position, uint64_t& yfrac,
                            uint64_t& x16) {
        const uint64_t entry = points[p];
        outside = (entry >> kOutsideShift) & 1;
        // All 14 slot bits; the commands store the upper two apart from the lower twelve.
        slot = (entry >> kSlotShift) & 0x3FFF;
        position = ((entry >> 10) & 0xC) | (entry & 3); // 4 x (row mod 4) + column mod 4
        yfrac = (entry >> kYfracShift) & 0xF;
        x16 = (entry >> kX16Shift) & 0xFFFF;
    };
    const size_t base = plan.commandBegin[size_t(first)];
    // Each row's place is known from the plan, so rows are written in parallel and in whatever
    // order the threads take them.
    math::ParallelFor::run(size_t(last - first), [&](size_t i) {
        const size_t r = size_t(first) + i;
        unsigned char* at = out + (plan.commandBegin[r] - base) * kCommandBytes;
        const auto put = [&at](uint64_t w0, uint64_t w1) {
            store(at, w0, w1);
            at += kCommandBytes;
        };
        const size_t begin = plan.rowBegin[r], end = plan.rowBegin[r + 1];
        if (end > begin) {
            put(rowStart(r, 2), rowStart(r, 0xa));
            put(rowStart(r, 2), rowStart(r, 0xa));
            for (size_t p = begin; p < end; p += 3) {
                uint64_t outside, slot, position, yfrac, x16;
                fields(p, outside, slot, position, yfrac, x16);
                // Beside the 4 tag bits of each word there is room for three points of 40 bits:
                // present flag, outside, upper slot bits, position, lower slot bits, yfrac and
                // x16. Slot 5000 is split into 1 and 904.
                uint64_t w0 = 0x14 | (outside << 5) | ((slot >> 12) << 6) | (position << 8)
                    | ((slot & 0xFFF) << 12) | (yfrac << 24) | (x16 << 28);
                uint64_t w1 = 0xc;
                if (p + 1 < end) {
                    fields(p + 1, outside, slot, position, yfrac, x16);
                    // The second point straddles the words: flag to slot fill the top of w0, yfrac
                    // and x16 go to w1. A missing point leaves its present flag at 0.
                    w0 |= (uint64_t(1) << 44) | (outside << 45) | ((slot >> 12) << 46) | (position << 48)
                        | ((slot & 0xFFF) << 52);
                    w1 |= (yfrac << 4) | (x16 << 8);
                }
                if (p + 2 < end) {
                    fields(p + 2, outside, slot, position, yfrac, x16);
                    w1 |= (uint64_t(1) << 24) | (outside << 25) | ((slot >> 12) << 26) | (position << 28)
                        | ((slot & 0xFFF) << 32) | (yfrac << 44) | (x16 << 48);
                }
                put(w0, w1);
            }
            // Same filler rule as packedCommands; if the two differed, the row would miss the
            // start of the next one.
            const size_t rest = (end - begin) % 6;
            if (rest >= 1 && rest <= 3)
                put(0, 0);
        }
        const size_t rb = plan.releaseBegin[r], re = plan.releaseBegin[r + 1];
        // The same condition as in makePlan, which counted a release block for the last row in
        // either case.
        if (re == rb && int(r) != plan.lastRow)
            return;
        put(rowStart(r, 0x12), rowStart(r, 0x1a));
        put(rowStart(r, 0x12), rowStart(r, 0x1a));
        for (size_t e = rb; e < re; e += 3) {
            const Release& a = plan.releases[e];
            // The slot bits sit where a point has them; the 20 bits that held yfrac and x16 there
            // carry the patch number here.
            uint64_t w0 = 0x16 | (uint64_t(a.slot >> 12) << 10) | (uint64_t(a.slot & 0xFFF) << 12)
                | (uint64_t(a.patch) << 24);
            uint64_t w1 = 0xe;
            if (e + 1 < re) {
                const Release& b = plan.releases[e + 1];
                w0 |= (uint64_t(1) << 44) | (uint64_t(b.slot >> 12) << 50) | (uint64_t(b.slot & 0xFFF) << 52);
                w1 |= uint64_t(b.patch) << 4;
            }
            if (e + 2 < re) {
                const Release& c = plan.releases[e + 2];
                w1 |= (uint64_t(1) << 24) | (uint64_t(c.slot >> 12) << 30) | (uint64_t(c.slot & 0xFFF) << 32)
                    | (uint64_t(c.patch) << 44);
            }
            put(w0, w1);
        }
        const size_t rest = (re - rb) % 6;
        if (rest >= 1 && rest <= 3)
            put(0, 0);
    });
}

} // namespace

bool AWDWriter::buildAWDV2(int width, int height, const Grid& grid, bool useBumper, unsigned patchIdxSize,
    float cacheUse, unsigned bumperSize, std::vector<unsigned char>& out)
{
    Plan plan;
    if (!makePlan(width, height, grid, useBumper, patchIdxSize, cacheUse, bumperSize, plan))
        return false;
    // Resized only once the plan stands, so a refusal leaves the caller's vector as it was.
    out.resize(plan.commands() * kCommandBytes);
    emitHead(plan, out.data());
    emitRows(plan, 0, height, out.data() + plan.headCommands * kCommandBytes);
    return true;
}

int AWDWriter::writeAWDFileV2(std::string path, int width, int height, const Grid& grid, bool useBumper,
    unsigned patchIdxSize, float cacheUse, unsigned bumperSize)
{
    Plan plan;
    if (!makePlan(width, height, grid, useBumper, patchIdxSize, cacheUse, bumperSize, plan))
        return 0;
    const QString file = QString::fromStdString(path);
    // Written in pieces of whole rows through one reused buffer: the file never sits in memory whole.
    constexpr size_t kPieceCommands = size_t(1) << 18;
    const bool written = AtomicFile::write(file, [&](QIODevice& device) {
        std::vector<unsigned char> buffer(plan.headCommands * kCommandBytes);
        emitHead(plan, buffer.data());
        // A short write counts as a failure, just like an error.
        if (device.write(reinterpret_cast<const char*>(buffer.data()), qint64(buffer.size()))
            != qint64(buffer.size()))
            return false;
        for (int first = 0; first < height;) {
            // A piece takes at least one row, even one above the limit, so the loop moves on.
            // Otherwise rows are added up to 262144 commands, 4 MiB.
            int last = first + 1;
            while (last < height
                && plan.commandBegin[size_t(last) + 1] - plan.commandBegin[size_t(first)] <= kPieceCommands)
                ++last;
            const size_t bytes
                = (plan.commandBegin[size_t(last)] - plan.commandBegin[size_t(first)]) * kCommandBytes;
            // The buffer only grows; a smaller piece uses its front part, and only that many bytes
            // are written.
            if (buffer.size() < bytes)
                buffer.resize(bytes);
            emitRows(plan, first, last, buffer.data());
            if (device.write(reinterpret_cast<const char*>(buffer.data()), qint64(bytes)) != qint64(bytes))
                return false;
            first = last;
        }
        return true;
    });
    if (!written) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(file);
        return 0;
    }
    return int(plan.commands() * kCommandBytes);
}
