// The point library's voxel grid for PointNT, compiled here alone: its templates are slow to build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudFitting.h"

#include "ui/view3d/MortonCode.h"
#include "ui/view3d/PointNT.h"

#include <pcl/common/common.h>
#include <pcl/common/point_tests.h>
#include <pcl/filters/voxel_grid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace CloudFitting {

namespace {

// The library refuses a grid of more cells than a signed 32-bit count holds, and may count each axis one
// cell longer than the cells its points touch.
constexpr std::int64_t kMaxCells = std::numeric_limits<std::int32_t>::max();

bool fits(const std::array<std::int64_t, 3>& count)
{
    std::int64_t cells = 1;
    for (const std::int64_t n : count) {
        if (n + 1 > kMaxCells / cells)
            return false;
        cells *= n + 1;
    }
    return true;
}

// The cell of a coordinate as the library places it: floor(p / leaf) in absolute coordinates.
float cellOf(float coordinate, float inverse)
{
    return std::floor(coordinate * inverse);
}

void filterIndices(const Cloud& input, const pcl::IndicesPtr& indices, Cloud& output, float leaf)
{
    // The filter only reads the input, which the caller keeps alive for the call.
    const Cloud::ConstPtr points = borrowed(input);
    pcl::VoxelGrid<PointNT> grid;
    grid.setInputCloud(points);
    if (indices)
        grid.setIndices(indices);
    grid.setLeafSize(leaf, leaf, leaf);
    grid.filter(output);
}

constexpr int kLevels = 20;

// The first of the doubling edges (from `edge`, a power of two) at which at most `budget` cubes hold
// points, without filtering: in the Morton order of the cells of the first edge, a cube of the next edge
// is a run of codes equal but for their last three bits. Cells counted from a corner aligned to 2^kLevels
// cells halve exactly with the edge. Returns 0 where that does not hold (an extent of 2^kLevels cells,
// non-finite points the cloud claims to lack, more levels), and the caller filters at each edge.
float countedEdge(const Cloud& input, float edge, std::size_t budget)
{
    const float inverse = 1.0f / edge;
    Eigen::Vector4f min, max;
    pcl::getMinMax3D(input, min, max);
    std::int64_t base[3];
    for (int a = 0; a < 3; ++a) {
        const double low = cellOf(min[a], inverse), high = cellOf(max[a], inverse);
        if (!(high - low < double(1 << kLevels)) || !(std::fabs(low) < double(kMaxCells)))
            return 0.0f;
        base[a] = std::int64_t(low) & ~((std::int64_t(1) << kLevels) - 1);
    }
    std::vector<std::uint64_t> codes;
    codes.reserve(input.size());
    for (const PointNT& p : input.points) {
        if (!pcl::isXYZFinite(p)) {
            if (input.is_dense)
                return 0.0f;
            continue;
        }
        std::uint64_t code = 0;
        const float coordinates[3] = { p.x, p.y, p.z };
        for (int a = 0; a < 3; ++a) {
            const std::int64_t cell = std::int64_t(cellOf(coordinates[a], inverse)) - base[a];
            code |= mortonSpread(std::uint64_t(cell)) << (2 - a);
        }
        codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    for (int level = 0; level <= kLevels; ++level, edge *= 2.0f) {
        std::size_t cubes = 0;
        std::uint64_t last = 0;
        for (const std::uint64_t code : codes) {
            const std::uint64_t cube = code >> (3 * level);
            cubes += cubes == 0 || cube != last;
            last = cube;
        }
        if (cubes <= budget)
            return edge;
    }
    return 0.0f;
}

} // namespace

void voxelFilter(const Cloud& input, Cloud& output, float leaf)
{
    // The library's grid overflows a signed count on an empty input.
    if (input.empty()) {
        output.clear();
        return;
    }
    const float inverse = 1.0f / leaf;
    Eigen::Vector4f min, max;
    pcl::getMinMax3D(input, min, max);
    std::array<std::int64_t, 3> first {}, count {};
    for (std::size_t a = 0; a < 3; ++a) {
        const double low = cellOf(min[int(a)], inverse);
        const double high = cellOf(max[int(a)], inverse);
        // Cells beyond a 32-bit index (or a non-finite bound) are beyond the library's own grid too.
        if (!(low >= -double(kMaxCells) && high <= double(kMaxCells))) {
            filterIndices(input, nullptr, output, leaf);
            return;
        }
        first[a] = std::int64_t(low);
        count[a] = std::int64_t(high) - first[a] + 1;
    }
    if (fits(count)) {
        filterIndices(input, nullptr, output, leaf);
        return;
    }
    // Too many cells for one grid: blocks of whole cells (z kept whole first, then y, then x) filtered one
    // by one. No cell straddles two blocks, so the joined blocks hold the same cells and centroids.
    std::array<std::int64_t, 3> block {};
    std::int64_t room = kMaxCells;
    for (std::size_t a = 3; a-- > 0;) {
        const std::int64_t rest = std::int64_t(1) << a; // the axes still to come take two cells at worst
        block[a] = std::clamp(room / rest - 1, std::int64_t(1), count[a]);
        room /= block[a] + 1;
    }
    std::map<std::array<std::int64_t, 3>, pcl::Indices> blocks;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const PointNT& p = input[i];
        if (!pcl::isXYZFinite(p))
            continue;
        const float coordinates[3] = { p.x, p.y, p.z };
        std::array<std::int64_t, 3> key;
        for (std::size_t a = 0; a < 3; ++a)
            key[a] = (std::int64_t(cellOf(coordinates[a], inverse)) - first[a]) / block[a];
        blocks[key].push_back(pcl::index_t(i));
    }
    output.clear();
    Cloud part;
    for (auto& entry : blocks) {
        filterIndices(input, std::make_shared<pcl::Indices>(std::move(entry.second)), part, leaf);
        output += part;
    }
    output.header = input.header;
    output.sensor_origin_ = input.sensor_origin_;
    output.sensor_orientation_ = input.sensor_orientation_;
    output.is_dense = true;
}

float downsample(const Cloud& input, Cloud& output, int maxPoints, float leaf)
{
    if (leaf > 0.0f) {
        voxelFilter(input, output, leaf);
        return leaf;
    }
    // A budget of 0 would never be met: one point stays however large the cubes grow.
    const std::size_t budget = std::size_t(std::max(maxPoints, 1));
    if (input.size() > budget) {
        float edge = countedEdge(input, 1.0f, budget);
        if (edge > 0.0f) {
            voxelFilter(input, output, edge);
            return 2.0f * edge;
        }
        edge = 1.0f;
        do {
            voxelFilter(input, output, edge);
            edge *= 2.0f;
        } while (output.size() > budget);
        return edge;
    }
    output.points.insert(output.points.end(), input.points.begin(), input.points.end());
    output.width = std::uint32_t(output.points.size());
    output.height = 1;
    return leaf;
}

} // namespace CloudFitting
